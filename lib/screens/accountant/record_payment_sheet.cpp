/*
 * Lets an accountant enter one payment and hands it to the finance service. The constructor builds
 * the form around a PaymentChoices, which supplies the student, template and amount controls,
 * while the method, the reference and the buttons are made here. submit() checks the input,
 * completes the entry that PaymentChoices returns and sends it; success closes the sheet, and
 * failure shows in the banner with the form left open. The submit button's busy state doubles as
 * the lock against a second submission.
 */
#include "lib/screens/accountant/record_payment_sheet.h"

#include "lib/screens/accountant/accountant_kit.h"
#include "lib/widgets/busy_button.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/form_banner.h"
#include "lib/screens/shared/payment_choices.h"
#include "lib/services/finance_service.h"
#include "lib/theme/app_text.h"
#include "lib/utils/names.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/bottom_sheet.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lorvane::accountant {

namespace f = records::field;

namespace {

const QString kPaymentRequired = QStringLiteral("Student and amount are required.");

}  // namespace

// The content is built first because its constructor prepares the footer that the options need.
// sheet_ can only be set once the bottom sheet exists, so close() does nothing before that.
RecordPaymentSheet *RecordPaymentSheet::open(QWidget *anchor, FinanceService &finance, const QString &schoolId)
{
    auto *content = new RecordPaymentSheet(finance, schoolId);
    BottomSheet::Options options;
    options.footer = content->footer_;
    content->sheet_ = BottomSheet::open(anchor, content, options);
    return content;
}

RecordPaymentSheet::RecordPaymentSheet(FinanceService &finance, const QString &schoolId)
    : finance_(finance), schoolId_(schoolId)
{
    setObjectName(QStringLiteral("RecordPaymentSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 0);
    column->setSpacing(14);

    auto *title = new QLabel(QStringLiteral("Record Payment"), this);
    title->setTextFormat(Qt::PlainText);
    AppText::headlineMd().applyTo(title);
    column->addWidget(title);

    banner_ = new FormBanner(this);
    column->addWidget(banner_);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    // The choices get both layouts while the row is still outside the column, so what they append
    // to the column stands above the row, and what they append to the row stands before the method
    // box.
    choices_ = new finance::PaymentChoices(this, column, row,
                                  {FinanceStores::students(schoolId_), FinanceStores::feeTemplates(schoolId_)},
                                  {.student = [](const FirestoreDoc &student) {
                                       return finance::pickerName(student) + QStringLiteral(" (") +
                                              student.strOr(f::className) + u')';
                                   },
                                   .feeTemplate = [](const FirestoreDoc &doc) {
                                       return doc.strOr(f::name) + QStringLiteral(" (GHS ") +
                                              finance::plainAmount(doc.numOr(f::amount)) + u')';
                                   },
                                   .noTemplate = QStringLiteral("— Optional —")});
    method_ = new QComboBox;
    method_->setObjectName(QStringLiteral("methodBox"));
    method_->setAccessibleName(QStringLiteral("Method"));
    // The label is what the user sees and the key is the item's data; submit() stores the key, so
    // a label can be reworded without changing what is recorded.
    for (const auto &[key, label] : finance::paymentMethods())
        method_->addItem(label, key);
    row->addWidget(finance::labelled(QStringLiteral("Method"), method_, this), 1);
    column->addLayout(row);

    reference_ = new QLineEdit;
    reference_->setObjectName(QStringLiteral("referenceField"));
    reference_->setPlaceholderText(QStringLiteral("e.g. TXN-001234"));
    reference_->setMaxLength(finance::kMaxReferenceLength);
    column->addWidget(finance::labelled(QStringLiteral("Reference"), reference_, this));

    QHBoxLayout *buttons = sheetFooter(this, footer_);
    auto *cancel = cancelButton(this, [this] { close(); });
    buttons->addWidget(cancel, 1);
    submit_ = new BusyButton(QStringLiteral("Record Payment"), this);
    submit_->setObjectName(QStringLiteral("submitButton"));
    connect(submit_, &QPushButton::clicked, this, &RecordPaymentSheet::submit);
    buttons->addWidget(submit_, 1);
}

QComboBox *RecordPaymentSheet::studentBox() const
{
    return choices_->studentBox();
}

QComboBox *RecordPaymentSheet::templateBox() const
{
    return choices_->templateBox();
}

QLineEdit *RecordPaymentSheet::amountField() const
{
    return choices_->amountField();
}

QString RecordPaymentSheet::error() const
{
    return banner_->message();
}

void RecordPaymentSheet::setError(const std::optional<QString> &error)
{
    banner_->setMessage(error);
}

void RecordPaymentSheet::close()
{
    // sheet_ turns null when the bottom sheet is destroyed, so a late call, such as from a
    // finished recording, is harmless.
    if (sheet_)
        sheet_->dismiss();
}

void RecordPaymentSheet::submit()
{
    // submit() is public and can be called without a click, so the busy state is tested here as
    // well; a second run during a recording would record the payment twice.
    if (submit_->isBusy())
        return;
    // Only a finite amount above 0 is a payment: "1,200", letters or a minus
    // would otherwise be stored as a verified payment of 0 or less.
    const std::optional<double> amount = finance::parseAmount(choices_->amountText(), finance::AmountRule::AboveZero);
    // Tested before the parsed amount, so a field left empty is reported as required and not as
    // invalid. An amount of "0" that gets past this check has no parsed value under AboveZero and
    // ends in the next one.
    if (QWidget *missing = choices_->missingField()) {
        setError(kPaymentRequired);
        announceAtField(missing, kPaymentRequired);
        return;
    }
    if (!amount) {
        setError(finance::kInvalidAmount);
        return;
    }
    submit_->setBusy(true);
    setError(std::nullopt);

    // The student list is live, so the chosen student can be gone by now. Busy has to be cleared
    // on this way out, or the test at the top would turn down every later attempt.
    std::optional<PaymentEntry> payment = choices_->payment();
    if (!payment) {
        setError(QStringLiteral("The chosen student is no longer on the list of active students."));
        submit_->setBusy(false);
        return;
    }

    // The entry takes the number that was checked above, so what is stored is the amount that
    // passed.
    payment->amount = *amount;
    payment->method = method_->currentData().toString();
    payment->reference = reference_->text().trimmed();
    // On success the button stays busy while the sheet closes, which leaves no moment for a second
    // press. On failure it is freed and the fields keep their values for another try.
    finance_.recordPayment(schoolId_, *payment)
        .then(this, [this] { close(); })
        .onFailed(this, [this](const std::exception &e) {
            setError(finance::failureText(e));
            submit_->setBusy(false);
        });
}

}  // namespace lorvane::accountant
