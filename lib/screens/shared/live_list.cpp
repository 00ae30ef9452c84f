/*
 * Turns the callbacks of a live query into stored state and one changed() signal, for results and
 * failures alike. A failure also clears documents delivered earlier, so a reader cannot tell it
 * from an empty result.
 */
#include "lib/screens/shared/live_list.h"

#include <QPointer>

namespace lorvane::finance {

LiveList *LiveList::follow(QObject *parent, const Query &query)
{
    auto *list = new LiveList(parent);
    QPointer<LiveList> guard(list);
    list->listener = query(
        list,
        [guard](const QList<FirestoreDoc> &docs) {
            if (guard)
                guard->setDocs(docs);
        },
        [guard](const Error &) {
            if (guard)
                guard->setFailed();
        });
    return list;
}

void LiveList::setDocs(const QList<FirestoreDoc> &docs)
{
    delivered_ = true;
    docs_ = docs;
    emit changed();
}

void LiveList::setFailed()
{
    delivered_ = true;
    docs_.clear();
    emit changed();
}

}  // namespace lorvane::finance
