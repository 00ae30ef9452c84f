#include "lib/screens/accountant/payment_form_parts.h"

#include "lib/screens/accountant/finance_stores.h"
#include "records/school_records.h"

#include <QComboBox>

namespace lorvane::accountant {

namespace f = records::field;

RecordChoice::RecordChoice(QComboBox *box, LiveList *list, Look look)
    : QObject(box), box_(box), list_(list), look_(std::move(look))
{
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

}  // namespace lorvane::accountant
