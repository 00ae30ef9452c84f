/*
 * Builds the payment form and carries one payment from its fields to the finance service.
 * PaymentChoices holds the student, fee template and amount inputs, fed by two live lists, while
 * the method box decides which reference inputs are visible. Choosing a method empties the
 * references before the new set appears, so what submit reads belongs to the method on screen.
 * After its checks submit locks the button, fills a PaymentEntry and waits for the service:
 * success closes the sheet, failure puts the reason in the banner and unlocks the button.
 */
#include "lib/screens/admin/finance/record_payment_sheet.h"

#include "lib/widgets/busy_button.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/form_banner.h"
#include "lib/screens/shared/live_list.h"
#include "lib/screens/shared/payment_choices.h"
#include "lib/screens/admin/finance/finance_figures.h"
#include "lib/screens/admin/finance/sheet_parts.h"
#include "lib/services/finance_service.h"
#include "lib/services/students_service.h"
#include "lib/utils/names.h"
#include "lib/widgets/accessible_controls.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace lorvane::finance {

namespace f = records::field;

namespace {

// These keys are compared with the item data of the method box, so they must equal the keys
// paymentMethods() supplies. A method whose key matches none of them shows no reference input and
// passes refFieldsValid.
const QString kMobileMoney = QStringLiteral("mobile_money");
const QString kCash = QStringLiteral("cash");
const QString kBankTransfer = QStringLiteral("bank_transfer");
const QString kCheque = QStringLiteral("cheque");

}  // namespace

// The content is built first and learns its sheet afterwards, because BottomSheet::open needs the
// finished widget. Until sheet_ is set, close() does nothing.
RecordPaymentSheet *RecordPaymentSheet::open(QWidget *anchor, FinanceService &finance, StudentsService &students,
                                             const QString &schoolId, const QString &recorderUid,
                                             const QString &recorderName)
{
    auto *content = new RecordPaymentSheet(finance, students, schoolId, recorderUid, recorderName);
    BottomSheet::Options options;
    options.initialHeightFraction = 0.75;
    options.minHeightFraction = 0.5;
    options.maxHeightFraction = 0.95;
    content->sheet_ = BottomSheet::open(anchor, content, options);
    return content;
}

