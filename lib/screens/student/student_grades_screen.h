#pragma once

#include "lib/screens/shared/family/grades_view.h"

namespace lorvane {

// The signed-in student's published grades, behind the fee lock.
class StudentGradesScreen : public GradesView {
    Q_OBJECT
public:
    explicit StudentGradesScreen(bool asPage = false, QWidget *parent = nullptr);
};

}  // namespace lorvane
