/*
 * Builds a complete settings page in its constructor, from the account rows through the password
 * card and the notification switches down to the sign-out button. The role decides the object
 * name, the set of switches and whether the phone row and the address card appear. Profile and
 * signed-in user are read once at that moment, so the account rows stay as they are until a new
 * page is made. Everything about the password lives in password_, and the methods at the end only
 * pass calls on to it.
 */
#include "lib/screens/shared/family/family_settings_screen.h"

#include "lib/providers/provider_container.h"
#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/shared/settings_icons.h"
#include "lib/screens/shared/settings_kit.h"
#include "lib/screens/shared/family/address_confirm_card.h"
#include "lib/screens/shared/family/family_icons.h"
#include "lib/screens/shared/family/family_kit.h"
#include "lib/screens/shared/password_card.h"
#include "lib/services/cloud_app.h"
#include "lib/theme/app_colors.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/app_version_footer.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/toggle_switch.h"
#include "platform/auth/identity.h"
#include "platform/core/error.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane {

using namespace family;

namespace {

struct SwitchText {
    // Shown in bold above the explanation and also handed to the ToggleSwitch itself.
    QString title;
    QString explanation;
};

// The order here is the order on the page and the index in switches(): entry 1 is "Attendance
// Alerts" for a student but "Fee Payment Reminders" for a parent. An entry put in the middle
// shifts those after it.
QList<SwitchText> switchesOf(FamilyRole role)
{
    if (role == FamilyRole::Student)
        return {{QStringLiteral("Grade Updates"), QStringLiteral("When new results are published")},
                {QStringLiteral("Attendance Alerts"), QStringLiteral("Daily attendance notifications")},
                {QStringLiteral("School Announcements"), QStringLiteral("News and updates from school")}};
    return {{QStringLiteral("Child's Grade Updates"), QStringLiteral("When new results are published")},
            {QStringLiteral("Fee Payment Reminders"), QStringLiteral("Outstanding balance and due date alerts")},
            {QStringLiteral("Attendance Alerts"), QStringLiteral("Absence or late notifications for your child")},
            {QStringLiteral("School Announcements"), QStringLiteral("News and updates from school")}};
}

}  // namespace

