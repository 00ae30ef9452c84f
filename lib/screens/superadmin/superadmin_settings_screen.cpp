/*
 * Shows the operator's own account: a security score, a password form, two notification switches,
 * and the account details with sign-out. The constructor builds each card once, and arrange() then
 * places the same cards in one or two columns as the width changes, so typed text survives a
 * resize. refreshScore() works the score out from the signed-in user, at construction and each
 * time the screen is shown. changePassword() runs asynchronously, with updating_ blocking a second
 * request until the first has ended in success or failure.
 */
#include "lib/screens/superadmin/superadmin_settings_screen.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/superadmin/superadmin_kit.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/screens/shared/password_change.h"
#include "lib/services/auth_service.h"
#include "lib/services/cloud_app.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/shell/app_version_footer.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/toggle_switch.h"
#include "lib/widgets/shell/top_bar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace {

// Returns the card and, through `content`, the layout below its heading. The pointer is
// overwritten on each call, so the caller adds to whichever card was made last.
QFrame *settingsCard(const QString &title, QWidget *parent, QVBoxLayout **content)
{
    auto *card = group_kit::borderedCard(parent);
    card->setObjectName(QStringLiteral("section:") + title);
    *content = new QVBoxLayout(card);
    (*content)->setContentsMargins(16, 14, 16, 14);
    (*content)->setSpacing(8);
    auto *heading = new QLabel(title, card);
    QPointer<QLabel> guard(heading);
    AppTheme::follow(heading, [guard] {
        if (guard)
            AppText::bodyLg().withWeight(700).withColor(screen_kit::legibleOn(AppColors::brown(), AppTheme::color(ThemeRole::Card))).applyTo(guard);
    });
    (*content)->addWidget(heading);
    return card;
}

// The limits belong to the upper band: 49 is red, 50 and 79 are amber, 80 is green. The scores
// that occur here are 40 (red), 60 (amber), and 80 and 100 (green).
QColor scoreColor(int score)
{
    if (score < 50)
        return AppColors::chartRed();
    if (score < 80)
        return AppColors::amber();
    return AppColors::green();
}

}  // namespace

// The base is 40, and a verified email, a Google account and a phone add 20 each, so the result
// runs from 40 to 100. A verified email with a phone gives 60 + 20 = 80, and only all three
// together give 100.
int SuperAdminSettingsScreen::securityScore(bool emailVerified, bool google, bool phone)
{
    return (emailVerified ? 60 : 40) + (google ? 20 : 0) + (phone ? 20 : 0);
}

