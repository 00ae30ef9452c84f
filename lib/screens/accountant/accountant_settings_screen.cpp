/*
 * Shows the current user's profile, lets them change their password and offers the theme switch
 * and sign-out. The screen builds its widgets once; refreshProfile() then fills the profile card,
 * first from the constructor and again whenever the shell reports a changed profile. Password
 * changes live in a card of their own, which checks the input, starts the request and ends each
 * outcome in finish(). The screen's password accessors just forward to that card.
 */
#include "lib/screens/accountant/accountant_settings_screen.h"

#include "lib/screens/accountant/accountant_kit.h"
#include "lib/screens/shared/password_change.h"
#include "lib/widgets/busy_button.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/shell/app_version_footer.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/theme_toggle_tile.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/core/error.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane {

using namespace accountant;

namespace {

// Passwords are taken as typed; the identity service takes no longer ones.
constexpr int kMaxPasswordLength = 1024;

QLineEdit *passwordField(const QString &name, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(QStringLiteral("••••••••"));
    // The placeholder is only dots, so the accessible name is what tells the two password fields
    // apart for a screen reader.
    field->setAccessibleName(name);
    // QLineEdit cuts longer input, pasted text included, at this length.
    field->setMaxLength(kMaxPasswordLength);
    return field;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant).applyTo(label);
    return label;
}

}  // namespace

namespace accountant {

// "CHANGE PASSWORD": the current password, checked by the identity service
// again before the new one is set, and the outcome of the last try.
class PasswordChangeCard : public QFrame {
public:
    explicit PasswordChangeCard(QWidget *parent);

    QLineEdit *currentField() const { return current_; }
    QLineEdit *newField() const { return next_; }
    BusyButton *updateButton() const { return update_; }
    QString message() const { return message_->message(); }
    bool messageIsSuccess() const { return message_->isSuccess(); }

    void submit();

private:
    // The common end of a try, reached from success and from both failure handlers.
    void finish(const QString &message, bool success);

    OutcomeBox *message_;
    QLineEdit *current_;
    QLineEdit *next_;
    BusyButton *update_;
};

PasswordChangeCard::PasswordChangeCard(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("passwordCard"));
    setProperty("lvCard", true);
    auto *passwordColumn = new QVBoxLayout(this);
    passwordColumn->setContentsMargins(16, 14, 16, 14);
    passwordColumn->setSpacing(8);
    passwordColumn->addWidget(caption(QStringLiteral("CHANGE PASSWORD"), this));
    message_ = new OutcomeBox(this);
    passwordColumn->addWidget(message_);
    passwordColumn->addWidget(plainLabel(QStringLiteral("Current Password"), this));
    current_ = passwordField(QStringLiteral("Current Password"), this);
    current_->setObjectName(QStringLiteral("currentPassword"));
    passwordColumn->addWidget(current_);
    passwordColumn->addWidget(plainLabel(QStringLiteral("New Password"), this));
    next_ = passwordField(QStringLiteral("New Password"), this);
    next_->setObjectName(QStringLiteral("newPassword"));
    passwordColumn->addWidget(next_);
    update_ = new BusyButton(QStringLiteral("Update Password"), this);
    update_->setObjectName(QStringLiteral("updatePassword"));
    // Connecting by member pointer works without Q_OBJECT, which this class does not declare; the
    // string-based SLOT() form would not find submit().
    connect(update_, &QPushButton::clicked, this, &PasswordChangeCard::submit);
    passwordColumn->addWidget(update_);
}

