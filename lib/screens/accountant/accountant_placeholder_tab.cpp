/*
 * Puts a top bar with the given title over a fixed "Coming soon" note, and takes the one letter
 * shown on the bar's avatar from the current profile.
 */
#include "lib/screens/accountant/accountant_placeholder_tab.h"

#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"

#include <QVBoxLayout>

namespace lorvane::accountant {

QString avatarLetter()
{
    const auto profile = shell::currentProfile();
    // The profile and its display name may each be absent; both cases end as an empty name and so
    // as "?". A name such as "ama" gives "A".
    const QString name = profile && profile->displayName ? *profile->displayName : QString();
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

AccountantPlaceholderTab::AccountantPlaceholderTab(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AccountantPlaceholderTab"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    TopBar::Options options;
    options.subtitle = subtitle;
    options.avatarText = avatarLetter();
    column->addWidget(new TopBar(title, options, this));
    // The stretch of 1 hands the note the height the bar leaves over.
    column->addWidget(new EmptyStateWidget(ShellIcons::dashboard(), QStringLiteral("Coming soon"),
                                           QStringLiteral("This part of the accountant's portal is on its way."),
                                           this),
                      1);
}

}  // namespace lorvane::accountant