SuperAdminSettingsScreen::SuperAdminSettingsScreen(bool pushed, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SuperAdminSettingsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    TopBar::Options options;
    options.subtitle = QStringLiteral("Manage your account and platform preferences");
    options.showBack = pushed;
    auto *top = new TopBar(QStringLiteral("Settings"), options, this);
    outer->addWidget(top);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The body gets no layout here. The cards are created as its children, and arrange() installs
    // the layout at the end of the constructor.
    body_ = new QWidget;
    scroll->setWidget(body_);
    outer->addWidget(scroll, 1);

    // Points to the inner layout of the card being filled. Each settingsCard() call moves it on,
    // so a card's widgets must be added before the next card is made.
    QVBoxLayout *content = nullptr;
    security_ = settingsCard(QStringLiteral("Account Security"), body_, &content);
    auto *scoreRow = new QHBoxLayout;
    scoreBar_ = new QProgressBar(security_);
    scoreBar_->setRange(0, 100);
    scoreBar_->setTextVisible(false);
    scoreBar_->setFixedHeight(8);
    scoreBar_->setAccessibleName(QStringLiteral("Security score"));
    scoreRow->addWidget(scoreBar_, 1);
    scoreLabel_ = group_kit::themedLabel(QString(), AppText::bodyLg().withWeight(700), security_);
    scoreLabel_->setObjectName(QStringLiteral("securityScore"));
    scoreRow->addWidget(scoreLabel_);
    content->addLayout(scoreRow);
    // The order must match holds[] in refreshScore(), which pairs the labels with their values by
    // position. The text after "check:" in the object name is read back there too.
    for (const QString &label : {QStringLiteral("Email verified"), QStringLiteral("Google account linked"),
                                 QStringLiteral("Phone number linked")}) {
        auto *check = group_kit::themedLabel(label, AppText::bodyMd(), security_);
        check->setObjectName(QStringLiteral("check:") + label);
        content->addWidget(check);
        checks_.append(check);
    }

    password_ = settingsCard(QStringLiteral("Change Password"), body_, &content);
    // Errors and successes have a box each; showMessage() sees to it that at most one of them has
    // text.
    message_ = group_kit::messageBox(group_kit::BoxKind::Error, group_kit::icons::info(), password_);
    message_->setObjectName(QStringLiteral("passwordMessage"));
    content->addWidget(message_);
    okMessage_ = group_kit::messageBox(group_kit::BoxKind::Success, group_kit::icons::check(), password_);
    okMessage_->setObjectName(QStringLiteral("passwordSuccess"));
    content->addWidget(okMessage_);
    // Copies `content` as it is now, so the boxes go into the password card. The helper must
    // therefore be defined after that card is made.
    const auto field = [this, content](const QString &label) {
        content->addWidget(group_kit::themedLabel(label, AppText::labelSm().withWeight(600), password_));
        auto *edit = new QLineEdit(password_);
        edit->setEchoMode(QLineEdit::Password);
        edit->setAccessibleName(label);
        edit->setMaxLength(128);
        content->addWidget(edit);
        return edit;
    };
    current_ = field(QStringLiteral("Current Password"));
    next_ = field(QStringLiteral("New Password"));
    confirm_ = field(QStringLiteral("Confirm New Password"));
    // changePassword() casts this pointer back to BusyButton, so the button has to be one.
    update_ = new lorvane::BusyButton(QStringLiteral("Update Password"), password_, lorvane::BusyButton::Look::Muted);
    update_->setObjectName(QStringLiteral("updatePassword"));
    update_->setMinimumHeight(44);
    connect(update_, &QPushButton::clicked, this, &SuperAdminSettingsScreen::changePassword);
    content->addWidget(update_);

    notifications_ = settingsCard(QStringLiteral("Notification Preferences"), body_, &content);
    const auto toggleRow = [this, content](const QString &title, const QString &explanation, bool on) {
        auto *row = new QHBoxLayout;
        auto *texts = new QVBoxLayout;
        texts->addWidget(group_kit::themedLabel(title, AppText::bodyMd().withWeight(600), notifications_));
        texts->addWidget(group_kit::themedLabel(explanation, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), notifications_));
        row->addLayout(texts, 1);
        auto *toggle = new ToggleSwitch(title, notifications_);
        toggle->setChecked(on);
        row->addWidget(toggle);
        content->addLayout(row);
    };
    // Not stored: the switches are shown for the operator's information only.
    toggleRow(QStringLiteral("Security alerts"), QStringLiteral("Suspicious activity & failed logins"), true);
    toggleRow(QStringLiteral("System updates"), QStringLiteral("Platform maintenance & release notes"), false);

    account_ = settingsCard(QStringLiteral("Account Information"), body_, &content);
    // The profile and the user are read once, while the card is built. Either may be absent, and a
    // missing name or email is shown as a dash.
    const auto profile = shell::currentProfile();
    const auto user = CloudApp::identity().currentUser();
    const QString name = profile && profile->displayName ? *profile->displayName : QString();
    const QString email = user ? user->email : QString();
    auto *info = new QGridLayout;
    int r = 0;
    for (const auto &[label, value] : QList<std::pair<QString, QString>>{
             {QStringLiteral("Name"), name.isEmpty() ? QStringLiteral("—") : name},
             {QStringLiteral("Email"), email.isEmpty() ? QStringLiteral("—") : email},
             {QStringLiteral("Role"), QStringLiteral("Super Administrator")}}) {
        info->addWidget(group_kit::themedLabel(label, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), account_), r, 0);
        auto *v = group_kit::themedLabel(value, AppText::bodyMd(), account_);
        v->setObjectName(QStringLiteral("info:") + label);
        // The row number moves on only after the value is placed, so a label and its value share a
        // row.
        info->addWidget(v, r++, 1);
    }
    content->addLayout(info);
    signOut_ = new QPushButton(QStringLiteral("Sign Out"), account_);
    signOut_->setObjectName(QStringLiteral("signOut"));
    signOut_->setMinimumHeight(44);
    superadmin::styleOutlined(signOut_, AppColors::chartRed());
    connect(signOut_, &QPushButton::clicked, this, [] { AuthService::instance().signOut(); });
    content->addWidget(signOut_);
    footer_ = new AppVersionFooter(body_);

    // Both calls need finished widgets: refreshScore() writes to the bar and the check labels, and
    // arrange() places all four cards and the footer.
    refreshScore();
    arrange();
}

