#include "lib/screens/admin/admin_academics_screen.h"

#include "lib/screens/admin/academics/subjects_tab.h"
#include "lib/screens/admin/academics/timetable_tab.h"
#include "lib/screens/admin/admin_dashboard_screen.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"

#include <QLabel>
#include <QProgressBar>
#include <QTabBar>
#include <QVBoxLayout>

namespace lorvane {

namespace {

const QStringList &tabLabels()
{
    static const QStringList labels = {
        QStringLiteral("Grades"),       QStringLiteral("Substitutes"), QStringLiteral("Attendance"),
        QStringLiteral("Subjects"),     QStringLiteral("Report Cards"), QStringLiteral("Analytics"),
        QStringLiteral("Timetable"),
    };
    return labels;
}

constexpr int kSubjectsTab = 3;
constexpr int kTimetableTab = 6;

QWidget *notYetAvailable(const QString &label)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 40, 24, 40);
    auto *title = new QLabel(QStringLiteral("Not available yet"), page);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    AppText::headlineMd().applyTo(title);
    auto *note = new QLabel(QStringLiteral("The %1 tab is not part of this version.").arg(label), page);
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(note);
    layout->addWidget(title);
    layout->addWidget(note);
    layout->addStretch(1);
    return page;
}

}  // namespace

AdminAcademicsScreen::AdminAcademicsScreen(QWidget *parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)), tabs_(new QTabBar), body_(new QWidget(this)),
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

    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { showTab(index); });
    shell::onProfileChanged(this, [this] { follow(); });
    follow();
}

void AdminAcademicsScreen::follow()
{
    const auto profile = shell::currentProfile();
    const QString schoolId = profile ? profile->schoolId.value_or(QString()) : QString();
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
        page_->hide();
        page_->deleteLater();
    }
    if (schoolId_.isEmpty()) {
        auto *busy = new QProgressBar;
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setAccessibleName(QStringLiteral("Loading"));
        busy->setMaximumWidth(160);
        page_ = busy;
        bodyLayout_->addWidget(busy, 1, Qt::AlignCenter);
        return;
    }
    QWidget *page = nullptr;
    if (index == kSubjectsTab)
        page = new SubjectsTab(schoolId_);
    else if (index == kTimetableTab)
        page = new TimetableTab(schoolId_);
    else
        page = notYetAvailable(tabLabels().value(index));
    page_ = page;
    bodyLayout_->addWidget(page, 1);
}

}  // namespace lorvane
