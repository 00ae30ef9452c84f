// The student's screens: the shared views given the student's texts.

#include "lib/providers/provider_container.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/screens/shared/family/family_icons.h"
#include "lib/screens/student/student_attendance_screen.h"
#include "lib/screens/student/student_fees_screen.h"
#include "lib/screens/student/student_grades_screen.h"
#include "lib/screens/student/student_home_screen.h"
#include "lib/screens/student/student_settings_screen.h"
#include "lib/screens/student/student_timetable_screen.h"
#include "lib/services/communication_service.h"
#include "lib/widgets/shell/shell_icons.h"

namespace lorvane {

// Besides its texts the view is given a function that makes the fees screen, so no
// StudentFeesScreen exists until that function is called. asPage goes straight to the view;
// StudentLayout leaves it false for its tab, and the dashboard passes true.
StudentGradesScreen::StudentGradesScreen(bool asPage, QWidget *parent)
    : GradesView(FamilyRole::Student,
                 {{QStringLiteral("My Grades"), QStringLiteral("View your subject grades and term results")},
                  QStringLiteral("Your account hasn't been linked to your student profile. Grades will appear once "
                                 "your administrator links your account."),
                  QStringLiteral("Grades appear here once your teacher submits and the admin approves them."),
                  [] { return new StudentFeesScreen; }},
                 asPage, parent)
{
    setObjectName(QStringLiteral("StudentGradesScreen"));
}

// The second text is for an account with no linked student profile, the third for a linked one
// that has no records yet. They describe different causes, so keep them apart when rewording.
StudentAttendanceScreen::StudentAttendanceScreen(bool asPage, QWidget *parent)
    : AttendanceView(FamilyRole::Student,
                     {{QStringLiteral("Attendance"), QStringLiteral("View your daily attendance record")},
                      QStringLiteral("Your account hasn't been linked to your student profile. Attendance will appear "
                                     "once your administrator links your account."),
                      QStringLiteral("Attendance will appear here once your teacher submits records.")},
                     asPage, parent)
{
    setObjectName(QStringLiteral("StudentAttendanceScreen"));
}

// Unlike the grades and attendance texts, the note for an unlinked account speaks of a class
// rather than a student profile, because a timetable belongs to a class.
StudentTimetableScreen::StudentTimetableScreen(bool asPage, QWidget *parent)
    : TimetableView(FamilyRole::Student,
                    {{QStringLiteral("Class Schedule"), QStringLiteral("Your weekly timetable of classes")},
                     QStringLiteral("Your account isn't linked to a class yet. Ask your administrator to link your "
                                    "portal account."),
                     QStringLiteral("Your timetable will appear here once your administrator publishes it.")},
                    asPage, parent)
{
    setObjectName(QStringLiteral("StudentTimetableScreen"));
}

// There is no asPage parameter: the view is given true in every case, since the portal has no fees
// tab and this screen is opened over it. The school settings are taken from the current provider
// container during construction, so the container must be ready before the screen is made.
StudentFeesScreen::StudentFeesScreen(QWidget *parent)
    : FeesView(FamilyRole::Student, ProviderContainer::current().schoolSettings(),
               {{QStringLiteral("My Fees"), QStringLiteral("View your fee balance and payment history")},
                QStringLiteral("Fee records and payments will appear here once they're added by your accountant.")},
               true, parent)
{
    setObjectName(QStringLiteral("StudentFeesScreen"));
}

// Each shortcut pairs an icon and a label with a function that makes its screen, so building the
// dashboard builds none of them. Grades, Attendance and Schedule are made with asPage true and are
// new instances, separate from the ones StudentLayout keeps in its tabs. Announcements looks up
// the communication service when its function runs, whereas the dashboard's own services are
// looked up once, here.
StudentHomeScreen::StudentHomeScreen(QWidget *parent)
    : HomeView(FamilyRole::Student, ProviderContainer::current().schoolSettings(),
               ProviderContainer::current().communication(),
               {{QStringLiteral("Student Portal"), QStringLiteral("Your dashboard for grades, attendance, and updates")},
                {{ShellIcons::gradeStar(), QStringLiteral("Grades"), [] { return new StudentGradesScreen(true); }},
                 {family_icons::calendarCheck(), QStringLiteral("Attendance"),
                  [] { return new StudentAttendanceScreen(true); }},
                 {ShellIcons::payments(), QStringLiteral("My Fees"), [] { return new StudentFeesScreen; }},
                 {ShellIcons::eventNote(), QStringLiteral("Schedule"), [] { return new StudentTimetableScreen(true); }},
                 {ShellIcons::megaphone(), QStringLiteral("Announcements"),
                  [] { return new NotificationsScreen(ProviderContainer::current().communication()); }},
                 {ShellIcons::settings(), QStringLiteral("Settings"), [] { return new StudentSettingsScreen; }}}},
               parent)
{
    setObjectName(QStringLiteral("StudentHomeScreen"));
}

}  // namespace lorvane
