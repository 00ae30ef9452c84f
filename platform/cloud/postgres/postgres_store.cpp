#include "platform/cloud/postgres/postgres_store.h"

#include "platform/cloud/embedded/codec.h"
#include "platform/cloud/embedded/exact_sum.h"
#include "platform/cloud/embedded/faults.h"
#include "platform/cloud/embedded/query_eval.h"
#include "platform/cloud/embedded/store_thread.h"
#include "platform/cloud/embedded/writes.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "platform/cloud/postgres/pg_query.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <variant>

// How documents are kept: one row per document, keyed by its canonical path, with
// its collection path and collection id beside it for collection and group
// queries. The fields are stored twice:
//  - `data`: the document in the embedded store's binary encoding, which keeps
//    every type apart (an integer is not a double, a timestamp is not text) and
//    reads back exactly;
//  - `keys`: the order key of every field path a query may name, so that filters
//    and orders are plain SQL comparisons (see pg_query.h).
// Every commit appends its documents' paths to `changes` (a durable log in commit
// order: writers take one advisory lock before they log) and notifies the schema's
// channel; each store follows the log to bring its listeners up to date.

namespace lorvane::cloud::postgres {

namespace {

using embedded::PostedSnapshots;
using embedded::StoreThread;

// A transaction the server keeps refusing for conflicts fails after this many runs.
constexpr int kMaxTransactionAttempts = 20;
// The change log keeps about this many entries, trimmed every kTrimEvery commits.
constexpr qint64 kChangeLogKeep = 5000;
constexpr int kTrimEvery = 200;
// How often the store's thread looks for notifications while idle.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
// Held by a writer from its first log entry to its commit, so that the log's
// sequence numbers follow commit order.
constexpr qint64 kLogLock = 0x4c6f7276616e65;  // arbitrary, shared by every store

Error closedError()
{
    return Error(errc::Unavailable, QStringLiteral("The store is closed."));
}

template <typename T>
QFuture<T> failedFuture(const Error &error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

bool sameDocument(const DocumentSnapshot &a, const DocumentSnapshot &b)
{
    return a.exists == b.exists && a.path == b.path && a.data == b.data;
}

bool sameDocuments(const QList<DocumentSnapshot> &a, const QList<DocumentSnapshot> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameDocument(a[i], b[i]))
            return false;
    return true;
}

// One document a commit changed.
struct ChangedDocument {
    DocumentPath path;
    std::optional<ValueMap> before;
    std::optional<ValueMap> after;
};

// One open listener. Its callbacks run on the thread of a receiver object made
// for it, which lives on the context's thread and dies with the context.
struct ListenerState {
    using Payload = std::variant<DocumentSnapshot, QuerySnapshot, Error>;

    bool isQuery = false;
    Query query;
    DocumentPath path;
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
    QList<DocumentSnapshot> lastDocuments;

    bool isAlive()
    {
        std::lock_guard lock(callbackMutex);
        return alive;
    }

    void deliver(const Payload &payload)
    {
        std::lock_guard lock(callbackMutex);
        if (!alive)
            return;
        if (const auto *error = std::get_if<Error>(&payload)) {
            alive = false;
            if (onError)
                onError(*error);
        } else if (const auto *doc = std::get_if<DocumentSnapshot>(&payload)) {
            if (onDocument)
                onDocument(*doc);
        } else if (onQuery) {
            onQuery(std::get<QuerySnapshot>(payload));
        }
    }

    void release()
    {
        {
            std::lock_guard lock(callbackMutex);
            alive = false;
        }
        std::lock_guard lock(postMutex);
        if (receiver)
            receiver->deleteLater();
        receiver = nullptr;
    }
};

class Store;

class ServerDatabase final : public Database {
public:
    explicit ServerDatabase(std::weak_ptr<Store> store) : store_(std::move(store)) {}

    QString newId() override;
    QFuture<DocumentSnapshot> get(const DocumentPath &path) override;
    QFuture<QuerySnapshot> get(const Query &query) override;
    QFuture<AggregateSnapshot> aggregate(const Query &query, const QStringList &sumFields) override;
    QFuture<void> commit(const WriteBatch &batch) override;
    QFuture<void> runTransaction(std::function<void(Transaction &)> function) override;
    ListenerRegistration listen(const DocumentPath &path, QObject *context, DocumentCallback onSnapshot,
                                ErrorCallback onError) override;
    ListenerRegistration listen(const Query &query, QObject *context, QueryCallback onSnapshot,
                                ErrorCallback onError) override;

private:
    template <typename T, typename F>
    QFuture<T> submit(F work);
    ListenerRegistration open(std::shared_ptr<ListenerState> listener, QObject *context);

