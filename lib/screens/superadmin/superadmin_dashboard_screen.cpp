/*
 * Turns two live lists, schools and users, and the result of one health scan into a single
 * scrolling page. Each new list and each change signal of the scan ends in rebuild(), which drops
 * the old widgets and draws the column again from the stored state. The diagnostics table is the
 * exception: it is lifted out before the clearing and put back at the end, so its opened rows
 * last. Quick actions leave the page through the navigation callback or by pushing a new page. The
 * scan and the column must exist before the listeners, whose callbacks use both.
 */
#include "lib/screens/superadmin/superadmin_dashboard_screen.h"

#include "lib/screens/superadmin/superadmin_audit_screen.h"
#include "lib/screens/superadmin/superadmin_console_kit.h"
#include "lib/screens/superadmin/superadmin_diagnostics_screen.h"
#include "lib/screens/superadmin/superadmin_orgs_screen.h"
#include "lib/screens/superadmin/superadmin_schools_screen.h"
#include "lib/screens/superadmin/superadmin_texts.h"
#include "lib/screens/superadmin/superadmin_users_screen.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/services/super_admin_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/charts/donut_charts.h"
#include "lib/widgets/kpi_card.h"
#include "lib/widgets/responsive_kpi_grid.h"
#include "lib/widgets/shell/scrolling_page.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "records/school_records.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;

namespace {

// Matches the issue by its exact wording, case included, so a text that differs in one letter gets
// the general advice in the last line. rebuild() hands this function to the table as part of its
// style.
QString diagFix(const QString &issue)
{
    if (issue == QLatin1String("No users registered"))
        return QStringLiteral("Create an admin account for this school in the Admin Users tab, then share login "
                              "credentials with the school principal.");
    if (issue == QLatin1String("No active students"))
        return QStringLiteral("Ask the school admin to add students via Admin → Students after logging into the school portal.");
    if (issue == QLatin1String("School is inactive"))
        return QStringLiteral("Open School Registry and click Activate next to this school to restore access for all its users.");
    return QStringLiteral("Contact the platform support team for assistance with this issue.");
}

// The index has to mean the same screen to onNavigate_ as it does to pageFor(), because
// quickAction() passes it to one or the other.
struct QuickAction {
    QIcon icon;
    QString label;
    int index;
};

// The order here is the order of the tiles, filled row by row. The numbers are screen indexes and
// follow no order of their own.
QList<QuickAction> quickActions()
{
    return {{ShellIcons::business(), QStringLiteral("Manage Schools"), 1},
            {ShellIcons::securityShield(), QStringLiteral("Full Monitoring"), 3},
            {ShellIcons::manageAccounts(), QStringLiteral("Admin Users"), 2},
            {group_kit::icons::hub(), QStringLiteral("Organisations"), 5},
            // Below 900 pixels the audit log has no tab of its own: this is its way in.
            {ShellIcons::history(), QStringLiteral("Audit Log"), 4}};
}

// Creates a fresh screen on each call. A pushed diagnostics page, for one, starts with its own
// empty scan and does not take over the result shown on the dashboard.
QWidget *pageFor(int index)
{
    QWidget *screen = nullptr;
    switch (index) {
    case 1:
        screen = new SuperAdminSchoolsScreen(true);
        break;
    case 2:
        screen = new SuperAdminUsersScreen(true);
        break;
    case 3:
        screen = new SuperAdminDiagnosticsScreen(true);
        break;
    case 4:
        screen = new SuperAdminAuditScreen(true);
        break;
    // Index 5 arrives here, and so does any number without a case of its own: a new quick action
    // needs a case above, or a narrow window opens the organisations screen for it.
    default:
        screen = new SuperAdminOrganisationsScreen(true);
        break;
    }
    // The frame keeps the console's sidebar with "Back" if the window is widened.
    return new NavShellPage(screen);
}

}  // namespace