// Reads the box that showMessage() last wrote to, which success_ remembers.
QString SuperAdminSettingsScreen::message() const
{
    return success_ ? okMessage_->message() : message_->message();
}

// Takes the user's state afresh and updates the bar, the percentage and the three check lines
// together. With nobody signed in the score is 40 and each line is marked as not met.
void SuperAdminSettingsScreen::refreshScore()
{
    const auto user = CloudApp::identity().currentUser();
    const bool verified = user && user->emailVerified;
    const bool google = user && user->providers.contains(QStringLiteral("google.com"));
    const bool phone = user && user->providers.contains(QStringLiteral("phone"));
    score_ = user ? securityScore(verified, google, phone) : 40;
    const QColor colour = scoreColor(score_);
    scoreBar_->setValue(score_);
    // The colours are written into the style sheet as fixed names, so the bar shows the theme and
    // the score colour as they were at this call.
    scoreBar_->setStyleSheet(QStringLiteral("QProgressBar{background:%1;border:none;border-radius:4px;}"
                                            "QProgressBar::chunk{background:%2;border-radius:4px;}")
                                 .arg(AppTheme::color(ThemeRole::SurfaceContainerHigh).name(), colour.name()));
    scoreLabel_->setText(QString::number(score_) + QStringLiteral("%"));
    const bool holds[] = {verified, google, phone};
    for (int i = 0; i < checks_.size(); ++i) {
        // Drops the six characters of "check:", so "check:Email verified" gives "Email verified".
        // Starting from the name and not from the shown text keeps the marks from piling up with
        // each refresh.
        const QString text = checks_.at(i)->objectName().mid(6);
        checks_.at(i)->setText((holds[i] ? QStringLiteral("✔ ") : QStringLiteral("✖ ")) + text);
        checks_.at(i)->setAccessibleDescription(holds[i] ? QStringLiteral("yes") : QStringLiteral("no"));
    }
}

// Empties the other box before filling the chosen one, so an old error never stands beside a new
// success. An empty text clears both.
void SuperAdminSettingsScreen::showMessage(const QString &text, bool success)
{
    success_ = success;
    (success ? message_ : okMessage_)->setMessage(QString());
    (success ? okMessage_ : message_)
        ->setMessage(text, success ? MessageBanner::Kind::Success : MessageBanner::Kind::Error);
}

