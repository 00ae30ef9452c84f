/*
 * Assembles the student portal from four screens in a stack and a shell that reports the chosen
 * tab. That report goes to selectTab, which moves the shell and the stack together, so switching
 * tabs from code takes the same path. One index addresses both, so the screens must be added in
 * the order of familyTabs().
 */
#include "lib/screens/student/student_layout.h"

#include "lib/screens/shared/family/family_icons.h"
#include "lib/screens/student/student_attendance_screen.h"
#include "lib/screens/student/student_grades_screen.h"
#include "lib/screens/student/student_home_screen.h"
#include "lib/screens/student/student_timetable_screen.h"
#include "lib/widgets/shell/bottom_nav_tab.h"
#include "lib/widgets/shell/responsive_portal_shell.h"
#include "lib/widgets/shell/shell_icons.h"

#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lorvane {

StudentLayout::StudentLayout(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StudentLayout"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget;
    stack_->addWidget(new StudentHomeScreen);
    stack_->addWidget(new StudentAttendanceScreen);
    stack_->addWidget(new StudentGradesScreen);
    stack_->addWidget(new StudentTimetableScreen);
    // The guard turns a callback that arrives after the layout is destroyed into a no-op.
    QPointer<StudentLayout> self(this);
    shell_ = new ResponsivePortalShell(stack_, familyTabs(), 0, [self](int index) {
        if (self)
            self->selectTab(index);
    }, this);
    column->addWidget(shell_);
}

void StudentLayout::selectTab(int index)
{
    // An index outside the stack leaves the current selection as it was.
    if (index < 0 || index >= stack_->count())
        return;
    selected_ = index;
    shell_->setCurrentIndex(index);
    stack_->setCurrentIndex(index);
}

QWidget *StudentLayout::currentScreen() const
{
    return stack_->currentWidget();
}

}  // namespace lorvane
