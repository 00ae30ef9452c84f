#pragma once

// The parts of the embedded store, shared by the files that implement it:
// embedded_store.cpp (opening, the Database objects, writes), store_reads.cpp,
// store_listeners.cpp and store_feed.cpp. Everything here belongs to the
// store's own thread unless a comment says otherwise.

#include "platform/cloud/embedded/embedded_store.h"
#include "platform/cloud/embedded/sqlite_util.h"
#include "platform/cloud/engine_core/commit_followers.h"
#include "platform/cloud/engine_core/faults.h"
#include "platform/cloud/engine_core/listener_index.h"
#include "platform/cloud/engine_core/live_query.h"
#include "platform/cloud/engine_core/store_thread.h"
#include "platform/cloud/engine_core/transaction.h"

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

// The SQLite store is written in the words of the core it shares with the
// PostgreSQL engine.
using namespace lorvane::cloud::engine_core;

Q_DECLARE_LOGGING_CATEGORY(lcStore)

inline Error internalError(const std::exception &e)
{
    return Error(errc::Internal, QString::fromUtf8(e.what()));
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

class Store;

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
    // Whether a write under this id was applied and the id is still kept.
    bool writeIdKept(const QString &writeId);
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

using TransactionImpl = BufferedTransaction<Store, Applied>;

}  // namespace lorvane::cloud::embedded::internal
