/*
 * Keeps a top bar and one inner view in a vertical layout and replaces both when the profile's
 * school or avatar letter changes. The constructor subscribes to profile changes and then calls
 * rebuild once itself; rebuild makes the bar with its tabs and passes the tab index to showView,
 * which makes the view. Without a school id there are no tabs, just a loading page under the bar.
 */
#include "lib/screens/accountant/accountant_finance_screen.h"

#include "lib/screens/accountant/accountant_tab.h"
#include "lib/screens/accountant/expenses_tab.h"
#include "lib/screens/accountant/payments_tab.h"
#include "lib/screens/accountant/templates_tab.h"
#include "lib/providers/provider_container.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/loading_ring.h"

#include <QTabBar>
#include <QVBoxLayout>

namespace lorvane {

AccountantFinanceScreen::AccountantFinanceScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AccountantFinanceScreen"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    shell::onProfileChanged(this, [this] { rebuild(); });
    rebuild();
}

// Leaves early when neither the school id nor the avatar letter differs, since a rebuild discards
// the open view and what was typed in it. built_ lets the first call through even if both values
// equal the empty texts the members start with.
void AccountantFinanceScreen::rebuild()
{
    const auto profile = shell::currentProfile();
    const QString schoolId = profile ? profile->schoolId.value_or(QString()) : QString();
    const QString avatar = accountant::avatarLetter();
    if (built_ && schoolId == schoolId_ && avatar == avatar_)
        return;
    built_ = true;
    schoolId_ = schoolId;
    avatar_ = avatar;

    // Read before the old bar goes, so that the new one opens on the same inner tab. After a time
    // without a school there is no tab bar and the index falls back to 0.
    const int index = tabBar_ ? tabBar_->currentIndex() : 0;
    if (view_) {
        layout_->removeWidget(view_);
        view_->hide();
        view_->deleteLater();
    }
    if (topBar_) {
        // The change may come from a click inside the old bar's menu.
        layout_->removeWidget(topBar_);
        topBar_->hide();
        topBar_->deleteLater();
    }

    TopBar::Options options;
    options.subtitle = QStringLiteral("Payment records and fee templates");
    options.avatarText = avatar;
    if (!schoolId.isEmpty()) {
        auto *tabs = new QTabBar;
        tabs->setObjectName(QStringLiteral("financeTabs"));
        tabs->setAccessibleName(QStringLiteral("Finance sections"));
        tabs->addTab(QStringLiteral("Payments"));
        tabs->addTab(QStringLiteral("Templates"));
        tabs->addTab(QStringLiteral("Expenses"));
        tabs->setExpanding(true);
        tabs->setCurrentIndex(std::max(0, index));
        options.tabBar = tabs;
        tabBar_ = tabs;
    } else {
        tabBar_ = nullptr;
    }
    topBar_ = new TopBar(QStringLiteral("Finance"), options, this);
    layout_->insertWidget(0, topBar_);

    if (schoolId.isEmpty()) {
        view_ = loadingPage(this);
        layout_->addWidget(view_, 1);
        return;
    }
    // Connected after the tabs are added and the index is restored, as both can emit
    // currentChanged; the direct call below then makes exactly one view.
    connect(tabBar_, &QTabBar::currentChanged, this, &AccountantFinanceScreen::showView);
    view_ = nullptr;
    showView(tabBar_->currentIndex());
}

void AccountantFinanceScreen::showView(int index)
{
    if (view_) {
        layout_->removeWidget(view_);
        view_->hide();
        view_->deleteLater();
    }
    FinanceService &finance = ProviderContainer::current().finance();
    // The numbers follow the addTab calls in rebuild: 0 Payments, 1 Templates, 2 Expenses. Another
    // index, such as -1, also gives Payments.
    switch (index) {
    case 1:
        view_ = new accountant::TemplatesTab(finance, schoolId_, this);
        break;
    case 2:
        view_ = new accountant::ExpensesTab(finance, schoolId_, this);
        break;
    default:
        view_ = new accountant::PaymentsTab(finance, schoolId_, this);
        break;
    }
    layout_->addWidget(view_, 1);
}

}  // namespace lorvane
