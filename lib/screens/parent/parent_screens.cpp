// The parent's screens: the shared views given the parent's texts.

#include "lib/providers/provider_container.h"
#include "lib/screens/parent/parent_attendance_screen.h"
#include "lib/screens/parent/parent_fees_screen.h"
#include "lib/screens/parent/parent_grades_screen.h"
#include "lib/screens/parent/parent_home_screen.h"
#include "lib/screens/parent/parent_settings_screen.h"
#include "lib/screens/parent/parent_timetable_screen.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/screens/shared/family/family_icons.h"
#include "lib/services/communication_service.h"
#include "lib/widgets/shell/shell_icons.h"

namespace lorvane {

// The grades view gets its heading, the text for a child without a class, the text for a class
// with no approved grades, and a function that makes the fees page. Passing a function means no
// fees page is built along with the grades; each call makes a new one. The asPage flag goes
// through unchanged: the portal's tab leaves it false, the home tile passes true.
ParentGradesScreen::ParentGradesScreen(bool asPage, QWidget *parent)
    : GradesView(FamilyRole::Parent,
                 {{QStringLiteral("Grades"), QStringLiteral("View your child's subject grades and term results")},
                  QStringLiteral("This child's profile hasn't been linked to a class yet. Grades will appear once "
                                 "your administrator links the profile."),
                  QStringLiteral("Grades appear here once the teacher submits and the admin approves them."),
                  [] { return new ParentFeesScreen; }},
                 asPage, parent)
{
    setObjectName(QStringLiteral("ParentGradesScreen"));
}

// The two messages cover different gaps: the first a child not yet linked to a class, the second a
// class with no records submitted. Keep them in this order, since the view receives them by
// position.
ParentAttendanceScreen::ParentAttendanceScreen(bool asPage, QWidget *parent)
    : AttendanceView(FamilyRole::Parent,
                     {{QStringLiteral("Attendance"), QStringLiteral("View your child's daily attendance record")},
                      QStringLiteral("This child's profile hasn't been linked to a class yet. Attendance will appear "
                                     "once your administrator links the profile."),
                      QStringLiteral("Attendance will appear here once the teacher submits records.")},
                     asPage, parent)
{
    setObjectName(QStringLiteral("ParentAttendanceScreen"));
}

// Takes the same shape of texts as attendance: heading, message for an unlinked child, message for
// a timetable not yet published.
ParentTimetableScreen::ParentTimetableScreen(bool asPage, QWidget *parent)
    : TimetableView(FamilyRole::Parent,
                    {{QStringLiteral("Class Schedule"), QStringLiteral("Your child's weekly timetable of classes")},
                     QStringLiteral("This child's profile hasn't been linked to a class yet. The schedule will appear "
                                    "once your administrator links the profile."),
                     QStringLiteral("The class timetable will appear here once your administrator publishes it.")},
                    asPage, parent)
{
    setObjectName(QStringLiteral("ParentTimetableScreen"));
}

// Has no asPage choice: the fixed true makes it a page wherever it is opened, from the home tile
// or from the grades screen. The school settings come from the container that is current at
// construction.
ParentFeesScreen::ParentFeesScreen(QWidget *parent)
    : FeesView(FamilyRole::Parent, ProviderContainer::current().schoolSettings(),
               {{QStringLiteral("Fees"), QStringLiteral("View your child's fee balance and payment history")},
                QStringLiteral("Fee records and payments will appear here once they're added by the school accountant.")},
               true, parent)
{
    setObjectName(QStringLiteral("ParentFeesScreen"));
}

// Each tile pairs an icon and a label with a function that builds its screen when called, so the
// dashboard opens without building six others. Grades, attendance and schedule are made with true
// here, as pages separate from the portal's own tabs of the same classes. The functions capture
// nothing; the announcements one asks the container for the communication service at the time it
// runs, not when the dashboard was built.
ParentHomeScreen::ParentHomeScreen(QWidget *parent)
    : HomeView(FamilyRole::Parent, ProviderContainer::current().schoolSettings(),
               ProviderContainer::current().communication(),
               {{QStringLiteral("Parent Portal"), QStringLiteral("Your dashboard for your children's school updates")},
                {{ShellIcons::gradeStar(), QStringLiteral("Grades"), [] { return new ParentGradesScreen(true); }},
                 {family_icons::calendarCheck(), QStringLiteral("Attendance"),
                  [] { return new ParentAttendanceScreen(true); }},
                 {ShellIcons::payments(), QStringLiteral("Fees"), [] { return new ParentFeesScreen; }},
                 {ShellIcons::eventNote(), QStringLiteral("Schedule"), [] { return new ParentTimetableScreen(true); }},
                 {ShellIcons::megaphone(), QStringLiteral("Announcements"),
                  [] { return new NotificationsScreen(ProviderContainer::current().communication()); }},
                 {ShellIcons::settings(), QStringLiteral("Settings"), [] { return new ParentSettingsScreen; }}}},
               parent)
{
    // Set after the shared view's constructor has run, so this name replaces one given there.
    setObjectName(QStringLiteral("ParentHomeScreen"));
}

}  // namespace lorvane
