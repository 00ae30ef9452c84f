/*
 * Runs a two-step exchange with the server: one cloud function mails a code, a second one checks
 * what the parent typed. Both steps share one busy flag, so a single call is under way at a time,
 * and each clears the flag in its success and its failure handler. Results go to the banner, and
 * errors are also announced at the control they concern. The card does not insist on the first
 * step, so a code mailed earlier can be entered straight away.
 */
#include "lib/screens/shared/family/address_confirm_card.h"

#include "lib/screens/shared/family/family_icons.h"
#include "lib/screens/shared/family/family_kit.h"
#include "lib/services/cloud_functions.h"
#include "lib/widgets/accessible_controls.h"
#include "platform/core/error.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace lorvane {

AddressConfirmCard::AddressConfirmCard(QWidget *parent)
    : settings::SectionCard(family_icons::family(), QStringLiteral("Children at Other Schools"), parent)
{
    setObjectName(QStringLiteral("addressConfirmCard"));
    banner_ = new settings::Banner(this);
    body()->addWidget(banner_);
    body()->addWidget(family::text(QStringLiteral("A child of yours at another school is not shown? Confirm your e-mail "
                                                  "address: we send a code to it, and every child whose school lists "
                                                  "this address joins your account."),
                                   AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), this, true));
    send_ = new QPushButton(QStringLiteral("Send Code"), this);
    send_->setObjectName(QStringLiteral("sendAddressCode"));
    send_->setProperty("lvVariant", QStringLiteral("outlined"));
    body()->addWidget(send_, 0, Qt::AlignLeft);
    code_ = new QLineEdit;
    code_->setObjectName(QStringLiteral("addressCode"));
    code_->setInputMethodHints(Qt::ImhDigitsOnly);
    body()->addWidget(settings::field(QStringLiteral("Code from the e-mail"), code_, 6, QStringLiteral("123456")));
    confirm_ = new QPushButton(QStringLiteral("Confirm Address"), this);
    confirm_->setObjectName(QStringLiteral("confirmAddressCode"));
    body()->addWidget(confirm_, 0, Qt::AlignLeft);
    connect(send_, &QPushButton::clicked, this, &AddressConfirmCard::sendCode);
    connect(confirm_, &QPushButton::clicked, this, &AddressConfirmCard::confirmCode);
    // Return in the code field takes the same path as the button, so both meet the same checks.
    connect(code_, &QLineEdit::returnPressed, this, &AddressConfirmCard::confirmCode);
}

void AddressConfirmCard::setBusy(bool busy)
{
    // The flag is kept besides disabling the buttons because the code field stays enabled: Return
    // there, or a direct call of the public methods, would otherwise start a second request.
    busy_ = busy;
    send_->setEnabled(!busy);
    confirm_->setEnabled(!busy);
}

void AddressConfirmCard::sendCode()
{
    if (busy_)
        return;
    setBusy(true);
    // The answer arrives later, when the card may already be gone. The handlers reach it through
    // this guarded pointer, which turns null on destruction, and return without touching any
    // widget.
    QPointer<AddressConfirmCard> self(this);
    CloudFunctions::call(QStringLiteral("sendAddressCode"), {})
        .then(this,
              [self](const cloud::ValueMap &) {
                  if (!self)
                      return;
                  self->setBusy(false);
                  self->banner_->setMessage(QStringLiteral("A code is on its way to your e-mail address. It lasts one "
                                                           "hour."),
                                            true);
                  // The code is the next thing to type, so the cursor is put there for the parent.
                  self->code_->setFocus();
              })
        .onFailed(this, [self](const Error &e) {
            if (!self)
                return;
            self->setBusy(false);
            self->banner_->setMessage(e.message(), false);
            announceAtField(self->send_, e.message());
        });
}

void AddressConfirmCard::confirmCode()
{
    if (busy_)
        return;
    // Blanks picked up when the code is pasted are cut off, so " 123456 " is sent as "123456" and
    // a field of blanks counts as empty.
    const QString code = code_->text().trimmed();
    // Checked before setBusy, so this early return leaves the buttons enabled and sends nothing.
    if (code.isEmpty()) {
        banner_->setMessage(QStringLiteral("Enter the code from the e-mail."), false);
        announceAtField(code_, QStringLiteral("Enter the code from the e-mail."));
        return;
    }
    setBusy(true);
    QPointer<AddressConfirmCard> self(this);
    CloudFunctions::call(QStringLiteral("confirmAddressCode"), {{QStringLiteral("code"), code}})
        .then(this,
              [self](const cloud::ValueMap &answer) {
                  if (!self)
                      return;
                  self->setBusy(false);
                  // The field is cleared on success alone; after a failure the code stays for the
                  // parent to correct.
                  self->code_->clear();
                  const cloud::Value count = answer.value(QStringLiteral("linked"));
                  // A missing or non-numeric count becomes 0, so the confirmation still shows,
                  // without a sentence about children.
                  const qint64 linked = count.isNumber() ? qint64(count.toDouble()) : 0;
                  QString message = QStringLiteral("Your e-mail address is confirmed.");
                  // With 0 the message ends after "confirmed."; 1 adds " 1 child joined your
                  // account." and 3 adds " 3 children joined your account."
                  if (linked > 0)
                      message += linked == 1 ? QStringLiteral(" 1 child joined your account.")
                                             : QStringLiteral(" %1 children joined your account.").arg(linked);
                  self->banner_->setMessage(message, true);
              })
        .onFailed(this, [self](const Error &e) {
            if (!self)
                return;
            self->setBusy(false);
            self->banner_->setMessage(e.message(), false);
            announceAtField(self->code_, e.message());
        });
}

}  // namespace lorvane
