#include "lib/screens/accountant/new_invoice_sheet.h"

#include "lib/screens/accountant/accountant_kit.h"
#include "lib/screens/accountant/busy_button.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/screens/accountant/finance_texts.h"
#include "lib/services/school_data_service.h"
#include "lib/theme/app_text.h"
#include "lib/utils/names.h"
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

NewInvoiceSheet *NewInvoiceSheet::open(QWidget *anchor, const QString &schoolId)
{
    auto *content = new NewInvoiceSheet(schoolId);
    content->sheet_ = BottomSheet::open(anchor, content);
    return content;
}

NewInvoiceSheet::NewInvoiceSheet(const QString &schoolId) : schoolId_(schoolId)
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

    students_ = new QComboBox;
    students_->setObjectName(QStringLiteral("studentBox"));
    students_->setAccessibleName(QStringLiteral("Student"));
    connect(students_, &QComboBox::activated, this,
            [this](int index) { studentId_ = students_->itemData(index).toString(); });
    column->addWidget(labelled(QStringLiteral("Student *"), students_, this));

    templates_ = new QComboBox;
    templates_->setObjectName(QStringLiteral("templateBox"));
    templates_->setAccessibleName(QStringLiteral("Fee Template"));
    column->addWidget(labelled(QStringLiteral("Fee Template"), templates_, this));

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    amount_ = new QLineEdit;
    amount_->setObjectName(QStringLiteral("amountField"));
    amount_->setPlaceholderText(QStringLiteral("0.00"));
    amount_->setAccessibleName(QStringLiteral("Amount (GHS)"));
    amount_->setMaxLength(kMaxAmountLength);
    amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    row->addWidget(labelled(QStringLiteral("Amount (GHS) *"), amount_, this), 1);
    method_ = new QComboBox;
    method_->setObjectName(QStringLiteral("methodBox"));
    method_->setAccessibleName(QStringLiteral("Payment Method"));
    for (const char *key : {"cash", "mobile_money", "bank_transfer", "cheque"}) {
        const QString value = QString::fromLatin1(key);
        method_->addItem(methodLabel(value).value_or(value), value);
    }
    row->addWidget(labelled(QStringLiteral("Payment Method"), method_, this), 1);
    column->addLayout(row);

    connect(templates_, &QComboBox::activated, this, [this](int index) {
        const QString id = templates_->itemData(index).toString();
        if (id.isEmpty()) {
            templateId_.reset();
            return;
        }
        templateId_ = id;
        if (templateList_)
            for (const FirestoreDoc &doc : templateList_->docs())
                if (doc.id() == id)
                    amount_->setText(plainAmount(doc.numOr(f::amount)));
    });

    reference_ = new QLineEdit;
    reference_->setObjectName(QStringLiteral("referenceField"));
    reference_->setPlaceholderText(QStringLiteral("e.g. REC-20240001"));
    reference_->setAccessibleName(QStringLiteral("Reference / Receipt No."));
    reference_->setMaxLength(kMaxReferenceLength);
    column->addWidget(labelled(QStringLiteral("Reference / Receipt No."), reference_, this));

    notes_ = new QPlainTextEdit;
    notes_->setObjectName(QStringLiteral("notesField"));
    notes_->setPlaceholderText(QStringLiteral("Optional note for this payment"));
    notes_->setAccessibleName(QStringLiteral("Notes"));
    notes_->setFixedHeight(notes_->fontMetrics().lineSpacing() * 3 + 16);
    // A plain text edit has no length limit of its own.
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] {
        if (notes_->toPlainText().size() > kMaxDescriptionLength) {
            const QSignalBlocker block(notes_);
            notes_->setPlainText(notes_->toPlainText().left(kMaxDescriptionLength));
            notes_->moveCursor(QTextCursor::End);
        }
    });
    column->addWidget(labelled(QStringLiteral("Notes"), notes_, this));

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

    studentList_ = FinanceStores::students(schoolId_);
    templateList_ = FinanceStores::feeTemplates(schoolId_);
    if (studentList_)
        connect(studentList_, &LiveList::changed, this, &NewInvoiceSheet::fillStudents);
    if (templateList_)
        connect(templateList_, &LiveList::changed, this, &NewInvoiceSheet::fillTemplates);
    fillStudents();
    fillTemplates();
}

void NewInvoiceSheet::fillStudents()
{
    students_->clear();
    int chosen = -1;
    if (studentList_)
        for (const FirestoreDoc &student : studentList_->docs()) {
            if (!student.boolOr(f::active))
                continue;
            students_->addItem(pickerName(student) + QStringLiteral(" · ") + student.strOr(f::className),
                               student.id());
            if (studentId_ && *studentId_ == student.id())
                chosen = students_->count() - 1;
        }
    students_->setCurrentIndex(chosen);
}

void NewInvoiceSheet::fillTemplates()
{
    templates_->clear();
    templates_->addItem(QStringLiteral("— Select template (optional) —"), QString());
    int chosen = 0;
    if (templateList_)
        for (const FirestoreDoc &doc : templateList_->docs()) {
            templates_->addItem(doc.strOr(f::name) + QStringLiteral(" · GHS ") + plainAmount(doc.numOr(f::amount)),
                                doc.id());
            if (templateId_ && *templateId_ == doc.id())
                chosen = templates_->count() - 1;
        }
    templates_->setCurrentIndex(chosen);
}

QString NewInvoiceSheet::error() const
{
    return error_->message();
}

void NewInvoiceSheet::submit()
{
    if (submit_->isBusy())
        return;
    const QString amountText = amount_->text().trimmed();
    if (!studentId_ || studentId_->isEmpty() || amountText.isEmpty()) {
        error_->setMessage(QStringLiteral("Student and amount are required."), false);
        return;
    }
    submit_->setBusy(true);
    error_->setMessage(std::nullopt, false);

    std::optional<FirestoreDoc> student;
    if (studentList_)
        for (const FirestoreDoc &doc : studentList_->docs())
            if (doc.id() == *studentId_ && doc.boolOr(f::active))
                student = doc;
    if (!student) {
        error_->setMessage(QStringLiteral("The chosen student is no longer on the list of active students."), false);
        submit_->setBusy(false);
        return;
    }
    cloud::ValueMap payment;
    payment.insert(f::studentId, student->id());
    payment.insert(f::templateId, templateId_ ? cloud::Value(*templateId_) : cloud::Value());
    // A text that is not a number goes on as 0, which the service refuses
    // with its own words.
    payment.insert(f::amount, parseAmount(amountText, AmountRule::ZeroOrAbove).value_or(0.0));
    payment.insert(f::method, method_->currentData().toString().isEmpty() ? QStringLiteral("cash")
                                                                          : method_->currentData().toString());
    payment.insert(f::reference, reference_->text().trimmed());
    payment.insert(f::notes, notes_->toPlainText().trimmed());
    payment.insert(f::studentName, (student->strOr(f::firstName) + u' ' + student->strOr(f::lastName)).trimmed());
    payment.insert(f::className, student->strOr(f::className));

    QPointer<NewInvoiceSheet> self(this);
    SchoolDataService::recordPayment(schoolId_, payment)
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
