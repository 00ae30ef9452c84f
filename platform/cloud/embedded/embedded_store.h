#pragma once

#include "platform/cloud/access_policy.h"
#include "platform/cloud/database.h"
#include "platform/core/clock.h"

#include <QString>
#include <QStringList>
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
    // The next `count` reads (gets and queries, listeners' first snapshots) fail.
    virtual void failNextReads(int count, lorvane::Error error = lorvane::Error("unavailable", "Injected failure.")) = 0;
    virtual void clear() = 0;
};

// The embedded document database: one SQLite file (WAL, durable commits).
// Thread-safe. Every write is atomic and survives a crash of the program;
// changes committed by another process on the same file reach open listeners.
class EmbeddedStore {
public:
    struct Options {
        QString filePath;                      // the SQLite file; its folder must exist
        QList<IndexDefinition> indexes;        // declared as deployment configuration
        std::shared_ptr<const Clock> clock;    // server timestamps; null = lorvane::clock()
    };

    // Opens (creating if needed) the store; throws lorvane::Error("unavailable")
    // when the file cannot be opened or is not a store.
    static std::shared_ptr<EmbeddedStore> open(const Options &options);
    virtual ~EmbeddedStore() = default;

    // Full rights: for trusted server code (triggers, callables, tools) and tests.
    virtual std::shared_ptr<Database> server() = 0;
    // A client whose every read and write is judged by `policy` (null allows all).
    virtual std::shared_ptr<Database> client(std::shared_ptr<const AccessPolicy> policy) = 0;

    // Called after every local commit, on the committing thread, outside the
    // commit, before the write's future completes. Writes made from an observer
    // are commits of their own (and are observed in turn).
    virtual ListenerRegistration addCommitObserver(std::function<void(const CommitInfo &)> observer) = 0;

    virtual void addIndex(const IndexDefinition &index) = 0;
    virtual FaultInjector &faults() = 0;
    virtual QString filePath() const = 0;
};

}  // namespace lorvane::cloud