// Checks the new password here, then hands the change to changeOwnPassword() and reports its
// outcome. The current password is not checked in this method, only passed on.
void SuperAdminSettingsScreen::changePassword()
{
    if (updating_)
        return;
    // Taken exactly as typed, because blanks can be part of a password.
    const QString next = next_->text();
    // Length is tested before equality, so a short password that also differs from its
    // confirmation gets the length message. The 6 is written out in that text and must be kept in
    // step with kMinNewPasswordLength.
    if (next.size() < kMinNewPasswordLength) {
        showMessage(QStringLiteral("New password must be at least 6 characters."), false);
        return;
    }
    if (next != confirm_->text()) {
        showMessage(QStringLiteral("Passwords do not match."), false);
        return;
    }
    // Set before the request starts. Both outcomes below must reset it along with the button, or
    // each later click would return at the top.
    updating_ = true;
    static_cast<lorvane::BusyButton *>(update_)->setBusy(true);
    // Clears both boxes, so the result of an earlier attempt is not taken for this one.
    showMessage(QString(), false);
    QFuture<void> change = changeOwnPassword(current_->text(), next, QStringLiteral("No signed-in user."));
    // The answer may come after the screen has been closed, so both continuations check this
    // pointer before touching a member.
    QPointer<SuperAdminSettingsScreen> self(this);
    change
        .then(this,
              [self] {
                  if (!self)
                      return;
                  // The boxes are emptied only on success; after a failure the typed text stays
                  // for another try.
                  self->current_->clear();
                  self->next_->clear();
                  self->confirm_->clear();
                  self->showMessage(QStringLiteral("Password updated successfully."), true);
                  self->updating_ = false;
                  static_cast<lorvane::BusyButton *>(self->update_)->setBusy(false);
              })
        .onFailed(this, [self](const Error &e) {
            if (!self)
                return;
            // An error without text of its own gets the general message, so a failure is never
            // shown as an empty box.
            self->showMessage(e.message().isEmpty() ? QStringLiteral("Failed to update password.") : e.message(), false);
            self->updating_ = false;
            static_cast<lorvane::BusyButton *>(self->update_)->setBusy(false);
        });
}

void SuperAdminSettingsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

// Reads the user again on each showing, so a change in verification or linked accounts made while
// the screen was hidden appears in the score.
void SuperAdminSettingsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshScore();
    arrange();
}

// Places the cards in two columns from a width of 600 and in one below that. It is called on each
// resize and showing, and returns early unless the number of columns changes.
void SuperAdminSettingsScreen::arrange()
{
    const bool two = width() >= 600;
    // arranged_ makes the first call go through whatever twoColumns_ holds. After that, 700 to 650
    // does nothing, while 600 to 599 lays the page out again.
    if (arranged_ && two == twoColumns_)
        return;
    arranged_ = true;
    twoColumns_ = two;
    for (QWidget *w : {security_, password_, notifications_, account_, footer_})
        w->setParent(body_);
    // A widget can hold only one layout, so the old one must go before the new one is made.
    // Deleting a layout does not delete the widgets in it, and on the first call there is none to
    // delete.
    delete body_->layout();
    auto *page = new QVBoxLayout(body_);
    page->setContentsMargins(16, 16, 16, 24);
    page->setSpacing(16);
    if (two) {
        auto *columns = new QHBoxLayout;
        columns->setSpacing(16);
        // The left column holds the security card alone, and the stretch keeps it at the top
        // beside the taller right column.
        auto *left = new QVBoxLayout;
        left->addWidget(security_);
        left->addStretch(1);
        auto *right = new QVBoxLayout;
        right->setSpacing(16);
        right->addWidget(password_);
        right->addWidget(notifications_);
        right->addWidget(account_);
        columns->addLayout(left, 1);
        columns->addLayout(right, 1);
        page->addLayout(columns);
    } else {
        for (QWidget *w : {security_, password_, notifications_, account_})
            page->addWidget(w);
    }
    // Added to the page and not to a column, so the footer stands below everything in both
    // arrangements.
    page->addWidget(footer_);
    page->addStretch(1);
    // Qt hides a widget when it moves to another parent, so the cards and the footer are shown
    // explicitly after being placed.
    for (QWidget *w : {security_, password_, notifications_, account_, footer_})
        w->setVisible(true);
}

}  // namespace lorvane
