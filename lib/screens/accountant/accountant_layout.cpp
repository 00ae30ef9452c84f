#include "lib/screens/accountant/accountant_layout.h"

#include "lib/providers/provider_container.h"
#include "lib/screens/accountant/accountant_billing_screen.h"
#include "lib/screens/accountant/accountant_dashboard_screen.h"
#include "lib/screens/accountant/accountant_finance_screen.h"
#include "lib/screens/accountant/accountant_icons.h"
#include "lib/screens/accountant/accountant_reports_screen.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/shell/bottom_nav_tab.h"
#include "lib/widgets/shell/responsive_portal_shell.h"
#include "lib/widgets/shell/shell_icons.h"

#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <functional>

namespace lorvane {

namespace {

// One tab of the portal: its key, its navigation entry and its screen.
struct AccountantTabEntry {
    QString key;
    BottomNavTab nav;
    std::function<QWidget *()> screen;
};

QList<AccountantTabEntry> tabTable()
{
    return {
        {QStringLiteral("home"),
         {ShellIcons::home(), accountant::icons::homeFilled(), QStringLiteral("Home")},
         [] { return new AccountantDashboardScreen; }},
        {QStringLiteral("finance"),
         {ShellIcons::payments(), accountant::icons::paymentsFilled(), QStringLiteral("Finance")},
         [] { return new AccountantFinanceScreen; }},
        {QStringLiteral("statements"),
         {ShellIcons::receiptLong(), ShellIcons::receiptLong(), QStringLiteral("Statements")},
         [] { return new AccountantBillingScreen; }},
        {QStringLiteral("reports"),
         {accountant::icons::barChart(), accountant::icons::barChart(), QStringLiteral("Reports")},
         [] { return new AccountantReportsScreen; }},
    };
}

QWidget *progressPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("accountantLoading"));
    auto *column = new QVBoxLayout(page);
    auto *ring = new QProgressBar(page);
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setMaximumWidth(160);
    ring->setAccessibleName(QStringLiteral("Loading"));
    column->addStretch(1);
    column->addWidget(ring, 0, Qt::AlignCenter);
    column->addStretch(1);
    return page;
}

QLabel *privilegesNotice(QWidget *parent)
{
    auto *notice = new QLabel(QStringLiteral("Your portal permissions could not be loaded, so only Home is shown. "
                                             "Sign out and in again, or ask the school administrator."),
                              parent);
    notice->setObjectName(QStringLiteral("privilegesNotice"));
    notice->setTextFormat(Qt::PlainText);
    notice->setWordWrap(true);
    notice->setAccessibleName(notice->text());
    AppTheme::follow(notice, [notice] {
        notice->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3;"
                                             " border-radius: 8px; padding: 10px 12px; margin: 8px; }")
                                  .arg(AppTheme::color(ThemeRole::ErrorContainer).name(),
                                       AppTheme::color(ThemeRole::OnErrorContainer).name(),
                                       AppTheme::color(ThemeRole::ErrorBorder).name()));
    });
    return notice;
}

}  // namespace

AccountantLayout::AccountantLayout(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AccountantLayout"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(&userPrivilegesProvider(), &UserPrivilegesStore::changed, this, &AccountantLayout::rebuild);
    rebuild();
}

QWidget *AccountantLayout::currentScreen() const
{
    return stack_ ? stack_->currentWidget() : nullptr;
}

int AccountantLayout::clampedIndex() const
{
    return std::clamp(selected_, 0, std::max(0, int(visible_.size()) - 1));
}

void AccountantLayout::rebuild()
{
    const QList<AccountantTabEntry> table = tabTable();
    QStringList keys;
    for (const auto &entry : table)
        keys.append(entry.key);
    // A privileges record that cannot be read grants the home tab only: the
    // store fails closed rather than opening every tab.
    const AsyncValue<QStringList> &privileges = userPrivilegesProvider().state();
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
        content_ = progressPage(this);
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

    // Home alone because the privileges could not be read: say so rather than
    // leave the accountant wondering where the other tabs went. The store
    // reads them again by itself and the portal is rebuilt when they come.
    QWidget *body = stack_;
    if (privileges.hasError()) {
        body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(privilegesNotice(body));
        column->addWidget(stack_, 1);
    }

    QPointer<AccountantLayout> self(this);
    shell_ = new ResponsivePortalShell(body, navs, clampedIndex(), [self](int position) {
        if (self)
            self->selectTab(position);
    }, this);
    content_ = shell_;
    layout_->addWidget(shell_);
}

void AccountantLayout::selectTab(int position)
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
