/*
 * Sends the stored child and amount to a cloud function and shows how the request stands on one
 * button with a message box under it. Each state change goes through show(), which sets the button
 * and the box together, so the two cannot disagree. A counter, generation_, ties an answer to the
 * request it belongs to: a new request and a change of child both raise it, and an answer carrying
 * an older number is ignored. Failure leads back to Idle and allows another try, while Sent lasts
 * until another child is set.
 */
#include "lib/screens/shared/family/payment_link_button.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/shared/settings_kit.h"
#include "lib/screens/shared/family/family_icons.h"
#include "lib/screens/shared/family/family_kit.h"
#include "lib/services/cloud_functions.h"
#include "lib/theme/app_colors.h"
#include "lib/widgets/paint_utils.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;

PaymentLinkButton::PaymentLinkButton(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PaymentLinkButton"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    button_ = new settings::SaveButton(QStringLiteral("Request Payment Link"), this);
    button_->setMinimumHeight(48);
    connect(button_, &QPushButton::clicked, this, &PaymentLinkButton::requestLink);
    column->addWidget(button_);
    messageLabel_ = family::text(QString(), AppText::bodyMd().withWeight(600), this, true);
    messageLabel_->setObjectName(QStringLiteral("paymentLinkMessage"));
    messageLabel_->setContentsMargins(12, 10, 12, 10);
    messageLabel_->hide();
    column->addWidget(messageLabel_);
    // Comes last because show() uses both button_ and messageLabel_, which hold no value until
    // they are created above.
    show(State::Idle, std::nullopt, false);
}

void PaymentLinkButton::setTarget(const QString &schoolId, const QString &studentId, const QString &studentName,
                                  double amount)
{
    // Compared before the fields are overwritten. A new name or amount for the same child leaves
    // the state as it is: after "Link Sent", going from 200 to 150 keeps the button disabled.
    const bool otherChild = schoolId != schoolId_ || studentId != studentId_;
    schoolId_ = schoolId;
    studentId_ = studentId;
    studentName_ = studentName;
    amount_ = amount;
    if (otherChild) {
        // A link sent for one child says nothing about another; an answer
        // still coming for the one before is dropped.
        ++generation_;
        show(State::Idle, std::nullopt, false);
    }
}

QString PaymentLinkButton::label() const
{
    switch (state_) {
    case State::Sending: return QStringLiteral("Sending link…");
    case State::Sent: return QStringLiteral("Link Sent");
    case State::Idle: break;
    }
    return QStringLiteral("Request Payment Link");
}

void PaymentLinkButton::requestLink()
{
    // The method is public, so the disabled button alone would not stop a second request while one
    // is under way or after one was sent.
    if (state_ != State::Idle)
        return;
    show(State::Sending, std::nullopt, false);
    // The handlers keep this number. If the request gets 1 and setTarget() then switches child,
    // generation_ becomes 2 and the answer for 1 changes nothing on screen.
    const quint64 generation = ++generation_;
    // The values are copied here, so a later setTarget() does not alter a request already on its
    // way.
    const cloud::ValueMap data{{f::schoolId, schoolId_},
                               {f::studentId, studentId_},
                               {f::studentName, studentName_},
                               {f::amountGhs, amount_}};
    QPointer<PaymentLinkButton> self(this);
    CloudFunctions::call(QStringLiteral("sendFeePaymentLink"), data)
        .then(this,
              [self, generation](const cloud::ValueMap &) {
                  if (self && generation == self->generation_)
                      self->show(State::Sent,
                                 QStringLiteral("A payment link has been sent to your registered phone number and email."),
                                 true);
              })
        .onFailed(this, [self, generation](const Error &error) {
            // Back to Idle, which enables the button for a retry. An error without a text of its
            // own gets the general sentence, so the box is not shown empty.
            if (self && generation == self->generation_)
                self->show(State::Idle,
                           error.message().isEmpty() ? QStringLiteral("Failed to send payment link. Try again.")
                                                     : error.message(),
                           false);
        })
        .onFailed(this, [self, generation] {
            if (self && generation == self->generation_)
                self->show(State::Idle, QStringLiteral("Failed to send payment link. Try again."), false);
        });
}

// Without a message the box is hidden; `success` matters only when there is one. The name hides
// QWidget::show() for callers that hold a PaymentLinkButton.
void PaymentLinkButton::show(State state, std::optional<QString> message, bool success)
{
    state_ = state;
    message_ = std::move(message);
    button_->setBusy(state == State::Sending);
    // label() reads state_, so the new state must be stored before this call.
    button_->setLabel(label());
    // A filled button carries its label in the on-primary colour; the icon too.
    button_->setIcon(QIcon(tintedPixmap(state == State::Sent ? family_icons::checkCircle() : family_icons::send(), 18,
                                        AppTheme::color(ThemeRole::OnPrimary), button_->devicePixelRatioF())));
    button_->setEnabled(state == State::Idle);
    if (!message_) {
        messageLabel_->hide();
        return;
    }
    const QColor accent = success ? AppColors::green() : AppColors::chartRed();
    messageLabel_->setText(*message_);
    messageLabel_->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 10px; }")
                                     .arg(AppColors::withOpacity(accent, 0.10).name(QColor::HexArgb),
                                          AppColors::withOpacity(accent, 0.40).name(QColor::HexArgb)));
    AppText::bodyMd().withWeight(600).withColor(family::onTint(accent, 0.10)).applyTo(messageLabel_);
    messageLabel_->show();
    // Only a failure is announced as an alert, and only once the label has its new text and is
    // visible.
    if (!success) {
        QAccessibleEvent event(messageLabel_, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace lorvane
