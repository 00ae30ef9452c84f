/*
 * Keeps combo boxes in step with live lists and turns what was chosen into a payment. RecordChoice
 * remembers the chosen record by id, refills its box on each change of the list and looks the
 * record up again when asked. PaymentChoices joins two of these, for student and fee template,
 * with an amount field that a picked template fills in. Its caller asks missingField() first and
 * then payment().
 */
#include "lib/screens/accountant/payment_form_parts.h"

#include "lib/screens/accountant/finance_stores.h"
#include "records/school_records.h"

#include "lib/screens/shared/finance_texts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace lorvane::accountant {

namespace f = records::field;

RecordChoice::RecordChoice(QComboBox *box, LiveList *list, Look look)
    : QObject(box), box_(box), list_(list), look_(std::move(look))
{
    // activated comes only from a person's choice, not from setCurrentIndex(), so fill() can
    // rebuild the box without changing the id or emitting picked.
    connect(box_, &QComboBox::activated, this, [this](int index) {
        const QString id = box_->itemData(index).toString();
        if (id.isEmpty()) {
            chosenId_.reset();  // the none item leaves the rest of the form as it is
            return;
        }
        chosenId_ = id;
        if (const auto record = find(id))
            emit picked(*record);
    });
    if (list_)
        connect(list_, &LiveList::changed, this, &RecordChoice::fill);
    fill();
}

// A record that is still listed but no longer offered counts as gone, just like one that was
// removed.
std::optional<FirestoreDoc> RecordChoice::find(const QString &id) const
{
    if (list_)
        for (const FirestoreDoc &doc : list_->docs())
            if (doc.id() == id && (!look_.offered || look_.offered(doc)))
                return doc;
    return std::nullopt;
}

std::optional<FirestoreDoc> RecordChoice::chosen() const
{
    return chosenId_ ? find(*chosenId_) : std::nullopt;
}

void RecordChoice::fill()
{
    box_->clear();
    if (look_.noneText)
        box_->addItem(*look_.noneText, QString());
    // Index 0 is the none item and -1 shows nothing chosen. With a none item and the chosen record
    // third among those offered, the loop ends on index 3; if that record is gone, the value set
    // here stands.
    int current = look_.noneText && (!chosenId_ || look_.goneShowsNone) ? 0 : -1;
    if (list_)
        for (const FirestoreDoc &doc : list_->docs()) {
            if (look_.offered && !look_.offered(doc))
                continue;
            box_->addItem(look_.label(doc), doc.id());
            if (chosenId_ && *chosenId_ == doc.id())
                current = box_->count() - 1;
        }
    box_->setCurrentIndex(current);
}

PaymentChoices::PaymentChoices(QWidget *sheet, QVBoxLayout *column, QHBoxLayout *amountRow, const QString &schoolId,
                               Look look)
    : QObject(sheet)
{
    students_ = new QComboBox;
    students_->setObjectName(QStringLiteral("studentBox"));
    students_->setAccessibleName(QStringLiteral("Student"));
    column->addWidget(labelled(QStringLiteral("Student *"), students_, sheet));

    templates_ = new QComboBox;
    templates_->setObjectName(QStringLiteral("templateBox"));
    templates_->setAccessibleName(QStringLiteral("Fee Template"));
    column->addWidget(labelled(QStringLiteral("Fee Template"), templates_, sheet));

    amount_ = amountInput();
    amountRow->addWidget(labelled(QStringLiteral("Amount (GHS) *"), amount_, sheet), 1);

    // A chosen student who left the list stays chosen: submitting then says so.
    student_ = new RecordChoice(
        students_, FinanceStores::students(schoolId),
        {.label = std::move(look.student), .offered = [](const FirestoreDoc &student) { return student.boolOr(f::active); }});
    // The none item leaves the amount as typed.
    template_ = new RecordChoice(templates_, FinanceStores::feeTemplates(schoolId),
                                 {.label = std::move(look.feeTemplate), .noneText = look.noTemplate});
    // picked follows a person's choice only, so a later change to the template in the list does
    // not overwrite an amount typed since.
    connect(template_, &RecordChoice::picked, this,
            [this](const FirestoreDoc &doc) { amount_->setText(plainAmount(doc.numOr(f::amount))); });
}

QString PaymentChoices::amountText() const
{
    return amount_->text().trimmed();
}

// Names the first gap, student before amount, or null when both are there. It tests only that a
// student id is held, so payment() can still come back empty.
QWidget *PaymentChoices::missingField() const
{
    if (!student_->chosenId())
        return students_;
    return amountText().isEmpty() ? amount_ : nullptr;
}

std::optional<PaymentEntry> PaymentChoices::payment() const
{
    const std::optional<FirestoreDoc> student = student_->chosen();
    if (!student)
        return std::nullopt;
    PaymentEntry payment = PaymentEntry::byStudent(*student);
    payment.templateId = template_->chosenId();
    return payment;
}

}  // namespace lorvane::accountant