void PasswordChangeCard::submit()
{
    // submit() is public, so it can be called without the button. The busy flag lets only one
    // request run at a time.
    if (update_->isBusy())
        return;
    // Taken exactly as typed: blanks are characters of a password.
    const QString current = current_->text();
    const QString next = next_->text();
    // An empty field ends the try silently and leaves the last message standing.
    if (current.isEmpty() || next.isEmpty())
        return;
    // Only the new password is measured; the current one may be of any length, since it was set
    // earlier. The message spells out the number, so it has to be changed along with
    // kMinNewPasswordLength.
    if (next.size() < kMinNewPasswordLength) {
        message_->setMessage(QStringLiteral("Password must be at least 6 characters."), false);
        return;
    }
    update_->setBusy(true);
    // Clears the outcome of the previous try, so it is not taken for the result of the one now
    // running.
    message_->setMessage(std::nullopt, false);

    QFuture<void> change = changeOwnPassword(current, next, QStringLiteral("No signed-in user."));
    // The request may finish after the card is gone. Passing the card as context runs the handlers
    // in its thread, and each handler checks the guarded pointer before touching a field.
    QPointer<PasswordChangeCard> self(this);
    change
        .then(this,
              [self] {
                  if (!self)
                      return;
                  // The fields are emptied only on success. After a failure the typed text stays,
                  // so that one field can be corrected without typing both again.
                  self->current_->clear();
                  self->next_->clear();
                  self->finish(QStringLiteral("Password updated successfully."), true);
              })
        .onFailed(this,
                  [self](const Error &error) {
                      if (!self)
                          return;
                      // A wrong current password gets its own wording. Any other error shows its
                      // message, or its code when the message is empty, so the box has something
                      // to say in either case.
                      self->finish(isWrongPassword(error) ? QStringLiteral("Current password is incorrect.")
                                         : (error.message().isEmpty() ? error.code() : error.message()),
                                   false);
                  })
        .onFailed(this, [self](const std::exception &e) {
            if (self)
                self->finish(QString::fromUtf8(e.what()), false);
        });
}

void PasswordChangeCard::finish(const QString &message, bool success)
{
    message_->setMessage(message, success);
    // Without this the button would stay busy and submit() would turn away each later try.
    update_->setBusy(false);
}

}  // namespace accountant

QString AccountantSettingsScreen::initials(const std::optional<QString> &displayName)
{
    if (!displayName || displayName->isEmpty())
        return QStringLiteral("?");
    QString letters;
    // Skipping empty parts keeps doubled or leading spaces from using up a letter: "ann  bee cole"
    // splits into three words, and the first two give "AB". A single word gives one letter.
    const QStringList words = displayName->split(u' ', Qt::SkipEmptyParts);
    for (int i = 0; i < std::min<qsizetype>(2, words.size()); ++i)
        letters += words.at(i).left(1);
    return letters.toUpper();
}

