/*
 * Lists a school's staff with the state of their login and creates a login for those who have
 * none. A listener replaces profiles_ and rebuild() redraws the whole list from it, while the
 * grant panel is one overlay, made once and reused. openGrant() fixes the profile in granting_,
 * handleGrant() checks and sends the input, and closeGrant() clears the state again.
 * refreshPanel() derives the panel's texts and enabled controls from granting_, refusal_, error_
 * and busy_. While busy_ is set the panel can be neither closed nor opened for another profile, so
 * an answer meets the profile it was sent for.
 */
#include "lib/screens/admin/staff/user_access_tab.h"

#include "lib/screens/admin/staff/staff_kit.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/services/cloud_functions.h"
#include "lib/services/people_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/snack_bar.h"
#include "lib/widgets/status_pill.h"
#include "lib/widgets/busy_button.h"
#include "platform/core/error.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane {

namespace {

namespace f = records::field;

// The password field's placeholder and the message in handleGrant() spell this number out, so they
// have to change with it.
constexpr int kMinPasswordLength = 8;
// The identity service takes no longer password; more only burdens the hash.
constexpr int kMaxPasswordLength = 128;

// Plain text keeps markup characters in a name from being rendered. Word wrap makes the height
// depend on the width, which is what fitCard() has to reckon with.
QLabel *accessLabel(const QString &text, const TextStyle &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(style.font);
    return label;
}

// The dimmed backdrop of the grant panel, which swallows clicks on the list
// and keeps the Tab key going round the panel: the list is out of reach.
class Backdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Black at alpha 110 of 255, about 43 percent, so the list still shows through.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 110));
    }
    bool focusNextPrevChild(bool next) override { return moveFocusWithin(this, next); }
};

}  // namespace

