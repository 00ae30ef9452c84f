#include "lib/screens/shared/permitted_tabs_layout.h"

#include "lib/providers/provider_container.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/shell/responsive_portal_shell.h"

#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace lorvane {

PermittedTabsLayout::PermittedTabsLayout(Parts parts, QWidget *parent) : QWidget(parent), parts_(std::move(parts))
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

void PermittedTabsLayout::start()
{
    connect(&userPrivilegesProvider(), &UserPrivilegesStore::changed, this, &PermittedTabsLayout::rebuild);
    rebuild();
}

QString PermittedTabsLayout::privilegesNoticeText()
{
    return QStringLiteral("Your portal permissions could not be loaded, so only Home is shown. "
                          "Sign out and in again, or ask the school administrator.");
}

QWidget *PermittedTabsLayout::currentScreen() const { return stack_ ? stack_->currentWidget() : nullptr; }

QWidget *PermittedTabsLayout::screenFor(const QString &key) const
{
    const int index = int(visible_.indexOf(key));
    return stack_ && index >= 0 ? stack_->widget(index) : nullptr;
}

int PermittedTabsLayout::clampedIndex() const
{
    return std::clamp(selected_, 0, std::max(0, int(visible_.size()) - 1));
}

void PermittedTabsLayout::rebuild()
{
    const QList<Tab> table = parts_.tabs();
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
        content_ = parts_.loadingPage(this);
        layout_->addWidget(content_);
        return;
    }

    visible_ = *permitted;
    stack_ = new QStackedWidget;
    QList<BottomNavTab> navs;
    for (const auto &entry : table)
        if (visible_.contains(entry.key))
            navs.append(entry.nav);

    // Home alone because the privileges could not be read: say so rather than
    // leave the user wondering where the other tabs went.
    QWidget *body = stack_;
    if (privileges.hasError()) {
        body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        QWidget *notice = parts_.privilegesNotice(body);
        notice->setObjectName(QStringLiteral("privilegesNotice"));
        column->addWidget(notice);
        column->addWidget(stack_, 1);
    }

    QPointer<PermittedTabsLayout> self(this);
    shell_ = new ResponsivePortalShell(body, navs, clampedIndex(), [self](int position) {
        if (self)
            self->selectTab(position);
    }, this);
    // The screens come once the stack is in the portal: a screen made apart
    // and moved in is styled twice, and the first screens are the heavy ones.
    for (const auto &entry : table)
        if (visible_.contains(entry.key))
            stack_->addWidget(entry.screen(stack_));
    stack_->setCurrentIndex(clampedIndex());
    content_ = shell_;
    layout_->addWidget(shell_);
    // The portal comes once the privileges are read, after its page opened
    // with nothing in it to take the focus (or in place of a portal that
    // held it).
    focusFirstControlIfLost(shell_);
}

void PermittedTabsLayout::selectTab(int position)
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