    std::weak_ptr<Store> store_;
};

class Store final : public PostgresStore, public std::enable_shared_from_this<Store> {
public:
    explicit Store(const Options &options) : options_(options) {}
    ~Store() override
    {
        thread_.stop([this] {
            listeners_.clear();
            conn_.reset();
        });
    }

    // What a connection needs, again after every reconnection: the schema's
    // tables first on the search path, and the schema's notifications.
    void startSession()
    {
        const QByteArray schema = conn_->quoteIdentifier(options_.schema);
        conn_->exec("SELECT set_config('search_path', $1::text, false)", {schema});
        conn_->exec("LISTEN " + schema);
    }

    // The connection, made again when the server dropped it; commits logged
    // meanwhile are read from the change log at the next poll.
    PgConnection &db()
    {
        // A transaction lost with its connection fails whole: its remaining
        // statements must not run on a fresh session, one by one.
        if (inTransaction_ && conn_->isLost())
            throw Error(errc::Unavailable, QStringLiteral("The connection to the database server was lost."));
        if (conn_->reconnectIfLost()) {
            startSession();
            pendingNotice_ = true;
        }
        return *conn_;
    }

    void start()
    {
        conn_ = std::make_unique<PgConnection>(options_.connectionString);
        const QByteArray schema = conn_->quoteIdentifier(options_.schema);
        // Several stores may prepare one schema at once; IF NOT EXISTS alone races.
        conn_->exec("SELECT pg_advisory_lock($1::bigint)", {QByteArray::number(kLogLock)});
        try {
            conn_->exec("CREATE SCHEMA IF NOT EXISTS " + schema);
            startSession();
            conn_->exec("CREATE TABLE IF NOT EXISTS documents("
                        " path text COLLATE \"C\" PRIMARY KEY,"
                        " parent text COLLATE \"C\" NOT NULL,"
                        " collection_id text COLLATE \"C\" NOT NULL,"
                        " path_key text COLLATE \"C\" NOT NULL,"
                        " data bytea NOT NULL,"
                        " keys jsonb NOT NULL,"
                        " create_time bigint NOT NULL,"
                        " update_time bigint NOT NULL)");
            conn_->exec("CREATE INDEX IF NOT EXISTS documents_by_parent ON documents(parent, path_key)");
            conn_->exec("CREATE INDEX IF NOT EXISTS documents_by_group ON documents(collection_id, path_key)");
            conn_->exec("CREATE TABLE IF NOT EXISTS changes("
                        " seq bigserial PRIMARY KEY,"
                        " path text COLLATE \"C\" NOT NULL,"
                        " parent text COLLATE \"C\" NOT NULL,"
                        " collection_id text COLLATE \"C\" NOT NULL,"
                        " commit_time bigint NOT NULL)");
            conn_->exec("SELECT pg_advisory_unlock($1::bigint)", {QByteArray::number(kLogLock)});
        } catch (...) {
            conn_->exec("SELECT pg_advisory_unlock_all()");
            throw;
        }
        lastSeq_ = conn_->exec("SELECT coalesce(max(seq), 0) FROM changes").integer(0, 0);
        std::weak_ptr<Store> weak = weak_from_this();
        thread_.start(kPollInterval, [weak] {
            if (auto store = weak.lock())
                store->poll();
        });
    }

    std::shared_ptr<Database> server() override { return std::make_shared<ServerDatabase>(weak_from_this()); }
    FaultInjector &faults() override { return faults_; }

    StoreThread &thread() { return thread_; }

    // ---- reads (the store's thread)

    void takeReadFault(const QString &collectionId)
    {
        if (auto fault = faults_.takeRead(collectionId))
            throw *fault;
    }

    DocumentSnapshot readDocument(const DocumentPath &path)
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
        return snap;
    }

    QList<DocumentSnapshot> runQuery(const Query &query)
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

