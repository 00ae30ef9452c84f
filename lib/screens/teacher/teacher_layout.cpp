#include "lib/screens/teacher/teacher_layout.h"

#include "lib/providers/provider_container.h"
#include "lib/screens/teacher/teacher_attendance_screen.h"
#include "lib/screens/teacher/teacher_grades_screen.h"
#include "lib/screens/teacher/teacher_kit.h"
#include "lib/widgets/shell/bottom_nav_tab.h"
#include "lib/widgets/shell/responsive_portal_shell.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/svg_icons.h"

#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace lorvane {

namespace {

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
    QWidget *screen = factory ? factory() : nullptr;
    return screen ? screen : new QWidget;
}

QIcon filled(const char *path) { return svg_icons::filledPath(path); }

// One tab of the portal: its key, its navigation entry and its screen.
struct TeacherTabEntry {
    QString key;
    BottomNavTab nav;
    std::function<QWidget *()> screen;
};

QList<TeacherTabEntry> tabTable()
{
    return {
        {QStringLiteral("home"),
         {ShellIcons::home(), filled("M10 20v-6h4v6h5v-8h3L12 3 2 12h3v8z"), QStringLiteral("Home")},
         [] { return teacherTabScreen(homeFactory()); }},
        {QStringLiteral("classes"),
         {ShellIcons::classBook(),
          filled("M18 2H6c-1.1 0-2 .9-2 2v16c0 1.1.9 2 2 2h12c1.1 0 2-.9 2-2V4c0-1.1-.9-2-2-2zM6 4h5v8l-2.5-1.5L6 12V4z"),
          QStringLiteral("My Classes")},
         [] { return teacherTabScreen(classesFactory()); }},
        {QStringLiteral("attendance"),
         {ShellIcons::checklist(),
          filled("M22 7h-9v2h9V7zm0 8h-9v2h9v-2zM5.54 11 2 7.46l1.41-1.41 2.12 2.12 4.24-4.24 1.41 1.41L5.54 11zm0 "
                 "8L2 15.46l1.41-1.41 2.12 2.12 4.24-4.24 1.41 1.41L5.54 19z"),
          QStringLiteral("Attendance")},
         [] { return new TeacherAttendanceScreen; }},
        {QStringLiteral("grades"),
         {ShellIcons::gradeStar(),
          filled("M12 17.27 18.18 21l-1.64-7.03L22 9.24l-7.19-.61L12 2 9.19 8.63 2 9.24l5.46 4.73L5.82 21z"),
          QStringLiteral("Grades")},
         [] { return new TeacherGradesScreen; }},
    };
}

}  // namespace

void TeacherLayout::setHomeScreenFactory(ScreenFactory factory) { homeFactory() = std::move(factory); }

void TeacherLayout::setClassesScreenFactory(ScreenFactory factory) { classesFactory() = std::move(factory); }

TeacherLayout::TeacherLayout(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TeacherLayout"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    connect(&userPrivilegesProvider(), &UserPrivilegesStore::changed, this, &TeacherLayout::rebuild);
    rebuild();
}

QWidget *TeacherLayout::currentScreen() const { return stack_ ? stack_->currentWidget() : nullptr; }

QWidget *TeacherLayout::screenFor(const QString &key) const
{
    const int index = int(visible_.indexOf(key));
    return stack_ && index >= 0 ? stack_->widget(index) : nullptr;
}

int TeacherLayout::clampedIndex() const
{
    return std::clamp(selected_, 0, std::max(0, int(visible_.size()) - 1));
}

void TeacherLayout::rebuild()
{
    const QList<TeacherTabEntry> table = tabTable();
    QStringList keys;
    for (const auto &entry : table)
        keys.append(entry.key);
    const AsyncValue<QStringList> &privileges = userPrivilegesProvider().state();
    // Privileges that cannot be read open the home tab only, never every tab.
    const std::optional<QStringList> permitted = permittedTabs(privileges, keys);

    if (content_) {
        layout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    shell_ = nullptr;
    stack_ = nullptr;
    visible_.clear();

    if (!permitted) {
        content_ = teacher::progressIndicator(this);
        content_->setObjectName(QStringLiteral("teacherLoading"));
        layout_->addWidget(content_);
        return;
    }

    visible_ = *permitted;
    stack_ = new QStackedWidget;
    QList<BottomNavTab> navs;
    for (const auto &entry : table) {
        if (!visible_.contains(entry.key))
            continue;
        navs.append(entry.nav);
        stack_->addWidget(entry.screen());
    }
    stack_->setCurrentIndex(clampedIndex());

    QWidget *body = stack_;
    if (privileges.hasError()) {
        body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *notice = new teacher::NoticeBox(
            teacher::NoticeBox::Kind::Warning,
            QStringLiteral("Your portal permissions could not be loaded, so only Home is shown. "
                           "Sign out and in again, or ask the school administrator."),
            body);
        notice->setObjectName(QStringLiteral("privilegesNotice"));
        column->addWidget(notice);
        column->addWidget(stack_, 1);
    }

    QPointer<TeacherLayout> self(this);
    shell_ = new ResponsivePortalShell(body, navs, clampedIndex(), [self](int position) {
        if (self)
            self->selectTab(position);
    }, this);
    content_ = shell_;
    layout_->addWidget(shell_);
}

void TeacherLayout::selectTab(int position)
{
    // The index is kept as tapped; a later, shorter list of tabs clamps only
    // what is shown, so the tab comes back when the list grows again.
    selected_ = position;
    if (!shell_ || !stack_)
        return;
    shell_->setCurrentIndex(clampedIndex());
    stack_->setCurrentIndex(clampedIndex());
}

}  // namespace lorvane