// The scan is a child object of this screen, so Qt deletes it together with the screen.
SuperAdminDashboardScreen::SuperAdminDashboardScreen(std::function<void(int)> onNavigate, QWidget *parent)
    : QWidget(parent), onNavigate_(std::move(onNavigate)), scan_(new superadmin::TenantScan(this))
{
    setObjectName(QStringLiteral("SuperAdminDashboardScreen"));
    TopBar *top = superadmin::consoleTopBar(this, QStringLiteral("Control Room"),
                                    QStringLiteral("Platform-wide overview of all schools and activity"), false,
                                    QStringLiteral("Super Admin"), QStringLiteral("?"));
    // The left and right margins of 16 come back as the 32 that rebuild() takes off the width when
    // it chooses the number of columns.
    column_ = scrollingPage(this, top, {16, 16, 16, 32}, 16);
    connect(scan_, &superadmin::TenantScan::changed, this, &SuperAdminDashboardScreen::rebuild);

    // A failed query keeps the list it had (empty at first).
    schoolsListener_ = SuperAdminDataService::allSchools(this, [this](const QList<FirestoreDoc> &schools) {
        schools_ = schools;
        // Set by an empty list too, so that "0 tenants registered" can be told from the loading
        // text.
        loaded_ = true;
        rebuild();
        // The first non-empty list starts the one automatic scan, after this redraw.
        if (!schools_.isEmpty() && !scan_->running() && !scan_->finished()) {
            // The list is read when the timer fires, not when it is set: if a newer list came in
            // between, that one is scanned. The pointer is checked again at that moment.
            QPointer<SuperAdminDashboardScreen> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->scan_->run(self->schools_);
            });
        }
    });
    // The list is kept as it arrives, with no filter on the active flag, and "Total Users" is its
    // full length.
    usersListener_ = SuperAdminDataService::allUsers(this, [this](const QList<FirestoreDoc> &users) {
        users_ = users;
        rebuild();
    });
    // Draws the page at once, so that it is not blank while the queries are under way.
    rebuild();
}

SuperAdminDashboardScreen::~SuperAdminDashboardScreen() = default;

// The width of the whole window decides, not that of this widget. With a callback set, index 3 in
// a window of 1200 pixels goes to onNavigate_(3), and in one of 800 it pushes pageFor(3). A wide
// window without a callback pushes as well, and where no navigator is found nothing happens.
void SuperAdminDashboardScreen::quickAction(int index)
{
    if (window()->width() >= 900 && onNavigate_) {
        onNavigate_(index);
        return;
    }
    if (auto *navigator = PageNavigator::of(this))
        navigator->push(pageFor(index));
}

