/*
 * Shows the finance console as a top bar with tabs above one page, and builds both anew when the
 * user, the school or the permitted tabs change. follow() gathers these into a Context and stops
 * if it equals the last one; otherwise rebuild() makes a new bar and hands over to showTab(),
 * which creates the page for the chosen label. A click on a tab leads to showTab() too, and
 * dropPage() clears the old page before a new one is put in. Without a school or a permitted tab,
 * a plain page takes the place and there is no tab bar.
 */
#include "lib/screens/admin/finance/admin_finance_screen.h"

#include "lib/providers/privileges_providers.h"
#include "lib/providers/provider_container.h"
#include "lib/screens/shared/finance_cards.h"
#include "lib/screens/admin/finance/billing_tab.h"
#include "lib/screens/admin/finance/finance_figures.h"
#include "lib/screens/admin/finance/overview_tab.h"
#include "lib/screens/admin/finance/payments_tab.h"
#include "lib/screens/admin/finance/reports_tab.h"
#include "lib/screens/admin/finance/templates_tab.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>

namespace lorvane {

namespace v = records::value;

namespace {

// Ties a tab to the privilege that opens it. The label is also the key by which showTab() picks
// the page, so a label changed here must change there too, or its tab falls through to Reports.
struct TabEntry {
    QString label;
    QString privilege;
};

const QList<TabEntry> &allTabs()
{
    // The order here is the order on screen. Billing and Templates hang on the same privilege, so
    // they appear and vanish together.
    static const QList<TabEntry> tabs{
        {QStringLiteral("Overview"), v::viewDailyCollections},
        {QStringLiteral("Payments"), v::receivePayments},
        {QStringLiteral("Billing"), v::manageBilling},
        {QStringLiteral("Templates"), v::manageBilling},
        {QStringLiteral("Reports"), v::viewReports},
    };
    return tabs;
}

QWidget *noSections()
{
    // Only an accountant whose list names none of the console's privileges
    // gets here.
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 40, 24, 40);
    auto *note = new QLabel(QStringLiteral("You have no access to the finance sections."), page);
    note->setObjectName(QStringLiteral("noFinanceSections"));
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    AppText::bodyLg().withRole(ThemeRole::OnSurfaceVariant).applyTo(note);
    column->addWidget(note);
    column->addStretch(1);
    return page;
}

}  // namespace

AdminFinanceScreen::AdminFinanceScreen(QWidget *parent) : QWidget(parent), layout_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("AdminFinanceScreen"));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Profile and privileges can change independently, so both lead to follow(), which reads the
    // whole state again instead of relying on what changed.
    shell::onProfileChanged(this, [this] { follow(); });
    if (ProviderContainer::exists())
        connect(&accountantPrivilegesProvider(), &AccountantPrivilegesStore::changed, this, [this] { follow(); });
    follow();
}

void AdminFinanceScreen::follow()
{
    const auto profile = shell::currentProfile();
    Context context;
    context.schoolId = profile ? profile->schoolId.value_or(QString()) : QString();
    context.uid = profile ? profile->uid : QString();
    context.displayName = profile ? profile->displayName.value_or(QString()) : QString();
    QStringList privileges;
    // Until the privileges have a value the list is empty; the store's changed signal then brings
    // follow() back here.
    if (ProviderContainer::exists())
        privileges = accountantPrivilegesProvider().state().valueOrNone().value_or(QStringList());
    const std::optional<QString> role = profile ? std::optional<QString>(profile->role) : std::nullopt;
    // Without a school the labels stay empty, and rebuild() shows the loading page rather than the
    // no-access note.
    if (!context.schoolId.isEmpty())
        for (const TabEntry &tab : allTabs())
            if (finance::finPriv(privileges, tab.privilege, role))
                context.labels.append(tab.label);
    // An update that leaves school, user, display name and labels as they were must not throw away
    // the page in use. A new display name does rebuild, because PaymentsTab is given it only when
    // it is constructed.
    if (context_ && *context_ == context)
        return;
    rebuild(context);
}

