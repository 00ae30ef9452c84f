/*
 * Keeps a top bar above a two-page stack: page 0 is a spinner, page 1 a scroll area holding the
 * dashboard body. follow() runs once at construction and again on profile changes; it refreshes
 * the bar, then rebuilds the body if the school, the name or the organization differs from what
 * the last one was made for. The static helpers derive the greeting, term and school year from a
 * given time or date, with terms starting in January, May and September.
 */
#include "lib/screens/admin/admin_dashboard_screen.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/admin/dashboard_body.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/utils/formats.h"
#include "lib/utils/money_rules.h"
#include "lib/utils/names.h"
#include "lib/providers/provider_container.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/loading_ring.h"

#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lorvane {

AdminDashboardScreen::AdminDashboardScreen(std::function<void(int)> onNavigate, QWidget *parent)
    : QWidget(parent), onNavigate_(std::move(onNavigate))
{
    setObjectName(QStringLiteral("AdminDashboardScreen"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    pages_ = new QStackedWidget(this);
    auto *waiting = new QWidget(pages_);
    auto *waitingLayout = new QVBoxLayout(waiting);
    waitingLayout->addWidget(new LoadingRing(40, waiting), 0, Qt::AlignCenter);
    // Must be added before the scroll area, since follow() picks the pages by number: 0 to wait, 1
    // for the dashboard.
    pages_->addWidget(waiting);

    // Always scrollable, so short content still scrolls as a page; the data
    // arrive through live queries, so there is nothing to refresh by hand.
    auto *scroll = new QScrollArea(pages_);
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bodyHolder_ = new QWidget;
    bodyHolder_->setAutoFillBackground(false);
    bodyLayout_ = new QVBoxLayout(bodyHolder_);
    bodyLayout_->setContentsMargins(16, 12, 16, 24);
    bodyLayout_->setSpacing(0);
    // The stretch stays last, as follow() inserts the body at index 0. It takes up spare height,
    // so a short body sits at the top.
    bodyLayout_->addStretch(1);
    scroll->setWidget(bodyHolder_);
    scroll->viewport()->setAutoFillBackground(false);
    pages_->addWidget(scroll);
    layout_->addWidget(pages_, 1);

    shell::onProfileChanged(this, [this] { follow(); });
    follow();
}

AdminDashboardScreen::~AdminDashboardScreen() = default;

TopBar *AdminDashboardScreen::topBar() const
{
    return topBar_;
}

DashboardBody *AdminDashboardScreen::body() const
{
    return body_;
}

QString AdminDashboardScreen::greetingName(const std::optional<UserProfile> &profile)
{
    return profile ? profile->firstName() : QStringLiteral("Admin");
}

QString AdminDashboardScreen::avatarLetter(const QString &name)
{
    QString base = stripTitle(name);
    if (base.isEmpty())
        base = name;
    return base.isEmpty() ? QStringLiteral("A") : base.left(1).toUpper();
}

void AdminDashboardScreen::setTopBar(const QString &avatarText)
{
    // The avatar text is the only part of the bar that varies, so an unchanged letter keeps the
    // existing bar. The test of topBar_ lets the first call through.
    if (topBar_ && avatarText == avatarText_)
        return;
    avatarText_ = avatarText;
    TopBar::Options options;
    options.subtitle = QStringLiteral("Key metrics and quick actions for your school");
    options.avatarText = avatarText;
    options.onBell = [this] { NotificationsScreen::push(this); };
    auto *bar = new TopBar(QStringLiteral("Dashboard Overview"), options, this);
    // Replacing in place keeps the bar at its position above pages_; the first bar has nothing to
    // replace and is inserted at index 0.
    if (topBar_) {
        // Later: the change may come from a click inside the old bar's menu.
        layout_->replaceWidget(topBar_, bar);
        topBar_->hide();
        topBar_->deleteLater();
    } else {
        layout_->insertWidget(0, bar);
    }
    topBar_ = bar;
}

void AdminDashboardScreen::follow()
{
    const auto profile = shell::currentProfile();
    const QString schoolId = profile ? profile->schoolId.value_or(QString()) : QString();
    const QString name = greetingName(profile);
    const std::optional<QString> organizationId = profile ? profile->organizationId : std::nullopt;
    // Done before the early returns below, so the bar exists even while no school is known.
    // Without a profile the name is "Admin" and the bar is still built.
    setTopBar(avatarLetter(name));

    const auto inputs = std::make_tuple(schoolId, name, organizationId);
    // bodyInputs_ starts empty and an empty optional equals no tuple, so the first call always
    // goes on, even without a profile. The name and organization count too because the body
    // receives them only when it is constructed.
    if (bodyInputs_ == inputs)
        return;
    bodyInputs_ = inputs;
    // Runs before the school check, so a profile that loses its school also loses its dashboard
    // instead of leaving the former school's body alive behind the spinner.
    if (body_) {
        body_->hide();
        body_->deleteLater();
    }
    if (schoolId.isEmpty()) {
        pages_->setCurrentIndex(0);
        return;
    }
    ProviderContainer &container = ProviderContainer::current();
    body_ = new DashboardBody(container.finance(), container.academics(), container.students(), schoolId, name,
                              organizationId, onNavigate_, bodyHolder_);
    bodyLayout_->insertWidget(0, body_);
    pages_->setCurrentIndex(1);
}

QString AdminDashboardScreen::fmtShort(double amount)
{
    return money::cedisShort(amount, 0);
}

QString AdminDashboardScreen::greeting(const QTime &time)
{
    // An invalid time has hour -1 and so reads as morning. At 16:59 the hour is 16, which passes
    // neither test and gives the afternoon text; 17:00 is the first evening minute.
    if (time.hour() < 12)
        return QStringLiteral("Good morning");
    if (time.hour() > 16)
        return QStringLiteral("Good evening");
    return QStringLiteral("Good afternoon");
}

QString AdminDashboardScreen::formatGreetingDate(const QDate &date)
{
    return formats::ordinalLongDate(date);
}

QString AdminDashboardScreen::termLabel(const QDate &date)
{
    // The month limits here are repeated in termPeriod(), and the September one in academicYear();
    // change them together, or the label and the period will disagree.
    const int month = date.month();
    if (month >= 9)
        return QStringLiteral("First Term");
    if (month <= 4)
        return QStringLiteral("Second Term");
    return QStringLiteral("Third Term");
}

QString AdminDashboardScreen::academicYear(const QDate &date)
{
    // The school year starts in September, so earlier months belong to the year before: 15 March
    // 2026 gives start 2025 and "2025/2026".
    const int start = date.month() >= 9 ? date.year() : date.year() - 1;
    return formats::integerText(start) + QLatin1Char('/') + formats::integerText(start + 1);
}

std::pair<QDateTime, QDateTime> AdminDashboardScreen::termPeriod(const QDate &date)
{
    const int month = date.month();
    QDate first;
    QDate next;
    // The first term is the one whose end falls in the next calendar year: 10 November 2026 gives
    // 1 September 2026 to 1 January 2027.
    if (month >= 9) {
        first = QDate(date.year(), 9, 1);
        next = QDate(date.year() + 1, 1, 1);
    } else if (month <= 4) {
        first = QDate(date.year(), 1, 1);
        next = QDate(date.year(), 5, 1);
    } else {
        first = QDate(date.year(), 5, 1);
        next = QDate(date.year(), 9, 1);
    }
    // startOfDay() yields the first moment that exists on that day in local time, which matters
    // where a clock change skips midnight. Each end equals the next term's start, so compare with
    // "before" to avoid counting a moment in two terms.
    return {first.startOfDay(), next.startOfDay()};
}

}  // namespace lorvane
