#pragma once

// The parts of the embedded store, shared by the files that implement it:
// embedded_store.cpp (opening, the Database objects, writes), store_reads.cpp,
// store_listeners.cpp and store_feed.cpp. Everything here belongs to the
// store's own thread unless a comment says otherwise.

#include "platform/cloud/embedded/embedded_store.h"
#include "platform/cloud/embedded/faults.h"
#include "platform/cloud/embedded/live_query.h"
#include "platform/cloud/embedded/sqlite_util.h"
#include "platform/cloud/embedded/store_thread.h"

#include <QHash>
#include <QMap>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace lorvane::cloud::embedded::internal {

Q_DECLARE_LOGGING_CATEGORY(lcStore)

inline Error refusal(std::optional<Error> e)
{
    if (e->code().isEmpty())
        return Error(errc::PermissionDenied, e->message());
    return *e;
}

inline Error internalError(const std::exception &e)
{
    return Error(errc::Internal, QString::fromUtf8(e.what()));
}

inline bool sameDocument(const DocumentSnapshot &a, const DocumentSnapshot &b)
{
    return a.exists == b.exists && a.path == b.path && a.data == b.data;
}

inline bool sameDocuments(const QList<DocumentSnapshot> &a, const QList<DocumentSnapshot> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameDocument(a[i], b[i]))
            return false;
    return true;
}

struct StoredIndex {
    qint64 id = 0;
    IndexDefinition def;
};

using Payload = std::variant<std::monostate, DocumentSnapshot, QuerySnapshot, Error>;

// One open listener. Its evaluation fields belong to the store's thread; `m`
// guards the snapshot waiting to be delivered on the listener's thread.
struct ListenerState {
    bool isQuery = false;
    DocumentPath path;
    Query query;
    std::shared_ptr<const AccessPolicy> policy;
    // Read on the context's thread only.
    QPointer<QObject> context;
    // Where deliveries are posted. `postMutex` is held while posting and by the
    // context's destruction when it clears `target`, so nothing is posted to a
    // context that is being destroyed.
    std::mutex postMutex;
    QObject *target = nullptr;
    QMetaObject::Connection contextWatch;  // the context's destroyed() to this listener
    DocumentCallback onDocument;
    QueryCallback onQuery;
    ErrorCallback onError;

    // The store's thread.
    bool hasResult = false;
    bool stopped = false;
    DocumentSnapshot lastDocument;
    // A query's kept result, to which each change is applied. Unlimited, it holds
    // what was last handed out (times aside, which no comparison reads), and
    // keeping no second hold on its list lets the next change be applied in
    // place instead of to a copy of every document, once the listener's thread
    // has let go of the last snapshot. A limited one also keeps what was last
    // handed out: a change leaving its window is settled by a fresh run, which
    // is compared with that.
    std::optional<LiveQueryResult> result;
    QList<DocumentSnapshot> lastDocuments;

    bool limited() const { return query.limitCount().has_value(); }
    const QList<DocumentSnapshot> &shownDocuments() const { return limited() ? lastDocuments : result->documents(); }
    quint64 evaluations = 0;

    std::atomic<bool> alive{true};
    std::mutex m;
    quint64 pendingSeq = 0;
    quint64 deliveredSeq = 0;
    Payload pending;
    bool finished = false;

    // Runs on the listener's thread. Only the newest evaluation is delivered, so a
    // snapshot overtaken by a later one is never shown after it.
    void deliver()
    {
        std::unique_lock lock(m);
        if (!alive.load() || !context || finished || pendingSeq <= deliveredSeq)
            return;
        deliveredSeq = pendingSeq;
        Payload payload = std::move(pending);
        pending = std::monostate{};
        if (std::holds_alternative<Error>(payload))
            finished = true;
        lock.unlock();
        if (auto *doc = std::get_if<DocumentSnapshot>(&payload)) {
            if (onDocument)
                onDocument(*doc);
        } else if (auto *snap = std::get_if<QuerySnapshot>(&payload)) {
            if (onQuery)
                onQuery(*snap);
        } else if (auto *error = std::get_if<Error>(&payload)) {
            if (onError)
                onError(*error);
        }
    }
};