// Counts first and draws second, so the banner, the cards and the donut of one redraw rest on the
// same numbers. Widgets made here last until the next run; a pointer to one must not be kept in a
// member, table_ excepted.
void SuperAdminDashboardScreen::rebuild()
{
    QWidget *body = column_->parentWidget();
    // Taking the parent away also takes the table out of the column, so the clearing below does
    // not reach it. Qt hides a widget when its parent changes, which is why the table is made
    // visible again at the end.
    if (table_)
        table_->setParent(nullptr);
    group_kit::clearLayout(column_);

    // Each comparison adds 1 when true and 0 when false.
    qint64 active = 0, suspended = 0;
    for (const FirestoreDoc &school : schools_) {
        const QString status = superadmin::statusOf(school.str(f::status));
        active += status == QLatin1String("active");
        suspended += status == QLatin1String("suspended");
    }
    const qint64 schools = schools_.size();
    // Whatever is neither active nor suspended counts as pending: 10 schools with 7 active and 1
    // suspended leave 2.
    const qint64 pending = schools - active - suspended;
    // A user with another role is in none of these three counts but still in the total, so the
    // parts need not add up to "Total Users".
    qint64 admins = 0, teachers = 0, students = 0;
    for (const FirestoreDoc &user : users_) {
        const QString role = user.strOr(f::role);
        admins += role == QLatin1String("admin");
        teachers += role == QLatin1String("teacher");
        students += role == QLatin1String("student");
    }
    // The health "error" is counted as critical. A health word not listed here would be in no
    // count.
    int healthy = 0, warnings = 0, critical = 0;
    for (const TenantDiagnostic &d : scan_->diagnostics()) {
        healthy += d.health == QLatin1String("healthy");
        warnings += d.health == QLatin1String("warning");
        critical += d.health == QLatin1String("critical") || d.health == QLatin1String("error");
    }

    auto *title = new QLabel(QStringLiteral("Lorvane Platform Operations"), body);
    // The callback looks the colour up each time it is called, and does nothing once a redraw has
    // deleted the label.
    QPointer<QLabel> titleGuard(title);
    AppTheme::follow(title, [titleGuard] {
        if (titleGuard)
            AppText::headlineLgMobile(AppTheme::color(ThemeRole::Primary)).applyTo(titleGuard);
    });
    auto *heading = new QVBoxLayout;
    heading->setSpacing(2);
    heading->addWidget(title);
    auto *sub = group_kit::themedLabel(loaded_ ? superadmin::counted(schools, QStringLiteral("tenant")) + QStringLiteral(" registered")
                                         : QStringLiteral("Loading…"),
                                 AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), body);
    sub->setObjectName(QStringLiteral("tenantCount"));
    heading->addWidget(sub);
    column_->addLayout(heading);

    if (scan_->finished()) {
        QString text;
        QString detail;
        QColor colour;
        // The worst finding wins and the lesser one is left out: with 2 critical tenants and 3
        // with warnings the banner is red and says "2 tenants critical". The last branch sets no
        // detail, so the label at the right is not made.
        if (critical > 0) {
            text = QStringLiteral("Critical Issues Detected");
            colour = AppColors::chartRed();
            detail = superadmin::counted(critical, QStringLiteral("tenant")) + QStringLiteral(" critical");
        } else if (warnings > 0) {
            text = QStringLiteral("Warnings Detected");
            colour = AppColors::amber();
            detail = superadmin::counted(warnings, QStringLiteral("tenant")) + QStringLiteral(" with warnings");
        } else {
            text = QStringLiteral("All Systems Operational");
            colour = AppColors::green();
        }
        auto *banner = new QFrame(body);
        banner->setObjectName(QStringLiteral("statusBanner"));
        // HexArgb writes the opacity into the colour text; the plain name() would give a solid
        // colour. The selector by object name keeps the border off the labels inside, which are
        // frames as well.
        banner->setStyleSheet(QStringLiteral("QFrame#statusBanner{background:%1;border:1px solid %2;border-radius:10px;}")
                                  .arg(AppColors::withOpacity(colour, 0.10).name(QColor::HexArgb),
                                       AppColors::withOpacity(colour, 0.20).name(QColor::HexArgb)));
        auto *row = new QHBoxLayout(banner);
        auto *dot = new QLabel(banner);
        dot->setFixedSize(10, 10);
        dot->setStyleSheet(QStringLiteral("background:%1;border-radius:5px;").arg(colour.name()));
        row->addWidget(dot);
        auto *bannerTitle = group_kit::themedLabel(text, AppText::bodyMd().withWeight(700), banner);
        bannerTitle->setObjectName(QStringLiteral("bannerTitle"));
        row->addWidget(bannerTitle, 1);
        if (!detail.isEmpty()) {
            auto *d = group_kit::themedLabel(detail, AppText::bodyMd().withWeight(600), banner);
            d->setObjectName(QStringLiteral("bannerDetail"));
            row->addWidget(d);
        }
        column_->addWidget(banner);
    }

    // A single suspended school is enough to turn this card red.
    auto *total = new KpiCard(QStringLiteral("Total Schools"), QString::number(schools), ShellIcons::business(),
                              suspended > 0 ? AppColors::chartRed() : AppColors::navy(),
                              QStringLiteral("%1 suspended · %2 pending").arg(suspended).arg(pending), std::nullopt, body);
    auto *activeCard = new KpiCard(QStringLiteral("Active Schools"), QString::number(active), ShellIcons::checklist(),
                                   AppColors::green(), QStringLiteral("of %1 registered").arg(schools), std::nullopt, body);
    auto *usersCard = new KpiCard(QStringLiteral("Total Users"), QString::number(users_.size()), ShellIcons::manageAccounts(),
                                  AppColors::navy(), QStringLiteral("%1 admins · %2 teachers").arg(admins).arg(teachers),
                                  std::nullopt, body);
    auto *studentsCard = new KpiCard(QStringLiteral("Students"), QString::number(students), ShellIcons::groups(),
                                     AppColors::brown(), QStringLiteral("Enrolled across all schools"), std::nullopt, body);
    for (KpiCard *card : {total, activeCard, usersCard, studentsCard})
        card->setObjectName(QStringLiteral("kpi:") + card->label());
    column_->addWidget(new ResponsiveKpiGrid({total, activeCard, usersCard, studentsCard}, body));

    // Both branches use the same object name, so the health card can be looked up before and after
    // the scan alike.
    if (scan_->finished()) {
        auto *donut = new TenantHealthDonut(healthy, warnings, critical, body);
        donut->setObjectName(QStringLiteral("tenantHealth"));
        column_->addWidget(donut);
    } else {
        auto *card = group_kit::borderedCard(body);
        card->setObjectName(QStringLiteral("tenantHealth"));
        auto *row = new QHBoxLayout(card);
        row->addWidget(group_kit::themedLabel(QStringLiteral("♥ Tenant Health"), AppText::bodyLg().withWeight(700), card), 1);
        auto *state = group_kit::themedLabel(scan_->running() ? QStringLiteral("Scanning…") : QStringLiteral("Awaiting scan…"),
                                       AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), card);
        state->setObjectName(QStringLiteral("scanState"));
        row->addWidget(state);
        column_->addWidget(card);
    }

    column_->addWidget(superadmin::infrastructureCard(*scan_, body));

    column_->addWidget(group_kit::heading(QStringLiteral("Quick Actions"), body));
    auto *grid = new QGridLayout;
    grid->setSpacing(12);
    // Three columns need a widget at least 632 pixels wide: 640 - 32 = 608 gives three, 620 - 32 =
    // 588 gives two.
    const int columns = width() - 32 >= 600 ? 3 : 2;
    int n = 0;
    for (const QuickAction &action : quickActions()) {
        auto *tile = new QPushButton(action.label, body);
        tile->setObjectName(QStringLiteral("quick:") + action.label);
        tile->setMinimumHeight(56);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setProperty("lvVariant", QStringLiteral("outlined"));
        group_kit::setTintedIcon(tile, action.icon, [] { return AppTheme::color(ThemeRole::Primary); });
        // Copied out because the click comes long after the loop, when the list that `action`
        // refers to is gone.
        const int index = action.index;
        connect(tile, &QPushButton::clicked, this, [this, index] { quickAction(index); });
        // Fills the grid row by row: with three columns the fourth tile (n = 3) goes to row 1,
        // column 0, and with two columns to row 1, column 1.
        grid->addWidget(tile, n / columns, n % columns);
        ++n;
    }
    column_->addLayout(grid);

    // Made once, on the first redraw, and used again by every later one. A new table each time
    // would forget which rows were opened.
    if (!table_) {
        table_ = new superadmin::TenantScanTable({QStringLiteral("Tenant Diagnostics"),
                                          QStringLiteral("Diagnostics load automatically — please wait"),
                                          QStringLiteral("None"), false, diagFix});
    }
    // Gives the table an owner again, so it is deleted with the page.
    table_->setParent(body);
    table_->present(*scan_);
    column_->addWidget(table_);
    table_->setVisible(true);
    // Takes up the spare height, so that the cards keep to the top of a tall window. It has to be
    // added again after each clearing.
    column_->addStretch(1);
}

}  // namespace lorvane
