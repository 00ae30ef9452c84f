/*
 * Builds a plain page with a top bar, the account's role and a sign-out button. The constructor
 * creates the lasting widgets once and subscribes to profile changes; rebuild then makes a fresh
 * top bar from the current profile and rewrites the role line. The first rebuild runs from the
 * constructor, after the role label exists, because it writes to that label.
 */
#include "lib/screens/home/placeholder_home_screen.h"

#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace lorvane {

PlaceholderHomeScreen::PlaceholderHomeScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PlaceholderHomeScreen"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    auto *centre = new QWidget(this);
    auto *column = new QVBoxLayout(centre);
    column->setSpacing(12);
    column->addStretch(1);
    role_ = new QLabel(centre);
    role_->setObjectName(QStringLiteral("placeholderRole"));
    role_->setAlignment(Qt::AlignCenter);
    // The role text comes from the profile, so it is shown as plain text and angle brackets in it
    // are not read as markup.
    role_->setTextFormat(Qt::PlainText);
    AppText::headlineMd().applyTo(role_);
    column->addWidget(role_);
    auto *note = new QLabel(QStringLiteral("The role-based portal for this account is coming soon."), centre);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(note);
    column->addWidget(note);
    column->addSpacing(8);
    signOut_ = new QPushButton(QStringLiteral("Sign out"), centre);
    signOut_->setAccessibleName(signOut_->text());
    signOut_->setCursor(Qt::PointingHandCursor);
    column->addWidget(signOut_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    layout_->addWidget(centre, 1);

    connect(signOut_, &QPushButton::clicked, this, [] {
        // A failed sign-out leaves the person signed in on this page; the
        // identity service's step is the only one that can fail.
        shell::signOut();
    });
    shell::onProfileChanged(this, [this] { rebuild(); });
    rebuild();
}

void PlaceholderHomeScreen::rebuild()
{
    const auto profile = shell::currentProfile();
    const QString firstName = profile ? profile->firstName() : QString();

    TopBar::Options options;
    if (profile)
        options.subtitle = QStringLiteral("Signed in as ") + firstName;
    // Without a profile, or with an empty first name, the avatar shows a question mark; a first
    // name of "amina" gives "A".
    options.avatarText = firstName.isEmpty() ? QStringLiteral("?") : firstName.left(1).toUpper();
    auto *bar = new TopBar(QStringLiteral("Lorvane"), options, this);
    if (topBar_) {
        // Later: the change may come from a click inside the old bar's menu.
        layout_->replaceWidget(topBar_, bar);
        topBar_->hide();
        topBar_->deleteLater();
    } else {
        // Only the first build comes here: the centre is already in the layout, so the bar goes in
        // at index 0 to stand above it.
        layout_->insertWidget(0, bar);
    }
    topBar_ = bar;

    role_->setText(QStringLiteral("Role: ") + (profile ? profile->role : QStringLiteral("unknown")));
}

}  // namespace lorvane