// The open listeners, kept by what they watch (a document by its path, a
// collection query by its collection, a group query by its collection id), so
// that a commit visits only the listeners its documents can concern instead of
// every open one. Lists come out in the order the listeners were opened, as
// they are delivered. Released listeners are swept out once as many adds and
// prunes have passed as there are listeners, so keeping the index costs O(1)
// per operation; until then they are skipped.
template <typename State>
class ListenerIndex {
public:
    void add(std::shared_ptr<State> l)
    {
        const quint64 seq = ++added_;
        ++sinceSweep_;
        insertKeyed(seq, l);
        all_.insert(seq, std::move(l));
    }

    bool isEmpty() const { return all_.isEmpty(); }
    void clear()
    {
        all_.clear();
        for (auto &bucket : buckets_)
            bucket.clear();
    }
    // Every listener, released ones too (for closing the store).
    auto begin() { return all_.begin(); }
    auto end() { return all_.end(); }

    template <typename Dead>
    void prune(Dead dead)
    {
        if (++sinceSweep_ < all_.size())
            return;
        sinceSweep_ = 0;
        for (auto it = all_.begin(); it != all_.end();)
            it = dead(**it) ? all_.erase(it) : std::next(it);
        for (auto &bucket : buckets_)
            bucket.clear();
        for (auto it = all_.cbegin(); it != all_.cend(); ++it)
            insertKeyed(it.key(), it.value());
    }

    template <typename Dead>
    QList<std::shared_ptr<State>> all(Dead dead) const
    {
        QList<std::shared_ptr<State>> found;
        for (const auto &l : all_)
            if (!dead(*l))
                found.append(l);
        return found;
    }

    // The listeners that may be concerned by changes to these documents.
    template <typename Dead>
    QList<std::shared_ptr<State>> concerned(const QList<DocumentPath> &documents, Dead dead) const
    {
        QSet<QString> keys[kKinds];
        for (const DocumentPath &path : documents) {
            const CollectionPath parent = path.parent();
            keys[Document].insert(path.toString());
            keys[Collection].insert(parent.toString());
            keys[Group].insert(parent.collectionId());
        }
        std::vector<std::pair<quint64, std::shared_ptr<State>>> found;
        for (int kind = 0; kind < kKinds; ++kind) {
            for (const QString &key : std::as_const(keys[kind])) {
                const auto bucket = buckets_[kind].constFind(key);
                if (bucket == buckets_[kind].cend())
                    continue;
                for (const auto &entry : *bucket)
                    if (!dead(*entry.second))
                        found.push_back(entry);
            }
        }
        std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QList<std::shared_ptr<State>> ordered;
        ordered.reserve(qsizetype(found.size()));
        for (auto &entry : found)
            ordered.append(std::move(entry.second));
        return ordered;
    }

private:
    enum Kind { Document, Collection, Group, kKinds };

    void insertKeyed(quint64 seq, const std::shared_ptr<State> &l)
    {
        if (!l->isQuery)
            buckets_[Document][l->path.toString()].append({seq, l});
        else if (l->query.isCollectionGroup())
            buckets_[Group][l->query.collectionId()].append({seq, l});
        else
            buckets_[Collection][l->query.collectionPath().toString()].append({seq, l});
    }

    QMap<quint64, std::shared_ptr<State>> all_;
    QHash<QString, QList<std::pair<quint64, std::shared_ptr<State>>>> buckets_[kKinds];
    quint64 added_ = 0;
    qsizetype sinceSweep_ = 0;
};

// A commit observer or feed follower: `running` is held while its callback runs,
// so that releasing it from another thread waits for the call to return.
template <typename Fn>
struct Callback {
    Fn fn;
    std::atomic<bool> alive{true};
    std::recursive_mutex running;
};
using ObserverEntry = Callback<std::function<void(const CommitInfo &)>>;

struct FollowerEntry : Callback<std::function<void(const QList<LoggedChange> &, Transaction &)>> {
    QString consumer;
    bool registered = false;
};

// Tells every live observer of `observers` (copied under `mutex`, so that one
// may register or go meanwhile) about a commit; an observer that throws is
// logged to `category` and the others are still told.
void runCommitObservers(std::mutex &mutex, const QList<std::shared_ptr<ObserverEntry>> &observers,
                        const CommitInfo &info, const QLoggingCategory &category);

// The change feed's rounds, the same on both engines. A round runs as a job of
// its own after the job that asked for it (whose promise is finished by then);
// `scheduled` keeps one queued at a time.
void scheduleFeedRound(StoreThread &thread, bool &scheduled, std::function<void()> round);
// One round: drops the consumers that went, and hands each of the others
// (registered first where it is not yet) its next batch. `failed` is told of a
// consumer whose batch could not be read, after it is logged. Returns whether a
// consumer has more waiting: the next round then waits behind the jobs queued
// meanwhile, so a long backlog does not hold up the application's reads and writes.
bool runFeedRound(QList<std::shared_ptr<FollowerEntry>> &followers,
                  const std::function<void(FollowerEntry &)> &registerConsumer,
                  const std::function<bool(const std::shared_ptr<FollowerEntry> &)> &feedBatch,
                  const QLoggingCategory &category, const std::function<void()> &failed = {});

