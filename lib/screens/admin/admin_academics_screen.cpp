/*
 * Shows one academics page at a time under a top bar that carries the tab strip. A tab change and
 * a profile change both end in showTab(), which drops the old page and builds a new one for the
 * current school. The strip holds the chosen tab, so a change of school rebuilds whichever tab is
 * open. While no school id is known, a busy bar stands in for the page.
 */
#include "lib/screens/admin/admin_academics_screen.h"

#include "lib/screens/admin/academics/attendance_tab.h"
#include "lib/screens/admin/academics/grades_tab.h"
#include "lib/screens/admin/academics/report_cards_tab.h"
#include "lib/screens/admin/academics/subject_analytics_tab.h"
#include "lib/screens/admin/academics/subjects_tab.h"
#include "lib/screens/admin/academics/substitutes_tab.h"
#include "lib/screens/admin/academics/timetable_tab.h"
#include "lib/screens/admin/admin_dashboard_screen.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"

#include <QProgressBar>
#include <QTabBar>
#include <QVBoxLayout>

namespace lorvane {

namespace {

// The order must match the case numbers in showTab(): index 4 is "Report Cards" here and builds
// ReportCardsTab there. Moving a label alone would open the wrong page.
const QStringList &tabLabels()
{
    static const QStringList labels = {
        QStringLiteral("Grades"),       QStringLiteral("Substitutes"), QStringLiteral("Attendance"),
        QStringLiteral("Subjects"),     QStringLiteral("Report Cards"), QStringLiteral("Analytics"),
        QStringLiteral("Timetable"),
    };
    return labels;
}

}  // namespace

AdminAcademicsScreen::AdminAcademicsScreen(AcademicsService &academics, StudentsService &students,
                                           PeopleService &people, SchoolSettingsService &settings, QWidget *parent)
    : QWidget(parent), academics_(academics), students_(students), people_(people), settings_(settings), layout_(new QVBoxLayout(this)), tabs_(new QTabBar), body_(new QWidget(this)),
      bodyLayout_(new QVBoxLayout(body_))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    for (const QString &label : tabLabels())
        tabs_->addTab(label);
    tabs_->setExpanding(false);
    tabs_->setUsesScrollButtons(true);
    tabs_->setAccessibleName(QStringLiteral("Academics sections"));

    TopBar::Options options;
    options.subtitle = QStringLiteral("Manage classes, subjects, timetables, and terms");
    options.avatarText = QStringLiteral("?");
    options.onBell = [this] { NotificationsScreen::push(this); };
    options.tabBar = tabs_;
    topBar_ = new TopBar(QStringLiteral("Academics"), options, this);
    layout_->addWidget(topBar_);
    layout_->addWidget(body_, 1);

    // Connected after the labels are added, because QTabBar emits currentChanged when its first
    // tab becomes current; showTab() would then run before the layout is complete.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { showTab(index); });
    shell::onProfileChanged(this, [this] { follow(); });
    follow();
}

void AdminAcademicsScreen::follow()
{
    const auto profile = shell::currentProfile();
    const QString schoolId = profile ? profile->schoolId.value_or(QString()) : QString();
    // An empty id equals the initial schoolId_, so without followed_ the first call would return
    // here and leave the body blank. Later profile changes that keep the school leave the open
    // page and its state alone.
    if (followed_ && schoolId == schoolId_)
        return;
    followed_ = true;
    schoolId_ = schoolId;
    showTab(tabs_->currentIndex());
}

void AdminAcademicsScreen::showTab(int index)
{
    // A page holds its live queries only while it is shown.
    if (page_) {
        // Deletion waits for the event loop, so the old page briefly coexists with the new one;
        // hiding it makes the layout give it no room.
        page_->hide();
        page_->deleteLater();
    }
    if (schoolId_.isEmpty()) {
        auto *busy = new QProgressBar;
        // An equal minimum and maximum of 0 turns the bar into an endless busy indicator.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setAccessibleName(QStringLiteral("Loading"));
        busy->setMaximumWidth(160);
        page_ = busy;
        bodyLayout_->addWidget(busy, 1, Qt::AlignCenter);
        return;
    }
    QWidget *page = nullptr;
    switch (index) {
    case 0: page = new GradesTab(academics_, settings_, schoolId_); break;
    case 1: page = new SubstitutesTab(academics_, people_, schoolId_); break;
    case 2: page = new AttendanceTab(academics_, students_, schoolId_); break;
    case 3: page = new SubjectsTab(academics_, schoolId_); break;
    case 4: page = new ReportCardsTab(academics_, students_, schoolId_); break;
    case 5: page = new SubjectAnalyticsTab(academics_, schoolId_); break;
    // Takes index 6, the Timetable tab, and any index without a case of its own.
    default: page = new TimetableTab(academics_, students_, schoolId_); break;
    }
    page_ = page;
    // The pages are created without a parent; adding one to this layout makes body_ its owner.
    bodyLayout_->addWidget(page, 1);
}

}  // namespace lorvane