UserAccessTab::UserAccessTab(PeopleService &people, const QString &schoolId, QWidget *parent)
    : QWidget(parent), people_(people), schoolId_(schoolId), scroll_(new QScrollArea(this))
{
    setObjectName(QStringLiteral("UserAccessTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll_);

    // The panel is a child of the tab but not in its layout, so that it can lie over the list. Its
    // geometry is therefore set by hand, in resizeEvent() and again in openGrant().
    panel_ = new Backdrop(this);
    panel_->setObjectName(QStringLiteral("grantBackdrop"));
    auto *centre = new QVBoxLayout(panel_);
    centre->setContentsMargins(16, 16, 16, 16);
    auto *card = new QFrame(panel_);
    card_ = card;
    card->setObjectName(QStringLiteral("grantPanel"));
    card->setProperty("lvCard", true);
    card->setAccessibleName(QStringLiteral("Grant Access"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);
    panelTitle_ = accessLabel(QString(), AppText::headlineMd(), card);
    panelTitle_->setObjectName(QStringLiteral("grantTitle"));
    panelText_ = accessLabel(QString(), AppText::bodyMd(), card);
    panelText_->setObjectName(QStringLiteral("grantText"));
    banner_ = new people_kit::Banner(people_kit::Tone::Error, card);
    email_ = people_kit::lineEdit(QStringLiteral("Login Email *"), staff_kit::kMaxEmailLength, card);
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    password_ = people_kit::lineEdit(QStringLiteral("Temporary Password *"), kMaxPasswordLength, card);
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(QStringLiteral("Minimum 8 characters"));
    auto *note = accessLabel(QStringLiteral("The staff member should change this password after their first login."),
                             AppText::labelSm(), card);
    note->setForegroundRole(QPalette::PlaceholderText);
    auto *buttons = new QHBoxLayout;
    cancel_ = new QPushButton(QStringLiteral("Cancel"), card);
    cancel_->setProperty("lvVariant", QStringLiteral("text"));
    connect(cancel_, &QPushButton::clicked, this, &UserAccessTab::closeGrant);
    grant_ = new BusyButton(QStringLiteral("Grant Access"), card, BusyButton::Look::Inline);
    grant_->setObjectName(QStringLiteral("confirmGrant"));
    connect(grant_, &QPushButton::clicked, this, &UserAccessTab::handleGrant);
    // Return in the password field takes the same way as the button. handleGrant() checks the
    // state itself, so it does not matter which of the two calls it.
    connect(password_, &QLineEdit::returnPressed, this, &UserAccessTab::handleGrant);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(grant_);
    column->addWidget(panelTitle_);
    column->addWidget(panelText_);
    column->addWidget(banner_);
    column->addWidget(people_kit::labelled(QStringLiteral("Login Email *"), email_, card));
    column->addWidget(people_kit::labelled(QStringLiteral("Temporary Password *"), password_, card));
    column->addWidget(note);
    column->addLayout(buttons);
    centre->addStretch(1);
    centre->addWidget(card, 0, Qt::AlignHCenter);
    centre->addStretch(1);
    panel_->hide();

    // Puts up the spinner, since profiles_ is still unset; it stays until the listener first
    // reports.
    rebuild();
    // Each report replaces the whole list. A row therefore turns to "Active" when the listener
    // delivers the changed profile, not when handleGrant() gets its answer.
    listener_ = people_.staffProfiles(
        schoolId_, this,
        [this](const QList<FirestoreDoc> &docs) {
            profiles_ = docs;
            rebuild();
        },
        [this](const Error &) {
            profiles_ = QList<FirestoreDoc>();
            rebuild();
        });
}

QPushButton *UserAccessTab::grantButton() const
{
    return grant_;
}

// Runs for the hidden panel too, so its size already follows the tab before it is shown.
void UserAccessTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    panel_->setGeometry(rect());
    fitCard();
}

void UserAccessTab::fitCard()
{
    // Wrapped texts need their height for the width they get; a layout with
    // stretches around the card would otherwise squeeze it.
    const int width = qMax(240, qMin(460, this->width() - 32));
    // The card leaves 16 pixels on either side and stays between 240 and 460 wide: a tab of 400
    // gives 368, one of 1000 gives 460, one of 200 gives 240.
    card_->setFixedWidth(width);
    // The height is fixed for the present texts, so refreshPanel() must call fitCard() again
    // whenever it has changed one of them.
    card_->setFixedHeight(card_->layout()->totalHeightForWidth(width));
}

// Builds a new list each time instead of patching rows, and swaps it in at the end. The grant
// panel and granting_ are left alone, so a report that arrives while the panel is open does not
// disturb what is being typed.
void UserAccessTab::rebuild()
{
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(10);
    // Unset means that the listener has not reported yet. After its first report or error
    // profiles_ holds a list, perhaps an empty one, and the spinner does not come back.
    if (!profiles_) {
        auto *spinner = new LoadingRing(36, list);
        column->addStretch(1);
        column->addWidget(spinner, 0, Qt::AlignCenter);
        column->addStretch(1);
    } else {
        column->addWidget(accessLabel(QStringLiteral("System Access Management"), AppText::headlineMd(), list));
        auto *intro = accessLabel(QStringLiteral("Grant staff members login access to Lorvane. They will use the email "
                                                 "and temporary password you set."),
                                  AppText::bodyMd(), list);
        intro->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(intro);
        // "&&": a single ampersand would mark a keyboard shortcut and vanish.
        auto *manage = new QPushButton(QStringLiteral("Manage User Privileges && Tab Restrictions"), list);
        manage->setAccessibleName(QStringLiteral("Manage User Privileges & Tab Restrictions"));
        manage->setProperty("lvVariant", QStringLiteral("outlined"));
        connect(manage, &QPushButton::clicked, this, &UserAccessTab::managePrivilegesRequested);
        column->addWidget(manage);
        if (profiles_->isEmpty()) {
            column->addWidget(new EmptyStateWidget(staff_kit::keyIcon(),
                                                   QStringLiteral("No staff enrolled. Go to the Staff tab to enroll."),
                                                   std::nullopt, list));
        }
        for (const FirestoreDoc &profile : std::as_const(*profiles_)) {
            const QString name = staff_kit::profileName(profile);
            auto *card = new QFrame(list);
            card->setObjectName(QStringLiteral("accessRow"));
            card->setProperty("lvCard", true);
            card->setAccessibleName(name);
            auto *row = new QHBoxLayout(card);
            row->setContentsMargins(14, 10, 14, 10);
            row->setSpacing(12);
            row->addWidget(staff_kit::avatar(staff_kit::initials(name), 40, card));
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(new ElidedLabel(name, AppText::bodyLg().withWeight(700).withRole(ThemeRole::OnSurface), 1, card));
            QString line = staff_kit::roleLabel(staff_kit::roleOf(profile));
            const QString email = profile.strOr(f::email);
            if (!email.isEmpty())
                line += QStringLiteral(" · ") + email;
            auto *detail = new ElidedLabel(line, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), 1, card);
            detail->setObjectName(QStringLiteral("accessDetail"));
            texts->addWidget(detail);
            row->addLayout(texts, 1);
            // Only a profile without an account gets the button, so a grant cannot be started from
            // the list for someone who already has a login.
            if (staff_kit::hasAccount(profile)) {
                auto *active = staff_kit::pill(QStringLiteral("✓ Active"), AppColors::green(), card);
                active->setAccessibleName(QStringLiteral("Active"));
                row->addWidget(active);
            } else {
                auto *grant = new QPushButton(QStringLiteral("Grant Access"), card);
                staff_kit::keepTinted(grant, staff_kit::keyIcon(), [] { return AppTheme::color(ThemeRole::Primary); });
                grant->setObjectName(QStringLiteral("grantAccess"));
                grant->setAccessibleName(QStringLiteral("Grant Access to ") + name);
                grant->setProperty("lvVariant", QStringLiteral("outlined"));
                // The lambda holds its own copy of the profile, because profiles_ is replaced as a
                // whole at the next report.
                connect(grant, &QPushButton::clicked, this, [this, profile] { openGrant(profile); });
                row->addWidget(grant);
            }
            column->addWidget(card);
        }
        column->addStretch(1);
    }
    // takeWidget() gives the old list back; setWidget() alone would delete it on the spot.
    // deleteLater() waits for the event loop, so a button whose click is still being handled is
    // not destroyed during its own signal.
    QWidget *old = scroll_->takeWidget();
    scroll_->setWidget(list);
    if (old)
        old->deleteLater();
}

void UserAccessTab::openGrant(const FirestoreDoc &profile)
{
    // A running grant owns the panel: its profile and fields must stay as sent until the answer is
    // in.
    if (busy_)
        return;
    granting_ = profile;
    // Where the focus goes back to once the panel closes.
    opener_ = QApplication::focusWidget();
    // The address on file is only a suggestion; handleGrant() sends what the field holds at that
    // time.
    email_->setText(profile.strOr(f::email));
    password_->clear();
    // A role without a portal is refused before anything is typed, and
    // nothing offers to make the account it refuses.
    refusal_ = PeopleService::staffAccountRefusal(staff_kit::roleOf(profile)).value_or(QString());
    // One banner serves both cases: a refusal shows at once, and for a role that may have an
    // account the empty text clears whatever an earlier attempt left.
    error_ = refusal_;
    refreshPanel();
    panel_->setGeometry(rect());
    panel_->show();
    panel_->raise();
    // refreshPanel() has already disabled the fields of a refused role, and a disabled widget
    // takes no focus; Cancel is the control that is still enabled then.
    if (refusal_.isEmpty())
        email_->setFocus();
    else
        cancel_->setFocus();
}

void UserAccessTab::closeGrant()
{
    // Cancel is disabled during a grant, but direct callers are stopped here too. handleGrant()
    // therefore has to reset busy_ before it closes the panel.
    if (busy_)
        return;
    granting_.reset();
    // The temporary password is kept nowhere once the panel is gone.
    password_->clear();
    error_.clear();
    refusal_.clear();
    // Asked before hide(), because hiding the panel takes the focus away from the widgets in it.
    const bool hadFocus = panel_->isAncestorOf(QApplication::focusWidget());
    panel_->hide();
    // The focus goes back where the user was, not to the page's tabs: the
    // row's button, else (the row now has an account) the tab's first control.
    if (hadFocus) {
        // opener_ is null when nothing had the focus at opening, or when a rebuild has since
        // deleted the row's button together with the old list.
        if (opener_ && opener_->isVisible() && opener_->isEnabled())
            opener_->setFocus(Qt::OtherFocusReason);
        else
            focusFirstControl(scroll_->widget());
    }
    opener_.clear();
}

void UserAccessTab::setError(const QString &text, QWidget *field)
{
    error_ = text;
    refreshPanel();
    // An empty text only clears the banner; there is nothing to announce.
    if (text.isEmpty())
        return;
    QAccessibleEvent event(banner_, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
    // A banner that only appears is not spoken: the message is said at the
    // field at fault, else at the button pressed.
    announceAtField(field ? field : static_cast<QWidget *>(grant_), text);
}

// Redraws the panel from the state and changes none of it, so callers set granting_, refusal_,
// error_ and busy_ first. Without a chosen profile it does nothing, which is why it has to run
// before closeGrant() resets granting_.
void UserAccessTab::refreshPanel()
{
    if (!granting_)
        return;
    const QString name = staff_kit::profileName(*granting_);
    panelTitle_->setText(QStringLiteral("Grant Access — ") + name);
    const bool refused = !refusal_.isEmpty();
    panelText_->setText(refused ? name + QStringLiteral(" cannot be given a login account.")
                                : QStringLiteral("This will create a login account for ") + name +
                                      QStringLiteral(" with the role of ") +
                                      staff_kit::roleLabel(staff_kit::roleOf(*granting_)) + QStringLiteral("."));
    banner_->setText(error_);
    fitCard();
    staff_kit::setBusy(grant_, busy_, QStringLiteral("Grant Access"));
    // Comes after setBusy(), so that this rule has the last word on the button: off during a grant
    // and off for a refused role.
    grant_->setEnabled(!busy_ && !refused);
    // Cancel ignores the refusal, so that the user can still leave the panel of a refused role.
    cancel_->setEnabled(!busy_);
    email_->setEnabled(!busy_ && !refused);
    password_->setEnabled(!busy_ && !refused);
}

void UserAccessTab::handleGrant()
{
    // The return key and public callers get here without the button, so its disabled state is not
    // enough of a guard.
    if (!granting_ || busy_ || !refusal_.isEmpty())
        return;
    const QString email = email_->text().trimmed();
    // Not trimmed, unlike the address: spaces belong to the password and count towards its length.
    const QString password = password_->text();
    // Seven characters fail, eight pass. If both inputs are wrong, the message is the same but is
    // announced at the e-mail field, the first one to fill in.
    if (email.isEmpty() || password.size() < kMinPasswordLength)
        return setError(QStringLiteral("Email and a password of at least 8 characters are required."),
                        email.isEmpty() ? email_ : password_);
    // Locks the panel before the request goes out, so that the fields keep showing what was sent
    // and a second click finds busy_ set.
    busy_ = true;
    error_.clear();
    refreshPanel();
    const FirestoreDoc profile = *granting_;
    people_
        .createStaffSystemAccount(profile.strOr(f::displayName, QStringLiteral("—")), email, password,
                                  staff_kit::roleOf(profile), schoolId_, profile.id())
        .then(this,
              [this, email, name = profile.strOr(f::displayName, QStringLiteral("—"))](const QString &) {
                  // The order matters: refreshPanel() needs granting_ to unlock the controls,
                  // closeGrant() resets it, and closeGrant() would return at once if busy_ were
                  // still set.
                  busy_ = false;
                  refreshPanel();
                  closeGrant();
                  tellWhereTheMailWaits(name, email);
              })
        .onFailed(this, [this](const std::exception &e) {
            // The panel stays open with its input, so the administrator can correct it and try
            // again; setError() refreshes the panel and thereby unlocks the fields.
            busy_ = false;
            const auto *error = dynamic_cast<const Error *>(&e);
            setError(error ? error->message() : QString::fromLocal8Bit(e.what()));
        });
}

// The new account's set-password mail: where no mail service is set up it only
// waits in the queue, which the administrator is told at once, since the
// temporary password is then the staff member's only way in.
void UserAccessTab::tellWhereTheMailWaits(const QString &name, const QString &email)
{
    // Asked after the panel has closed and without touching busy_, so another grant can begin
    // meanwhile. Name and address travel with the lambda, since granting_ is already reset.
    CloudFunctions::call(QStringLiteral("accountMailState"), {})
        .then(this,
              [this, name, email](const cloud::ValueMap &state) {
                  if (!state.value(QStringLiteral("mailQueuedOnly")).toBool())
                      return;
                  SnackBar::Options options;
                  options.durationMs = 10000;
                  // The two-argument arg() fills both places in one pass, so a name that itself
                  // contains "%2" is not taken for the place of the address.
                  SnackBar::showMessage(this,
                                        QStringLiteral("Access granted to %1. The set-password mail to %2 is queued: no "
                                                       "mail service is set up. Give them their temporary password "
                                                       "yourself.")
                                            .arg(name, email),
                                        options);
              })
        // The grant itself succeeded; nothing more is known.
        .onFailed(this, [](const Error &) {});
}

}  // namespace lorvane
