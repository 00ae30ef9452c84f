/*
 * Describes the tabs of the teacher portal and hands them to PermittedTabsLayout, which decides
 * which of them to show. The home and classes screens come from factories registered through
 * static setters, while the attendance and grades screens are constructed here with services from
 * the current ProviderContainer. The factories are looked up when a tab's screen is built, so they
 * have to be set before a TeacherLayout is created.
 */
#include "lib/screens/teacher/teacher_layout.h"

#include "lib/providers/provider_container.h"

#include "lib/screens/teacher/teacher_attendance_screen.h"
#include "lib/screens/teacher/teacher_grades_screen.h"
#include "lib/screens/teacher/teacher_kit.h"
#include "lib/widgets/shell/bottom_nav_tab.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/svg_icons.h"
#include "lib/widgets/loading_ring.h"


namespace lorvane {

namespace {

// A function-local static, made on first use, so setting the factory doesn't depend on the order
// in which other globals are initialised. The reference lets the setter and the tab builder share
// one object.
TeacherLayout::ScreenFactory &homeFactory()
{
    static TeacherLayout::ScreenFactory factory;
    return factory;
}

TeacherLayout::ScreenFactory &classesFactory()
{
    static TeacherLayout::ScreenFactory factory;
    return factory;
}

// The program sets both factories at start: the screens live in another library.
QWidget *teacherTabScreen(const TeacherLayout::ScreenFactory &factory)
{
    // An unset factory and one that returns null both end in an empty widget, so the layout gets a
    // real page for the tab either way.
    QWidget *screen = factory ? factory() : nullptr;
    return screen ? screen : new QWidget;
}

QIcon filled(const char *path) { return svg_icons::filledPath(path); }

QList<PermittedTabsLayout::Tab> teacherTabs()
{
    // Each entry pairs an id with its outline icon, filled icon, label and screen builder. The
    // builders are only stored here; no screen exists until the layout calls one.
    return {
        {QStringLiteral("home"),
         {ShellIcons::home(), filled("M10 20v-6h4v6h5v-8h3L12 3 2 12h3v8z"), QStringLiteral("Home")},
         [](QWidget *) { return teacherTabScreen(homeFactory()); }},
        {QStringLiteral("classes"),
         {ShellIcons::classBook(),
          filled("M18 2H6c-1.1 0-2 .9-2 2v16c0 1.1.9 2 2 2h12c1.1 0 2-.9 2-2V4c0-1.1-.9-2-2-2zM6 4h5v8l-2.5-1.5L6 12V4z"),
          QStringLiteral("My Classes")},
         [](QWidget *) { return teacherTabScreen(classesFactory()); }},
        {QStringLiteral("attendance"),
         {ShellIcons::checklist(),
          filled("M22 7h-9v2h9V7zm0 8h-9v2h9v-2zM5.54 11 2 7.46l1.41-1.41 2.12 2.12 4.24-4.24 1.41 1.41L5.54 11zm0 "
                 "8L2 15.46l1.41-1.41 2.12 2.12 4.24-4.24 1.41 1.41L5.54 19z"),
          QStringLiteral("Attendance")},
         [](QWidget *parent) { return new TeacherAttendanceScreen(ProviderContainer::current().students(), parent); }},
        {QStringLiteral("grades"),
         {ShellIcons::gradeStar(),
          filled("M12 17.27 18.18 21l-1.64-7.03L22 9.24l-7.19-.61L12 2 9.19 8.63 2 9.24l5.46 4.73L5.82 21z"),
          QStringLiteral("Grades")},
         [](QWidget *parent) {
             // The screen keeps references to both services, not copies, so the container that
             // owns them has to outlive it.
             return new TeacherGradesScreen(ProviderContainer::current().schoolSettings(),
                                            ProviderContainer::current().students(), parent);
         }},
    };
}

}  // namespace

// Replaces the earlier factory, but a home screen that is already built stays as it is.
void TeacherLayout::setHomeScreenFactory(ScreenFactory factory) { homeFactory() = std::move(factory); }

void TeacherLayout::setClassesScreenFactory(ScreenFactory factory) { classesFactory() = std::move(factory); }

// The base takes three builders: the tab list, the page shown while waiting, and the notice with
// the base's own privileges text. start() is called from the body, once the base holds all three.
TeacherLayout::TeacherLayout(QWidget *parent)
    : PermittedTabsLayout({teacherTabs,
                           [](QWidget *parent) {
                               QWidget *page = loadingPage(parent);
                               page->setObjectName(QStringLiteral("teacherLoading"));
                               return page;
                           },
                           [](QWidget *parent) -> QWidget * {
                               return new teacher::NoticeBox(teacher::NoticeBox::Kind::Warning,
                                                             PermittedTabsLayout::privilegesNoticeText(), parent);
                           }},
                          parent)
{
    setObjectName(QStringLiteral("TeacherLayout"));
    start();
}

}  // namespace lorvane
