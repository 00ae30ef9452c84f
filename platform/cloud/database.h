#pragma once

#include "platform/cloud/listener_registration.h"
#include "platform/cloud/path.h"
#include "platform/cloud/query.h"
#include "platform/cloud/snapshot.h"
#include "platform/cloud/value.h"
#include "platform/core/error.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>

namespace lorvane::cloud {

// The four write kinds, plus delete.
enum class WriteKind {
    Set,     // replace the whole document (create it if missing)
    // Write the given fields, keep the others. A given map with fields is merged
    // into the stored map field by field, at any depth (replacing a stored non-map);
    // an empty map is written as an empty map; Value::deleteField() removes the key
    // at its level. Creates the document when it is missing.
    Merge,
    // Change the named top-level fields (a map value replaces the stored map whole);
    // fails "not-found" if the document is missing. Names are never split at dots.
    Update,
    Delete,  // remove the document (no error when it is missing)
};

struct WriteOperation {
    WriteKind kind = WriteKind::Set;
    DocumentPath path;
    ValueMap data;
};

// At most this many operations may be committed together.
inline constexpr int kMaxBatchOperations = 500;

// A list of writes committed all or nothing. A batch of more than
// kMaxBatchOperations fails with "invalid-argument" before anything is written.
class WriteBatch {
public:
    WriteBatch &set(const DocumentPath &path, ValueMap data);
    WriteBatch &merge(const DocumentPath &path, ValueMap data);
    WriteBatch &update(const DocumentPath &path, ValueMap data);
    WriteBatch &remove(const DocumentPath &path);

    const QList<WriteOperation> &operations() const { return ops_; }
    int size() const { return int(ops_.size()); }
    bool isEmpty() const { return ops_.isEmpty(); }

private:
    QList<WriteOperation> ops_;
};

// Handed to a transaction's function. Reads see the database as of the start of
// the transaction plus nothing else (no other writer can commit meanwhile); writes
// are applied when the function returns. Throwing lorvane::Error from the function
// rolls everything back and fails the transaction with that error.
//
// The function runs on the store's own thread, and runs again from the start when
// the backend asks for a retry: it may only read and write through the
// transaction. It touches no screen, waits on no other future and does nothing a
// second run would repeat (appending, counting); a value it hands out is simply
// set again by each attempt, and read once the transaction's future finished.
class Transaction {
public:
    virtual ~Transaction() = default;
    virtual DocumentSnapshot get(const DocumentPath &path) = 0;
    virtual QuerySnapshot get(const Query &query) = 0;
    virtual void set(const DocumentPath &path, ValueMap data) = 0;
    virtual void merge(const DocumentPath &path, ValueMap data) = 0;
    virtual void update(const DocumentPath &path, ValueMap data) = 0;
    virtual void remove(const DocumentPath &path) = 0;
};

// What an aggregate read returns: the number of documents a query returns and
// the sums of numeric fields over them. A value that is not a number counts as 0;
// integers are added exactly, doubles without drift (compensated summation).
struct AggregateSnapshot {
    qint64 count = 0;
    QHash<QString, double> sums;

    double sum(const QString &field) const { return sums.value(field); }
};

// The document database as the application sees it. Every operation is
// asynchronous: failures arrive as lorvane::Error through the future
// (`.onFailed(context, [](const lorvane::Error &e) {...})`). A returned future may
// or may not be finished already: rely on neither. No callback runs inside the
// call that caused it.
//
// Listener callbacks run on the thread of their context object, always from that
// thread's event loop: the first snapshot arrives after listen() returns, then one
// complete snapshot after every committed change that alters the result (changes
// of other processes included), never from inside a write call.
//
// Ordering: for a listener and a continuation living on the same thread, the
// snapshots of a local write are queued to that thread before the write's future
// finishes, and the future finishes only once that thread has handled them. A
// continuation attached with a context on that thread (`.then(context, ...)`)
// therefore runs after those snapshots were delivered and sees a state at least
// as new as the write, whenever it is attached. (A thread that blocks on the
// future instead of running its event loop gets it after a short wait.)
class Database {
public:
    virtual ~Database() = default;

    // A new random id: 20 characters of [A-Za-z0-9].
    virtual QString newId() = 0;

    virtual QFuture<DocumentSnapshot> get(const DocumentPath &path) = 0;
    virtual QFuture<QuerySnapshot> get(const Query &query) = 0;

    // The count of the documents `query` returns (its limit respected) and the sum
    // of each of `sumFields` over them, read without handing the documents out. A
    // client may aggregate only documents it may list.
    virtual QFuture<AggregateSnapshot> aggregate(const Query &query, const QStringList &sumFields = {}) = 0;
    QFuture<qint64> count(const Query &query);
    QFuture<double> sum(const Query &query, const QString &field);

    virtual QFuture<void> commit(const WriteBatch &batch) = 0;
    // Runs `function` atomically, serialised against every other writer of the same
    // database file (other processes included). The function runs on the store's
    // thread and may run more than once (see Transaction).
    virtual QFuture<void> runTransaction(std::function<void(Transaction &)> function) = 0;

    virtual ListenerRegistration listen(const DocumentPath &path, QObject *context,
                                        DocumentCallback onSnapshot, ErrorCallback onError = {}) = 0;
    virtual ListenerRegistration listen(const Query &query, QObject *context,
                                        QueryCallback onSnapshot, ErrorCallback onError = {}) = 0;

    // Single writes, each a batch of one.
    QFuture<QString> add(const CollectionPath &collection, ValueMap data);
    QFuture<void> set(const DocumentPath &path, ValueMap data);
    QFuture<void> merge(const DocumentPath &path, ValueMap data);
    QFuture<void> update(const DocumentPath &path, ValueMap data);
    QFuture<void> remove(const DocumentPath &path);
};

}  // namespace lorvane::cloud