    AggregateSnapshot aggregate(const Query &query, const QStringList &sumFields)
    {
        for (const QString &field : sumFields)
            if (field.isEmpty())
                throw Error(errc::InvalidArgument, QStringLiteral("A sum needs a field."));
        AggregateSnapshot out;
        if (sumFields.isEmpty()) {
            const SqlQuery q = translate(query, "1");
            out.count = db().exec(("SELECT count(*) FROM (" + q.sql + ") AS found").constData(), q.params).integer(0, 0);
            return out;
        }
        const QList<DocumentSnapshot> docs = runQuery(query);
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

    // ---- writes (the store's thread)

    // Runs `attempt` in a serializable transaction, again while the server asks
    // for a retry; `attempt` returns the writes to apply.
    void write(const std::function<QList<WriteOperation>()> &attempt, bool isTransaction)
    {
        if (auto fault = faults_.takeWrite())
            throw *fault;
        // A write from inside a transaction's function (which runs on this thread)
        // would otherwise join, and commit, the transaction around it.
        if (inTransaction_)
            throw Error(errc::FailedPrecondition, QStringLiteral("Transactions cannot be nested."));
        QList<ChangedDocument> changes;
        for (int run = 1;; ++run) {
            db().exec("BEGIN ISOLATION LEVEL SERIALIZABLE");
            inTransaction_ = true;
            try {
                const QList<WriteOperation> ops = attempt();
                if (isTransaction && faults_.takeTransactionAttempt())
                    throw SerializationFailure(QString::fromLatin1(errc::Aborted), QStringLiteral("Injected retry."));
                if (auto fault = faults_.takeWriteTo(collectionIdsOf(ops)))
                    throw *fault;
                attemptSeqs_.clear();
                changes = apply(ops);
                db().exec("COMMIT");
                inTransaction_ = false;
                for (qint64 seq : std::as_const(attemptSeqs_))
                    ownSeqs_.insert(seq);
                break;
            } catch (const SerializationFailure &) {
                rollback();
                if (run >= kMaxTransactionAttempts)
                    throw Error(errc::Aborted, QStringLiteral("The write met too many concurrent writers; try again."));
                // Writers that conflicted and retry at once tend to meet again, and
                // the quicker one keeps winning: a random, growing pause spreads them.
                const int ceiling = 1 << std::min(run, 6);
                QThread::usleep(1000 * QRandomGenerator::global()->bounded(ceiling));
            } catch (...) {
                rollback();
                throw;
            }
        }
        afterLocalCommit(changes);
    }

    static QSet<QString> collectionIdsOf(const QList<WriteOperation> &ops)
    {
        QSet<QString> ids;
        for (const WriteOperation &op : ops)
            ids.insert(op.path.parent().collectionId());
        return ids;
    }

    QList<ChangedDocument> apply(const QList<WriteOperation> &ops)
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
        for (const WriteOperation &op : ops) {
            Pending &p = pending[op.path.toString()];
            std::optional<ValueMap> next = embedded::applyWrite(op.kind, p.data, op.data, now);
            if (next && !p.data)
                p.createTime = now;
            p.data = std::move(next);
        }
        QList<ChangedDocument> changes;
        QJsonArray written, removed, logged;
        for (const QString &pathText : std::as_const(order)) {
            const Pending &p = pending[pathText];
            if (!p.original && !p.data)
                continue;  // deleting what was never there changes nothing
            const QString parent = p.path.parent().toString();
            const QString collectionId = p.path.parent().collectionId();
            if (p.data) {
                written.append(QJsonObject{
                    {QStringLiteral("path"), pathText},
                    {QStringLiteral("parent"), parent},
                    {QStringLiteral("collection_id"), collectionId},
                    {QStringLiteral("path_key"), QString::fromLatin1(pathKey(pathText))},
                    {QStringLiteral("data"), QString::fromLatin1(embedded::encodeDocument(*p.data).toHex())},
                    {QStringLiteral("keys"), fieldKeys(*p.data)},
                    {QStringLiteral("create_time"), QString::number(p.createTime)},
                });
            } else {
                removed.append(pathText);
            }
            logged.append(QJsonObject{{QStringLiteral("path"), pathText},
                                      {QStringLiteral("parent"), parent},
                                      {QStringLiteral("collection_id"), collectionId}});
            changes.append(ChangedDocument{p.path, p.original, p.data});
        }
        if (changes.isEmpty())
            return changes;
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
        if (!removed.isEmpty()) {
            db().exec("DELETE FROM documents WHERE path IN (SELECT jsonb_array_elements_text($1::jsonb))",
                      {json(removed)});
        }
        db().exec("SELECT pg_advisory_xact_lock($1::bigint)", {QByteArray::number(kLogLock)});
        const PgResult seqs = db().exec("INSERT INTO changes(path, parent, collection_id, commit_time)"
                                        " SELECT r.path, r.parent, r.collection_id, $2::bigint"
                                        " FROM jsonb_to_recordset($1::jsonb) AS r(path text, parent text, collection_id text)"
                                        " RETURNING seq",
                                        {json(logged), QByteArray::number(now)});
        attemptSeqs_.clear();
        for (int row = 0; row < seqs.rows(); ++row)
            attemptSeqs_.append(seqs.integer(row, 0));
        db().exec("SELECT pg_notify($1::text, '')", {options_.schema.toUtf8()});
        return changes;
    }