AccountantSettingsScreen::AccountantSettingsScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AccountantSettingsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    const auto profile = shell::currentProfile();
    TopBar::Options options;
    options.subtitle = QStringLiteral("Manage your account and app preferences");
    options.avatarText = initials(profile ? profile->displayName : std::nullopt);
    // Pushed over the portal: below 900 px no sidebar offers "Back", so the
    // bar's arrow is the way back to the tab the page was opened from.
    options.showBack = true;
    outer->addWidget(new TopBar(QStringLiteral("Accountant Settings"), options, this));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Has no parent yet; scroll takes ownership of it in setWidget() below.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("settingsContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 24);
    column->setSpacing(14);

    auto *card = new QFrame(content);
    card->setObjectName(QStringLiteral("profileCard"));
    card->setProperty("lvCard", true);
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(16, 14, 16, 14);
    cardRow->setSpacing(14);
    avatar_ = new QLabel(card);
    avatar_->setObjectName(QStringLiteral("profileAvatar"));
    avatar_->setTextFormat(Qt::PlainText);
    avatar_->setAlignment(Qt::AlignCenter);
    avatar_->setFixedSize(56, 56);
    AppText::bodyLg().withWeight(QFont::Bold).withRole(ThemeRole::OnPrimary).applyTo(avatar_);
    QPointer<QLabel> avatarGuard(avatar_);
    // The colour is written into the style sheet by name, so the sheet has to be built again for a
    // new theme. The radius of 28 is half the label's fixed size of 56, which makes it a circle;
    // change the two together.
    AppTheme::follow(avatar_, [avatarGuard] {
        if (avatarGuard)
            avatarGuard->setStyleSheet(QStringLiteral("QLabel#profileAvatar { background-color: %1; border-radius: 28px; }")
                                           .arg(AppTheme::color(ThemeRole::Primary).name()));
    });
    cardRow->addWidget(avatar_);
    auto *texts = new QVBoxLayout;
    name_ = new QLabel(card);
    name_->setObjectName(QStringLiteral("profileName"));
    name_->setTextFormat(Qt::PlainText);
    AppText::bodyLg().withWeight(QFont::Bold).applyTo(name_);
    texts->addWidget(name_);
    email_ = plainLabel(QString(), card);
    email_->setObjectName(QStringLiteral("profileEmail"));
    texts->addWidget(email_);
    role_ = new QLabel(card);
    role_->setObjectName(QStringLiteral("profileRole"));
    role_->setTextFormat(Qt::PlainText);
    AppText::labelCaps().withRole(ThemeRole::Primary).applyTo(role_);
    texts->addWidget(role_);
    cardRow->addLayout(texts, 1);
    column->addWidget(card);

    auto *security = new QLabel(QStringLiteral("Security"), content);
    security->setTextFormat(Qt::PlainText);
    AppText::bodyLg().withWeight(QFont::Bold).applyTo(security);
    column->addWidget(security);
    passwordCard_ = new PasswordChangeCard(content);
    column->addWidget(passwordCard_);

    auto *themeBox = new QFrame(content);
    themeBox->setProperty("lvCard", true);
    auto *themeColumn = new QVBoxLayout(themeBox);
    themeColumn->setContentsMargins(4, 4, 4, 4);
    themeColumn->addWidget(new ThemeToggleTile(themeBox));
    column->addWidget(themeBox);

    signOut_ = new QPushButton(ShellIcons::logout(), QStringLiteral("Sign out"), content);
    signOut_->setObjectName(QStringLiteral("signOutButton"));
    signOut_->setAccessibleName(signOut_->text());
    signOut_->setProperty("lvVariant", QStringLiteral("outlined"));
    // The lambda uses nothing of the screen, but naming it as context ends the connection when the
    // screen is destroyed.
    connect(signOut_, &QPushButton::clicked, this, [] { shell::signOut(); });
    column->addWidget(signOut_, 0, Qt::AlignHCenter);
    column->addWidget(new AppVersionFooter(content));
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // Follows the creation of the four profile labels, because refreshProfile() writes to them
    // without a null check. The direct call fills them for the first time.
    shell::onProfileChanged(this, [this] { refreshProfile(); });
    refreshProfile();
}

void AccountantSettingsScreen::refreshProfile()
{
    // Each value has its own fallback, so a partly filled profile still shows what it has. With no
    // profile at all the card reads "?", "Accountant", "—" and "ROLE: ACCOUNTANT".
    const auto profile = shell::currentProfile();
    const std::optional<QString> displayName = profile ? profile->displayName : std::nullopt;
    avatar_->setText(initials(displayName));
    name_->setText(displayName && !displayName->isEmpty() ? *displayName : QStringLiteral("Accountant"));
    const std::optional<QString> email = profile ? profile->email : std::nullopt;
    email_->setText(email && !email->isEmpty() ? *email : QStringLiteral("—"));
    const QString role = profile && !profile->role.isEmpty() ? profile->role : QStringLiteral("accountant");
    role_->setText(QStringLiteral("ROLE: ") + role.toUpper());
}

QString AccountantSettingsScreen::profileText() const
{
    // The four labels as shown, fallbacks included, joined by bars: without a profile this is
    // "?|Accountant|—|ROLE: ACCOUNTANT".
    return avatar_->text() + u'|' + name_->text() + u'|' + email_->text() + u'|' + role_->text();
}

QString AccountantSettingsScreen::message() const
{
    // PasswordChangeCard is defined in this source file, so code elsewhere reaches its state
    // through this method and the four below.
    return passwordCard_->message();
}

bool AccountantSettingsScreen::messageIsSuccess() const
{
    return passwordCard_->messageIsSuccess();
}

QLineEdit *AccountantSettingsScreen::currentPasswordField() const
{
    return passwordCard_->currentField();
}

QLineEdit *AccountantSettingsScreen::newPasswordField() const
{
    return passwordCard_->newField();
}

lorvane::BusyButton *AccountantSettingsScreen::updateButton() const
{
    return passwordCard_->updateButton();
}

}  // namespace lorvane
