#pragma once

// The parts of the PostgreSQL store, shared by the files that implement it:
// postgres_store.cpp (opening, the Database objects, reads and writes),
// pg_listeners.cpp, pg_feed.cpp and pg_indexes.cpp. Everything here belongs to
// the store's own thread unless a comment says otherwise.

#include "platform/cloud/engine_core/commit_followers.h"
#include "platform/cloud/engine_core/faults.h"
#include "platform/cloud/engine_core/listener_index.h"
#include "platform/cloud/engine_core/live_query.h"
#include "platform/cloud/engine_core/store_thread.h"
#include "platform/cloud/engine_core/transaction.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "platform/cloud/postgres/pg_query.h"
#include "platform/cloud/postgres/postgres_store.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <span>
#include <vector>

namespace lorvane::cloud::postgres {

using engine_core::FollowerEntry;
using engine_core::ObserverEntry;
using engine_core::Writer;

Q_DECLARE_LOGGING_CATEGORY(lcPostgres)

// Held while a store prepares the schema: IF NOT EXISTS alone races between
// stores doing it at once. Never held while an index is built concurrently.
inline constexpr qint64 kSetupLock = 0x4c6f7276616e66;  // arbitrary, shared by every store

// A transaction's reads are serializable with every other one's. A batch of
// writes reads only the documents it writes, locked as it reads them, and the
// records the rules judge it by: the snapshot it began with is enough, and it
// meets no other writer on the index pages both read.
enum class Isolation { Serializable, WritesOnly };

// Every write passes the schema's write gate, held shared; a write that lost to
// concurrent writers this many times takes it alone for its next run, so that a
// steady stream of writers on other connections cannot starve it.
inline constexpr int kRunsBeforeAlone = 3;

// How often a store reads the log when no commit was announced.
inline constexpr auto kUnannouncedLookInterval = std::chrono::seconds(1);

// The change log is trimmed after this many commits of a store, and no more
// often than the interval: each trim reads past the kept entries and commits.
inline constexpr int kCommitsBetweenTrims = 200;
inline constexpr auto kTrimInterval = std::chrono::seconds(1);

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

// The body of the trigger function that keeps each document row's `index_keys`
// from its `keys`, generated from the table `indexed_fields`.
void writeIndexKeysFunction(PgConnection &c);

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
    std::optional<engine_core::LiveQueryResult> result;

    bool isAlive();
    void deliver(const Payload &payload);
    void release();
};

// Where an entry stands in the change log: the id of the transaction that
// wrote it, then its own number. Readers go through the log in this order, and
// only below logHorizon(), past which entries may still come.
struct LogPlace {
    quint64 xid = 0;
    qint64 pos = 0;
    friend bool operator<(const LogPlace &a, const LogPlace &b)
    {
        return a.xid != b.xid ? a.xid < b.xid : a.pos < b.pos;
    }
};

// The oldest transaction still running on the server (every transaction with
// a smaller id has ended, and no new one gets one): the log is final below it.
quint64 logHorizon(PgConnection &conn);

// What one commit changed: the observers' view, and the documents as listeners
// need them (after[i] belongs to info.changes[i]); once committed, the log
// entry of each changed path (its newest, where the commit changed it twice)
// and the transaction that wrote them.
struct Applied {
    CommitInfo info;
    QList<std::optional<DocumentSnapshot>> after;
    QHash<QString, qint64> seqs;
    quint64 xid = 0;

    void append(Applied &&other)
    {
        if (info.changes.isEmpty())
            info.commitTime = other.info.commitTime;
        info.changes.append(std::move(other.info.changes));
        after.append(std::move(other.after));
    }
};

// A connection and the write transaction open on it. The store's thread has
// one (followers, listeners, the log); each thread of the pool has one for the
// reads and writes of the clients given to it.
struct Lane {
    std::unique_ptr<PgConnection> conn;
    bool inTransaction = false;
    bool holdingGate = false;  // this session holds the write gate alone
    QList<std::pair<qint64, QString>> attemptSeqs;  // the log entries of the write being committed
    quint64 attemptXid = 0;  // the transaction that wrote them
    // The round trip that carries the transaction's beginning, when that waits
    // to go with its first statement (0: it went on its own).
    quint64 firstTrip = 0;
    // What a group of writes read in its first round trip (the documents its
    // batches write, locked, and their rules' records), as the group's writes
    // have left them since: a write whose documents and rules' records are all
    // here reads nothing itself.
    struct Known {
        std::optional<ValueMap> data;
        qint64 createTime = 0;
        bool locked = false;
    };
    QHash<QString, Known> known;
    // The ids of the group's batches looked up there: the digest of each one
    // kept before (by an earlier write of the group as well), none for the others.
    QHash<QString, std::optional<QByteArray>> ids;
    // The write running in a group has no savepoint of its own (yet).
    bool bare = false;
};