    static QByteArray json(const QJsonArray &array)
    {
        return QJsonDocument(array).toJson(QJsonDocument::Compact);
    }

    void rollback()
    {
        inTransaction_ = false;
        try {
            db().exec("ROLLBACK");
        } catch (const Error &) {
            // The connection is gone; the server rolled back on its own.
        }
    }

    // ---- listeners (the store's thread)

    void listen(const std::shared_ptr<ListenerState> &listener)
    {
        if (!listener->isAlive())
            return;
        listeners_.append(listener);
        const QString collectionId = listener->isQuery          ? listener->query.collectionId()
                                     : listener->path.isValid() ? listener->path.parent().collectionId()
                                                                : QString();
        try {
            if (listener->isQuery)
                embedded::validateQuery(listener->query);
            if (auto fault = faults_.takeRead(collectionId))
                throw *fault;
        } catch (const Error &e) {
            listener->stopped = true;
            post(listener, e);
            return;
        }
        refresh(listener);
    }

    // Reads a listener's result afresh and queues it when it changed.
    void refresh(const std::shared_ptr<ListenerState> &l)
    {
        try {
            if (l->isQuery) {
                QList<DocumentSnapshot> docs = runQuery(l->query);
                if (l->hasResult && sameDocuments(docs, l->lastDocuments))
                    return;
                l->lastDocuments = docs;
                l->hasResult = true;
                post(l, QuerySnapshot{std::move(docs)});
            } else {
                DocumentSnapshot snap = readDocument(l->path);
                if (l->hasResult && sameDocument(snap, l->lastDocument))
                    return;
                l->lastDocument = snap;
                l->hasResult = true;
                post(l, std::move(snap));
            }
        } catch (const Error &e) {
            l->stopped = true;
            post(l, e);
        } catch (const std::exception &e) {
            l->stopped = true;
            post(l, Error(errc::Internal, QString::fromUtf8(e.what())));
        }
    }

    // Queues a snapshot to the listener's thread; a write running now finishes
    // its future only after that thread handled it.
    void post(const std::shared_ptr<ListenerState> &l, ListenerState::Payload payload)
    {
        std::lock_guard lock(l->postMutex);
        if (!l->receiver)
            return;
        QMetaObject::invokeMethod(l->receiver, [l, payload = std::move(payload)] { l->deliver(payload); },
                                  Qt::QueuedConnection);
        if (PostedSnapshots *posted = PostedSnapshots::current()) {
            posted->note(l->receiver->thread(), [weak = std::weak_ptr<ListenerState>(l)](std::function<void()> event) {
                const auto listener = weak.lock();
                if (!listener)
                    return false;
                std::lock_guard lock(listener->postMutex);
                if (!listener->receiver)
                    return false;
                QMetaObject::invokeMethod(listener->receiver, std::move(event), Qt::QueuedConnection);
                return true;
            });
        }
    }

    void prune()
    {
        listeners_.removeIf([](const std::shared_ptr<ListenerState> &l) { return l->stopped || !l->isAlive(); });
    }

    bool affects(const ListenerState &l, const QString &pathText, const QString &parentText, const QString &collectionId)
    {
        if (!l.isQuery)
            return l.path.toString() == pathText;
        if (l.query.isCollectionGroup())
            return l.query.collectionId() == collectionId;
        return l.query.collectionPath().toString() == parentText;
    }