// Throws what is wrong with an index asked of either engine.
void checkIndexDefinition(const IndexDefinition &index);

class Store;

// Full-rights reads for one request's access checks, each path read once.
// What the rules read while a write is judged, on either engine: each document
// is loaded once (`StoreT::loadData`) and kept for the rest of the judging.
template <class StoreT>
class CachingReader final : public PrivilegedReader {
public:
    explicit CachingReader(StoreT &store) : store_(store) {}
    std::optional<ValueMap> read(const DocumentPath &path) const override
    {
        if (!path.isValid())
            return std::nullopt;
        const QString key = path.toString();
        auto it = cache_.constFind(key);
        if (it != cache_.cend())
            return it.value();
        std::optional<ValueMap> data = store_.loadData(path);
        cache_.insert(key, data);
        return data;
    }
    // What a read made anyway found at `path` (nothing, when it found none).
    void knowAlready(const DocumentPath &path, std::optional<ValueMap> data)
    {
        cache_.insert(path.toString(), std::move(data));
    }

private:
    StoreT &store_;
    mutable QHash<QString, std::optional<ValueMap>> cache_;
};
using StoreReader = CachingReader<Store>;

// A get judged by `policy`, read through `source` (its `loadDocument` and
// `loadData`): the store's own connection, or a thread's reader. The rules
// see the document as read here, and read the caller's records beside it.
template <class Source>
DocumentSnapshot readJudged(Source &source, const DocumentPath &path, const AccessPolicy *policy)
{
    if (!path.isValid())
        throw Error(errc::InvalidArgument, QStringLiteral("The document path is not valid."));
    DocumentSnapshot snap;
    snap.path = path;
    if (auto doc = source.loadDocument(path)) {
        snap.exists = true;
        snap.data = std::move(doc->data);
        snap.createTime = Timestamp{doc->createTime};
        snap.updateTime = Timestamp{doc->updateTime};
    }
    if (policy) {
        AccessRequest request;
        request.action = AccessRequest::Action::Get;
        request.path = path;
        request.existing = snap.exists ? &snap.data : nullptr;
        if (auto refused = policy->check(request, CachingReader<Source>(source)))
            throw refusal(std::move(refused));
    }
    return snap;
}

// A new document id: 20 letters and digits from the system's generator.
QString newDocumentId();
// Runs a transaction's function; what it throws that is not an Error becomes
// an internal one.
void runTransactionFunction(const std::function<void(Transaction &)> &function, Transaction &transaction);

struct StoredDocument {
    ValueMap data;
    qint64 createTime = 0;
    qint64 updateTime = 0;
};

// The document `id` of the collection numbered `parentKey`, read through the
// connection of `statements`.
std::optional<StoredDocument> readStoredDocument(StatementCache &statements, qint64 parentKey, const QString &id);

// The state of one path while a batch is being applied.
struct PendingDocument {
    DocumentPath path;
    std::optional<StoredDocument> original;
    std::optional<ValueMap> data;
    qint64 createTime = 0;
};

// One document changed by a local commit, as listeners need it.
struct AppliedChange {
    DocumentPath path;
    QString pathText;
    std::optional<ValueMap> before;
    std::optional<DocumentSnapshot> after;
};

struct Applied {
    CommitInfo info;
    QList<AppliedChange> changes;

    void append(Applied &&other)
    {
        if (info.changes.isEmpty())
            info.commitTime = other.info.commitTime;
        info.changes.append(std::move(other.info.changes));
        changes.append(std::move(other.changes));
    }
};

// Who a write is made for, as the change feed records it.
struct Writer {
    const AccessPolicy *policy = nullptr;
    QString actor;
    QString origin;
    // Kept with the write in its commit, when set (RepeatableWrites).
    QString writeId;
};

