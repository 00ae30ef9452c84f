/*
 * Fills the two combo boxes and the amount field of a payment sheet and turns what was chosen into
 * a PaymentEntry. Each RecordChoice refills its box when its LiveList changes and finds its place
 * again by the record's id, which only the person's own pick changes. A picked template flows
 * through picked() into the amount field. missingField() accepts a student by id alone, so
 * payment() can still come back empty once that student has left the list.
 */
#include "lib/screens/shared/payment_choices.h"

#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/live_list.h"
#include "records/school_records.h"

#include <algorithm>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace lorvane::finance {

namespace f = records::field;

RecordChoice::RecordChoice(QComboBox *box, LiveList *list, Look look)
    : QObject(box), box_(box), list_(list), look_(std::move(look))
{
    if (!look_.hint.isEmpty())
        box_->setPlaceholderText(look_.hint);
    // The activated signal comes from a person's pick and not from setCurrentIndex(), so a refill
    // by fill() neither changes chosenId_ nor emits picked().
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

std::optional<FirestoreDoc> RecordChoice::find(const QString &id) const
{
    // A record still in the list that `offered` turns down counts as gone. A list that was
    // destroyed reads as null through the QPointer, so nothing is found.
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
    // Index 0 is the none item; -1 selects nothing, so the hint shows. When the chosen record has
    // gone from a box with a none item, goneShowsNone gives 0 and otherwise -1. The loop below
    // overrides either when it meets the chosen id.
    int current = look_.noneText && (!chosenId_ || look_.goneShowsNone) ? 0 : -1;
    QList<std::pair<QString, QString>> items;
    if (list_)
        for (const FirestoreDoc &doc : list_->docs())
            if (!look_.offered || look_.offered(doc))
                items.append({look_.label(doc), doc.id()});
    if (look_.byText)
        std::stable_sort(items.begin(), items.end(),
                         [](const auto &a, const auto &b) { return QString::compare(a.first, b.first) < 0; });
    for (const auto &[label, id] : std::as_const(items)) {
        box_->addItem(label, id);
        // The item just added is the last one: after a none item, the second record sits at 3 - 1
        // = 2.
        if (chosenId_ && *chosenId_ == id)
            current = box_->count() - 1;
    }
    box_->setCurrentIndex(current);
}

PaymentChoices::PaymentChoices(QWidget *sheet, QVBoxLayout *column, QHBoxLayout *amountRow, Lists lists, Look look)
    : QObject(sheet)
{
    // A long name or template ends in an ellipsis rather than widening the sheet.
    const auto box = [](const QString &objectName, const QString &accessibleName) {
        auto *box = new QComboBox;
        box->setObjectName(objectName);
        box->setAccessibleName(accessibleName);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
        return box;
    };
    students_ = box(QStringLiteral("studentBox"), QStringLiteral("Student"));
    column->addWidget(labelled(QStringLiteral("Student *"), students_, sheet));
    templates_ = box(QStringLiteral("templateBox"), QStringLiteral("Fee Template"));
    column->addWidget(labelled(QStringLiteral("Fee Template"), templates_, sheet));

    amount_ = amountInput();
    // Works on a copy, since remove() edits in place: "Amount (GHS) *" gets the accessible name
    // "Amount (GHS)".
    amount_->setAccessibleName(QString(look.amountCaption).remove(QStringLiteral(" *")));
    amountRow->addWidget(labelled(look.amountCaption, amount_, sheet), 1);

    // A chosen student who left the list stays chosen: submitting then says so.
    student_ = new RecordChoice(students_, lists.students,
                                {.label = std::move(look.student),
                                 .offered = [](const FirestoreDoc &student) { return student.boolOr(f::active); },
                                 .hint = look.studentHint,
                                 .byText = true});
    // The none item leaves the amount as typed.
    template_ = new RecordChoice(templates_, lists.feeTemplates,
                                 {.label = std::move(look.feeTemplate),
                                  .noneText = std::move(look.noTemplate),
                                  .hint = look.templateHint});
    // Only a pick writes the amount, so a later snapshot with a changed template amount leaves the
    // typed text alone.
    connect(template_, &RecordChoice::picked, this,
            [this](const FirestoreDoc &doc) { amount_->setText(plainAmount(doc.numOr(f::amount))); });
}

QString PaymentChoices::amountText() const
{
    return amount_->text().trimmed();
}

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
    // The template goes in by id without a lookup, unlike the student, whose record is needed to
    // build the entry.
    payment.templateId = template_->chosenId();
    return payment;
}

}  // namespace lorvane::finance