RecordPaymentSheet::RecordPaymentSheet(FinanceService &finance, StudentsService &studentsService,
                                       const QString &schoolId, const QString &recorderUid,
                                       const QString &recorderName)
    : finance_(finance), schoolId_(schoolId), recorderUid_(recorderUid), recorderName_(recorderName)
{
    setObjectName(QStringLiteral("RecordPaymentSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(14);
    column->addLayout(sheetHeader(QStringLiteral("Record Payment"), this, [this] { close(); }));

    banner_ = new FormBanner(this);
    column->addWidget(banner_);

    // The sheet follows the two lists while it is open, and no longer.
    auto *students = finance::LiveList::follow(this, [&service = studentsService, school = schoolId_](
                                                         QObject *context, auto onData, auto onError) {
        return service.students(school, context, std::move(onData), std::move(onError));
    });
    // The fee template query reads finance_ and schoolId_ through this, whereas the student query
    // captures its service and a copy of the school id, as the students service is not kept in a
    // member.
    auto *feeTemplates = finance::LiveList::follow(this, [this](QObject *context, auto onData, auto onError) {
        return finance_.feeTemplates(schoolId_, context, std::move(onData), std::move(onError));
    });
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    // PaymentChoices receives the row before the method box joins it, so whatever it places there
    // stands to the left of the method.
    choices_ = new finance::PaymentChoices(
        this, column, row,
        {.students = students, .feeTemplates = feeTemplates},
        {.student = [](const FirestoreDoc &student) {
             return finance::pickerName(student) + QStringLiteral(" (") + student.strOr(f::className) + u')';
         },
         .feeTemplate = [](const FirestoreDoc &doc) {
             return doc.strOr(f::name) + QStringLiteral(" (₵") + finance::plainAmount(doc.numOr(f::amount)) + u')';
         },
         .studentHint = QStringLiteral("— Select student —"),
         .templateHint = QStringLiteral("— Select template —"),
         .amountCaption = QStringLiteral("Amount (₵) *")});
    method_ = keyedChoices(QStringLiteral("methodBox"), finance::paymentMethods());
    method_->setCurrentIndex(method_->findData(kMobileMoney));
    row->addWidget(labelled(QStringLiteral("Method"), method_, this), 1);
    column->addLayout(row);
    // activated fires for a user's choice only, not for setCurrentIndex, so preselecting mobile
    // money clears nothing. It also fires when the current method is picked again, which empties
    // the references too.
    connect(method_, &QComboBox::activated, this, [this] {
        clearRefFields();
        showMethod();
    });

    // One input per reference; a method shows the ones it asks for, and the
    // transaction ID and the bank name serve two methods each.
    const int limit = finance::kMaxReferenceLength;
    transaction_ = textInput(QStringLiteral("transactionField"), {}, limit);
    mobile_ = textInput(QStringLiteral("mobileField"), QStringLiteral("e.g. 0241234567"), 20);
    mobile_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    receipt_ = textInput(QStringLiteral("receiptField"), QStringLiteral("e.g. RCP-00123"), limit);
    cheque_ = textInput(QStringLiteral("chequeField"), QStringLiteral("e.g. 000123"), limit);
    cheque_->setInputMethodHints(Qt::ImhDigitsOnly);
    bank_ = textInput(QStringLiteral("bankField"), {}, limit);
    transactionBox_ = labelled(QStringLiteral("Transaction ID *"), transaction_, this);
    mobileBox_ = labelled(QStringLiteral("Mobile Number"), mobile_, this);
    receiptBox_ = labelled(QStringLiteral("Receipt Number *"), receipt_, this);
    chequeBox_ = labelled(QStringLiteral("Cheque Number *"), cheque_, this);
    bankBox_ = labelled(QStringLiteral("Bank Name *"), bank_, this);
    auto *references = new QHBoxLayout;
    references->setSpacing(12);
    // This order sets how the visible boxes read from left to right; hidden ones take no space. A
    // cheque shows its number and then the bank, mobile money the transaction ID and then the
    // phone number.
    for (QWidget *box : {receiptBox_, transactionBox_, chequeBox_, mobileBox_, bankBox_})
        references->addWidget(box, 1);
    column->addLayout(references);

    submit_ = new lorvane::BusyButton(QStringLiteral("Record Payment"), this);
    submit_->setObjectName(QStringLiteral("submitButton"));
    submit_->setMinimumHeight(48);
    connect(submit_, &QPushButton::clicked, this, &RecordPaymentSheet::submit);
    column->addWidget(submit_);
    column->addStretch(1);
    // Must follow the creation of all five boxes and the preselected method, since it reads the
    // one and shows or hides the others.
    showMethod();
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

// Sets every box from the current key, so the result doesn't depend on which method was shown
// before. A change here needs the same change in refFieldsValid, or a required input could stay
// hidden.
void RecordPaymentSheet::showMethod()
{
    const QString method = method_->currentData().toString();
    receiptBox_->setVisible(method == kCash);
    transactionBox_->setVisible(method == kMobileMoney || method == kBankTransfer);
    mobileBox_->setVisible(method == kMobileMoney);
    chequeBox_->setVisible(method == kCheque);
    bankBox_->setVisible(method == kBankTransfer || method == kCheque);
    transaction_->setPlaceholderText(method == kBankTransfer ? QStringLiteral("e.g. TRF-001234")
                                                             : QStringLiteral("e.g. 1234567890"));
    bank_->setPlaceholderText(method == kCheque ? QStringLiteral("e.g. Stanbic Bank") : QStringLiteral("e.g. GCB Bank"));
}

// Without this a mobile money transaction ID would stay in the shared input and be recorded as the
// reference of a bank transfer.
void RecordPaymentSheet::clearRefFields()
{
    for (QLineEdit *field : {transaction_, receipt_, cheque_, bank_, mobile_})
        field->clear();
}

// Text of spaces alone counts as empty, matching the trimming in submit. The mobile number is
// optional: mobile money passes with a transaction ID alone, while a cheque needs both its number
// and the bank.
bool RecordPaymentSheet::refFieldsValid() const
{
    const auto filled = [](const QLineEdit *field) { return !field->text().trimmed().isEmpty(); };
    const QString method = method_->currentData().toString();
    if (method == kCash)
        return filled(receipt_);
    if (method == kMobileMoney)
        return filled(transaction_);
    if (method == kBankTransfer)
        return filled(transaction_) && filled(bank_);
    if (method == kCheque)
        return filled(cheque_) && filled(bank_);
    return true;
}

QString RecordPaymentSheet::error() const
{
    return banner_->message();
}

// Ends an attempt that had already locked the button. The inputs keep their text, so the user can
// correct it and submit again.
void RecordPaymentSheet::fail(const QString &message)
{
    banner_->setMessage(message);
    submit_->setBusy(false);
}

// sheet_ is a QPointer and turns null when the sheet is destroyed, so a late call finds nothing to
// dismiss.
void RecordPaymentSheet::close()
{
    if (sheet_)
        sheet_->dismiss();
}

void RecordPaymentSheet::submit()
{
    // A second click while a payment is being stored would record it twice.
    if (submit_->isBusy())
        return;
    // The text is read once and used both for checking and for choosing the stored number, so the
    // two can't disagree.
    const QString amountText = choices_->amountText();
    if (QWidget *missing = choices_->missingField()) {
        banner_->setMessage(QStringLiteral("Student and amount are required."));
        announceAtField(missing, QStringLiteral("Student and amount are required."));
        return;
    }
    // Only a finite amount above 0 is a payment; anything else would be
    // stored as a verified payment that pays nothing.
    const std::optional<double> amount = finance::parseAmount(amountText, finance::AmountRule::AboveZero);
    if (!amount) {
        banner_->setMessage(QStringLiteral("Enter a valid amount."));
        announceAtField(amountField(), QStringLiteral("Enter a valid amount."));
        return;
    }
    if (!refFieldsValid()) {
        banner_->setMessage(QStringLiteral("Please fill in the required reference fields for this payment method."));
        return;
    }
    // Locked only after the input checks, which return without unlocking. From here on, each
    // failure path has to go through fail().
    submit_->setBusy(true);
    banner_->setMessage(std::nullopt);

    // The student list is live, so a student who was chosen may have left it by now; the entry is
    // then empty and nothing is sent.
    std::optional<PaymentEntry> payment = choices_->payment();
    if (!payment) {
        fail(QStringLiteral("The chosen student is no longer on the list of active students."));
        return;
    }
    payment->noTemplate = PaymentEntry::NoTemplate::EmptyText;
    // Keeps the number type storedAmount picks: an integer stays an integer, and any other amount
    // is passed as a double.
    if (const cloud::Value stored = storedAmount(amountText, *amount); stored.isInteger())
        payment->amount = stored.toInteger();
    else
        payment->amount = *amount;
    payment->method = method_->currentData().toString();
    // All five references are copied whatever the method. Those it doesn't use are empty, because
    // changing the method cleared them: a phone number typed before switching to cash is not sent.
    payment->transactionId = transaction_->text().trimmed();
    payment->receiptNumber = receipt_->text().trimmed();
    payment->chequeNumber = cheque_->text().trimmed();
    payment->bankName = bank_->text().trimmed();
    payment->mobileNumber = mobile_->text().trimmed();
    payment->recordedBy = recorderUid_;
    payment->recordedByName = recorderName_;

    // With this as context, both handlers run in the widget's thread and are dropped if the sheet
    // is destroyed first. The button stays locked on success, as the sheet is closing.
    finance_.recordPayment(schoolId_, *payment)
        .then(this, [this] { close(); })
        .onFailed(this, [this](const std::exception &e) { fail(failureText(e)); });
}

}  // namespace lorvane::finance
