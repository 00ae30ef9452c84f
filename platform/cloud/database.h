#pragma once

#include "platform/cloud/path.h"
#include "platform/cloud/query.h"
#include "platform/cloud/snapshot.h"
#include "platform/cloud/value.h"
#include "platform/core/error.h"

#include <QFuture>
#include <QList>
#include <QObject>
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

// Keeps a live listener open; destroying or resetting it unsubscribes, and no
// callback runs after that.
class ListenerRegistration {
public:
    ListenerRegistration() = default;
    explicit ListenerRegistration(std::function<void()> remove) : remove_(std::move(remove)) {}
    ListenerRegistration(ListenerRegistration &&other) noexcept : remove_(std::exchange(other.remove_, {})) {}
    ListenerRegistration &operator=(ListenerRegistration &&other) noexcept
    {
        if (this != &other) {
            reset();
            remove_ = std::exchange(other.remove_, {});
        }
        return *this;
    }
    ListenerRegistration(const ListenerRegistration &) = delete;
    ListenerRegistration &operator=(const ListenerRegistration &) = delete;
    ~ListenerRegistration() { reset(); }

    void reset()
    {
        if (auto remove = std::exchange(remove_, {}))
            remove();
    }
    bool isActive() const { return bool(remove_); }

private:
    std::function<void()> remove_;
};

using DocumentCallback = std::function<void(const DocumentSnapshot &)>;
using QueryCallback = std::function<void(const QuerySnapshot &)>;
using ErrorCallback = std::function<void(const lorvane::Error &)>;

// The document database as the application sees it. Every operation is
// asynchronous: failures arrive as lorvane::Error through the future
// (`.onFailed(context, [](const lorvane::Error &e) {...})`). Listener callbacks
// run on the thread of their context object; the first snapshot arrives after
// listen() returns, then one complete snapshot after every committed change that
// alters the result. A local write's snapshots are delivered before its own
// future completes for continuations on the same thread: listeners living on the
// writing thread are called from inside the write call itself (after the commit,
// outside every lock, so they may read and write), listeners on other threads get
// the snapshot queued to their thread before the write returns.
class Database {
public:
    virtual ~Database() = default;

    // A new random id: 20 characters of [A-Za-z0-9].
    virtual QString newId() = 0;

    virtual QFuture<DocumentSnapshot> get(const DocumentPath &path) = 0;
    virtual QFuture<QuerySnapshot> get(const Query &query) = 0;

    virtual QFuture<void> commit(const WriteBatch &batch) = 0;
    // Runs `function` atomically, serialised against every other writer of the same
    // database file (other processes included).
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