class JobBarrier;

// Settled once a write of the pool has finished its future (committed, its
// listeners' snapshots handled), so that a read the same client asked after
// it finishes after it too: the read runs at once beside the store's thread,
// and without this could hand back what the write did before the write's own
// future, and what waits on it, had finished.
class WriteSettled {
public:
    void settle()
    {
        std::vector<std::function<void()>> waiting;
        {
            std::lock_guard lock(m_);
            if (settled_)
                return;
            settled_ = true;
            waiting.swap(waiting_);
        }
        for (const auto &then : waiting)
            then();
    }
    // Runs `then` once settled: at once when it is, else where it settles.
    void whenSettled(std::function<void()> then)
    {
        {
            std::lock_guard lock(m_);
            if (!settled_) {
                waiting_.push_back(std::move(then));
                return;
            }
        }
        then();
    }

private:
    std::mutex m_;
    bool settled_ = false;
    std::vector<std::function<void()>> waiting_;
};

// The documents a write will write, where they are known before it runs (a
// batch's, not a transaction's), and the records its rules read every time.
struct Foreseen {
    QStringList writes;
    QStringList reads;
    QString writeId;  // the id it keeps, if any
};

// A write given to the pool, waiting for its turn.
struct PendingWrite {
    quint64 ticket = 0;
    Isolation isolation = Isolation::Serializable;
    HomePromise<void> promise;
    std::shared_ptr<WriteSettled> settled = std::make_shared<WriteSettled>();
    std::vector<std::shared_ptr<JobBarrier>> barriers;  // what it waits for first
    // Makes the write's work (one run of it) on the pool's thread.
    std::function<std::function<Applied()>()> attempt;
    Foreseen foreseen;

    void fail(const Error &error)
    {
        promise.setException(error);
        finish();
    }
    void finish()
    {
        promise.finish();
        settled->settle();
        if (auto left = std::exchange(leftLane, {}))
            left();
    }
    // Run once the write is done with its thread of the pool (and told).
    std::function<void()> leftLane;
};

// A thread of the pool with its connection, made when first used. Writes that
// wait there one behind another, with no read asked between them, commit
// together: one transaction, each behind a savepoint of its own, one flush.
struct PoolLane {
    Lane lane;
    engine_core::StoreThread thread;
    std::mutex orderMutex;
    quint64 nextTicket = 0;               // the order asked, reads and writes alike
    std::deque<quint64> readsWaiting;     // tickets of reads not run yet
    std::deque<std::shared_ptr<PendingWrite>> writesWaiting;
    // Clients' reads and writes asked here and not done yet; shared with
    // them, as one may finish after the store went.
    std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
};