void AdminFinanceScreen::rebuild(const Context &context)
{
    // A new number of tabs starts again at the first; otherwise the chosen
    // tab stays chosen and its page starts afresh for the new school or user.
    const int previous = tabs_ ? tabs_->currentIndex() : 0;
    // Compares with the old context, so it has to come before context_ is overwritten on the next
    // line.
    const bool sameCount = context_ && context_->labels.size() == context.labels.size();
    context_ = context;
    labels_ = context.labels;
    dropPage();
    if (topBar_) {
        // The change may come from a click inside the old bar's menu.
        layout_->removeWidget(topBar_);
        topBar_->hide();
        topBar_->deleteLater();
    }

    TopBar::Options options;
    options.subtitle = QStringLiteral("Track fees, payments, and collection performance");
    options.avatarText = QStringLiteral("?");
    options.onBell = [this] { NotificationsScreen::push(this); };
    // The old bar is deleted later, so the pointer would not clear by itself yet; the checks below
    // need it null when no new tab bar is made.
    tabs_ = nullptr;
    if (!context.schoolId.isEmpty() && !context.labels.isEmpty()) {
        auto *tabs = new QTabBar;
        tabs->setObjectName(QStringLiteral("financeTabs"));
        tabs->setAccessibleName(QStringLiteral("Finance sections"));
        tabs->setExpanding(false);
        tabs->setUsesScrollButtons(true);
        for (const QString &label : context.labels)
            tabs->addTab(label);
        // With three labels before and after, index 2 stays at 2; going from five labels to three
        // starts at 0. The maximum turns the -1 of a bar without a current tab into 0.
        tabs->setCurrentIndex(sameCount ? std::max(0, previous) : 0);
        options.tabBar = tabs;
        tabs_ = tabs;
    }
    topBar_ = new TopBar(QStringLiteral("Finance Dashboard"), options, this);
    layout_->insertWidget(0, topBar_);

    if (context.schoolId.isEmpty()) {
        page_ = loadingPage(this);
        layout_->addWidget(page_, 1);
        return;
    }
    if (!tabs_) {
        page_ = noSections();
        layout_->addWidget(page_, 1);
        return;
    }
    // Connected only after the tabs are filled and the index is set, since both can emit
    // currentChanged. The direct call below then builds the first page exactly once.
    connect(tabs_, &QTabBar::currentChanged, this, &AdminFinanceScreen::showTab);
    showTab(tabs_->currentIndex());
}

void AdminFinanceScreen::dropPage()
{
    if (!page_)
        return;
    layout_->removeWidget(page_);
    page_->hide();
    page_->deleteLater();
    // Deletion waits for the event loop, so the pointer is cleared by hand; a second call then
    // finds nothing to drop.
    page_ = nullptr;
}

void AdminFinanceScreen::showTab(int index)
{
    dropPage();
    // QTabBar reports -1 when it has no current tab; the area then stays empty.
    if (!context_ || index < 0 || index >= context_->labels.size())
        return;
    const QString &label = context_->labels.at(index);
    const QString &school = context_->schoolId;
    QWidget *page = nullptr;
    FinanceService &money = ProviderContainer::current().finance();
    if (label == QLatin1String("Overview"))
        page = new finance::OverviewTab(money, school);
    else if (label == QLatin1String("Payments"))
        page = new finance::PaymentsTab(money, ProviderContainer::current().students(), school, context_->uid,
                                        context_->displayName);
    else if (label == QLatin1String("Billing"))
        page = new finance::BillingTab(money, school);
    else if (label == QLatin1String("Templates"))
        page = new finance::TemplatesTab(money, ProviderContainer::current().academics(), school);
    else
        page = new finance::ReportsTab(money, ProviderContainer::current().schoolSettings(), school);
    page_ = page;
    layout_->addWidget(page, 1);
}

}  // namespace lorvane
