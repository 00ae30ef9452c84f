#include "lib/screens/accountant/send_payment_link_sheet.h"

#include "lib/screens/accountant/accountant_kit.h"
#include "lib/widgets/busy_button.h"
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
const QString kNotConnected = QStringLiteral("Payment links are not sent: no payment service is connected.");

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
    // No payment service is connected, whatever gateway Settings names: the
    // sheet says so before the button is pressed, not only after.
    announcement_ = QStringLiteral("A payment link for ") + cediFixed(amount) + QStringLiteral(" would go to ") +
                    studentName + QStringLiteral("'s parent by SMS and email. ") + kNotConnected;
    auto *text = plainLabel(announcement_, this);
    text->setObjectName(QStringLiteral("linkAnnouncement"));
    column->addWidget(text);

    // The answer stands in the footer right above the button that asked for
    // it, so it is in view however short the sheet is.
    footer_ = new QWidget(this);
    footer_->setObjectName(QStringLiteral("sheetFooter"));
    auto *footerColumn = new QVBoxLayout(footer_);
    footerColumn->setContentsMargins(24, 12, 24, 24);
    footerColumn->setSpacing(12);
    outcome_ = new OutcomeBox(footer_);
    footerColumn->addWidget(outcome_);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    footerColumn->addLayout(buttons);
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
    // A press could only ever end in the refusal the sheet already states:
    // the button stays off and says why to whoever reaches it.
    send_->setEnabled(false);
    send_->setAccessibleDescription(kNotConnected);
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
    // The button stops saying "Sending…" to a screen reader once the answer is in.
    const auto answered = [](SendPaymentLinkSheet *sheet, const QString &message, bool success) {
        sheet->send_->setBusy(false);
        sheet->send_->setAccessibleDescription(QString());
        sheet->outcome_->setMessage(message, success);
    };
    const cloud::ValueMap request{{f::schoolId, schoolId_},
                                  {f::studentId, studentId_},
                                  {f::studentName, studentName_},
                                  {f::amountGhs, amount_}};
    QPointer<SendPaymentLinkSheet> self(this);
    CloudFunctions::call(QStringLiteral("sendFeePaymentLink"), request)
        .then(this,
              [self, answered](const cloud::ValueMap &) {
                  if (!self)
                      return;
                  self->sent_ = true;
                  answered(self, QStringLiteral("Payment link sent to parent's phone and email."), true);
                  self->send_->hide();
              })
        // Every failure is shown, whatever its kind: a silent return to "Send
        // Link" would leave the accountant believing the parent was reached.
        .onFailed(this,
                  [self, answered](const Error &error) {
                      if (!self)
                          return;
                      answered(self, error.message().isEmpty() ? kFallback : error.message(), false);
                  })
        .onFailed(this, [self, answered] {
            if (!self)
                return;
            answered(self, kFallback, false);
        });
}

}  // namespace lorvane::accountant
