#include "lib/screens/accountant/send_payment_link_sheet.h"

#include "lib/screens/accountant/accountant_kit.h"
#include "lib/screens/shared/busy_button.h"
#include "lib/services/cloud_functions.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/bottom_sheet.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lorvane::accountant {

namespace f = records::field;

namespace {

const QString kFallback = QStringLiteral("Failed to send link. Try again.");

}  // namespace

SendPaymentLinkSheet *SendPaymentLinkSheet::open(QWidget *anchor, const QString &schoolId, const QString &studentId,
                                                 const QString &studentName, double amount)
{
    auto *content = new SendPaymentLinkSheet(schoolId, studentId, studentName, amount);
    BottomSheet::Options options;
    options.footer = content->footer_;
    content->sheet_ = BottomSheet::open(anchor, content, options);
    return content;
}

SendPaymentLinkSheet::SendPaymentLinkSheet(const QString &schoolId, const QString &studentId,
                                           const QString &studentName, double amount)
    : schoolId_(schoolId), studentId_(studentId), studentName_(studentName), amount_(amount)
{
    setObjectName(QStringLiteral("SendPaymentLinkSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 0);
    column->setSpacing(14);
    auto *title = new QLabel(QStringLiteral("Send Payment Link"), this);
    title->setTextFormat(Qt::PlainText);
    AppText::headlineMd().applyTo(title);
    column->addWidget(title);
    announcement_ = QStringLiteral("A Paystack payment link for ") + cediFixed(amount) + QStringLiteral(" will be sent to ") +
                    studentName + QStringLiteral("'s parent via SMS and email.");
    auto *text = plainLabel(announcement_, this);
    text->setObjectName(QStringLiteral("linkAnnouncement"));
    column->addWidget(text);
    outcome_ = new OutcomeBox(this);
    column->addWidget(outcome_);

    QHBoxLayout *buttons = sheetFooter(this, footer_);
    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setObjectName(QStringLiteral("closeButton"));
    close_->setAccessibleName(close_->text());
    close_->setProperty("lvVariant", QStringLiteral("outlined"));
    connect(close_, &QPushButton::clicked, this, [this] {
        if (sheet_)
            sheet_->dismiss();
    });
    buttons->addWidget(close_, 1);
    send_ = new BusyButton(QStringLiteral("Send Link"), this);
    send_->setObjectName(QStringLiteral("sendButton"));
    connect(send_, &QPushButton::clicked, this, &SendPaymentLinkSheet::send);
    buttons->addWidget(send_, 1);
}

QString SendPaymentLinkSheet::announcement() const
{
    return announcement_;
}

void SendPaymentLinkSheet::send()
{
    if (send_->isBusy() || sent_)
        return;
    send_->setBusy(true);
    send_->setAccessibleDescription(QStringLiteral("Sending…"));
    outcome_->setMessage(std::nullopt, false);
    const cloud::ValueMap request{{f::schoolId, schoolId_},
                                  {f::studentId, studentId_},
                                  {f::studentName, studentName_},
                                  {f::amountGhs, amount_}};
    QPointer<SendPaymentLinkSheet> self(this);
    CloudFunctions::call(QStringLiteral("sendFeePaymentLink"), request)
        .then(this,
              [self](const cloud::ValueMap &) {
                  if (!self)
                      return;
                  self->sent_ = true;
                  self->outcome_->setMessage(QStringLiteral("Payment link sent to parent's phone and email."), true);
                  self->send_->setBusy(false);
                  self->send_->hide();
              })
        // Every failure is shown, whatever its kind: a silent return to "Send
        // Link" would leave the accountant believing the parent was reached.
        .onFailed(this,
                  [self](const Error &error) {
                      if (!self)
                          return;
                      self->outcome_->setMessage(error.message().isEmpty() ? kFallback : error.message(), false);
                      self->send_->setBusy(false);
                  })
        .onFailed(this, [self] {
            if (!self)
                return;
            self->outcome_->setMessage(kFallback, false);
            self->send_->setBusy(false);
        });
}

}  // namespace lorvane::accountant
