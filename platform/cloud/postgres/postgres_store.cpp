#include "platform/cloud/postgres/pg_store.h"

#include "platform/cloud/embedded/codec.h"
#include "platform/cloud/embedded/exact_sum.h"
#include "platform/cloud/embedded/query_eval.h"
#include "platform/cloud/embedded/writes.h"
#include "platform/cloud/postgres/pg_query.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>

// How documents are kept: one row per document, keyed by its canonical path, with
// its collection path and collection id beside it for collection and group
// queries. The fields are stored twice:
//  - `data`: the document in the embedded store's binary encoding, which keeps
//    every type apart (an integer is not a double, a timestamp is not text) and
//    reads back exactly;
//  - `keys`: the order key of every field path a query may name, so that filters
//    and orders are plain SQL comparisons (see pg_query.h) and declared indexes
//    are expression indexes over them (pg_indexes.cpp).
// Every commit appends its documents to `changes`, before and after, with who
// made it (a durable log in commit order: writers take one advisory lock before
// they log) and notifies the schema's channel. Each store follows the log to
// bring its listeners up to date, and the change feed's consumers read it from
// cursors kept in `feed_consumers`.

namespace lorvane::cloud::postgres {

Q_LOGGING_CATEGORY(lcPostgres, "lorvane.cloud.postgres")

namespace {

using embedded::internal::refusal;

// A write's reads find documents through their indexes even where a table is
// small enough to scan: a scan makes a serializable transaction conflict with
// every concurrent writer of the table, an index read only with those near it.
constexpr char kWritePlanning[] = "SET LOCAL enable_seqscan = off;";

// A transaction the server keeps refusing for conflicts fails after this many runs.
constexpr int kMaxTransactionAttempts = 20;
// How often the store's thread looks for notifications while idle.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

Error closedError()
{
    return Error(errc::Unavailable, QStringLiteral("The store is closed."));
}

QByteArray json(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QJsonValue hexOrNull(const std::optional<ValueMap> &data)
{
    if (!data)
        return QJsonValue::Null;
    return QString::fromLatin1(embedded::encodeDocument(*data).toHex());
}

thread_local PoolLane *currentLaneOfThread = nullptr;

class DatabaseImpl final : public Database {
public:
    DatabaseImpl(std::weak_ptr<Store> store, std::shared_ptr<const AccessPolicy> policy, PoolLane *lane)
        : store_(std::move(store)), policy_(std::move(policy)), lane_(lane) {}

    QString newId() override
    {
        static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        quint32 draws[20];
        QRandomGenerator::system()->fillRange(draws);
        QString id(20, Qt::Uninitialized);
        for (int i = 0; i < 20; ++i)
            id[i] = QLatin1Char(alphabet[draws[i] % 62]);
        return id;
    }

    QFuture<DocumentSnapshot> get(const DocumentPath &path) override
    {
        return submit<DocumentSnapshot>([path, policy = policy_](Store &s) { return s.getJob(path, policy.get()); });
    }
    QFuture<QuerySnapshot> get(const Query &query) override
    {
        return submit<QuerySnapshot>([query, policy = policy_](Store &s) { return s.queryJob(query, policy.get()); });
    }
    QFuture<AggregateSnapshot> aggregate(const Query &query, const QStringList &sumFields) override
    {
        return submit<AggregateSnapshot>([query, sumFields, policy = policy_](Store &s) {
            return s.aggregateJob(query, sumFields, policy.get());
        });
    }
    QFuture<void> commit(const WriteBatch &batch) override
    {
        return submitWrite([ops = batch.operations(), policy = policy_](Store &s) { return s.commitAttempt(ops, writer(policy)); });
    }
    QFuture<void> runTransaction(std::function<void(Transaction &)> function) override
    {
        return submitWrite([function = std::move(function), policy = policy_](Store &s) {
            return s.transactionAttempt(function, writer(policy));
        });
    }
    ListenerRegistration listen(const DocumentPath &path, QObject *context, DocumentCallback onSnapshot,
                                ErrorCallback onError) override
    {
        auto listener = std::make_shared<ListenerState>();
        listener->path = path;
        listener->onDocument = std::move(onSnapshot);
        listener->onError = std::move(onError);
        return open(std::move(listener), context);
    }
    ListenerRegistration listen(const Query &query, QObject *context, QueryCallback onSnapshot,
                                ErrorCallback onError) override
    {
        auto listener = std::make_shared<ListenerState>();
        listener->isQuery = true;
        listener->query = query;
        listener->onQuery = std::move(onSnapshot);
        listener->onError = std::move(onError);
        return open(std::move(listener), context);
    }

private:
    static Writer writer(const std::shared_ptr<const AccessPolicy> &policy)
    {
        return Writer{policy.get(), policy ? policy->actor() : QString(), QString()};
    }

    // Where a job runs: on the store's thread or a thread of the pool when
    // asked there (trusted code inside a job: at once), else on this client's
    // thread of the pool.
    embedded::StoreThread *inlineThread(Store &store)
    {
        if (store.thread().isCurrent())
            return &store.thread();
        if (PoolLane *current = store.currentPoolLane())
            return &current->thread;
        return nullptr;
    }

    // What the client's next job on the pool waits for: its own last job on
    // the store's thread, and the store's (a follower registered before).
    struct Barriers {
        std::shared_ptr<JobBarrier> client;
        std::shared_ptr<JobBarrier> store;
        void wait() const
        {
            if (client)
                client->wait();
            if (store)
                store->wait();
        }
    };
    Barriers barrier(Store &store)
    {
        std::lock_guard lock(barrierMutex_);
        return Barriers{barrier_, store.lastOwnJob()};
    }

    template <typename T, typename F>
    QFuture<T> submit(F work)
    {
        const std::shared_ptr<Store> store = store_.lock();
        if (!store)
            return failedFuture<T>(closedError());
        auto job = [weak = store_, work = std::move(work)]() mutable {
            const std::shared_ptr<Store> s = weak.lock();
            if (!s)
                throw closedError();
            return work(*s);
        };
        if (embedded::StoreThread *here = inlineThread(*store))
            return here->template submit<T>(std::move(job));
        auto promise = std::make_shared<HomePromise<T>>();
        promise->start();
        QFuture<T> future = promise->future();
        std::shared_ptr<WriteSettled> writeBefore;
        {
            std::lock_guard lock(barrierMutex_);
            writeBefore = lastWrite_;
        }
        embedded::StoreJob read;
        read.run = [lane = lane_, barrier = barrier(*store), job = std::move(job), promise, writeBefore]() mutable {
            {
                std::lock_guard order(lane->orderMutex);
                lane->readsWaiting.pop_front();
            }
            barrier.wait();
            Store::enterLane(lane);
            try {
                if constexpr (std::is_void_v<T>)
                    job();
                else
                    promise->addResult(job());
            } catch (const Error &e) {
                promise->setException(e);
            } catch (const std::exception &e) {
                promise->setException(Error(errc::Internal, QString::fromUtf8(e.what())));
            }
            // What the client asked before finishes first.
            if (writeBefore)
                writeBefore->whenSettled([promise] { promise->finish(); });
            else
                promise->finish();
        };
        read.fail = [promise](const Error &e) {
            promise->setException(e);
            promise->finish();
        };
        std::lock_guard order(lane_->orderMutex);
        lane_->readsWaiting.push_back(lane_->nextTicket++);
        lane_->thread.post(std::move(read));
        return future;
    }

    // A write runs on the pool; what it changed is then told on the store's
    // thread, and the future finishes once its snapshots were handled.
    template <typename F>
    QFuture<void> submitWrite(F work)
    {
        const std::shared_ptr<Store> store = store_.lock();
        if (!store)
            return failedFuture<void>(closedError());
        if (embedded::StoreThread *here = inlineThread(*store)) {
            return here->template submit<void>([weak = store_, work = std::move(work)]() mutable {
                const std::shared_ptr<Store> s = weak.lock();
                if (!s)
                    throw closedError();
                s->afterCommit(s->write(work(*s)));
            });
        }
        auto write = std::make_shared<PendingWrite>();
        write->promise.start();
        QFuture<void> future = write->promise.future();
        write->barriers = {barrier(*store).client, barrier(*store).store};
        {
            std::lock_guard lock(barrierMutex_);
            lastWrite_ = write->settled;
        }
        write->attempt = [weak = store_, work = std::move(work)]() mutable -> std::function<Applied()> {
            const std::shared_ptr<Store> s = weak.lock();
            if (!s)
                throw closedError();
            return work(*s);
        };
        store->postWrite(*lane_, std::move(write));
        return future;
    }

    ListenerRegistration open(std::shared_ptr<ListenerState> listener, QObject *context)
    {
        listener->policy = policy_;
        const std::shared_ptr<Store> store = store_.lock();
        if (!context)
            context = QCoreApplication::instance();
        if (!store || !context) {
            const Error error = !store ? closedError()
                                       : Error(errc::InvalidArgument, QStringLiteral("A listener needs a context object."));
            if (context && listener->onError) {
                QMetaObject::invokeMethod(context, [listener, error] { listener->deliver(error); }, Qt::QueuedConnection);
                return ListenerRegistration([listener] { listener->release(); });
            }
            return {};
        }
        // The receiver lives on the context's thread and goes with the context.
        auto *receiver = new QObject;
        receiver->moveToThread(context->thread());
        QObject::connect(context, &QObject::destroyed, receiver, [receiver] { delete receiver; }, Qt::DirectConnection);
        QObject::connect(receiver, &QObject::destroyed, [weak = std::weak_ptr<ListenerState>(listener)] {
            if (const auto l = weak.lock()) {
                std::lock_guard lock(l->postMutex);
                l->receiver = nullptr;
            }
        });
        listener->receiver = receiver;
        // The client's later reads and writes wait for the listener to be open.
        auto opened = std::make_shared<JobBarrier>();
        if (!inlineThread(*store)) {
            std::lock_guard lock(barrierMutex_);
            barrier_ = opened;
        }
        store->thread().post({[weak = store_, listener, opened] {
                                  const auto s = weak.lock();
                                  // Opened before the store may go with `s`: closing
                                  // waits for the pool, which may wait for this.
                                  const auto done = qScopeGuard([&opened] { opened->open(); });
                                  if (s)
                                      s->listen(listener);
                              },
                              [opened](const Error &) { opened->open(); }});
        return ListenerRegistration([listener] { listener->release(); });
    }

    std::weak_ptr<Store> store_;
    std::shared_ptr<const AccessPolicy> policy_;
    PoolLane *lane_;
    std::mutex barrierMutex_;
    std::shared_ptr<JobBarrier> barrier_;  // the last job this client gave the store's thread
    std::shared_ptr<WriteSettled> lastWrite_;  // the last write this client gave the pool
};

}  // namespace

// ---------------------------------------------------------------------------
// Opening and closing

Store::~Store()
{
    stopIndexBuilds();
    thread_.stop([this] {
        listeners_.clear();
        followers_.clear();
        main_.conn.reset();
    });
    // The pool's writes still running finish; those waiting fail.
    for (const auto &lane : pool_)
        lane->thread.stop([lane = lane.get()] { lane->lane.conn.reset(); });
}

// What a connection needs, again after every reconnection: the schema's tables
// first on the search path, and (the store's own) the schema's notifications.
void Store::startSession(PgConnection &conn, bool listen)
{
    const QByteArray schema = conn.quoteIdentifier(options_.schema);
    conn.exec("SELECT set_config('search_path', $1::text, false)", {schema});
    if (listen)
        conn.exec("LISTEN " + schema);
}

PoolLane &Store::nextLane()
{
    return *pool_[nextLane_.fetch_add(1) % pool_.size()];
}

void Store::enterLane(PoolLane *lane)
{
    currentLaneOfThread = lane;
}

PoolLane *Store::currentPoolLane()
{
    PoolLane *current = currentLaneOfThread;
    for (const auto &lane : pool_)
        if (lane.get() == current)
            return current;
    return nullptr;
}

Lane &Store::lane()
{
    if (!thread_.isCurrent())
        if (PoolLane *pooled = currentPoolLane())
            return pooled->lane;
    return main_;
}

PgConnection &Store::db()
{
    Lane &l = lane();
    if (!l.conn) {
        // A thread of the pool connects when first used, and again after a
        // connection that could not be made.
        auto conn = std::make_unique<PgConnection>(options_.connectionString);
        startSession(*conn, false);
        l.conn = std::move(conn);
        return *l.conn;
    }
    // A transaction lost with its connection fails whole: its remaining
    // statements must not run on a fresh session, one by one.
    if (l.inTransaction && l.conn->isLost())
        throw Error(errc::Unavailable, QStringLiteral("The connection to the database server was lost."));
    if (l.conn->reconnectIfLost()) {
        const bool own = &l == &main_;
        startSession(*l.conn, own);
        if (own)
            pendingNotice_ = true;
    }
    return *l.conn;
}

bool Store::createTables()
{
    const bool fresh = main_.conn->exec("SELECT to_regclass(format('%I.documents', $1::text)) IS NULL",
                                   {options_.schema.toUtf8()})
                           .text(0, 0)
        == QLatin1String("t");
    main_.conn->exec("CREATE TABLE IF NOT EXISTS documents("
                " path text COLLATE \"C\" PRIMARY KEY,"
                " parent text COLLATE \"C\" NOT NULL,"
                " collection_id text COLLATE \"C\" NOT NULL,"
                " path_key text COLLATE \"C\" NOT NULL,"
                " data bytea NOT NULL,"
                " keys jsonb NOT NULL,"
                " create_time bigint NOT NULL,"
                " update_time bigint NOT NULL)");
    main_.conn->exec("CREATE TABLE IF NOT EXISTS changes("
                " seq bigserial PRIMARY KEY,"
                " path text COLLATE \"C\" NOT NULL,"
                " parent text COLLATE \"C\" NOT NULL,"
                " collection_id text COLLATE \"C\" NOT NULL,"
                " commit_time bigint NOT NULL)");
    // The change feed reads each change whole: before, after, and who made it;
    // other stores' listeners apply the documents after it. A schema made before
    // gains the columns; its older entries hold neither document (the listeners
    // read those afresh, the feed hands them out as they are). Where each entry
    // stands in the log: numbered in insertion order once its commit is visible
    // (see placeChanges), so that a reader never passes an entry that is still
    // to come. The table is altered only when a column is missing: even an
    // ALTER that adds nothing waits for every writer and holds every writer back.
    const qint64 columns =
        main_.conn->exec("SELECT count(*) FROM information_schema.columns WHERE table_schema = $1 AND table_name = 'changes'"
                    " AND column_name IN ('before', 'after', 'create_time', 'actor', 'origin', 'pos')",
                    {options_.schema.toUtf8()})
            .integer(0, 0);
    if (columns < 6) {
        main_.conn->exec("ALTER TABLE changes ADD COLUMN IF NOT EXISTS before bytea,"
                    " ADD COLUMN IF NOT EXISTS after bytea,"
                    " ADD COLUMN IF NOT EXISTS create_time bigint,"
                    " ADD COLUMN IF NOT EXISTS actor text NOT NULL DEFAULT '',"
                    " ADD COLUMN IF NOT EXISTS origin text NOT NULL DEFAULT '',"
                    " ADD COLUMN IF NOT EXISTS pos bigint");
    }
    main_.conn->exec("CREATE TABLE IF NOT EXISTS feed_consumers(name text COLLATE \"C\" PRIMARY KEY, cursor bigint NOT NULL)");
    return fresh;
}

// A lock of the schema's own: stores of other schemas on the server (other
// platforms, tests) neither wait for it nor hold it.
qint64 Store::schemaLock(const char *purpose) const
{
    const QByteArray digest = QCryptographicHash::hash(QByteArray(purpose) + '\0' + options_.schema.toUtf8(),
                                                       QCryptographicHash::Sha256);
    quint64 key = 0;
    for (int i = 0; i < 8; ++i)
        key = (key << 8) | quint8(digest[i]);
    return qint64(key);
}

void Store::start()
{
    logLock_ = schemaLock("log");
    writeGate_ = schemaLock("write gate");
    main_.conn = std::make_unique<PgConnection>(options_.connectionString);
    const QByteArray schema = main_.conn->quoteIdentifier(options_.schema);
    main_.conn->exec("SELECT pg_advisory_lock($1::bigint)", {QByteArray::number(kSetupLock)});
    const QList<IndexSpec> tableIndexes = tableIndexSpecs();
    QList<IndexSpec> declaredIndexes;
    try {
        main_.conn->exec("CREATE SCHEMA IF NOT EXISTS " + schema);
        startSession(*main_.conn, true);
        declaredIndexes = declaredIndexSpecs(*main_.conn);
        // Tables nobody writes yet get their indexes at once.
        if (createTables()) {
            for (const IndexSpec &index : tableIndexes + declaredIndexes)
                createIndexNow(*main_.conn, index);
        }
        main_.conn->exec("SELECT pg_advisory_unlock($1::bigint)", {QByteArray::number(kSetupLock)});
    } catch (...) {
        main_.conn->exec("SELECT pg_advisory_unlock_all()");
        throw;
    }
    // On a live schema, what is missing is built while the other stores go on
    // writing; this store serves once its indexes are there. Outside the setup
    // lock: a store starting meanwhile waits for it inside a statement, and a
    // concurrent build waits for every such statement to end.
    for (const IndexSpec &index : tableIndexes)
        ensureIndexConcurrently(*main_.conn, options_.schema, index);
    // Declared indexes make queries fast, never right: a store without one
    // serves all the same, and the next start builds it again.
    for (const IndexSpec &index : std::as_const(declaredIndexes)) {
        try {
            ensureIndexConcurrently(*main_.conn, options_.schema, index);
        } catch (const Error &e) {
            qWarning().noquote() << "The index" << index.name << "could not be built:" << e.message();
            if (main_.conn->reconnectIfLost())
                startSession(*main_.conn, true);
        }
    }
    placeChanges();
    lastPos_ = main_.conn->exec("SELECT coalesce(max(pos), 0) FROM changes").integer(0, 0);
    std::weak_ptr<Store> weak = weak_from_this();
    for (int i = 0; i < std::max(1, options_.poolSize); ++i) {
        pool_.push_back(std::make_unique<PoolLane>());
        // Nothing to watch between jobs: the store's own thread follows the log.
        pool_.back()->thread.start(std::chrono::hours(1), [] {});
    }
    thread_.start(kPollInterval, [weak] {
        if (auto store = weak.lock())
            store->poll();
    });
}

std::shared_ptr<Database> Store::server()
{
    return std::make_shared<DatabaseImpl>(weak_from_this(), nullptr, &nextLane());
}

std::shared_ptr<Database> Store::client(std::shared_ptr<const AccessPolicy> policy)
{
    return std::make_shared<DatabaseImpl>(weak_from_this(), std::move(policy), &nextLane());
}

ListenerRegistration Store::addCommitObserver(std::function<void(const CommitInfo &)> observer)
{
    auto entry = std::make_shared<ObserverEntry>();
    entry->fn = std::move(observer);
    {
        std::lock_guard lock(observersMutex_);
        observers_.append(entry);
    }
    return ListenerRegistration([entry, weakStore = weak_from_this()] {
        entry->alive = false;
        // A call in progress on the store's thread finishes before this returns.
        std::lock_guard running(entry->running);
        if (auto store = weakStore.lock()) {
            std::lock_guard lock(store->observersMutex_);
            store->observers_.removeAll(entry);
        }
    });
}

// ---------------------------------------------------------------------------
// Reads

std::optional<ValueMap> StoreReader::read(const DocumentPath &path) const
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

std::optional<ValueMap> Store::loadData(const DocumentPath &path)
{
    const PgResult r = db().exec("SELECT data FROM documents WHERE path = $1::text", {path.toString().toUtf8()});
    if (r.rows() != 1)
        return std::nullopt;
    return embedded::decodeDocument(r.bytes(0, 0));
}

DocumentSnapshot Store::readDocumentChecked(const DocumentPath &path, const AccessPolicy *policy)
{
    if (!path.isValid())
        throw Error(errc::InvalidArgument, QStringLiteral("A read needs a valid document path."));
    DocumentSnapshot snap;
    snap.path = path;
    const PgResult r = db().exec("SELECT data, create_time, update_time FROM documents WHERE path = $1::text",
                                 {path.toString().toUtf8()});
    if (r.rows() == 1) {
        snap.exists = true;
        snap.data = embedded::decodeDocument(r.bytes(0, 0));
        snap.createTime = Timestamp{r.integer(0, 1)};
        snap.updateTime = Timestamp{r.integer(0, 2)};
    }
    if (policy) {
        AccessRequest request;
        request.action = AccessRequest::Action::Get;
        request.path = path;
        request.existing = snap.exists ? &snap.data : nullptr;
        if (auto refused = policy->check(request, StoreReader(*this)))
            throw refusal(std::move(refused));
    }
    return snap;
}

QList<DocumentSnapshot> Store::fetch(const Query &query)
{
    const SqlQuery q = translate(query, "path, data, create_time, update_time");
    const PgResult r = db().exec(q.sql.constData(), q.params);
    QList<DocumentSnapshot> docs;
    docs.reserve(r.rows());
    for (int row = 0; row < r.rows(); ++row) {
        DocumentSnapshot snap;
        snap.path = DocumentPath::fromString(r.text(row, 0));
        snap.exists = true;
        snap.data = embedded::decodeDocument(r.bytes(row, 1));
        snap.createTime = Timestamp{r.integer(row, 2)};
        snap.updateTime = Timestamp{r.integer(row, 3)};
        docs.append(std::move(snap));
    }
    return docs;
}

QList<DocumentSnapshot> Store::runQuery(const Query &query, const AccessPolicy *policy)
{
    QList<DocumentSnapshot> docs = fetch(query);
    if (!policy || !query.isCollectionGroup())
        return docs;
    const auto unlisted = [policy](const DocumentSnapshot &d) { return !policy->listsDocumentAt(d.path); };
    const qsizetype fetched = docs.size();
    docs.removeIf(unlisted);
    const std::optional<int> limit = query.limitCount();
    if (docs.size() == fetched || !limit || fetched < *limit)
        return docs;
    // Documents left out took places of the limit: read the whole group and
    // apply the limit to what is kept.
    Query whole = Query::collectionGroup(query.collectionId());
    for (const Filter &f : query.filters())
        whole = whole.where(f.field, f.op, f.value);
    for (const OrderBy &o : query.orders())
        whole = whole.orderBy(o.field, o.direction);
    docs = fetch(whole);
    docs.removeIf(unlisted);
    if (docs.size() > *limit)
        docs.resize(*limit);
    return docs;
}

void Store::judgeQuery(const Query &query, const AccessPolicy *policy)
{
    judgeQuery(query, policy, StoreReader(*this));
}

void Store::judgeQuery(const Query &query, const AccessPolicy *policy, const PrivilegedReader &reader)
{
    if (!policy)
        return;
    embedded::validateQuery(query);
    AccessRequest request;
    request.action = AccessRequest::Action::List;
    request.query = &query;
    if (auto refused = policy->check(request, reader))
        throw refusal(std::move(refused));
}

QList<DocumentSnapshot> Store::runQueryChecked(const Query &query, const AccessPolicy *policy)
{
    // Judged before anything is read, and on what the query asks alone.
    judgeQuery(query, policy);
    return runQuery(query, policy);
}

DocumentSnapshot Store::getJob(const DocumentPath &path, const AccessPolicy *policy)
{
    if (auto fault = faults_.takeRead(path.isValid() ? path.parent().collectionId() : QString()))
        throw *fault;
    return readDocumentChecked(path, policy);
}

QuerySnapshot Store::queryJob(const Query &query, const AccessPolicy *policy)
{
    if (auto fault = faults_.takeRead(query.collectionId()))
        throw *fault;
    return QuerySnapshot{runQueryChecked(query, policy)};
}

AggregateSnapshot Store::aggregateJob(const Query &query, const QStringList &sumFields, const AccessPolicy *policy)
{
    if (auto fault = faults_.takeRead(query.collectionId()))
        throw *fault;
    for (const QString &field : sumFields)
        if (field.isEmpty())
            throw Error(errc::InvalidArgument, QStringLiteral("A sum needs a field."));
    AggregateSnapshot out;
    if (sumFields.isEmpty() && !(policy && query.isCollectionGroup())) {
        judgeQuery(query, policy);
        const SqlQuery q = translate(query, "1");
        out.count = db().exec(("SELECT count(*) FROM (" + q.sql + ") AS found").constData(), q.params).integer(0, 0);
        return out;
    }
    const QList<DocumentSnapshot> docs = runQueryChecked(query, policy);
    out.count = docs.size();
    for (const QString &field : sumFields) {
        embedded::ExactSum sum;
        for (const DocumentSnapshot &d : docs)
            if (const Value *v = embedded::lookupField(d.data, field))
                sum.add(*v);
        out.sums.insert(field, sum.value());
    }
    return out;
}

// ---------------------------------------------------------------------------
// Writes

std::function<Applied()> Store::commitAttempt(QList<WriteOperation> ops, Writer writer)
{
    if (ops.size() > kMaxBatchOperations)
        throw Error(errc::InvalidArgument, QStringLiteral("A batch may hold at most %1 writes; this one holds %2.")
                                               .arg(kMaxBatchOperations).arg(ops.size()));
    return [this, ops = std::move(ops), writer = std::move(writer)] {
        QSet<QString> collections;
        for (const WriteOperation &op : ops)
            collections.insert(op.path.parent().collectionId());
        if (auto fault = faults_.takeWriteTo(collections))
            throw *fault;
        return apply(ops, writer);
    };
}

std::function<Applied()> Store::transactionAttempt(std::function<void(Transaction &)> function, Writer writer)
{
    return [this, function = std::move(function), writer = std::move(writer)] {
        TransactionImpl transaction(*this, writer, false);
        try {
            function(transaction);
        } catch (const Error &) {
            throw;
        } catch (const std::exception &e) {
            throw Error(errc::Internal, QStringLiteral("The transaction failed: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            throw Error(errc::Internal, QStringLiteral("The transaction failed."));
        }
        if (faults_.takeTransactionAttempt())
            throw SerializationFailure(QString::fromLatin1(errc::Aborted), QStringLiteral("Injected retry."));
        QSet<QString> collections;
        for (const WriteOperation &op : transaction.operations())
            collections.insert(op.path.parent().collectionId());
        if (auto fault = faults_.takeWriteTo(collections))
            throw *fault;
        return apply(transaction.operations(), writer);
    };
}

Applied Store::write(const std::function<Applied()> &attempt)
{
    if (auto fault = faults_.takeWrite())
        throw *fault;
    // A write from inside a transaction's function or a feed handler (which run
    // on this thread) would otherwise join, and commit, the transaction around it.
    if (lane().inTransaction)
        throw Error(errc::FailedPrecondition, QStringLiteral("Write through the transaction while one is running."));
    Applied applied;
    const bool pooled = !thread_.isCurrent();
    for (int run = 1;; ++run) {
        if (pooled)
            feedGate_.enterWrite();
        auto gateHeld = qScopeGuard([this, pooled] {
            if (pooled)
                feedGate_.leaveWrite();
        });
        try {
            beginWrite(run);
            applied = attempt();
            commitWrite(applied);
            break;
        } catch (const SerializationFailure &) {
            rollback();
        } catch (...) {
            // A statement that failed for a concurrent writer lost the whole
            // transaction, also when the function caught that failure and failed
            // otherwise later: running it again is the cure.
            const bool conflicted = lane().conn && lane().conn->conflicted();
            rollback();
            if (!conflicted)
                throw;
        }
        if (run >= kMaxTransactionAttempts)
            throw Error(errc::Aborted, QStringLiteral("The write met too many concurrent writers; try again."));
        // Others' writes go on while this one waits.
        gateHeld.dismiss();
        if (pooled)
            feedGate_.leaveWrite();
        pauseBeforeRun(run);
    }
    return applied;
}

std::vector<std::variant<Applied, Error>> Store::writeGroup(const std::vector<std::function<Applied()>> &attempts)
{
    const size_t count = attempts.size();
    std::vector<std::variant<Applied, Error>> results(count);
    std::vector<bool> failedAhead(count, false);
    for (size_t i = 0; i < count; ++i) {
        if (auto fault = faults_.takeWrite()) {
            results[i] = *fault;
            failedAhead[i] = true;
        }
    }
    const auto failAll = [&](const Error &e) {
        for (size_t i = 0; i < count; ++i)
            if (!failedAhead[i])
                results[i] = e;
    };
    for (int run = 1;; ++run) {
        feedGate_.enterWrite();
        auto gateHeld = qScopeGuard([this] { feedGate_.leaveWrite(); });
        std::vector<std::pair<qsizetype, qsizetype>> entries(count, {0, 0});
        try {
            beginWrite(run);
            for (size_t i = 0; i < count; ++i) {
                if (failedAhead[i])
                    continue;
                Lane &l = lane();
                const qsizetype mark = l.attemptSeqs.size();
                db().exec("SAVEPOINT grouped");
                try {
                    results[i] = attempts[i]();
                    db().exec("RELEASE SAVEPOINT grouped");
                    entries[i] = {mark, l.attemptSeqs.size()};
                } catch (const SerializationFailure &) {
                    throw;
                } catch (const std::exception &e) {
                    // Lost to a concurrent writer (or the connection): the
                    // whole group runs again. Otherwise this write alone fails.
                    if (!l.conn || l.conn->isLost() || l.conn->conflicted())
                        throw;
                    db().exec("ROLLBACK TO SAVEPOINT grouped");
                    l.attemptSeqs.resize(mark);
                    const Error *error = dynamic_cast<const Error *>(&e);
                    results[i] = error ? *error : Error(errc::Internal, QString::fromUtf8(e.what()));
                }
            }
            finishCommit();
            const Lane &l = lane();
            for (size_t i = 0; i < count; ++i) {
                auto *applied = std::get_if<Applied>(&results[i]);
                if (!applied)
                    continue;
                for (qsizetype k = entries[i].first; k < entries[i].second; ++k) {
                    qint64 &newest = applied->seqs[l.attemptSeqs[k].second];
                    newest = std::max(newest, l.attemptSeqs[k].first);
                }
            }
            return results;
        } catch (const SerializationFailure &) {
            rollback();
        } catch (const Error &e) {
            const bool conflicted = lane().conn && lane().conn->conflicted();
            rollback();
            if (!conflicted) {
                failAll(e);
                return results;
            }
        } catch (const std::exception &e) {
            const bool conflicted = lane().conn && lane().conn->conflicted();
            rollback();
            if (!conflicted) {
                failAll(Error(errc::Internal, QString::fromUtf8(e.what())));
                return results;
            }
        }
        if (run >= kMaxTransactionAttempts) {
            failAll(Error(errc::Aborted, QStringLiteral("The write met too many concurrent writers; try again.")));
            return results;
        }
        gateHeld.dismiss();
        feedGate_.leaveWrite();
        pauseBeforeRun(run);
    }
}

void Store::postWrite(PoolLane &lane, std::shared_ptr<PendingWrite> write)
{
    std::lock_guard order(lane.orderMutex);
    write->ticket = lane.nextTicket++;
    lane.writesWaiting.push_back(std::move(write));
    embedded::StoreJob job;
    // One job per write; the first to run takes the writes waiting with it,
    // and the others find nothing left.
    job.run = [weak = weak_from_this(), lane = &lane] {
        if (const std::shared_ptr<Store> s = weak.lock())
            s->runWaitingWrites(*lane);
    };
    job.fail = [lane = &lane](const Error &e) {
        std::deque<std::shared_ptr<PendingWrite>> left;
        {
            std::lock_guard order(lane->orderMutex);
            left.swap(lane->writesWaiting);
        }
        for (const auto &w : left)
            w->fail(e);
    };
    lane.thread.post(std::move(job));
}

void Store::runWaitingWrites(PoolLane &lane)
{
    // How many writes may commit together: enough to spread a flush over many,
    // few enough that one refused does not hold many back long.
    constexpr size_t kMaxGroup = 64;
    std::vector<std::shared_ptr<PendingWrite>> group;
    {
        std::lock_guard order(lane.orderMutex);
        while (!lane.writesWaiting.empty() && group.size() < kMaxGroup
               && (lane.readsWaiting.empty() || lane.writesWaiting.front()->ticket < lane.readsWaiting.front())) {
            group.push_back(std::move(lane.writesWaiting.front()));
            lane.writesWaiting.pop_front();
        }
    }
    if (group.empty())
        return;
    for (const auto &w : group)
        for (const auto &b : w->barriers)
            if (b)
                b->wait();
    enterLane(&lane);
    poolWritesInFlight_ += int(group.size());
    std::vector<std::function<Applied()>> attempts;
    std::vector<std::shared_ptr<PendingWrite>> running;
    for (const auto &w : group) {
        try {
            attempts.push_back(w->attempt());
            running.push_back(w);
        } catch (const Error &e) {
            --poolWritesInFlight_;
            w->fail(e);
        }
    }
    std::vector<std::variant<Applied, Error>> results;
    if (attempts.size() == 1) {
        try {
            results.emplace_back(write(attempts.front()));
        } catch (const Error &e) {
            results.emplace_back(e);
        } catch (const std::exception &e) {
            results.emplace_back(Error(errc::Internal, QString::fromUtf8(e.what())));
        }
    } else if (!attempts.empty()) {
        results = writeGroup(attempts);
    }
    // Told on the store's thread in the order they committed.
    for (size_t i = 0; i < running.size(); ++i) {
        const auto &w = running[i];
        if (const Error *error = std::get_if<Error>(&results[i])) {
            --poolWritesInFlight_;
            w->fail(*error);
            continue;
        }
        // Made on this thread, which takes no events, so that it finishes where
        // the store's thread finishes it; the write's own future, and what the
        // client asked after it, finish right behind.
        auto promise = std::make_shared<HomePromise<void>>();
        promise->start();
        promise->future().then([w](QFuture<void> told) {
            try {
                told.waitForFinished();
            } catch (const Error &e) {
                w->promise.setException(e);
            } catch (...) {
                w->promise.setException(std::current_exception());
            }
            w->finish();
        });
        embedded::StoreJob told = thread_.job<void>(promise, [weak = weak_from_this(), applied = std::get<Applied>(results[i])] {
            if (const std::shared_ptr<Store> store = weak.lock())
                store->afterPoolCommit(applied);
        });
        // Committed: a store closing meanwhile has nobody left to tell.
        told.fail = [weak = weak_from_this(), promise](const Error &) {
            if (const std::shared_ptr<Store> store = weak.lock())
                store->abandonPoolWrite();
            promise->finish();
        };
        thread_.enqueue(std::move(told));
    }
}

Applied Store::apply(const QList<WriteOperation> &ops, const Writer &writer)
{
    if (ops.size() > kMaxBatchOperations)
        throw Error(errc::InvalidArgument, QStringLiteral("A batch may hold at most %1 writes; this one holds %2.")
                                               .arg(kMaxBatchOperations).arg(ops.size()));
    for (const WriteOperation &op : ops) {
        if (!op.path.isValid())
            throw Error(errc::InvalidArgument, QStringLiteral("A write needs a valid document path."));
        embedded::validateWriteData(op.data, op.kind);
    }
    const qint64 now = options_.clock ? options_.clock->nowMicros() : lorvane::clock().nowMicros();
    Applied applied;
    applied.info.commitTime = Timestamp{now};
    struct Pending {
        DocumentPath path;
        std::optional<ValueMap> original;
        std::optional<ValueMap> data;
        qint64 createTime = 0;
    };
    QHash<QString, Pending> pending;
    QStringList order;
    for (const WriteOperation &op : ops) {
        const QString pathText = op.path.toString();
        if (!pending.contains(pathText)) {
            pending.insert(pathText, Pending{op.path, std::nullopt, std::nullopt, 0});
            order.append(pathText);
        }
    }
    if (order.isEmpty())
        return applied;
    // The stored documents, read in one statement.
    {
        QJsonArray paths;
        for (const QString &pathText : std::as_const(order))
            paths.append(pathText);
        const PgResult r = db().exec("SELECT path, data, create_time FROM documents"
                                     " WHERE path IN (SELECT jsonb_array_elements_text($1::jsonb))",
                                     {json(paths)});
        for (int row = 0; row < r.rows(); ++row) {
            Pending &p = pending[r.text(row, 0)];
            p.original = embedded::decodeDocument(r.bytes(row, 1));
            p.data = p.original;
            p.createTime = r.integer(row, 2);
        }
    }
    // Each operation is judged against the documents as the batch has left them
    // so far, with the rules reading the state before the write: nothing is
    // written until every operation was allowed.
    StoreReader reader(*this);
    for (const WriteOperation &op : ops) {
        Pending &p = pending[op.path.toString()];
        std::optional<ValueMap> next = embedded::applyWrite(op.kind, p.data, op.data, now);
        if (writer.policy) {
            AccessRequest request;
            request.path = op.path;
            request.existing = p.data ? &*p.data : nullptr;
            request.incoming = next ? &*next : nullptr;
            request.action = !next ? AccessRequest::Action::Delete
                : p.data           ? AccessRequest::Action::Update
                                   : AccessRequest::Action::Create;
            if (auto refused = writer.policy->check(request, reader))
                throw refusal(std::move(refused));
        }
        if (next && !p.data)
            p.createTime = now;
        p.data = std::move(next);
    }
    QJsonArray written, removed, logged;
    for (const QString &pathText : std::as_const(order)) {
        const Pending &p = pending[pathText];
        if (!p.original && !p.data)
            continue;  // deleting what was never there changes nothing
        const QString parent = p.path.parent().toString();
        const QString collectionId = p.path.parent().collectionId();
        const QJsonValue after = hexOrNull(p.data);
        if (p.data) {
            written.append(QJsonObject{
                {QStringLiteral("path"), pathText},
                {QStringLiteral("parent"), parent},
                {QStringLiteral("collection_id"), collectionId},
                {QStringLiteral("path_key"), QString::fromLatin1(pathKey(pathText))},
                {QStringLiteral("data"), after},
                {QStringLiteral("keys"), fieldKeys(*p.data)},
                {QStringLiteral("create_time"), QString::number(p.createTime)},
            });
        } else {
            removed.append(pathText);
        }
        logged.append(QJsonObject{{QStringLiteral("path"), pathText},
                                  {QStringLiteral("parent"), parent},
                                  {QStringLiteral("collection_id"), collectionId},
                                  {QStringLiteral("before"), hexOrNull(p.original)},
                                  {QStringLiteral("after"), after},
                                  {QStringLiteral("create_time"),
                                   p.data ? QJsonValue(QString::number(p.createTime)) : QJsonValue()}});
        applied.info.changes.append(DocumentChange{p.path, p.original, p.data});
        std::optional<DocumentSnapshot> snap;
        if (p.data) {
            snap.emplace();
            snap->path = p.path;
            snap->exists = true;
            snap->data = *p.data;
            snap->createTime = Timestamp{p.createTime};
            snap->updateTime = Timestamp{now};
        }
        applied.after.append(std::move(snap));
    }
    if (applied.info.changes.isEmpty())
        return applied;
    if (!written.isEmpty()) {
        db().exec("INSERT INTO documents(path, parent, collection_id, path_key, data, keys, create_time, update_time)"
                  " SELECT r.path, r.parent, r.collection_id, r.path_key, decode(r.data, 'hex'), r.keys,"
                  "        r.create_time::bigint, $2::bigint"
                  " FROM jsonb_to_recordset($1::jsonb) AS r(path text, parent text, collection_id text,"
                  "      path_key text, data text, keys jsonb, create_time text)"
                  " ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, keys = EXCLUDED.keys,"
                  " create_time = EXCLUDED.create_time, update_time = EXCLUDED.update_time",
                  {json(written), QByteArray::number(now)});
    }
    if (!removed.isEmpty())
        db().exec("DELETE FROM documents WHERE path IN (SELECT jsonb_array_elements_text($1::jsonb))", {json(removed)});
    // The entries find their place in the log once committed; the commit is
    // announced after it (see commitWrite).
    const PgResult seqs = db().exec(
        "INSERT INTO changes(path, parent, collection_id, commit_time, before, after, create_time, actor, origin)"
        " SELECT r.path, r.parent, r.collection_id, $2::bigint, decode(r.before, 'hex'), decode(r.after, 'hex'),"
        "        r.create_time::bigint, coalesce($3::text, ''), coalesce($4::text, '')"
        " FROM jsonb_to_recordset($1::jsonb)"
        "      AS r(path text, parent text, collection_id text, before text, after text, create_time text)"
        " RETURNING seq, path",
        {json(logged), QByteArray::number(now), writer.actor.toUtf8(), writer.origin.toUtf8()});
    for (int row = 0; row < seqs.rows(); ++row)
        lane().attemptSeqs.append({seqs.integer(row, 0), seqs.text(row, 1)});
    return applied;
}

// Writers that conflicted and retry at once tend to meet again, and the quicker
// one keeps winning: a random, growing pause spreads them.
void Store::pauseBeforeRun(int run)
{
    const int ceiling = 1 << std::min(run, 6);
    QThread::usleep(1000 * QRandomGenerator::global()->bounded(ceiling));
}

void Store::beginWrite(int run)
{
    Lane &l = lane();
    l.attemptSeqs.clear();
    db().clearConflict();
    if (run <= kRunsBeforeAlone) {
        // One round trip: the gate is taken inside the transaction, and let go with it.
        db().execScript(QByteArray("BEGIN ISOLATION LEVEL SERIALIZABLE; " + QByteArray(kWritePlanning)
                                   + " SELECT pg_advisory_xact_lock_shared(" + QByteArray::number(writeGate_) + ")")
                            .constData());
    } else {
        // Taken before the transaction begins, so that its snapshot holds every
        // write that ran before it.
        db().exec("SELECT pg_advisory_lock($1::bigint)", {QByteArray::number(writeGate_)});
        l.holdingGate = true;
        db().execScript(QByteArray("BEGIN ISOLATION LEVEL SERIALIZABLE; " + QByteArray(kWritePlanning)).constData());
    }
    l.inTransaction = true;
}

void Store::commitWrite(Applied &applied)
{
    finishCommit();
    for (const auto &[seq, path] : std::as_const(lane().attemptSeqs)) {
        qint64 &newest = applied.seqs[path];
        newest = std::max(newest, seq);
    }
}

void Store::finishCommit()
{
    db().exec("COMMIT");
    Lane &l = lane();
    l.inTransaction = false;
    leaveGate();
    if (l.attemptSeqs.isEmpty())
        return;
    // Announced once committed, outside the transaction: a notification sent
    // inside one holds every other notifying commit back until it is flushed.
    // Should it be lost (the session ending now), the others' stores read the
    // log at their next look all the same.
    try {
        db().exec("SELECT pg_notify($1::text, '')", {options_.schema.toUtf8()});
    } catch (const Error &) {
    }
}

void Store::rollback()
{
    lane().inTransaction = false;
    try {
        db().exec("ROLLBACK");
    } catch (const Error &) {
        // The connection is gone; the server rolled back on its own.
    }
    leaveGate();
}

void Store::leaveGate()
{
    if (!lane().holdingGate)
        return;
    lane().holdingGate = false;
    try {
        db().exec("SELECT pg_advisory_unlock($1::bigint)", {QByteArray::number(writeGate_)});
    } catch (const Error &) {
        // A lost session took its locks with it.
    }
}

// The write is committed by now: nothing here may fail it.
void Store::afterCommit(const Applied &applied)
{
    if (applied.info.changes.isEmpty())
        return;
    for (auto it = applied.seqs.cbegin(); it != applied.seqs.cend(); ++it)
        ownSeqs_.insert(it.value());
    prune();
    applyLocal(applied);
    // Listeners saw our own entries just now; the next poll skips them and reads
    // what others logged meanwhile.
    pendingNotice_ = true;
    if (++commitsSinceTrim_ >= 200) {
        commitsSinceTrim_ = 0;
        trimChangeLog();
    }
    runObservers(applied.info);
    if (!followers_.isEmpty())
        scheduleFeed();
}

void Store::afterPoolCommit(const Applied &applied)
{
    --poolWritesInFlight_;
    afterCommit(applied);
}

void Store::runObservers(const CommitInfo &info)
{
    QList<std::shared_ptr<ObserverEntry>> observers;
    {
        std::lock_guard lock(observersMutex_);
        observers = observers_;
    }
    for (const auto &o : std::as_const(observers)) {
        std::lock_guard running(o->running);
        if (!o->alive.load())
            continue;
        try {
            o->fn(info);
        } catch (const std::exception &e) {
            qCWarning(lcPostgres).noquote() << "A commit observer failed:" << e.what();
        } catch (...) {
            qCWarning(lcPostgres).noquote() << "A commit observer failed.";
        }
    }
}

// Writers log their entries without waiting for each other; an entry is given
// its place (`pos`) only once its commit is visible, by whichever store reads the
// log next, one at a time. A reader that has passed a place therefore never
// meets an entry before it later, and entries of one document keep the order of
// their commits (a later write of a document logs after the earlier committed).
// The placing needs no flush of its own: a reader's cursor that depends on it is
// committed after it, and the log is flushed in order.
void Store::placeChanges()
{
    db().execScript(QByteArray("BEGIN ISOLATION LEVEL READ COMMITTED; SET LOCAL synchronous_commit = off;"
                               " SELECT pg_advisory_xact_lock(" + QByteArray::number(logLock_) + ");"
                               " UPDATE changes SET pos = placed.pos FROM"
                               "  (SELECT seq, (SELECT coalesce(max(pos), 0) FROM changes)"
                               "          + row_number() OVER (ORDER BY seq) AS pos"
                               "   FROM changes WHERE pos IS NULL) AS placed"
                               " WHERE changes.seq = placed.seq;"
                               " COMMIT").constData());
}

// The log keeps the newest entries for listeners that fell behind, and every
// entry a consumer of the change feed has not handled yet.
void Store::trimChangeLog()
{
    try {
        db().exec("DELETE FROM changes WHERE pos < (SELECT max(pos) FROM changes) - 5000"
                  " AND pos <= coalesce((SELECT min(cursor) FROM feed_consumers), 9223372036854775807)");
    } catch (const Error &) {
        // Trimmed at a later commit.
    }
}

}  // namespace lorvane::cloud::postgres

namespace lorvane::cloud {

std::shared_ptr<PostgresStore> PostgresStore::open(const Options &options)
{
    auto store = std::make_shared<postgres::Store>(options);
    store->start();
    return store;
}

}  // namespace lorvane::cloud
