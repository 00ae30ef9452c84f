#pragma once

// The parts of the PostgreSQL store, shared by the files that implement it:
// postgres_store.cpp (opening, the Database objects, reads and writes),
// pg_listeners.cpp, pg_feed.cpp and pg_indexes.cpp. Everything here belongs to
// the store's own thread unless a comment says otherwise.

#include "platform/cloud/embedded/faults.h"
#include "platform/cloud/embedded/live_query.h"
#include "platform/cloud/embedded/store_impl.h"
#include "platform/cloud/embedded/store_thread.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "platform/cloud/postgres/postgres_store.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

namespace lorvane::cloud::postgres {

using embedded::internal::FollowerEntry;
using embedded::internal::ObserverEntry;
using embedded::internal::Writer;

Q_DECLARE_LOGGING_CATEGORY(lcPostgres)

// Held while a store prepares the schema: IF NOT EXISTS alone races between
// stores doing it at once. Never held while an index is built concurrently.
inline constexpr qint64 kSetupLock = 0x4c6f7276616e66;  // arbitrary, shared by every store

// Every write passes the schema's write gate, held shared; a write that lost to
// concurrent writers this many times takes it alone for its next run, so that a
// steady stream of writers on other connections cannot starve it.
inline constexpr int kRunsBeforeAlone = 3;

// How often a follower whose consumer was busy on another connection looks again.
inline constexpr auto kFeedRetryInterval = std::chrono::milliseconds(50);

// An index of the schema: its name and what follows "ON " in its definition.
struct IndexSpec {
    QByteArray name;
    QByteArray definition;
    bool unique = false;
};

// Makes sure the schema has `index`, valid, building it CONCURRENTLY (writers
// go on meanwhile) when it is missing, and again when a build that broke off
// left it invalid. Outside any transaction; `stop`, once set, ends it early.
void ensureIndexConcurrently(PgConnection &c, const QString &schema, const IndexSpec &index,
                             const std::atomic<bool> *stop = nullptr);
// For a table just made, which nobody else writes yet.
void createIndexNow(PgConnection &c, const IndexSpec &index);

// An index being built on a connection of its own.
struct IndexBuild {
    std::thread thread;
    std::atomic<bool> done{false};
    std::mutex m;
    std::atomic<bool> stop{false};
    std::function<void()> cancel;  // under m
};

// One open listener. Its callbacks run on the thread of a receiver object made
// for it, which lives on the context's thread and dies with the context.
struct ListenerState {
    using Payload = std::variant<DocumentSnapshot, QuerySnapshot, Error>;

    bool isQuery = false;
    Query query;
    DocumentPath path;
    std::shared_ptr<const AccessPolicy> policy;
    DocumentCallback onDocument;
    QueryCallback onQuery;
    ErrorCallback onError;

    // Held while a callback runs and while the listener is released, so that no
    // callback runs after release returns (recursive: a callback may release).
    std::recursive_mutex callbackMutex;
    bool alive = true;

    std::mutex postMutex;
    QPointer<QObject> receiver;

    // The store's thread only.
    bool hasResult = false;
    bool stopped = false;
    DocumentSnapshot lastDocument;
    // A query's kept result, to which each local commit's changes are applied.
    std::optional<embedded::LiveQueryResult> result;

    bool isAlive();
    void deliver(const Payload &payload);
    void release();
};

// What one commit changed: the observers' view, and the documents as listeners
// need them (after[i] belongs to info.changes[i]).
struct Applied {
    CommitInfo info;
    QList<std::optional<DocumentSnapshot>> after;

    void append(Applied &&other)
    {
        if (info.changes.isEmpty())
            info.commitTime = other.info.commitTime;
        info.changes.append(std::move(other.info.changes));
        after.append(std::move(other.after));
    }
};

class Store final : public PostgresStore, public std::enable_shared_from_this<Store> {
public:
    explicit Store(const Options &options) : options_(options) {}
    ~Store() override;

    // Connects, prepares the schema and starts the store's thread.
    void start();

    std::shared_ptr<Database> server() override;
    std::shared_ptr<Database> client(std::shared_ptr<const AccessPolicy> policy) override;
    ListenerRegistration addCommitObserver(std::function<void(const CommitInfo &)> observer) override;
    ListenerRegistration followChanges(const QString &consumer,
                                       std::function<void(const QList<LoggedChange> &, Transaction &)> handler) override;
    QFuture<void> addIndex(const IndexDefinition &index) override;
    FaultInjector &faults() override { return faults_; }

    embedded::StoreThread &thread() { return thread_; }

    // The jobs behind the Database objects.
    DocumentSnapshot getJob(const DocumentPath &path, const AccessPolicy *policy);
    QuerySnapshot queryJob(const Query &query, const AccessPolicy *policy);
    AggregateSnapshot aggregateJob(const Query &query, const QStringList &sumFields, const AccessPolicy *policy);
    void commitJob(const QList<WriteOperation> &ops, const Writer &writer);
    void transactionJob(const std::function<void(Transaction &)> &function, const Writer &writer);
    void listen(const std::shared_ptr<ListenerState> &listener);

    // The connection, made again when the server dropped it.
    PgConnection &db();
    std::optional<ValueMap> loadData(const DocumentPath &path);
    DocumentSnapshot readDocumentChecked(const DocumentPath &path, const AccessPolicy *policy);
    QList<DocumentSnapshot> runQueryChecked(const Query &query, const AccessPolicy *policy);
    // Applies `ops` inside the open transaction, each judged by the writer's
    // policy against the state before the write; throws on any failure.
    Applied apply(const QList<WriteOperation> &ops, const Writer &writer);

private:
    qint64 schemaLock(const char *purpose) const;
    void startSession();
    // Makes the tables that are missing; true when the schema had none yet.
    bool createTables();
    // With `policy`, a group query keeps only the documents the policy speaks for.
    QList<DocumentSnapshot> runQuery(const Query &query, const AccessPolicy *policy = nullptr);
    QList<DocumentSnapshot> fetch(const Query &query);
    // Refuses a client's query unless its rules allow every document it may
    // return; nothing is read before.
    void judgeQuery(const Query &query, const AccessPolicy *policy);