// Throws the writer's policy's refusal of turning the document at `op`'s path
// from `existing` into `next` (nothing: absent), with the rules reading the state
// before the write.
inline void judgeWrite(const Writer &writer, const WriteOperation &op, const std::optional<ValueMap> &existing,
                       const std::optional<ValueMap> &next, const PrivilegedReader &reader)
{
    if (!writer.policy)
        return;
    AccessRequest request;
    request.path = op.path;
    request.existing = existing ? &*existing : nullptr;
    request.incoming = next ? &*next : nullptr;
    request.action = !next ? AccessRequest::Action::Delete
        : existing         ? AccessRequest::Action::Update
                           : AccessRequest::Action::Create;
    if (auto refused = writer.policy->check(request, reader))
        throw refusal(std::move(refused));
}

// Reads of several statements see one state of the file.
class ReadScope {
public:
    ReadScope(sqlite3 *db, bool inTransaction) : db_(db), active_(!inTransaction)
    {
        if (active_)
            execute(db_, "BEGIN");
    }
    ~ReadScope()
    {
        if (active_)
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
    ReadScope(const ReadScope &) = delete;
    ReadScope &operator=(const ReadScope &) = delete;

private:
    sqlite3 *db_;
    bool active_;
};


class Store final : public EmbeddedStore, public std::enable_shared_from_this<Store> {
public:
    explicit Store(const Options &options) : options_(options) {}
    ~Store() override;

    // Starts the store's thread and opens the file on it; throws what opening threw.
    void start();

    std::shared_ptr<Database> server() override;
    std::shared_ptr<Database> client(std::shared_ptr<const AccessPolicy> policy) override;
    ListenerRegistration addCommitObserver(std::function<void(const CommitInfo &)> observer) override;
    ListenerRegistration followChanges(const QString &consumer,
                                       std::function<void(const QList<LoggedChange> &, Transaction &)> handler) override;
    QFuture<void> addIndex(const IndexDefinition &index) override;
    FaultInjector &faults() override { return faults_; }
    std::unique_ptr<LocalReader> localReader() override;
    // Throws the failure a test asked of the next read of `path`, if any.
    void throwIfReadFails(const DocumentPath &path) { faults_.throwIfReadFails(path); }
    QString filePath() const override { return options_.filePath; }

    StoreThread &thread() { return thread_; }

    // The jobs behind the Database objects; each runs on the store's thread.
    DocumentSnapshot getDocumentJob(const DocumentPath &path, const AccessPolicy *policy);
    QuerySnapshot getQueryJob(const Query &query, const AccessPolicy *policy);
    AggregateSnapshot aggregateJob(const Query &query, const QStringList &sumFields, const AccessPolicy *policy);
    void commitJob(const QList<WriteOperation> &ops, const Writer &writer);
    void transactionJob(const std::function<void(Transaction &)> &function, const Writer &writer);
    void listen(std::shared_ptr<ListenerState> listener);

    // Internals; the store's thread only.
    std::optional<StoredDocument> loadDocument(const DocumentPath &path);
    std::optional<ValueMap> loadData(const DocumentPath &path)
    {
        std::optional<StoredDocument> doc = loadDocument(path);
        return doc ? std::optional<ValueMap>(std::move(doc->data)) : std::nullopt;
    }
    std::optional<StoredDocument> loadDocument(qint64 parentKey, const QString &id);
    // The number standing for a collection in the file; 0 when it was never written
    // (and `create` is false).
    qint64 collectionKey(const QString &collectionText, bool create, const QString &collectionId = QString());
    DocumentSnapshot readDocumentChecked(const DocumentPath &path, const AccessPolicy *policy);
    // With `pathTexts`, the canonical text of each document's path, in step.
    QList<DocumentSnapshot> runQueryChecked(const Query &query, const AccessPolicy *policy,
                                            QStringList *pathTexts = nullptr);
    bool inTransaction() const { return inTransaction_; }
    // Applies `ops` inside the open SQLite transaction; throws on any failure.
    Applied applyOperations(const QList<WriteOperation> &ops, const Writer &writer);
    void validateOperations(const QList<WriteOperation> &ops) const;
    // Checks `ops`, then applies them as applyOperations does.
    Applied apply(const QList<WriteOperation> &ops, const Writer &writer)
    {
        validateOperations(ops);
        return applyOperations(ops, writer);
    }

    // A document found by a query: its path text and its data (all of it, or the
    // fields asked for).
    struct Candidate {
        QString pathText;
        QString id;
        ValueMap data;
        qint64 createTime = 0;
        qint64 updateTime = 0;
    };

private:

    void open();
    void close();
    qint64 commitTime() const;
    void beginWrite();
    void commitWrite();
    void rollbackWrite();
    // Keeps the writer's write id inside the open write; false when it was
    // kept already, and the write is not to be applied again.
    bool keepWriteId(const Writer &writer);
    void buildIndex(const IndexDefinition &index);
    void loadIndexes();
    void refreshIndexesIfChanged();
    void writeIndexEntries(const StoredIndex &index, qint64 parentKey, const QString &parentText,
                           const QString &escapedId, const ValueMap *before, const ValueMap *after);
    // The query's documents in order, its limit applied. With `fields`, only those
    // top-level fields are decoded (enough to filter, order and sum).
    // With `policy`, a group query keeps only the documents the policy speaks for.
    QList<Candidate> runQuery(const Query &query, const QStringList *fields, const AccessPolicy *policy = nullptr);
    // Refuses a client's query unless its rules allow every document it may
    // return; nothing is read before.
    void judgeQuery(const Query &query, const AccessPolicy *policy);

    // After a local commit: listeners' snapshots queued, observers called, the
    // change feed scheduled.
    void afterCommit(const Applied &applied);
    QList<std::shared_ptr<ListenerState>> evaluateAfterLocalCommit(const QList<AppliedChange> &changes);
    // Evaluates a listener afresh; returns whether its result differs from the last one.
    bool evaluateListener(ListenerState &l, bool first);
    // Applies changed documents to a query listener's kept result (re-reading it
    // when the kept window cannot tell); returns whether its result changed.
    bool applyToQuery(ListenerState &l, const QList<ChangedDocument> &changes);
    // Brings a listener up to date and queues its snapshot or its error.
    void update(const std::shared_ptr<ListenerState> &l, const std::function<bool()> &evaluate,
                QList<std::shared_ptr<ListenerState>> &updated);
    void schedule(const std::shared_ptr<ListenerState> &l, Payload payload);
    void stopWithError(const std::shared_ptr<ListenerState> &l, const Error &error);
    void dispatch(const QList<std::shared_ptr<ListenerState>> &listeners);
    void pruneListeners();
    void runObservers(const CommitInfo &info);
    QSet<QString> collectionIdsOf(const QList<WriteOperation> &ops) const;

    void pollForeignChanges();
    void scheduleFeed();
    void processFeed();
    // One batch for one follower; returns whether more changes may be waiting.
    bool feedBatch(const std::shared_ptr<FollowerEntry> &follower);
    void registerConsumer(FollowerEntry &follower);

    Options options_;
    StoreThread thread_;
    sqlite3 *db_ = nullptr;
    std::unique_ptr<StatementCache> statements_;
    bool inTransaction_ = false;

    QList<StoredIndex> indexes_;
    QHash<QString, qint64> collectionKeys_;
    // Collections first written by the write in progress: forgotten if it rolls back.
    QStringList newCollections_;
    qint64 indexStamp_ = -1;

    ListenerIndex<ListenerState> listeners_;
    QList<std::shared_ptr<ObserverEntry>> observers_;
    std::mutex observersMutex_;
    QList<std::shared_ptr<FollowerEntry>> followers_;
    bool feedScheduled_ = false;
    Faults faults_;

    qint64 lastSeq_ = 0;
    // The change-log entry of the commit in progress, when no other process wrote
    // since the last one we saw (so ours need not be read back).
    qint64 ownSeq_ = 0;
    qint64 dataVersion_ = 0;
    int commitsSinceTrim_ = 0;
    int writeIdsSincePrune_ = 0;
};


// A transaction of either engine: reads go to the store as they come, writes
// wait in order until the commit. `StoreT::apply` checks and applies one batch of
// writes and says what it changed (`AppliedT`).
template <class StoreT, class AppliedT>
class BufferedTransaction final : public Transaction {
public:
    // `readsFollowWrites`: reads may come after writes and see them (the change
    // feed's handlers); otherwise every read comes first, as the hosted database asks.
    BufferedTransaction(StoreT &store, Writer writer, bool readsFollowWrites)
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
    AppliedT &applied() { return applied_; }

private:
    void beforeRead()
    {
        if (ops_.isEmpty())
            return;
        if (!readsFollowWrites_)
            throw Error(errc::InvalidArgument, QStringLiteral("A transaction must read before it writes."));
        flush();
    }

    StoreT &store_;
    Writer writer_;
    bool readsFollowWrites_;
    QList<WriteOperation> ops_;
    AppliedT applied_;
};

using TransactionImpl = BufferedTransaction<Store, Applied>;

}  // namespace lorvane::cloud::embedded::internal
