#pragma once

#include "lib/screens/shared/family/grades_view.h"

namespace lorvane {

// The selected child's published grades, behind the fee lock.
class ParentGradesScreen : public GradesView {
    Q_OBJECT
public:
    explicit ParentGradesScreen(bool asPage = false, QWidget *parent = nullptr);
};

}  // namespace lorvane