    void afterLocalCommit(const QList<ChangedDocument> &changes)
    {
        prune();
        for (const auto &l : std::as_const(listeners_)) {
            for (const ChangedDocument &c : changes) {
                if (affects(*l, c.path.toString(), c.path.parent().toString(), c.path.parent().collectionId())) {
                    refresh(l);
                    break;
                }
            }
        }
        // Listeners saw our own entries just now; the next poll skips them and
        // reads what others logged meanwhile.
        pendingNotice_ = true;
        if (++commitsSinceTrim_ >= kTrimEvery) {
            commitsSinceTrim_ = 0;
            trimChangeLog();
        }
    }

    // The log keeps the newest entries only; a store that fell further behind
    // reads every listener afresh instead.
    void trimChangeLog()
    {
        try {
            db().exec("DELETE FROM changes WHERE seq < (SELECT max(seq) FROM changes) - $1::bigint",
                      {QByteArray::number(kChangeLogKeep)});
        } catch (const Error &) {
            // Trimmed at a later commit.
        }
    }

    // Between jobs: follows the change log for what other connections committed.
    void poll()
    {
        if (!conn_)
            return;
        // While the server is away, an idle store tries it once a second rather
        // than at every poll: each try may wait for a connection timeout.
        if (conn_->isLost()) {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastReconnect_ < std::chrono::seconds(1))
                return;
            lastReconnect_ = now;
        }
        try {
            if (db().takeNotifications())
                pendingNotice_ = true;
            if (!pendingNotice_)
                return;
            pendingNotice_ = false;
            const PgResult r = db().exec("SELECT seq, path, parent, collection_id,"
                                         " (SELECT coalesce(min(seq), 0) FROM changes)"
                                         " FROM changes WHERE seq > $1::bigint ORDER BY seq",
                                         {QByteArray::number(lastSeq_)});
            if (r.rows() == 0)
                return;
            const bool fellBehind = r.integer(0, 4) > lastSeq_ + 1;
            QList<int> foreign;
            for (int row = 0; row < r.rows(); ++row)
                if (!ownSeqs_.remove(r.integer(row, 0)))
                    foreign.append(row);
            lastSeq_ = r.integer(r.rows() - 1, 0);
            ownSeqs_.removeIf([this](qint64 seq) { return seq <= lastSeq_; });
            prune();
            for (const auto &l : std::as_const(listeners_)) {
                bool affected = fellBehind;
                for (qsizetype i = 0; i < foreign.size() && !affected; ++i) {
                    const int row = foreign[i];
                    affected = affects(*l, r.text(row, 1), r.text(row, 2), r.text(row, 3));
                }
                if (affected)
                    refresh(l);
            }
        } catch (const Error &) {
            // A failing server is looked at again at the next poll.
            pendingNotice_ = true;
        }
    }

private:
    Options options_;
    std::unique_ptr<PgConnection> conn_;
    StoreThread thread_;
    QList<std::shared_ptr<ListenerState>> listeners_;
    qint64 lastSeq_ = 0;
    bool pendingNotice_ = false;
    bool inTransaction_ = false;
    std::chrono::steady_clock::time_point lastReconnect_;
    QList<qint64> attemptSeqs_;  // the log entries of the write being committed
    QSet<qint64> ownSeqs_;       // this store's committed entries the poll has not passed yet
    int commitsSinceTrim_ = 0;
    embedded::Faults faults_;
};

class TransactionImpl final : public Transaction {
public:
    explicit TransactionImpl(Store &store) : store_(store) {}

    DocumentSnapshot get(const DocumentPath &path) override
    {
        beforeRead();
        return store_.readDocument(path);
    }
    QuerySnapshot get(const Query &query) override
    {
        beforeRead();
        return QuerySnapshot{store_.runQuery(query)};
    }
    void set(const DocumentPath &path, ValueMap data) override { ops_.append({WriteKind::Set, path, std::move(data)}); }
    void merge(const DocumentPath &path, ValueMap data) override { ops_.append({WriteKind::Merge, path, std::move(data)}); }
    void update(const DocumentPath &path, ValueMap data) override { ops_.append({WriteKind::Update, path, std::move(data)}); }
    void remove(const DocumentPath &path) override { ops_.append({WriteKind::Delete, path, {}}); }

