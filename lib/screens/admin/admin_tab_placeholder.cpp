/*
 * Puts a top bar above a centred icon, heading and note. The centre is built once, in the
 * constructor. The bar is the part that changes: rebuildTopBar() runs at construction and again on
 * a profile change, because the bar's avatar letter comes from the signed-in profile. A bar takes
 * its options when it is created, so a new letter means a new bar in the old one's place.
 */
#include "lib/screens/admin/admin_tab_placeholder.h"

#include "lib/screens/admin/admin_dashboard_screen.h"
#include "lib/screens/admin/admin_icons.h"
#include "lib/screens/admin/admin_kit.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lorvane {

AdminTabPlaceholder::AdminTabPlaceholder(const QString &title, const QString &description, bool pushed,
                                         QWidget *parent)
    : QWidget(parent), title_(title), pushed_(pushed)
{
    setObjectName(QStringLiteral("AdminTabPlaceholder"));
    setAccessibleName(title);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    auto *centre = new QWidget(this);
    auto *column = new QVBoxLayout(centre);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(admin_kit::iconLabel(admin_icons::construction(), 56,
                                           [] { return AppTheme::color(ThemeRole::Outline); }, centre),
                      0, Qt::AlignHCenter);
    auto *heading = new QLabel(QStringLiteral("Not available yet"), centre);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    AppText::headlineMd().applyTo(heading);
    column->addWidget(heading);
    auto *note = new QLabel(description + QStringLiteral(" This part of the portal is still being built."), centre);
    note->setObjectName(QStringLiteral("placeholderNote"));
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(note);
    column->addWidget(note);
    column->addStretch(1);
    layout_->addWidget(centre, 1);

    shell::onProfileChanged(this, [this] { rebuildTopBar(); });
    // The callback above serves later changes; this call makes the first bar, which
    // rebuildTopBar() puts at index 0, above the centre already laid out.
    rebuildTopBar();
}

TopBar *AdminTabPlaceholder::topBar() const
{
    return topBar_;
}

void AdminTabPlaceholder::rebuildTopBar()
{
    const QString avatar = AdminDashboardScreen::avatarLetter(AdminDashboardScreen::greetingName(shell::currentProfile()));
    // avatarText_ starts out empty and could equal the letter on the first run, so topBar_ is
    // tested too; otherwise the page could stay without a bar.
    if (topBar_ && avatar == avatarText_)
        return;
    avatarText_ = avatar;
    TopBar::Options options;
    options.showBack = pushed_;
    options.avatarText = avatar;
    options.onBell = [this] { NotificationsScreen::push(this); };
    auto *bar = new TopBar(title_, options, this);
    if (topBar_) {
        // Later: the change may come from a click inside the old bar's menu.
        layout_->replaceWidget(topBar_, bar);
        // Out of the layout but alive until the event loop deletes it, the old bar would still be
        // painted over the page if it were not hidden.
        topBar_->hide();
        topBar_->deleteLater();
    } else {
        layout_->insertWidget(0, bar);
    }
    topBar_ = bar;
}

}  // namespace lorvane
