/*
 * Holds the operator console's screens in one stack and puts a navigation frame around it that
 * depends on the window's width. Resize and show events lead to applyFrame, which builds a new
 * frame when the width crosses 900 and moves the same stack into it. A choice in the frame, or a
 * request from the dashboard, goes through selectScreen, which moves the stack and the highlight
 * together. The stack and allTabs must keep the same order, since one index serves both.
 */
#include "lib/screens/superadmin/superadmin_layout.h"

#include "lib/screens/superadmin/superadmin_audit_screen.h"
#include "lib/screens/superadmin/superadmin_dashboard_screen.h"
#include "lib/screens/superadmin/superadmin_diagnostics_screen.h"
#include "lib/screens/superadmin/superadmin_orgs_screen.h"
#include "lib/screens/superadmin/superadmin_users_screen.h"
#include "lib/screens/superadmin/superadmin_schools_screen.h"
#include "lib/screens/superadmin/superadmin_settings_screen.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/widgets/shell/bottom_nav_tab.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/svg_icons.h"

#include <QHBoxLayout>
#include <QStackedWidget>

namespace lorvane {

namespace {

QIcon heartMonitor()
{
    return svg_icons::filledPath("M15.11 12.45L14 10.24l-3.11 6.21c-.16.34-.51.55-.89.55s-.73-.21-.89-.55L7.38 13H2v5c0 1.1.9 2 "
                                 "2 2h16c1.1 0 2-.9 2-2v-5h-6c-.38 0-.73-.21-.89-.55zM20 4H4c-1.1 0-2 .9-2 2v5h6c.38 0 .73.21.89."
                                 "55L10 13.76l3.11-6.21c.34-.68 1.45-.68 1.79 0L16.62 11H22V6c0-1.1-.9-2-2-2z");
}

// applyFrame keeps just the first kBottomTabs (3) entries for the narrow frame, so a change of
// order here also changes what the bottom bar offers.
QList<BottomNavTab> allTabs()
{
    return {
        {ShellIcons::dashboard(), ShellIcons::dashboard(), QStringLiteral("Overview")},
        {ShellIcons::school(), ShellIcons::school(), QStringLiteral("Schools")},
        {ShellIcons::groups(), ShellIcons::groups(), QStringLiteral("Users")},
        {heartMonitor(), heartMonitor(), QStringLiteral("Diagnostics")},
        {ShellIcons::history(), ShellIcons::history(), QStringLiteral("Audit Log")},
        {group_kit::icons::hub(), group_kit::icons::hub(), QStringLiteral("Orgs")},
        {ShellIcons::settings(), ShellIcons::settings(), QStringLiteral("Settings")},
    };
}

}  // namespace

SuperAdminLayout::SuperAdminLayout(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SuperAdminLayout"));
    root_ = new QHBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    // Built once and kept, so each screen keeps its queries and its state.
    stack_->addWidget(new SuperAdminDashboardScreen([this](int i) { selectScreen(i); }));
    stack_->addWidget(new SuperAdminSchoolsScreen);
    stack_->addWidget(new SuperAdminUsersScreen);
    stack_->addWidget(new SuperAdminDiagnosticsScreen);
    stack_->addWidget(new SuperAdminAuditScreen);
    stack_->addWidget(new SuperAdminOrganisationsScreen);
    stack_->addWidget(new SuperAdminSettingsScreen);
    // The stack is in no layout yet, so it stays hidden until applyFrame gives it a frame.
    stack_->hide();
}

SuperAdminLayout::~SuperAdminLayout() = default;

// An index outside the stack (below 0 or above 6) is ignored. selected_ is set before
// highlightedEntry reads it, and shell_ is null until applyFrame has run once.
void SuperAdminLayout::selectScreen(int index)
{
    if (index < 0 || index >= stack_->count())
        return;
    selected_ = index;
    stack_->setCurrentIndex(index);
    if (shell_)
        shell_->setCurrentIndex(highlightedEntry());
}

QWidget *SuperAdminLayout::screen(int index) const
{
    return stack_->widget(index);
}

QWidget *SuperAdminLayout::currentScreen() const
{
    return stack_->currentWidget();
}

int SuperAdminLayout::highlightedEntry() const
{
    // Below 900 the screens without a tab of their own keep "Overview" lit.
    if (!wide_ && selected_ >= kBottomTabs)
        return 0;
    return selected_;
}

void SuperAdminLayout::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyFrame(false);
}

void SuperAdminLayout::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyFrame(false);
}

void SuperAdminLayout::applyFrame(bool force)
{
    const bool wide = width() >= 900;
    // built_ lets the first call through although wide_ already starts as true. After that, going
    // from 950 to 1200 changes nothing, while going from 900 to 899 builds a new frame.
    if (built_ && wide == wide_ && !force)
        return;
    built_ = true;
    wide_ = wide;
    // The stack outlives every frame: take it back before the old frame goes.
    stack_->setParent(this);
    stack_->hide();
    if (shell_) {
        root_->removeWidget(shell_);
        shell_->hide();
        // The old shell lives on until the event loop deletes it, so it is first taken out of the
        // layout and hidden; otherwise it could show beside the new one.
        shell_->deleteLater();
    }
    QList<BottomNavTab> tabs = allTabs();
    if (!wide_)
        tabs = tabs.mid(0, kBottomTabs);
    QPointer<SuperAdminLayout> self(this);
    shell_ = new ResponsivePortalShell(stack_, tabs, highlightedEntry(), [self](int position) {
        if (self)
            self->selectScreen(position);
    });
    root_->addWidget(shell_);
    stack_->show();
    stack_->setCurrentIndex(selected_);
}

}  // namespace lorvane