FamilySettingsScreen::FamilySettingsScreen(FamilyRole role, QWidget *parent) : QWidget(parent), role_(role)
{
    setObjectName(role == FamilyRole::Student ? QStringLiteral("StudentSettingsScreen")
                                              : QStringLiteral("ParentSettingsScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    TopBar::Options options;
    options.subtitle = QStringLiteral("Manage your account and app preferences");
    options.showBack = true;
    options.avatarText = QStringLiteral("?");
    column->addWidget(new TopBar(QStringLiteral("Settings"), options, this));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget;
    auto *holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(16, 20, 16, 24);
    auto *page = new QWidget(holder);
    // Grows with the window up to this width and is centred beyond it, so that lines stay short
    // enough to read.
    page->setMaximumWidth(720);
    auto *cards = new QVBoxLayout(page);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(16);
    holderRow->addWidget(page, 1);
    scroll->setWidget(holder);
    // Comes after setWidget(), which turns the background fill on for the widget it takes over.
    holder->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    // My Account.
    const std::optional<UserProfile> profile =
        ProviderContainer::exists() ? userProfileProvider().profile() : std::nullopt;
    // Both sources may be absent. The checks come before the access, and the page then still
    // opens, with dashes for what is not known.
    const std::optional<AccountInfo> user = CloudApp::isInitialized() ? CloudApp::identity().currentUser() : std::nullopt;
    QString email = profile && profile->email ? *profile->email : QString();
    // The sign-in address stands in only when the profile has no e-mail field at all; one stored
    // as empty text counts as the profile's answer and is kept.
    if (email.isEmpty() && !(profile && profile->email) && user)
        email = user->email;
    rows_.append({QStringLiteral("Name"),
                  profile && profile->displayName ? *profile->displayName : QStringLiteral("—")});
    // The dash appears when neither the profile nor the signed-in user supplies an e-mail.
    rows_.append({QStringLiteral("Email"), (profile && profile->email) || (user && !user->email.isEmpty())
                                               ? email
                                               : QStringLiteral("—")});
    // Unlike name and e-mail, a missing phone number gets no dash: the row is left out, so a
    // parent has two or three rows.
    if (role == FamilyRole::Parent && user && !user->phone.isEmpty())
        rows_.append({QStringLiteral("Phone"), user->phone});
    auto *account = new settings::SectionCard(family_icons::account(), QStringLiteral("My Account"), page);
    // The page is drawn from the same list that accountRows() returns, but the capitals are added
    // here: "Email" in the list reads "EMAIL" on the page. as_const keeps the loop from detaching
    // the shared list.
    for (const auto &[label, value] : std::as_const(rows_)) {
        auto *line = new QHBoxLayout;
        line->setSpacing(12);
        auto *caption = text(label.toUpper(), AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant), account);
        // A common least width lines the values up under each other although the captions differ
        // in length.
        caption->setMinimumWidth(70);
        line->addWidget(caption);
        line->addWidget(text(value, AppText::bodyMd().withWeight(600), account, true), 1);
        account->body()->addLayout(line);
    }
    cards->addWidget(account);

    // Security.
    PasswordCard::Texts words;
    words.placeholder = QStringLiteral("••••••••");
    // The number here is wording only. The length is not checked in this class, so a change of the
    // rule has to be made in both places.
    words.tooShort = QStringLiteral("Password must be at least 6 characters.");
    words.noUser = QStringLiteral("You are not signed in with an e-mail address.");
    password_ = new PasswordCard(words, page);
    cards->addWidget(password_);

    // A parent's children at other schools join once the address is proven.
    if (role == FamilyRole::Parent)
        cards->addWidget(new AddressConfirmCard(page));

    // Notifications: switches of this page only, all on each time it opens.
    auto *notifications =
        new settings::SectionCard(settings_icons::ringingBell(), QStringLiteral("Notifications"), page);
    // Each pass builds one line, with the two texts taking the spare width and the toggle at the
    // right edge. The toggles are collected in the same order.
    const QList<SwitchText> texts = switchesOf(role);
    for (int i = 0; i < texts.size(); ++i) {
        auto *line = new QHBoxLayout;
        auto *words = new QVBoxLayout;
        words->setSpacing(2);
        words->addWidget(text(texts.at(i).title, AppText::bodyMd().withWeight(600), notifications));
        words->addWidget(
            text(texts.at(i).explanation, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), notifications, true));
        line->addLayout(words, 1);
        auto *toggle = new ToggleSwitch(texts.at(i).title, notifications);
        toggle->setChecked(true);
        switches_.append(toggle);
        line->addWidget(toggle);
        notifications->body()->addLayout(line);
    }
    cards->addWidget(notifications);

    signOut_ = new QPushButton(QStringLiteral("Sign Out"), page);
    signOut_->setObjectName(QStringLiteral("familySignOut"));
    signOut_->setMinimumHeight(48);
    signOut_->setCursor(Qt::PointingHandCursor);
    // Captures the button's pointer rather than this, as the button is the only thing restyled
    // when the theme changes.
    AppTheme::follow(signOut_, [button = signOut_] {
        // The red is adjusted to the container's colour, which differs between themes, so it is
        // worked out again on each run.
        const QColor ink = screen_kit::legibleOn(AppColors::red(), AppTheme::color(ThemeRole::ErrorContainer));
        button->setStyleSheet(QStringLiteral("#familySignOut { background: %1; color: %2; border: none;"
                                             " border-radius: 12px; font-weight: 700; }")
                                  .arg(AppTheme::color(ThemeRole::ErrorContainer).name(), ink.name()));
        // The style sheet's colour reaches the text but not a pixmap, so the icon is drawn anew in
        // the same ink. The device pixel ratio keeps it sharp on dense screens.
        button->setIcon(QIcon(tintedPixmap(settings_icons::logout(), 20, ink, button->devicePixelRatioF())));
    });
    // The router leaves the portal once the account is signed out.
    connect(signOut_, &QPushButton::clicked, this, [] { shell::signOut().onFailed([](const Error &) {}); });
    cards->addWidget(signOut_);
    cards->addWidget(new AppVersionFooter(page));
    // Keeps the cards together at the top when the window is taller than the page.
    cards->addStretch(1);
}

// Starts the change from code, without a press of the card's button, using what the card's fields
// hold. Fill currentPassword() and newPassword() first; the outcome is read from message() and
// messageIsSuccess().
void FamilySettingsScreen::updatePassword()
{
    password_->changePassword();
}

// The fields and the button belong to the card, which belongs to the page: the pointers are valid
// as long as the page lives, and callers must not delete them.
QLineEdit *FamilySettingsScreen::currentPassword() const { return password_->currentField(); }
QLineEdit *FamilySettingsScreen::newPassword() const { return password_->newField(); }
settings::SaveButton *FamilySettingsScreen::updateButton() const { return password_->updateButton(); }
std::optional<QString> FamilySettingsScreen::message() const { return password_->message(); }
bool FamilySettingsScreen::messageIsSuccess() const { return password_->messageIsSuccess(); }

}  // namespace lorvane
