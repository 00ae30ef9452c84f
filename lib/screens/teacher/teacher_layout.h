#pragma once

#include "lib/screens/shared/permitted_tabs_layout.h"

#include <functional>

namespace lorvane {

// The teacher's portal at "/teacher": the home, classes, attendance and grades
// tabs that the user's tab privileges grant, in the kit's portal shell. Every
// visible tab's screen is built with the portal and kept alive, so a selected
// class or an unsaved roll survives switching tabs.
class TeacherLayout : public PermittedTabsLayout {
    Q_OBJECT
public:
    using ScreenFactory = std::function<QWidget *()>;
    // The screens of the Home and My Classes tabs.
    static void setHomeScreenFactory(ScreenFactory factory);
    static void setClassesScreenFactory(ScreenFactory factory);

    explicit TeacherLayout(QWidget *parent = nullptr);
};

}  // namespace lorvane