    const QList<WriteOperation> &operations() const { return ops_; }

private:
    void beforeRead()
    {
        if (!ops_.isEmpty())
            throw Error(errc::InvalidArgument, QStringLiteral("A transaction must read before it writes."));
    }

    Store &store_;
    QList<WriteOperation> ops_;
};

template <typename T, typename F>
QFuture<T> ServerDatabase::submit(F work)
{
    const std::shared_ptr<Store> store = store_.lock();
    if (!store)
        return failedFuture<T>(closedError());
    return store->thread().template submit<T>([weak = store_, work = std::move(work)]() mutable {
        const std::shared_ptr<Store> s = weak.lock();
        if (!s)
            throw closedError();
        return work(*s);
    });
}

QString ServerDatabase::newId()
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    quint32 draws[20];
    QRandomGenerator::system()->fillRange(draws);
    QString id(20, Qt::Uninitialized);
    for (int i = 0; i < 20; ++i)
        id[i] = QLatin1Char(alphabet[draws[i] % 62]);
    return id;
}

QFuture<DocumentSnapshot> ServerDatabase::get(const DocumentPath &path)
{
    return submit<DocumentSnapshot>([path](Store &s) {
        s.takeReadFault(path.isValid() ? path.parent().collectionId() : QString());
        return s.readDocument(path);
    });
}

QFuture<QuerySnapshot> ServerDatabase::get(const Query &query)
{
    return submit<QuerySnapshot>([query](Store &s) {
        s.takeReadFault(query.collectionId());
        return QuerySnapshot{s.runQuery(query)};
    });
}

QFuture<AggregateSnapshot> ServerDatabase::aggregate(const Query &query, const QStringList &sumFields)
{
    return submit<AggregateSnapshot>([query, sumFields](Store &s) {
        s.takeReadFault(query.collectionId());
        return s.aggregate(query, sumFields);
    });
}

QFuture<void> ServerDatabase::commit(const WriteBatch &batch)
{
    if (batch.size() > kMaxBatchOperations)
        return failedFuture<void>(Error(errc::InvalidArgument,
                                        QStringLiteral("A batch may hold at most %1 writes; this one holds %2.")
                                            .arg(kMaxBatchOperations).arg(batch.size())));
    return submit<void>([ops = batch.operations()](Store &s) { s.write([&ops] { return ops; }, false); });
}

QFuture<void> ServerDatabase::runTransaction(std::function<void(Transaction &)> function)
{
    return submit<void>([function = std::move(function)](Store &s) {
        s.write([&] {
            TransactionImpl transaction(s);
            try {
                function(transaction);
            } catch (const Error &) {
                throw;
            } catch (const std::exception &e) {
                throw Error(errc::Internal, QStringLiteral("The transaction failed: %1").arg(QString::fromUtf8(e.what())));
            }
            return transaction.operations();
        }, true);
    });
}

ListenerRegistration ServerDatabase::open(std::shared_ptr<ListenerState> listener, QObject *context)
{
    const std::shared_ptr<Store> store = store_.lock();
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
    store->thread().post({[weak = store_, listener] {
                              if (const auto s = weak.lock())
                                  s->listen(listener);
                          },
                          [](const Error &) {}});
    return ListenerRegistration([listener] { listener->release(); });
}

ListenerRegistration ServerDatabase::listen(const DocumentPath &path, QObject *context, DocumentCallback onSnapshot,
                                            ErrorCallback onError)
{
    auto listener = std::make_shared<ListenerState>();
    listener->path = path;
    listener->onDocument = std::move(onSnapshot);
    listener->onError = std::move(onError);
    return open(std::move(listener), context);
}

ListenerRegistration ServerDatabase::listen(const Query &query, QObject *context, QueryCallback onSnapshot,
                                            ErrorCallback onError)
{
    auto listener = std::make_shared<ListenerState>();
    listener->isQuery = true;
    listener->query = query;
    listener->onQuery = std::move(onSnapshot);
    listener->onError = std::move(onError);
    return open(std::move(listener), context);
}

}  // namespace

}  // namespace lorvane::cloud::postgres

namespace lorvane::cloud {

std::shared_ptr<PostgresStore> PostgresStore::open(const Options &options)
{
    auto store = std::make_shared<postgres::Store>(options);
    store->start();
    return store;
}

}  // namespace lorvane::cloud