// The pool's writes run beside each other; a batch of the change feed runs
// alone among this store's serializable writes (it waits for those under way,
// and holds the next back), so that its handler meets none of them and runs
// once. Batches of writes (Isolation::WritesOnly) pass, as they only meet it
// on a document both write. Between stores (replicas) the database's own
// conflicts decide.
class FeedGate {
public:
    void enterWrite()
    {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return !feedWaiting_ && !feedIn_; });
        ++writers_;
    }
    void leaveWrite()
    {
        std::lock_guard lock(m_);
        if (--writers_ == 0)
            cv_.notify_all();
    }
    void enterFeed()
    {
        std::unique_lock lock(m_);
        feedWaiting_ = true;
        cv_.wait(lock, [this] { return writers_ == 0; });
        feedWaiting_ = false;
        feedIn_ = true;
    }
    void leaveFeed()
    {
        {
            std::lock_guard lock(m_);
            feedIn_ = false;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int writers_ = 0;
    bool feedWaiting_ = false;
    bool feedIn_ = false;
};

// Opened once a job the store's thread was given ran (or was dropped), so that
// a client's later jobs on the pool wait for it: what a client asks runs in the
// order asked, whichever thread runs it.
class JobBarrier {
public:
    void open()
    {
        {
            std::lock_guard lock(m_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

class Store final : public PostgresStore, public std::enable_shared_from_this<Store> {
public:
    explicit Store(const Options &options) : options_(options) {}
    ~Store() override;

    // Connects, prepares the schema and starts the store's thread.
    void start();
    // Stops the store's threads (waiting for each, unless called on one of
    // them) and closes its connections; the destructor does it when nobody did.
    void close();

    std::shared_ptr<Database> server() override;
    std::shared_ptr<Database> client(std::shared_ptr<const AccessPolicy> policy) override;
    ListenerRegistration addCommitObserver(std::function<void(const CommitInfo &)> observer) override;
    ListenerRegistration followChanges(const QString &consumer,
                                       std::function<void(const QList<LoggedChange> &, Transaction &)> handler) override;
    QFuture<void> addIndex(const IndexDefinition &index) override;
    FaultInjector &faults() override { return faults_; }

    engine_core::StoreThread &thread() { return thread_; }
    // The pool's thread for the next client, in turn.
    PoolLane &nextLane();
    // The pool's thread with the least asked of it, `current` where it ties.
    PoolLane &quietestLane(PoolLane *current);
    // The pool's lane running on this thread, or null.
    PoolLane *currentPoolLane();
    // Runs on the pool's thread, with that thread's connection.
    static void enterLane(PoolLane *lane);
    // A write of the pool committed: its listeners, observers and followers
    // are told on the store's thread.
    void afterPoolCommit(const Applied &applied);
    // Writes of the pool that committed in one go (a group), in their order:
    // told as afterPoolCommit tells one, their listeners' rules reading once.
    void afterPoolCommits(const std::vector<Applied> &group);
    void abandonPoolWrite() { --poolWritesInFlight_; }
    // The last job given to the store's thread that the pool's later jobs wait for.
    std::shared_ptr<JobBarrier> lastOwnJob()
    {
        std::lock_guard lock(lastOwnJobMutex_);
        return lastOwnJob_;
    }
    void beginPoolWrite() { ++poolWritesInFlight_; }
    bool onFeedLane() const { return feedLane_ && feedLane_->thread.isCurrent(); }

    // The jobs behind the Database objects.
    DocumentSnapshot getJob(const DocumentPath &path, const AccessPolicy *policy);
    QuerySnapshot queryJob(const Query &query, const AccessPolicy *policy);
    AggregateSnapshot aggregateJob(const Query &query, const QStringList &sumFields, const AccessPolicy *policy);
    // A write's work on the connection it runs on; the caller then tells
    // listeners, observers and followers (afterCommit) on the store's thread.
    std::function<Applied()> commitAttempt(QList<WriteOperation> ops, Writer writer);
    std::function<Applied()> transactionAttempt(std::function<void(Transaction &)> function, Writer writer);
    void afterCommit(const Applied &applied);
    // afterCommit in two halves: the listeners, then observers and followers.
    // `reader` may serve the listeners of several commits, all committed
    // before the first is shown.
    void showCommitted(const Applied &applied, const PrivilegedReader &reader);
    void tellCommitted(const Applied &applied);
    // Runs `attempts` in one transaction (see beginWrite); one failing leaves
    // the others be. A group the server asks to retry is split in halves that
    // commit apart; a single write runs again while the server asks.
    std::vector<std::variant<Applied, Error>> writeGroup(const std::vector<std::function<Applied()>> &attempts,
                                                         const std::vector<Foreseen> &foreseen, Isolation isolation);
    void runGroup(const std::vector<std::function<Applied()>> &attempts, const std::vector<Foreseen> &foreseen,
                  std::span<const size_t> members, Isolation isolation,
                  std::vector<std::variant<Applied, Error>> &results);
    // Queues a client's write on its thread of the pool.
    void postWrite(PoolLane &lane, std::shared_ptr<PendingWrite> write);
    // Runs the writes waiting at the front of the lane's queue, together.
    void runWaitingWrites(PoolLane &lane);
    // Runs `attempt` in a transaction, again while the server asks for a retry.
    Applied write(const std::function<Applied()> &attempt, Isolation isolation = Isolation::Serializable);
    void listen(const std::shared_ptr<ListenerState> &listener);

    // The connection of the thread calling (the pool's or the store's own),
    // made again when the server dropped it.
    PgConnection &db();
    Lane &lane();
    std::optional<ValueMap> loadData(const DocumentPath &path);
    DocumentSnapshot readDocumentChecked(const DocumentPath &path, const AccessPolicy *policy);
    // A get's one statement: the document and the records its rules read
    // every time (AccessPolicy::readsEveryTime), which `paths` follow.
    struct GetStatement {
        QByteArray sql;
        QList<QByteArray> paths;
    };
    static GetStatement getStatement(const DocumentPath &path, const AccessPolicy *policy);
    // The get's snapshot from that statement's rows, judged by `policy`:
    // `know` hears what the rows hold of the rules' records before the rules
    // ask `reader` for anything.
    using KnowAlready = std::function<void(const DocumentPath &, std::optional<ValueMap>)>;
    static DocumentSnapshot judgedGet(const DocumentPath &path, const AccessPolicy *policy,
                                      const GetStatement &statement, const PgResult &rows, const KnowAlready &know,
                                      const PrivilegedReader &reader);
    // A connection of its own for a reader outside the store's threads, its
    // session set up; any thread.
    std::unique_ptr<PgConnection> connectForReader();
    std::unique_ptr<LoopReader> loopReader() override;
    // The read faults a test asked for, as a get of the pool meets them.
    void throwIfReadFails(const DocumentPath &path) { faults_.throwIfReadFails(path); }
    QList<DocumentSnapshot> runQueryChecked(const Query &query, const AccessPolicy *policy);
    // Applies `ops` inside the open transaction, each judged by the writer's
    // policy against the state before the write; throws on any failure.
    // With `keepId`, the writer's write id is kept first (see keepWriteId),
    // and nothing is applied when it was kept already.
    Applied apply(const QList<WriteOperation> &ops, const Writer &writer, bool keepId = false);
    // Keeps the writer's write id inside the open transaction; false when it
    // was kept already, and the write is not to be applied again.
    bool keepWriteId(const Writer &writer);
    PgConnection::Statement keepWriteIdStatement(const Writer &writer) const;
    // Whether that statement's answer says the id was kept already; throws
    // when it was kept for another write (engine_core::checkSameWrite).
    static bool keptBefore(const Writer &writer, const PgResult &kept);
    // Whether a write under this id was applied and the id is still kept.
    bool writeIdKept(const QString &writeId);
    // The connection of the calling thread was lost outside a transaction: a
    // read that failed on it reached nothing, and may run again on a fresh one.
    bool lostOutsideTransaction()
    {
        const Lane &l = lane();
        return l.conn && !l.inTransaction && l.conn->isLost();
    }

private:
    qint64 schemaLock(const char *purpose) const;
    void startSession(PgConnection &conn, bool listen);
    // Makes the tables that are missing; true when the schema had none yet.
    bool createTables();
    // With `policy`, a group query keeps only the documents the policy speaks for.
    QList<DocumentSnapshot> runQuery(const Query &query, const AccessPolicy *policy = nullptr);
    QList<DocumentSnapshot> fetch(const Query &query);
    // Refuses a client's query unless its rules allow every document it may
    // return; nothing is read before.
    void judgeQuery(const Query &query, const AccessPolicy *policy);
    void judgeQuery(const Query &query, const AccessPolicy *policy, const PrivilegedReader &reader);

    // Opens a transaction behind the write gate (see kRunsBeforeAlone).
    // `carried`: the beginning goes with the transaction's first statement
    // instead of in a round trip of its own.
    void beginWrite(int run, Isolation isolation = Isolation::Serializable, bool carried = false);
    void beginWriteOnce(int run, Isolation isolation, bool carried);
    // The transaction's first round trip failed for a connection that died
    // after it was last looked at: it reached nothing.
    bool lostAtFirstTrip(const Error &e);
    static void pauseBeforeRun(int run);
    // The group's first round trip: locks every document its members are known
    // to write, in path order, and reads them with their rules' records (Lane::known).
    void readAhead(const std::vector<Foreseen> &foreseen, std::span<const size_t> members);
    // Commits, and notes in `applied` where its entries stand in the log.
    void commitWrite(Applied &applied);
    // Commits the open transaction and announces it.
    void finishCommit();
    void rollback();
    void leaveGate();
    void runObservers(const CommitInfo &info);
    void scheduleTrim();
    void trimChangeLog();  // on the feed's thread
    void upgradeChangeLog();

    // Listeners (pg_listeners.cpp).
    void refresh(const std::shared_ptr<ListenerState> &l);
    // Brings the listeners a local commit concerns up to date with it.
    void applyLocal(const Applied &applied, const PrivilegedReader &reader);
    // False when listeners were shown a newer state of the path than entry
    // `seq` holds (commits of the pool reach this thread in any order);
    // otherwise notes it as shown.
    bool newestShown(const QString &path, qint64 seq);
    // `reader` serves the rules' reads of one round over the listeners: what
    // they read (the caller's account, mostly) is read once, not per listener.
    // `byPath` finds each change by its document's path (each is there once).
    void applyChanges(const std::shared_ptr<ListenerState> &l, const QList<engine_core::ChangedDocument> &changes,
                      const QHash<QString, qsizetype> &byPath, const PrivilegedReader &reader);
    void post(const std::shared_ptr<ListenerState> &l, ListenerState::Payload payload);
    void prune();
    void poll();
    // This store's transactions below the horizon were read past: forgotten.
    void forgetOwnBelow(quint64 horizon);
    // What the store's thread waits on between jobs besides its queue: the
    // connection that hears of others' commits; -1 when there is none to hear on.
    int watchedSocket();

    // The change feed (pg_feed.cpp).
    void scheduleFeed();
    void runFeed();  // one round, on the feed's thread
    void registerConsumer(FollowerEntry &follower);
    bool feedBatch(const std::shared_ptr<FollowerEntry> &follower);
    // Where a consumer stands in the change log (its cursor), if registered.
    struct FeedPlace {
        QByteArray xid;
        qint64 pos = 0;
    };
    std::optional<FeedPlace> readFeedPlace(const QByteArray &consumer);
    // The final entries past `place`, a batch at most; `throughXid` gets the
    // transaction of the last one.
    QList<LoggedChange> readFeedBatch(const FeedPlace &place, QByteArray &throughXid);

    // Indexes (pg_indexes.cpp): the tables' own, then the declared ones.
    static QList<IndexSpec> tableIndexSpecs();
    // A declared index on a live schema: its fields kept in `index_keys` by
    // every row of its collection, the index built, and the index of the same
    // definition over `keys` that an older store built dropped.
    void ensureDeclaredIndex(PgConnection &c, const IndexDefinition &index, const std::atomic<bool> *stop);
    // Every declared index with its fields, on a schema just made, before
    // anything is written.
    void createDeclaredIndexesNow(PgConnection &c);
    // The index's fields are read from `index_keys` by this store's queries from now on.
    void useIndexedFields(const IndexDefinition &index);
    std::shared_ptr<const IndexedFields> indexedFields() const;
    mutable std::mutex indexedFieldsMutex_;
    std::shared_ptr<const IndexedFields> indexedFields_ = std::make_shared<const IndexedFields>();
    // Breaks off the builds still running and waits for their threads.
    void stopIndexBuilds();
    std::mutex buildsMutex_;
    std::vector<std::shared_ptr<IndexBuild>> builds_;

    Options options_;
    std::atomic<bool> closed_{false};
    Lane main_;
    engine_core::StoreThread thread_;
    std::vector<std::unique_ptr<PoolLane>> pool_;
    std::atomic<unsigned> nextLane_{0};
    // Writes of the pool between their start and their afterCommit on this thread.
    std::atomic<int> poolWritesInFlight_{0};
    FeedGate feedGate_;
    std::mutex lastOwnJobMutex_;
    std::shared_ptr<JobBarrier> lastOwnJob_;
    // The newest log entry listeners were shown of each path; forgotten when no
    // write of the pool is under way.
    QHash<QString, qint64> shownSeqs_;
    engine_core::Faults faults_;
    engine_core::ListenerIndex<ListenerState> listeners_;
    LogPlace logPlace_;  // the log's place the listeners were brought up to
    LogPlace readAhead_;  // the furthest entry read above the horizon
    // The ids of the transactions running at the last read of the log
    // (PostgreSQL's array text).
    QByteArray runningAtLastRead_ = "{}";
    bool pendingNotice_ = false;
    qint64 writeGate_ = 0;
    qint64 trimLock_ = 0;
    std::chrono::steady_clock::time_point lastReconnect_;
    std::chrono::steady_clock::time_point lastLogRead_;
    // This store's transactions committed whose entries listeners were not read past yet.
    QSet<quint64> ownXids_;
    int commitsSinceTrim_ = 0;
    std::chrono::steady_clock::time_point lastTrim_;
    std::atomic<bool> trimScheduled_{false};

    QList<std::shared_ptr<ObserverEntry>> observers_;
    std::mutex observersMutex_;
    // The change feed runs on a thread and connection of its own, so that the
    // store's thread goes on telling listeners while a batch's duties run.
    // `followers_` is touched on that thread only.
    std::unique_ptr<PoolLane> feedLane_;
    QList<std::shared_ptr<FollowerEntry>> followers_;
    std::atomic<bool> following_{false};  // some follower was added
    std::atomic<bool> feedScheduled_{false};
    // A follower found its consumer busy on another connection: it looks again
    // at a later poll, in case the other let go without seeing the newest changes.
    std::atomic<bool> feedRetry_{false};
    std::chrono::steady_clock::time_point lastFeedRetry_;
};

// The rights of a trusted server reading for the access rules: one request's
// reads, each path once.
using StoreReader = engine_core::CachingReader<Store>;

using TransactionImpl = engine_core::BufferedTransaction<Store, Applied>;

}  // namespace lorvane::cloud::postgres