    // Runs `attempt` in a serializable transaction, again while the server asks
    // for a retry; then tells listeners, observers and followers.
    void write(const std::function<Applied()> &attempt);
    // Opens a serializable transaction behind the write gate (see kRunsBeforeAlone).
    void beginWrite(int run);
    static void pauseBeforeRun(int run);
    void commitWrite();
    void rollback();
    void leaveGate();
    void afterCommit(const Applied &applied);
    void runObservers(const CommitInfo &info);
    void trimChangeLog();
    void placeChanges();

    // Listeners (pg_listeners.cpp).
    void refresh(const std::shared_ptr<ListenerState> &l);
    // Brings the listeners a local commit concerns up to date with it.
    void applyLocal(const Applied &applied);
    void applyChanges(const std::shared_ptr<ListenerState> &l, const QList<embedded::ChangedDocument> &changes);
    void post(const std::shared_ptr<ListenerState> &l, ListenerState::Payload payload);
    void prune();
    void poll();

    // The change feed (pg_feed.cpp).
    void scheduleFeed();
    void processFeed();
    void registerConsumer(FollowerEntry &follower);
    bool feedBatch(const std::shared_ptr<FollowerEntry> &follower);

    // Indexes (pg_indexes.cpp): the tables' own, then the declared ones.
    static QList<IndexSpec> tableIndexSpecs();
    QList<IndexSpec> declaredIndexSpecs(PgConnection &c) const;
    // Breaks off the builds still running and waits for their threads.
    void stopIndexBuilds();
    std::mutex buildsMutex_;
    std::vector<std::shared_ptr<IndexBuild>> builds_;

    Options options_;
    std::unique_ptr<PgConnection> conn_;
    embedded::StoreThread thread_;
    embedded::Faults faults_;
    embedded::internal::ListenerIndex<ListenerState> listeners_;
    qint64 lastPos_ = 0;  // the log's place the listeners were brought up to
    bool pendingNotice_ = false;
    bool inTransaction_ = false;
    bool holdingGate_ = false;  // this session holds the write gate alone
    // Held while entries of the log are given their places.
    qint64 logLock_ = 0;
    qint64 writeGate_ = 0;
    std::chrono::steady_clock::time_point lastReconnect_;
    QList<qint64> attemptSeqs_;  // the log entries of the write being committed
    QSet<qint64> ownSeqs_;       // this store's entries committed since the last poll (by seq)
    int commitsSinceTrim_ = 0;

    QList<std::shared_ptr<ObserverEntry>> observers_;
    std::mutex observersMutex_;
    QList<std::shared_ptr<FollowerEntry>> followers_;
    bool feedScheduled_ = false;
    // A follower found its consumer busy on another connection: it looks again
    // at a later poll, in case the other let go without seeing the newest changes.
    bool feedRetry_ = false;
    std::chrono::steady_clock::time_point lastFeedRetry_;
};

// The rights of a trusted server reading for the access rules: one request's
// reads, each path once.
class StoreReader final : public PrivilegedReader {
public:
    explicit StoreReader(Store &store) : store_(store) {}
    std::optional<ValueMap> read(const DocumentPath &path) const override;

private:
    Store &store_;
    mutable QHash<QString, std::optional<ValueMap>> cache_;
};

class TransactionImpl final : public Transaction {
public:
    // `readsFollowWrites`: reads may come after writes and see them (the change
    // feed's handlers); otherwise every read comes first.
    TransactionImpl(Store &store, Writer writer, bool readsFollowWrites)
        : store_(store), writer_(std::move(writer)), readsFollowWrites_(readsFollowWrites) {}

    DocumentSnapshot get(const DocumentPath &path) override
    {
        beforeRead();
        return store_.readDocumentChecked(path, writer_.policy);
    }
    QuerySnapshot get(const Query &query) override
    {
        beforeRead();
        return QuerySnapshot{store_.runQueryChecked(query, writer_.policy)};
    }
    void set(const DocumentPath &path, ValueMap data) override { ops_.append({WriteKind::Set, path, std::move(data)}); }
    void merge(const DocumentPath &path, ValueMap data) override { ops_.append({WriteKind::Merge, path, std::move(data)}); }
    void update(const DocumentPath &path, ValueMap data) override { ops_.append({WriteKind::Update, path, std::move(data)}); }
    void remove(const DocumentPath &path) override { ops_.append({WriteKind::Delete, path, {}}); }

    const QList<WriteOperation> &operations() const { return ops_; }

    // Applies the writes not applied yet, at most a batch at a time; what every
    // flush applied is in applied().
    void flush()
    {
        for (qsizetype start = 0; start < ops_.size(); start += kMaxBatchOperations)
            applied_.append(store_.apply(ops_.mid(start, kMaxBatchOperations), writer_));
        ops_.clear();
    }
    Applied &applied() { return applied_; }

private:
    void beforeRead()
    {
        if (ops_.isEmpty())
            return;
        if (!readsFollowWrites_)
            throw Error(errc::InvalidArgument, QStringLiteral("A transaction must read before it writes."));
        flush();
    }

    Store &store_;
    Writer writer_;
    bool readsFollowWrites_;
    QList<WriteOperation> ops_;
    Applied applied_;
};

}  // namespace lorvane::cloud::postgres
