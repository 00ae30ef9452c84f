/*
 * Builds the form that records one payment for a student and sends it to the finance service.
 * open() makes the form and puts it in a BottomSheet; the constructor lays out the fields, with
 * student, template and amount left to choices_. submit() checks for missing fields, gathers a
 * PaymentEntry and hands it to recordPayment, then closes the sheet or shows the failure in
 * error_. The busy state of submit_ spans the request and keeps a second one from starting.
 */
#include "lib/screens/accountant/new_invoice_sheet.h"

#include "lib/screens/accountant/accountant_kit.h"
#include "lib/widgets/busy_button.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/payment_choices.h"
#include "lib/screens/shared/template_form_sheet.h"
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
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lorvane::accountant {

namespace f = records::field;

// The constructor is private, so a form is made here together with its sheet. sheet_ is null until
// BottomSheet::open returns, which is one reason why code that dismisses the sheet tests it first.
NewInvoiceSheet *NewInvoiceSheet::open(QWidget *anchor, FinanceService &finance, const QString &schoolId)
{
    auto *content = new NewInvoiceSheet(finance, schoolId);
    content->sheet_ = BottomSheet::open(anchor, content);
    return content;
}

NewInvoiceSheet::NewInvoiceSheet(FinanceService &finance, const QString &schoolId)
    : finance_(finance), schoolId_(schoolId)
{
    setObjectName(QStringLiteral("NewInvoiceSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("New Student Bill / Record Payment"), this);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    AppText::headlineMd().applyTo(title);
    column->addWidget(title);
    error_ = new OutcomeBox(this);
    column->addWidget(error_);

    // The row joins the column only after choices_ is built, so whatever choices_ adds to the
    // column in its constructor stands above the row.
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    choices_ = new finance::PaymentChoices(this, column, row,
                                  {FinanceStores::students(schoolId_), FinanceStores::feeTemplates(schoolId_)},
                                  {.student = [](const FirestoreDoc &student) {
                                       return finance::pickerName(student) + QStringLiteral(" · ") +
                                              student.strOr(f::className);
                                   },
                                   .feeTemplate = [](const FirestoreDoc &doc) {
                                       return doc.strOr(f::name) + QStringLiteral(" · GHS ") +
                                              finance::plainAmount(doc.numOr(f::amount));
                                   },
                                   .noTemplate = QStringLiteral("— Select template (optional) —")});
    method_ = new QComboBox;
    method_->setObjectName(QStringLiteral("methodBox"));
    method_->setAccessibleName(QStringLiteral("Payment Method"));
    // Each item shows the label but carries the key as its data, which is what submit() reads. A
    // key without a label is shown as it is.
    for (const char *key : {"cash", "mobile_money", "bank_transfer", "cheque"}) {
        const QString value = QString::fromLatin1(key);
        method_->addItem(finance::methodLabel(value).value_or(value), value);
    }
    row->addWidget(finance::labelled(QStringLiteral("Payment Method"), method_, this), 1);
    column->addLayout(row);

    reference_ = new QLineEdit;
    reference_->setObjectName(QStringLiteral("referenceField"));
    reference_->setPlaceholderText(QStringLiteral("e.g. REC-20240001"));
    reference_->setAccessibleName(QStringLiteral("Reference / Receipt No."));
    reference_->setMaxLength(finance::kMaxReferenceLength);
    column->addWidget(finance::labelled(QStringLiteral("Reference / Receipt No."), reference_, this));

    notes_ = new QPlainTextEdit;
    notes_->setObjectName(QStringLiteral("notesField"));
    notes_->setPlaceholderText(QStringLiteral("Optional note for this payment"));
    notes_->setAccessibleName(QStringLiteral("Notes"));
    // Room for three lines of text plus 16 pixels: with a line spacing of 18 that is 18 * 3 + 16 =
    // 70.
    notes_->setFixedHeight(notes_->fontMetrics().lineSpacing() * 3 + 16);
    finance::limitLength(notes_, finance::kMaxDescriptionLength);
    column->addWidget(finance::labelled(QStringLiteral("Notes"), notes_, this));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *cancel = cancelButton(this, [this] {
        if (sheet_)
            sheet_->dismiss();
    });
    buttons->addWidget(cancel, 1);
    submit_ = new BusyButton(QStringLiteral("Create Student Bill"), this);
    submit_->setObjectName(QStringLiteral("submitButton"));
    connect(submit_, &QPushButton::clicked, this, &NewInvoiceSheet::submit);
    buttons->addWidget(submit_, 1);
    column->addLayout(buttons);
}

QComboBox *NewInvoiceSheet::studentBox() const
{
    return choices_->studentBox();
}

QComboBox *NewInvoiceSheet::templateBox() const
{
    return choices_->templateBox();
}

QLineEdit *NewInvoiceSheet::amountField() const
{
    return choices_->amountField();
}

QString NewInvoiceSheet::error() const
{
    return error_->message();
}

// A form with missing fields is refused before the busy state is set, so it stays ready for
// another try. Each later way out that leaves the sheet open has to set busy back to false, or the
// form could not be submitted again.
void NewInvoiceSheet::submit()
{
    if (submit_->isBusy())
        return;
    if (QWidget *missing = choices_->missingField()) {
        error_->setMessage(QStringLiteral("Student and amount are required."), false);
        announceAtField(missing, QStringLiteral("Student and amount are required."));
        return;
    }
    submit_->setBusy(true);
    error_->setMessage(std::nullopt, false);

    // This can be empty even after the check above, when the chosen student has since left the
    // list.
    std::optional<PaymentEntry> payment = choices_->payment();
    if (!payment) {
        error_->setMessage(QStringLiteral("The chosen student is no longer on the list of active students."), false);
        submit_->setBusy(false);
        return;
    }
    const QString method = method_->currentData().toString();
    // A text that is not a number goes on as 0, which the service refuses
    // with its own words.
    payment->amount = finance::parseAmount(choices_->amountText(), finance::AmountRule::ZeroOrAbove).value_or(0.0);
    // currentData() gives an empty string when no item is current, and the payment then goes on as
    // cash.
    payment->method = method.isEmpty() ? QStringLiteral("cash") : method;
    payment->reference = reference_->text().trimmed();
    payment->notes = notes_->toPlainText().trimmed();

    // The answer can come after the form is gone, so the callbacks hold a guarded pointer and do
    // nothing once it is null.
    QPointer<NewInvoiceSheet> self(this);
    // Success dismisses the sheet and leaves the button busy, so a click while it closes sends no
    // second payment. An Error is shown with its own message; the handler without an argument
    // takes other failures and shows a fixed text. Both clear the busy state and leave the fields
    // as typed.
    finance_.recordPayment(schoolId_, *payment)
        .then(this,
              [self] {
                  if (self && self->sheet_)
                      self->sheet_->dismiss();
              })
        .onFailed(this, [self](const Error &e) {
            if (!self)
                return;
            self->error_->setMessage(e.message(), false);
            self->submit_->setBusy(false);
        })
        .onFailed(this, [self] {
            if (!self)
                return;
            self->error_->setMessage(QStringLiteral("The payment could not be recorded."), false);
            self->submit_->setBusy(false);
        });
}

}  // namespace lorvane::accountant
