#pragma once

#include "platform/cloud/access_policy.h"
#include "platform/cloud/database.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace lorvane::cloud {

// A composite index: documents of every collection with `collectionId`, keyed by
// `fields` in order (each ascending or descending). Equality filters on a prefix of
// the fields plus a range or order on the next field are served from the index.
// With the Collection scope the index serves queries of one collection at a time
// (`schools/x/students`); with CollectionGroup it serves group queries across every
// collection with the id. Each scope is a separate index.
enum class IndexScope { Collection, CollectionGroup };

struct IndexDefinition {
    QString collectionId;
    QList<OrderBy> fields;
    IndexScope scope = IndexScope::Collection;
};

// One document changed by a commit.
struct DocumentChange {
    DocumentPath path;
    std::optional<ValueMap> before;  // absent when the document was created
    std::optional<ValueMap> after;   // absent when the document was deleted
};

struct CommitInfo {
    Timestamp commitTime;
    QList<DocumentChange> changes;
};

// One committed change as the durable change feed keeps it.
struct LoggedChange {
    qint64 sequence = 0;              // names it in the log; of one document, increases in commit order
    DocumentPath path;
    std::optional<ValueMap> before;   // absent when created
    std::optional<ValueMap> after;    // absent when deleted
    Timestamp commitTime;
    QString actor;    // AccessPolicy::actor() of the client that committed; empty for server writes
    QString origin;   // the consumer whose handler wrote it; empty otherwise
};

// Test hook: makes chosen operations fail with a given error, so that the
// failure paths of callers can be tested against the real store.
class FaultInjector {
public:
    virtual ~FaultInjector() = default;
    // The next `count` commits (batches, single writes, transactions) fail.
    virtual void failNextWrites(int count, lorvane::Error error = lorvane::Error("unavailable", "Injected failure.")) = 0;
    // The next `count` commits that touch a collection with this id fail.
    virtual void failWritesTo(const QString &collectionId, int count,
                              lorvane::Error error = lorvane::Error("unavailable", "Injected failure.")) = 0;
    // The next `count` reads (gets, queries, aggregates, listeners' first snapshots) fail.
    virtual void failNextReads(int count, lorvane::Error error = lorvane::Error("unavailable", "Injected failure.")) = 0;
    // The next `count` reads of a collection with this id fail (the reads of others
    // go on), so a test can refuse one record while other reads are in flight.
    virtual void failReadsOf(const QString &collectionId, int count,
                             lorvane::Error error = lorvane::Error("unavailable", "Injected failure.")) = 0;
    // The next `count` transaction attempts are abandoned after their function ran
    // (everything rolled back) and the function runs again, as when the backend
    // asks for a retry; so that callers' retry-safety can be tested.
    virtual void failNextTransactionAttempts(int count) = 0;
    virtual void clear() = 0;
};
// Gets single documents on the thread that holds it, instead of handing each
// get to the engine's thread and its answer back: for a server thread that
// answers many connections, two thread hand-offs are most of a quick get. One
// reader belongs to one thread at a time.
class LocalReader {
public:
    virtual ~LocalReader() = default;
    // What a client judged by `policy` gets at `path` as of now; throws what
    // that client's get would fail with.
    virtual DocumentSnapshot get(const DocumentPath &path, const AccessPolicy *policy) = 0;
};

// Gets single documents for a thread whose event loop answers many clients,
// where every read crosses a network: the read is sent from that thread and
// its answer taken by the loop, instead of handing the get to the engine's
// threads and the answer back. A reader belongs to the thread that made it;
// a get whose answer is not in the reply it waits for (the rules want a record
// it did not bring along, the connection broke) is made again through
// `fallback`, so the future gives what `fallback->get(path)` would.
class LoopReader {
public:
    virtual ~LoopReader() = default;
    // What a client judged by `policy` gets at `path`; null when this reader
    // cannot take it now (it has no connection yet, or enough gets waiting),
    // and the caller goes through `fallback` itself.
    virtual std::optional<QFuture<DocumentSnapshot>> get(const DocumentPath &path,
                                                        std::shared_ptr<const AccessPolicy> policy,
                                                        std::shared_ptr<Database> fallback) = 0;
};

