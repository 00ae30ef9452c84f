#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"
#include "platform/core/error.h"

#include <QList>
#include <QObject>
#include <functional>

namespace lorvane::finance {

// One live list of a school (payments, students, ...). A query that has not
// delivered yet reads as not delivered; a failed one as delivered and empty.
class LiveList : public QObject {
    Q_OBJECT
public:
    // Opens a live query that reports to `context`: every result to `onData`,
    // a failure to `onError`.
    using Query = std::function<cloud::ListenerRegistration(QObject *context,
                                                            std::function<void(const QList<FirestoreDoc> &)> onData,
                                                            std::function<void(const Error &)> onError)>;

    explicit LiveList(QObject *parent) : QObject(parent) {}

    // A list owned by `parent` that `query` keeps filled; the query ends when
    // the list is deleted, and a result queued for it then is dropped.
    static LiveList *follow(QObject *parent, const Query &query);

    bool delivered() const { return delivered_; }
    const QList<FirestoreDoc> &docs() const { return docs_; }

    void setDocs(const QList<FirestoreDoc> &docs);
    void setFailed();

    cloud::ListenerRegistration listener;

signals:
    void changed();

private:
    bool delivered_ = false;
    QList<FirestoreDoc> docs_;
};

}  // namespace lorvane::finance
