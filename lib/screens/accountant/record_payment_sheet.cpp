#include "lib/screens/accountant/record_payment_sheet.h"

#include "lib/screens/accountant/accountant_kit.h"
#include "lib/screens/accountant/busy_button.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/screens/accountant/finance_texts.h"
#include "lib/screens/accountant/form_banner.h"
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
#include <QPushButton>
#include <QVBoxLayout>

namespace lorvane::accountant {

namespace f = records::field;

namespace {

const QString kPaymentRequired = QStringLiteral("Student and amount are required.");

}  // namespace

RecordPaymentSheet *RecordPaymentSheet::open(QWidget *anchor, const QString &schoolId)
{
    auto *content = new RecordPaymentSheet(schoolId);
    BottomSheet::Options options;
    options.footer = content->footer_;
    content->sheet_ = BottomSheet::open(anchor, content, options);
    return content;
}

RecordPaymentSheet::RecordPaymentSheet(const QString &schoolId) : schoolId_(schoolId)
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

    students_ = new QComboBox;
    students_->setObjectName(QStringLiteral("studentBox"));
    students_->setAccessibleName(QStringLiteral("Student"));
    column->addWidget(labelled(QStringLiteral("Student *"), students_, this));
    connect(students_, &QComboBox::activated, this, [this](int index) {
        studentId_ = students_->itemData(index).toString();
    });

    templates_ = new QComboBox;
    templates_->setObjectName(QStringLiteral("templateBox"));
    templates_->setAccessibleName(QStringLiteral("Fee Template"));
    column->addWidget(labelled(QStringLiteral("Fee Template"), templates_, this));

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    amount_ = new QLineEdit;
    amount_->setObjectName(QStringLiteral("amountField"));
    amount_->setPlaceholderText(QStringLiteral("0.00"));
    amount_->setMaxLength(kMaxAmountLength);
    amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amount_->setAccessibleName(QStringLiteral("Amount (GHS)"));
    row->addWidget(labelled(QStringLiteral("Amount (GHS) *"), amount_, this), 1);
    method_ = new QComboBox;
    method_->setObjectName(QStringLiteral("methodBox"));
    method_->setAccessibleName(QStringLiteral("Method"));
    for (const auto &[key, label] : paymentMethods())
        method_->addItem(label, key);
    row->addWidget(labelled(QStringLiteral("Method"), method_, this), 1);
    column->addLayout(row);

    connect(templates_, &QComboBox::activated, this, [this](int index) {
        const QString id = templates_->itemData(index).toString();
        if (id.isEmpty()) {
            templateId_.reset();  // "— Optional —" leaves the amount as typed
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
    reference_->setPlaceholderText(QStringLiteral("e.g. TXN-001234"));
    reference_->setMaxLength(kMaxReferenceLength);
    column->addWidget(labelled(QStringLiteral("Reference"), reference_, this));

    QHBoxLayout *buttons = sheetFooter(this, footer_);
    auto *cancel = cancelButton(this, [this] { close(); });
    buttons->addWidget(cancel, 1);
    submit_ = new BusyButton(QStringLiteral("Record Payment"), this);
    submit_->setObjectName(QStringLiteral("submitButton"));
    connect(submit_, &QPushButton::clicked, this, &RecordPaymentSheet::submit);
    buttons->addWidget(submit_, 1);

    studentList_ = FinanceStores::students(schoolId_);
    templateList_ = FinanceStores::feeTemplates(schoolId_);
    if (studentList_)
        connect(studentList_, &LiveList::changed, this, &RecordPaymentSheet::fillStudents);
    if (templateList_)
        connect(templateList_, &LiveList::changed, this, &RecordPaymentSheet::fillTemplates);
    fillStudents();
    fillTemplates();
}

void RecordPaymentSheet::fillStudents()
{
    students_->clear();
    int chosen = -1;
    if (studentList_) {
        for (const FirestoreDoc &student : studentList_->docs()) {
            if (!student.boolOr(f::active))
                continue;
            students_->addItem(pickerName(student) + QStringLiteral(" (") + student.strOr(f::className) + u')',
                               student.id());
            if (studentId_ && *studentId_ == student.id())
                chosen = students_->count() - 1;
        }
    }
    // A chosen student who left the list stays chosen: submitting then says so.
    students_->setCurrentIndex(chosen);
}

void RecordPaymentSheet::fillTemplates()
{
    templates_->clear();
    templates_->addItem(QStringLiteral("— Optional —"), QString());
    int chosen = 0;
    if (templateList_) {
        for (const FirestoreDoc &doc : templateList_->docs()) {
            templates_->addItem(doc.strOr(f::name) + QStringLiteral(" (GHS ") + plainAmount(doc.numOr(f::amount)) +
                                    u')',
                                doc.id());
            if (templateId_ && *templateId_ == doc.id())
                chosen = templates_->count() - 1;
        }
    }
    templates_->setCurrentIndex(chosen);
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
    if (sheet_)
        sheet_->dismiss();
}

void RecordPaymentSheet::submit()
{
    if (submit_->isBusy())
        return;
    const QString amountText = amount_->text().trimmed();
    // Only a finite amount above 0 is a payment: "1,200", letters or a minus
    // would otherwise be stored as a verified payment of 0 or less.
    const std::optional<double> amount = parseAmount(amountText, AmountRule::AboveZero);
    if (!studentId_ || studentId_->isEmpty() || amountText.isEmpty()) {
        setError(kPaymentRequired);
        return;
    }
    if (!amount) {
        setError(kInvalidAmount);
        return;
    }
    submit_->setBusy(true);
    setError(std::nullopt);

    std::optional<FirestoreDoc> student;
    if (studentList_)
        for (const FirestoreDoc &doc : studentList_->docs())
            if (doc.id() == *studentId_ && doc.boolOr(f::active))
                student = doc;
    if (!student) {
        setError(QStringLiteral("The chosen student is no longer on the list of active students."));
        submit_->setBusy(false);
        return;
    }

    cloud::ValueMap payment;
    payment.insert(f::studentId, student->id());
    payment.insert(f::templateId, templateId_ ? cloud::Value(*templateId_) : cloud::Value());
    payment.insert(f::amount, *amount);
    payment.insert(f::method, method_->currentData().toString());
    payment.insert(f::reference, reference_->text().trimmed());
    payment.insert(f::studentName,
                   (student->strOr(f::firstName) + u' ' + student->strOr(f::lastName)).trimmed());
    payment.insert(f::className, student->strOr(f::className));

    SchoolDataService::recordPayment(schoolId_, payment)
        .then(this, [this] { close(); })
        .onFailed(this, [this](const std::exception &e) {
            setError(failureText(e));
            submit_->setBusy(false);
        });
}

}  // namespace lorvane::accountant