// The writes of a client that may send one again after it lost the answer (a
// program whose link, or whose server's database, went away mid-commit). The
// store keeps `writeId` in the write's own commit; a write whose id it keeps
// already succeeds at once, without being applied or its function run again.
// A write that failed keeps no id. Ids are kept ten minutes
// (kWriteIdsKeptForMicros), ten times as long as a program sends a write again.
// The clients of both engines offer it.
//
// `digest` names what the write holds (the caller's choice of hash of what it
// was asked); it is kept beside the id. A write sent under a kept id with a
// different digest is not the write that id stands for: it fails with
// "failed-precondition" and nothing is applied. An empty digest, sent or kept,
// is compared with nothing.
class RepeatableWrites {
public:
    virtual ~RepeatableWrites() = default;
    virtual QFuture<void> commitOnce(const QString &writeId, const WriteBatch &batch,
                                     const QByteArray &digest = QByteArray()) = 0;
    virtual QFuture<void> runTransactionOnce(const QString &writeId, std::function<void(Transaction &)> function,
                                             const QByteArray &digest = QByteArray()) = 0;
    // Whether a write under `writeId` was applied and its id is still kept:
    // for a program that lost a write's answer and asks, once its link is
    // back, whether it was stored. Ordered after the writes this client asked
    // before it.
    virtual QFuture<bool> wasApplied(const QString &writeId) = 0;
};
inline constexpr qint64 kWriteIdsKeptForMicros = qint64(600) * 1000 * 1000;

// What the server side needs of a document database, whichever engine keeps it
// (the embedded SQLite file or a PostgreSQL server). Thread-safe; every call
// returns at once and the work runs on the engine's own thread.
class StoreEngine {
public:
    virtual ~StoreEngine() = default;

    // Full rights: for trusted server code (triggers, callables, tools) and tests.
    virtual std::shared_ptr<Database> server() = 0;
    // A client whose every read and write is judged by `policy` (null allows all).
    // It is also RepeatableWrites.
    virtual std::shared_ptr<Database> client(std::shared_ptr<const AccessPolicy> policy) = 0;

    // Called after every commit made through this engine object, on the engine's
    // thread, after the commit and its listeners' snapshots were queued and before
    // the write's future finishes. Store calls made from an observer run at once
    // instead of queueing, so an observer may wait on their futures; its writes
    // are commits of their own (and are observed in turn). Releasing the
    // registration from another thread waits for a call in progress to return.
    virtual ListenerRegistration addCommitObserver(std::function<void(const CommitInfo &)> observer) = 0;

    // Follows every committed change (of every process or replica sharing the
    // data), in commit order, from a cursor named `consumer` kept with the data.
    // The handler runs on the engine's thread inside a write transaction: its reads
    // and writes go through `tx` (reads may follow writes here, and see them), and
    // the consumer's cursor advances in the same commit, so each change is handled
    // exactly once, also across crashes, restarts and several followers of one
    // consumer name. A handler that throws has its writes rolled back; the error is
    // logged and the batch is skipped (cursor advanced). Writes made by the handler
    // are logged with origin = consumer and handed to it in turn. Batches hold up
    // to 500 changes. Once a consumer name has followed, every commit logs its
    // changes in full until the consumer has handled them.
    virtual ListenerRegistration followChanges(const QString &consumer,
        std::function<void(const QList<LoggedChange> &changes, Transaction &tx)> handler) = 0;

    // Declares an index. The embedded engine builds it ahead of every read and
    // write asked for after this call; PostgreSQL builds it beside them, without
    // holding writes, and reads go on unindexed (slower, never different) until
    // it exists. Throws "invalid-argument" at once for a malformed definition;
    // the future tells when the index is built.
    virtual QFuture<void> addIndex(const IndexDefinition &index) = 0;
    virtual FaultInjector &faults() = 0;
    // A reader for the calling thread, where a get is quick enough to make on
    // it (a local file); null where every read crosses a network, and gets go
    // through client() as before.
    virtual std::unique_ptr<LocalReader> localReader() { return nullptr; }
    // A reader for the calling thread, which runs an event loop, where gets
    // cross a network; null where the engine has none.
    virtual std::unique_ptr<LoopReader> loopReader() { return nullptr; }
};

}  // namespace lorvane::cloud
