#pragma once

#include "lib/screens/shared/family/home_view.h"

namespace lorvane {

// The student's dashboard, the first tab of the student portal.
class StudentHomeScreen : public HomeView {
    Q_OBJECT
public:
    explicit StudentHomeScreen(QWidget *parent = nullptr);
};

}  // namespace lorvane
