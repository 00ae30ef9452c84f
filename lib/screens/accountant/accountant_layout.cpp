/*
 * Gives the accountant's portal its list of tabs, its loading page and its privileges notice, and
 * leaves the choice and display of tabs to PermittedTabsLayout. The three are passed to the base
 * class as functions, and start() is called once the base holds them. Each tab carries a function
 * that makes its screen, so listing the tabs builds none of them.
 */
#include "lib/screens/accountant/accountant_layout.h"

#include "lib/screens/accountant/accountant_billing_screen.h"
#include "lib/screens/accountant/accountant_dashboard_screen.h"
#include "lib/screens/accountant/accountant_finance_screen.h"
#include "lib/screens/shared/finance_icons.h"
#include "lib/screens/accountant/accountant_reports_screen.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/shell/bottom_nav_tab.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/loading_ring.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lorvane {

namespace {

QList<PermittedTabsLayout::Tab> accountantTabs()
{
    // Each entry is an id, the icons with the label, and the function that makes the screen under
    // the parent it is given. Home and Finance have a separate filled icon; Statements and Reports
    // pass the same icon twice.
    return {
        {QStringLiteral("home"),
         {ShellIcons::home(), finance::icons::homeFilled(), QStringLiteral("Home")},
         [](QWidget *parent) { return new AccountantDashboardScreen(parent); }},
        {QStringLiteral("finance"),
         {ShellIcons::payments(), finance::icons::paymentsFilled(), QStringLiteral("Finance")},
         [](QWidget *parent) { return new AccountantFinanceScreen(parent); }},
        {QStringLiteral("statements"),
         {ShellIcons::receiptLong(), ShellIcons::receiptLong(), QStringLiteral("Statements")},
         [](QWidget *parent) { return new AccountantBillingScreen(parent); }},
        {QStringLiteral("reports"),
         {finance::icons::barChart(), finance::icons::barChart(), QStringLiteral("Reports")},
         [](QWidget *parent) { return new AccountantReportsScreen(parent); }},
    };
}

QWidget *accountantLoadingPage(QWidget *parent)
{
    QWidget *page = loadingPage(parent);
    // A name of its own lets this page be found apart from the other users of the shared loading
    // page.
    page->setObjectName(QStringLiteral("accountantLoading"));
    return page;
}

QWidget *accountantPrivilegesNotice(QWidget *parent)
{
    auto *notice = new QLabel(PermittedTabsLayout::privilegesNoticeText(), parent);
    notice->setTextFormat(Qt::PlainText);
    notice->setWordWrap(true);
    notice->setAccessibleName(notice->text());
    // The style sheet holds the colours as fixed values, so it is handed to AppTheme::follow as a
    // function instead of being set once; otherwise the notice would keep the colours of the theme
    // it was made in.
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

AccountantLayout::AccountantLayout(QWidget *parent)
    : PermittedTabsLayout({accountantTabs, accountantLoadingPage, accountantPrivilegesNotice}, parent)
{
    setObjectName(QStringLiteral("AccountantLayout"));
    // Comes last, when the base class is constructed with its three functions and the object name
    // is set.
    start();
}

}  // namespace lorvane
