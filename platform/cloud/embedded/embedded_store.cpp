#include "platform/cloud/embedded/embedded_store.h"

#include "platform/cloud/embedded/codec.h"
#include "platform/cloud/embedded/query_eval.h"
#include "platform/cloud/embedded/sqlite_util.h"
#include "platform/cloud/embedded/writes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureInterface>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <variant>

namespace lorvane::cloud {

using namespace embedded;

namespace {

// How often open listeners look for commits of other processes.
constexpr auto kForeignPollInterval = std::chrono::milliseconds(200);
// The change log keeps about this many entries; a process that falls further
// behind re-reads every open listener.
constexpr qint64 kChangeLogKeep = 5000;

template <typename T>
QFuture<T> readyFuture(T value)
{
    QFutureInterface<T> fi;
    fi.reportStarted();
    fi.reportResult(std::move(value));
    fi.reportFinished();
    return fi.future();
}

QFuture<void> readyFuture()
{
    QFutureInterface<void> fi;
    fi.reportStarted();
    fi.reportFinished();
    return fi.future();
}

template <typename T>
QFuture<T> failedFuture(const Error &error)
{
    QFutureInterface<T> fi;
    fi.reportStarted();
    fi.reportException(error);
    fi.reportFinished();
    return fi.future();
}

Error refusal(std::optional<Error> e)
{
    if (e->code().isEmpty())
        return Error(errc::PermissionDenied, e->message());
    return *e;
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

QString indexFieldsText(const QList<OrderBy> &fields)
{
    QJsonArray arr;
    for (const OrderBy &f : fields)
        arr.append(QJsonArray{f.field, f.direction == Direction::Ascending ? QStringLiteral("asc") : QStringLiteral("desc")});
    return QString::fromUtf8(QJsonDocument(arr).toJson(QJsonDocument::Compact));
}

QList<OrderBy> indexFieldsFromText(const QString &text)
{
    QList<OrderBy> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(text.toUtf8()).array()) {
        const QJsonArray pair = v.toArray();
        out.append(OrderBy{pair.at(0).toString(),
                           pair.at(1).toString() == QLatin1String("desc") ? Direction::Descending : Direction::Ascending});
    }
    return out;
}

struct StoredIndex {
    qint64 id = 0;
    IndexDefinition def;
};

// The key of one document in one index, or nothing when it lacks a field.
std::optional<QByteArray> indexKey(const StoredIndex &index, const ValueMap &data)
{
    QByteArray key;
    for (const OrderBy &f : index.def.fields) {
        const Value *v = lookupField(data, f.field);
        if (!v)
            return std::nullopt;
        appendIndexKey(key, *v, f.direction);
    }
    return key;
}

class Faults final : public FaultInjector {
public:
    void failNextWrites(int count, Error error) override
    {
        std::lock_guard lock(m_);
        writes_ = count;
        writeError_ = std::move(error);
    }
    void failWritesTo(const QString &collectionId, int count, Error error) override
    {
        std::lock_guard lock(m_);
        collections_.insert(collectionId, {count, std::move(error)});
    }
    void failNextReads(int count, Error error) override
    {
        std::lock_guard lock(m_);
        reads_ = count;
        readError_ = std::move(error);
    }
    void clear() override
    {
        std::lock_guard lock(m_);
        writes_ = reads_ = 0;
        collections_.clear();
    }

    std::optional<Error> takeWrite()
    {
        std::lock_guard lock(m_);
        if (writes_ <= 0)
            return std::nullopt;
        --writes_;
        return writeError_;
    }
    std::optional<Error> takeWriteTo(const QSet<QString> &collectionIds)
    {
        std::lock_guard lock(m_);
        for (const QString &id : collectionIds) {
            auto it = collections_.find(id);
            if (it != collections_.end() && it->first > 0) {
                --it->first;
                return it->second;
            }
        }
        return std::nullopt;
    }
    std::optional<Error> takeRead()
    {
        std::lock_guard lock(m_);
        if (reads_ <= 0)
            return std::nullopt;
        --reads_;
        return readError_;
    }

private:
    std::mutex m_;
    int writes_ = 0;
    int reads_ = 0;
    Error writeError_;
    Error readError_;
    QHash<QString, std::pair<int, Error>> collections_;
};

// One open listener. The store's mutex guards the evaluation fields; `m` guards
// the snapshot waiting to be delivered on the listener's thread.
struct ListenerState {
    bool isQuery = false;
    DocumentPath path;
    QString pathText;
    Query query;
    std::shared_ptr<const AccessPolicy> policy;
    QPointer<QObject> context;
    QThread *thread = nullptr;
    DocumentCallback onDocument;
    QueryCallback onQuery;
    ErrorCallback onError;

    // Evaluation (store mutex).
    bool hasResult = false;
    bool stopped = false;
    DocumentSnapshot lastDocument;
    QList<DocumentSnapshot> lastDocuments;
    quint64 evaluations = 0;

    // Delivery.
    std::atomic<bool> alive{true};
    std::mutex m;
    quint64 pendingSeq = 0;
    quint64 deliveredSeq = 0;
    std::variant<std::monostate, DocumentSnapshot, QuerySnapshot, Error> pending;
    bool finished = false;

    // Runs on the listener's thread. Only the newest evaluation is delivered, so a
    // snapshot overtaken by a later one is never shown after it.
    void deliver()
    {
        std::unique_lock lock(m);
        if (!alive.load() || finished || pendingSeq <= deliveredSeq)
            return;
        deliveredSeq = pendingSeq;
        auto payload = std::move(pending);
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

struct Delivery {
    std::shared_ptr<ListenerState> listener;
    bool first = false;
};

struct ObserverEntry {
    std::function<void(const CommitInfo &)> fn;
    std::atomic<bool> alive{true};
};

class Store;

class StoreReader final : public PrivilegedReader {
public:
    explicit StoreReader(Store &store) : store_(store) {}
    std::optional<ValueMap> read(const DocumentPath &path) const override;

private:
    Store &store_;
};

struct StoredDocument {
    ValueMap data;
    qint64 createTime = 0;
    qint64 updateTime = 0;
};

// The state of one path while a batch is being applied.
struct PendingDocument {
    DocumentPath path;
    std::optional<StoredDocument> original;
    std::optional<ValueMap> data;
    qint64 createTime = 0;
};

class Store final : public EmbeddedStore, public std::enable_shared_from_this<Store> {
public:
    explicit Store(const Options &options);
    ~Store() override;

    std::shared_ptr<Database> server() override;
    std::shared_ptr<Database> client(std::shared_ptr<const AccessPolicy> policy) override;
    ListenerRegistration addCommitObserver(std::function<void(const CommitInfo &)> observer) override;
    void addIndex(const IndexDefinition &index) override;
    FaultInjector &faults() override { return faults_; }
    QString filePath() const override { return options_.filePath; }

    void start();

    // Operations of the Database objects.
    QFuture<DocumentSnapshot> getDocument(const DocumentPath &path, const AccessPolicy *policy);
    QFuture<QuerySnapshot> getQuery(const Query &query, const AccessPolicy *policy);
    QFuture<void> commit(const QList<WriteOperation> &ops, const AccessPolicy *policy);
    QFuture<void> runTransaction(const std::function<void(Transaction &)> &function, const AccessPolicy *policy);
    ListenerRegistration listen(std::shared_ptr<ListenerState> listener);

    // Internals, called with the mutex held.
    std::optional<StoredDocument> loadDocument(const DocumentPath &path);
    std::optional<StoredDocument> loadDocument(qint64 parentKey, const QString &id);
    // The number standing for a collection in the file; 0 when it was never written
    // (and `create` is false).
    qint64 collectionKey(const QString &collectionText, bool create, const QString &collectionId = QString());
    DocumentSnapshot readDocumentChecked(const DocumentPath &path, const AccessPolicy *policy);
    QList<DocumentSnapshot> runQuery(const Query &query);
    QList<DocumentSnapshot> runQueryChecked(const Query &query, const AccessPolicy *policy);

private:
    friend class TransactionImpl;

    struct CommitOutcome {
        CommitInfo info;
        QList<Delivery> deliveries;
    };

    qint64 commitTime() const;
    void beginWrite();
    void commitWrite();
    void rollbackWrite();
    void loadIndexes();
    void refreshIndexesIfChanged();
    void writeIndexEntries(const StoredIndex &index, qint64 parentKey, const QString &parentText,
                           const QString &escapedId, const ValueMap *before, const ValueMap *after);
    // Applies `ops` inside the open SQLite transaction; throws on any failure.
    CommitInfo applyOperations(const QList<WriteOperation> &ops, const AccessPolicy *policy);
    QList<Delivery> evaluateAfterLocalCommit(const CommitInfo &info);
    bool evaluateListener(ListenerState &l, bool first);
    void schedule(QList<Delivery> &deliveries, const std::shared_ptr<ListenerState> &l, bool first,
                  std::variant<std::monostate, DocumentSnapshot, QuerySnapshot, Error> payload);
    void finishCommit(CommitOutcome &outcome);
    void dispatch(const QList<Delivery> &deliveries);
    QSet<QString> collectionIdsOf(const QList<WriteOperation> &ops) const;
    void pollForeignChanges();
    void pruneListeners();
    void validateOperations(const QList<WriteOperation> &ops) const;

    Options options_;
    sqlite3 *db_ = nullptr;
    std::unique_ptr<StatementCache> statements_;
    std::recursive_mutex mutex_;
    std::thread::id transactionThread_;
    bool inTransaction_ = false;

    QList<StoredIndex> indexes_;
    QHash<QString, qint64> collectionKeys_;
    // Collections first written by the write in progress: forgotten if it rolls back.
    QStringList newCollections_;
    qint64 indexStamp_ = -1;

    QList<std::shared_ptr<ListenerState>> listeners_;
    QList<std::shared_ptr<ObserverEntry>> observers_;
    std::mutex observersMutex_;
    Faults faults_;

    qint64 lastSeq_ = 0;
    // The change-log entry of the commit in progress, when no other process wrote
    // since the last one we saw (so ours need not be read back).
    qint64 ownSeq_ = 0;
    qint64 dataVersion_ = 0;
    int commitsSinceTrim_ = 0;

    std::thread poller_;
    std::mutex pollMutex_;
    std::condition_variable pollWake_;
    bool stopping_ = false;
    std::atomic<int> liveListeners_{0};
};

class DatabaseImpl final : public Database {
public:
    DatabaseImpl(std::shared_ptr<Store> store, std::shared_ptr<const AccessPolicy> policy, bool checked)
        : store_(std::move(store)), policy_(std::move(policy)), checked_(checked) {}

    QString newId() override
    {
        static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        QString id(20, Qt::Uninitialized);
        QRandomGenerator *random = QRandomGenerator::system();
        for (int i = 0; i < 20; ++i)
            id[i] = QLatin1Char(alphabet[random->bounded(62)]);
        return id;
    }

    QFuture<DocumentSnapshot> get(const DocumentPath &path) override { return store_->getDocument(path, policy()); }
    QFuture<QuerySnapshot> get(const Query &query) override { return store_->getQuery(query, policy()); }
    QFuture<void> commit(const WriteBatch &batch) override { return store_->commit(batch.operations(), policy()); }
    QFuture<void> runTransaction(std::function<void(Transaction &)> function) override
    {
        return store_->runTransaction(function, policy());
    }

    ListenerRegistration listen(const DocumentPath &path, QObject *context, DocumentCallback onSnapshot,
                                ErrorCallback onError) override
    {
        auto l = makeListener(context, std::move(onError));
        l->path = path;
        l->pathText = path.isValid() ? path.toString() : QString();
        l->onDocument = std::move(onSnapshot);
        return store_->listen(std::move(l));
    }

    ListenerRegistration listen(const Query &query, QObject *context, QueryCallback onSnapshot,
                                ErrorCallback onError) override
    {
        auto l = makeListener(context, std::move(onError));
        l->isQuery = true;
        l->query = query;
        l->onQuery = std::move(onSnapshot);
        return store_->listen(std::move(l));
    }

private:
    const AccessPolicy *policy() const { return checked_ ? policy_.get() : nullptr; }

    std::shared_ptr<ListenerState> makeListener(QObject *context, ErrorCallback onError)
    {
        auto l = std::make_shared<ListenerState>();
        if (!context)
            context = QCoreApplication::instance();
        l->context = context;
        l->thread = context ? context->thread() : QThread::currentThread();
        l->onError = std::move(onError);
        l->policy = checked_ ? policy_ : nullptr;
        return l;
    }

    std::shared_ptr<Store> store_;
    std::shared_ptr<const AccessPolicy> policy_;
    bool checked_;
};

class TransactionImpl final : public Transaction {
public:
    TransactionImpl(Store &store, const AccessPolicy *policy) : store_(store), policy_(policy) {}

    DocumentSnapshot get(const DocumentPath &path) override
    {
        checkReadAllowed();
        return store_.readDocumentChecked(path, policy_);
    }
    QuerySnapshot get(const Query &query) override
    {
        checkReadAllowed();
        return QuerySnapshot{store_.runQueryChecked(query, policy_)};
    }
    void set(const DocumentPath &path, ValueMap data) override { ops_.append({WriteKind::Set, path, std::move(data)}); }
    void merge(const DocumentPath &path, ValueMap data) override { ops_.append({WriteKind::Merge, path, std::move(data)}); }
    void update(const DocumentPath &path, ValueMap data) override { ops_.append({WriteKind::Update, path, std::move(data)}); }
    void remove(const DocumentPath &path) override { ops_.append({WriteKind::Delete, path, {}}); }

    const QList<WriteOperation> &operations() const { return ops_; }

private:
    void checkReadAllowed() const
    {
        // As with the hosted database, every read of a transaction comes before its writes.
        if (!ops_.isEmpty())
            throw Error(errc::InvalidArgument, QStringLiteral("A transaction must read before it writes."));
    }

    Store &store_;
    const AccessPolicy *policy_;
    QList<WriteOperation> ops_;
};

std::optional<ValueMap> StoreReader::read(const DocumentPath &path) const
{
    if (!path.isValid())
        return std::nullopt;
    auto doc = store_.loadDocument(path);
    if (!doc)
        return std::nullopt;
    return doc->data;
}

// ---------------------------------------------------------------------------
// Opening

Store::Store(const Options &options) : options_(options)
{
    const QFileInfo info(options.filePath);
    if (options.filePath.isEmpty() || !info.absoluteDir().exists())
        throw Error(errc::Unavailable, QStringLiteral("The folder of the database file does not exist."));
    const int rc = sqlite3_open_v2(QFile::encodeName(options.filePath).constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const Error e = sqliteError(db_, rc, QStringLiteral("The database file could not be opened"));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw Error(errc::Unavailable, e.message());
    }
    statements_ = std::make_unique<StatementCache>(db_);
    try {
        sqlite3_busy_timeout(db_, 10000);
        execute(db_, "PRAGMA journal_mode=WAL");
        execute(db_, "PRAGMA synchronous=FULL");
        execute(db_, "PRAGMA foreign_keys=OFF");
        // Reads of a school's records jump around the file; mapping it and a larger
        // page cache keep them from going through read calls every time.
        execute(db_, "PRAGMA mmap_size=268435456");
        execute(db_, "PRAGMA cache_size=-32768");
        execute(db_, "BEGIN IMMEDIATE");
        try {
            bool foreign = false;
            {
                Statement s(*statements_, "SELECT count(*), sum(name = 'store_meta') FROM sqlite_master");
                s.step();
                foreign = s.integer(0) > 0 && s.integer(1) == 0;
            }
            if (foreign)
                throw Error(errc::Unavailable, QStringLiteral("The file is not a document store."));
            execute(db_,
                    "CREATE TABLE IF NOT EXISTS store_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                    "INSERT OR IGNORE INTO store_meta VALUES('format', 'lorvane-documents-1');"
                    "CREATE TABLE IF NOT EXISTS collections(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE,"
                    " collection_id TEXT NOT NULL);"
                    "CREATE INDEX IF NOT EXISTS collections_by_id ON collections(collection_id);"
                    "CREATE TABLE IF NOT EXISTS documents(parent INTEGER NOT NULL, id TEXT NOT NULL, data BLOB NOT NULL,"
                    " create_time INTEGER NOT NULL, update_time INTEGER NOT NULL, PRIMARY KEY(parent, id)) WITHOUT ROWID;"
                    "CREATE TABLE IF NOT EXISTS field_indexes(id INTEGER PRIMARY KEY, collection_id TEXT NOT NULL,"
                    " scope INTEGER NOT NULL, fields TEXT NOT NULL, UNIQUE(collection_id, scope, fields));"
                    "CREATE TABLE IF NOT EXISTS index_entries(index_id INTEGER NOT NULL, scope INTEGER NOT NULL,"
                    " key BLOB NOT NULL, ref BLOB NOT NULL, PRIMARY KEY(index_id, scope, key, ref)) WITHOUT ROWID;"
                    "CREATE TABLE IF NOT EXISTS changes(seq INTEGER PRIMARY KEY AUTOINCREMENT, collection TEXT NOT NULL);");
            {
                Statement s(*statements_, "SELECT value FROM store_meta WHERE key = 'format'");
                if (!s.step() || s.text(0) != QLatin1String("lorvane-documents-1"))
                    throw Error(errc::Unavailable, QStringLiteral("The file is not a document store of this version."));
            }
            execute(db_, "COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        loadIndexes();
        {
            Statement s(*statements_, "SELECT coalesce(max(seq), 0) FROM changes");
            s.step();
            lastSeq_ = s.integer(0);
        }
        {
            Statement s(*statements_, "PRAGMA data_version");
            s.step();
            dataVersion_ = s.integer(0);
        }
    } catch (const Error &e) {
        statements_.reset();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        if (e.code() == QLatin1String("data-loss"))
            throw Error(errc::Unavailable, QStringLiteral("The file is not a document store: %1").arg(e.message()));
        throw;
    }
}

void Store::start()
{
    for (const IndexDefinition &index : options_.indexes)
        addIndex(index);
    poller_ = std::thread([this] {
        std::unique_lock lock(pollMutex_);
        while (!stopping_) {
            pollWake_.wait_for(lock, kForeignPollInterval);
            if (stopping_)
                break;
            if (liveListeners_.load() == 0)
                continue;
            lock.unlock();
            pollForeignChanges();
            lock.lock();
        }
    });
}

Store::~Store()
{
    {
        std::lock_guard lock(pollMutex_);
        stopping_ = true;
    }
    pollWake_.notify_all();
    if (poller_.joinable())
        poller_.join();
    for (auto &l : listeners_)
        l->alive = false;
    statements_.reset();
    if (db_)
        sqlite3_close_v2(db_);
}

std::shared_ptr<Database> Store::server()
{
    return std::make_shared<DatabaseImpl>(shared_from_this(), nullptr, false);
}

std::shared_ptr<Database> Store::client(std::shared_ptr<const AccessPolicy> policy)
{
    return std::make_shared<DatabaseImpl>(shared_from_this(), std::move(policy), true);
}

ListenerRegistration Store::addCommitObserver(std::function<void(const CommitInfo &)> observer)
{
    auto entry = std::make_shared<ObserverEntry>();
    entry->fn = std::move(observer);
    {
        std::lock_guard lock(observersMutex_);
        observers_.append(entry);
    }
    std::weak_ptr<Store> weakStore = weak_from_this();
    return ListenerRegistration([entry, weakStore] {
        entry->alive = false;
        if (auto store = weakStore.lock()) {
            std::lock_guard lock(store->observersMutex_);
            store->observers_.removeAll(entry);
        }
    });
}

qint64 Store::commitTime() const
{
    return options_.clock ? options_.clock->nowMicros() : lorvane::clock().nowMicros();
}

void Store::beginWrite()
{
    newCollections_.clear();
    Statement(*statements_, "BEGIN IMMEDIATE").run();
}

void Store::commitWrite()
{
    Statement(*statements_, "COMMIT").run();
    newCollections_.clear();
}

void Store::rollbackWrite()
{
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    for (const QString &collection : std::as_const(newCollections_))
        collectionKeys_.remove(collection);
    newCollections_.clear();
}

// ---------------------------------------------------------------------------
// Indexes

void Store::loadIndexes()
{
    QList<StoredIndex> loaded;
    Statement s(*statements_, "SELECT id, collection_id, scope, fields FROM field_indexes ORDER BY id");
    qint64 stamp = 0;
    while (s.step()) {
        StoredIndex index;
        index.id = s.integer(0);
        index.def.collectionId = s.text(1);
        index.def.scope = s.integer(2) == 1 ? IndexScope::CollectionGroup : IndexScope::Collection;
        index.def.fields = indexFieldsFromText(s.text(3));
        stamp = std::max(stamp, index.id);
        loaded.append(std::move(index));
    }
    indexes_ = std::move(loaded);
    indexStamp_ = stamp * 100000 + indexes_.size();
}

void Store::refreshIndexesIfChanged()
{
    // Another process may have declared an index; every writer must keep it.
    Statement s(*statements_, "SELECT coalesce(max(id), 0), count(*) FROM field_indexes");
    s.step();
    if (s.integer(0) * 100000 + s.integer(1) != indexStamp_)
        loadIndexes();
}

void Store::addIndex(const IndexDefinition &index)
{
    if (index.collectionId.isEmpty() || index.collectionId.contains(QLatin1Char('/')) || index.fields.isEmpty())
        throw Error(errc::InvalidArgument, QStringLiteral("An index needs a collection id and at least one field."));
    for (const OrderBy &f : index.fields)
        if (f.field.isEmpty())
            throw Error(errc::InvalidArgument, QStringLiteral("An index field needs a name."));
    std::lock_guard lock(mutex_);
    if (inTransaction_)
        throw Error(errc::FailedPrecondition, QStringLiteral("An index cannot be added inside a transaction."));
    execute(db_, "BEGIN IMMEDIATE");
    try {
        const QString fieldsText = indexFieldsText(index.fields);
        const qint64 scope = index.scope == IndexScope::CollectionGroup ? 1 : 0;
        qint64 id = 0;
        {
            Statement s(*statements_, "SELECT id FROM field_indexes WHERE collection_id = ? AND scope = ? AND fields = ?");
            s.bind(1, index.collectionId).bind(2, scope).bind(3, fieldsText);
            if (s.step())
                id = s.integer(0);
        }
        if (id == 0) {
            {
                Statement s(*statements_, "INSERT INTO field_indexes(collection_id, scope, fields) VALUES(?, ?, ?)");
                s.bind(1, index.collectionId).bind(2, scope).bind(3, fieldsText).run();
                id = sqlite3_last_insert_rowid(db_);
            }
            StoredIndex stored{id, index};
            Statement s(*statements_,
                        "SELECT c.id, c.path, d.id, d.data FROM collections c JOIN documents d ON d.parent = c.id"
                        " WHERE c.collection_id = ?");
            s.bind(1, index.collectionId);
            while (s.step()) {
                qsizetype size = 0;
                const char *bytes = s.blob(3, &size);
                const ValueMap data = decodeDocument(bytes, size);
                writeIndexEntries(stored, s.integer(0), s.text(1), escapePathSegment(s.text(2)), nullptr, &data);
            }
        }
        execute(db_, "COMMIT");
    } catch (...) {
        rollbackWrite();
        throw;
    }
    loadIndexes();
}

// An entry of a collection index is scoped to its collection and refers to the
// document by its escaped id; one of a group index refers to it by its full path.
// Either way equal keys sort by path, as results do.
void Store::writeIndexEntries(const StoredIndex &index, qint64 parentKey, const QString &parentText,
                              const QString &escapedId, const ValueMap *before, const ValueMap *after)
{
    const std::optional<QByteArray> oldKey = before ? indexKey(index, *before) : std::nullopt;
    const std::optional<QByteArray> newKey = after ? indexKey(index, *after) : std::nullopt;
    if (oldKey == newKey)
        return;
    const bool group = index.def.scope == IndexScope::CollectionGroup;
    const qint64 scope = group ? 0 : parentKey;
    const QByteArray ref = pathSortKey(group ? parentText + QLatin1Char('/') + escapedId : escapedId);
    if (oldKey) {
        Statement s(*statements_, "DELETE FROM index_entries WHERE index_id = ? AND scope = ? AND key = ? AND ref = ?");
        s.bind(1, index.id).bind(2, scope).bindBlobStatic(3, *oldKey).bindBlobStatic(4, ref).run();
    }
    if (newKey) {
        Statement s(*statements_, "INSERT OR IGNORE INTO index_entries(index_id, scope, key, ref) VALUES(?, ?, ?, ?)");
        s.bind(1, index.id).bind(2, scope).bindBlobStatic(3, *newKey).bindBlobStatic(4, ref).run();
    }
}

// ---------------------------------------------------------------------------
// Reads

qint64 Store::collectionKey(const QString &collectionText, bool create, const QString &collectionId)
{
    auto it = collectionKeys_.constFind(collectionText);
    if (it != collectionKeys_.cend())
        return it.value();
    {
        Statement s(*statements_, "SELECT id FROM collections WHERE path = ?");
        s.bind(1, collectionText);
        if (s.step()) {
            const qint64 key = s.integer(0);
            collectionKeys_.insert(collectionText, key);
            return key;
        }
    }
    if (!create)
        return 0;
    Statement s(*statements_, "INSERT INTO collections(path, collection_id) VALUES(?, ?)");
    s.bind(1, collectionText).bind(2, collectionId).run();
    const qint64 key = sqlite3_last_insert_rowid(db_);
    collectionKeys_.insert(collectionText, key);
    newCollections_.append(collectionText);
    return key;
}

std::optional<StoredDocument> Store::loadDocument(const DocumentPath &path)
{
    const qint64 parent = collectionKey(path.parent().toString(), false);
    if (parent == 0)
        return std::nullopt;
    return loadDocument(parent, path.id());
}

std::optional<StoredDocument> Store::loadDocument(qint64 parentKey, const QString &id)
{
    Statement s(*statements_, "SELECT data, create_time, update_time FROM documents WHERE parent = ? AND id = ?");
    s.bind(1, parentKey).bind(2, id);
    if (!s.step())
        return std::nullopt;
    qsizetype size = 0;
    const char *bytes = s.blob(0, &size);
    StoredDocument doc;
    doc.data = decodeDocument(bytes, size);
    doc.createTime = s.integer(1);
    doc.updateTime = s.integer(2);
    return doc;
}

DocumentSnapshot Store::readDocumentChecked(const DocumentPath &path, const AccessPolicy *policy)
{
    if (!path.isValid())
        throw Error(errc::InvalidArgument, QStringLiteral("The document path is not valid."));
    DocumentSnapshot snap;
    snap.path = path;
    if (auto doc = loadDocument(path)) {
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
        if (auto refused = policy->check(request, StoreReader(*this)))
            throw refusal(std::move(refused));
    }
    return snap;
}

namespace {

struct IndexPlan {
    const StoredIndex *index = nullptr;
    QByteArray low;
    QByteArray high;
    bool ordered = false;  // the index order is the result order
    int equalities = 0;
};

const Filter *equalityOn(const Query &query, const QString &field)
{
    for (const Filter &f : query.filters())
        if (f.op == FilterOp::Equal && f.field == field)
            return &f;
    return nullptr;
}

bool referenced(const Query &query, const QString &field)
{
    for (const Filter &f : query.filters())
        if (f.field == field)
            return true;
    for (const OrderBy &o : query.orders())
        if (o.field == field)
            return true;
    return false;
}

std::optional<IndexPlan> planFor(const StoredIndex &index, const Query &query)
{
    const QList<OrderBy> &fields = index.def.fields;
    // Documents lacking an indexed field have no entry, so the index can only
    // serve a query that requires every one of its fields.
    for (const OrderBy &f : fields)
        if (!referenced(query, f.field))
            return std::nullopt;
    IndexPlan plan;
    plan.index = &index;
    QByteArray prefix;
    int k = 0;
    for (; k < fields.size(); ++k) {
        const Filter *eq = equalityOn(query, fields[k].field);
        if (!eq)
            break;
        appendIndexKey(prefix, eq->value, fields[k].direction);
    }
    plan.equalities = k;
    // Orders on fields held equal by a filter do not change the result order.
    QList<OrderBy> effective;
    for (const OrderBy &o : query.orders())
        if (!equalityOn(query, o.field))
            effective.append(o);
    QList<OrderBy> rest = fields.mid(k);
    plan.ordered = effective.size() == rest.size()
        && std::equal(effective.cbegin(), effective.cend(), rest.cbegin(), [](const OrderBy &a, const OrderBy &b) {
               return a.field == b.field && a.direction == b.direction;
           });
    plan.low = prefix;
    plan.high = prefix.isEmpty() ? QByteArray(1, char(0xff)) : prefixSuccessor(prefix);
    if (plan.high.isEmpty())
        plan.high = QByteArray(prefix.size() + 1, char(0xff));
    if (k < fields.size() && fields[k].direction == Direction::Ascending) {
        for (const Filter &f : query.filters()) {
            if (f.field != fields[k].field || f.op == FilterOp::Equal || f.op == FilterOp::In)
                continue;
            QByteArray low, high;
            QByteArray withValue = prefix;
            appendIndexKey(withValue, f.value);
            const char type = indexTypeByte(f.value);
            if (f.op == FilterOp::Greater || f.op == FilterOp::GreaterOrEqual) {
                low = withValue;
                high = prefix + char(type + 1);
            } else {
                low = prefix + type;
                high = prefixSuccessor(withValue);
                if (high.isEmpty())
                    continue;
            }
            if (low > plan.low)
                plan.low = low;
            if (high < plan.high)
                plan.high = high;
        }
    }
    return plan;
}

}  // namespace

QList<DocumentSnapshot> Store::runQuery(const Query &query)
{
    validateQuery(query);
    const QString collectionId = query.collectionId();
    std::optional<IndexPlan> best;
    for (const StoredIndex &index : indexes_) {
        if (index.def.collectionId != collectionId)
            continue;
        if ((index.def.scope == IndexScope::CollectionGroup) != query.isCollectionGroup())
            continue;
        auto plan = planFor(index, query);
        if (!plan)
            continue;
        if (!best || (plan->ordered && !best->ordered)
            || (plan->ordered == best->ordered && plan->equalities > best->equalities))
            best = std::move(plan);
    }

    struct Candidate {
        DocumentSnapshot snap;
        QString pathText;
    };
    QList<Candidate> results;
    const int limit = query.limitCount().value_or(std::numeric_limits<int>::max());
    auto consider = [&](const QString &pathText, const char *bytes, qsizetype size, qint64 created, qint64 updated) {
        ValueMap data = decodeDocument(bytes, size);
        if (!documentMatches(query, data))
            return;
        Candidate c;
        c.pathText = pathText;
        c.snap.path = DocumentPath::fromString(pathText);
        c.snap.exists = true;
        c.snap.data = std::move(data);
        c.snap.createTime = Timestamp{created};
        c.snap.updateTime = Timestamp{updated};
        results.append(std::move(c));
    };

    const bool group = query.isCollectionGroup();
    const QString collectionText = group ? QString() : query.collectionPath().toString();
    const qint64 collection = group ? 0 : collectionKey(collectionText, false);
    if (!group && collection == 0) {
        // Never written: nothing to read.
    } else if (best) {
        Statement entries(*statements_,
                          "SELECT ref FROM index_entries WHERE index_id = ? AND scope = ? AND key >= ? AND key < ?"
                          " ORDER BY key, ref");
        entries.bind(1, best->index->id).bind(2, collection).bindBlobStatic(3, best->low).bindBlobStatic(4, best->high);
        while (entries.step()) {
            qsizetype size = 0;
            const char *p = entries.blob(0, &size);
            const QString ref = pathFromSortKey(p, size);
            QString pathText;
            qint64 parent = collection;
            QString id;
            if (group) {
                pathText = ref;
                const qsizetype slash = ref.lastIndexOf(QLatin1Char('/'));
                parent = collectionKey(ref.left(slash), false);
                id = unescapePathSegment(ref.mid(slash + 1));
            } else {
                pathText = collectionText + QLatin1Char('/') + ref;
                id = unescapePathSegment(ref);
            }
            Statement doc(*statements_, "SELECT data, create_time, update_time FROM documents WHERE parent = ? AND id = ?");
            doc.bind(1, parent).bind(2, id);
            if (!doc.step())
                continue;
            qsizetype dataSize = 0;
            const char *bytes = doc.blob(0, &dataSize);
            consider(pathText, bytes, dataSize, doc.integer(1), doc.integer(2));
            if (best->ordered && results.size() >= limit)
                break;
        }
    } else if (group) {
        Statement s(*statements_,
                    "SELECT c.path, d.id, d.data, d.create_time, d.update_time FROM collections c"
                    " JOIN documents d ON d.parent = c.id WHERE c.collection_id = ?");
        s.bind(1, collectionId);
        while (s.step()) {
            qsizetype size = 0;
            const char *bytes = s.blob(2, &size);
            consider(s.text(0) + QLatin1Char('/') + escapePathSegment(s.text(1)), bytes, size, s.integer(3), s.integer(4));
        }
    } else {
        Statement s(*statements_, "SELECT id, data, create_time, update_time FROM documents WHERE parent = ?");
        s.bind(1, collection);
        while (s.step()) {
            qsizetype size = 0;
            const char *bytes = s.blob(1, &size);
            consider(collectionText + QLatin1Char('/') + escapePathSegment(s.text(0)), bytes, size, s.integer(2), s.integer(3));
        }
    }

    if (!best || !best->ordered) {
        const QList<OrderBy> &orders = query.orders();
        std::sort(results.begin(), results.end(), [&](const Candidate &a, const Candidate &b) {
            for (const OrderBy &o : orders) {
                const auto c = Value::compare(*lookupField(a.snap.data, o.field), *lookupField(b.snap.data, o.field));
                if (c != 0)
                    return o.direction == Direction::Ascending ? c < 0 : c > 0;
            }
            return a.pathText < b.pathText;
        });
        if (results.size() > limit)
            results.resize(limit);
    }
    QList<DocumentSnapshot> out;
    out.reserve(results.size());
    for (Candidate &c : results)
        out.append(std::move(c.snap));
    return out;
}

QList<DocumentSnapshot> Store::runQueryChecked(const Query &query, const AccessPolicy *policy)
{
    QList<DocumentSnapshot> docs = runQuery(query);
    if (policy) {
        StoreReader reader(*this);
        for (const DocumentSnapshot &d : docs) {
            AccessRequest request;
            request.action = AccessRequest::Action::List;
            request.path = d.path;
            request.existing = &d.data;
            request.query = &query;
            if (auto refused = policy->check(request, reader))
                throw refusal(std::move(refused));
        }
    }
    return docs;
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

private:
    sqlite3 *db_;
    bool active_;
};

QFuture<DocumentSnapshot> Store::getDocument(const DocumentPath &path, const AccessPolicy *policy)
{
    try {
        if (auto fault = faults_.takeRead())
            throw *fault;
        std::lock_guard lock(mutex_);
        return readyFuture(readDocumentChecked(path, policy));
    } catch (const Error &e) {
        return failedFuture<DocumentSnapshot>(e);
    } catch (const std::exception &e) {
        return failedFuture<DocumentSnapshot>(Error(errc::Internal, QString::fromUtf8(e.what())));
    }
}

QFuture<QuerySnapshot> Store::getQuery(const Query &query, const AccessPolicy *policy)
{
    try {
        if (auto fault = faults_.takeRead())
            throw *fault;
        std::lock_guard lock(mutex_);
        ReadScope scope(db_, inTransaction_);
        return readyFuture(QuerySnapshot{runQueryChecked(query, policy)});
    } catch (const Error &e) {
        return failedFuture<QuerySnapshot>(e);
    } catch (const std::exception &e) {
        return failedFuture<QuerySnapshot>(Error(errc::Internal, QString::fromUtf8(e.what())));
    }
}

// ---------------------------------------------------------------------------
// Writes

void Store::validateOperations(const QList<WriteOperation> &ops) const
{
    if (ops.size() > kMaxBatchOperations)
        throw Error(errc::InvalidArgument,
                    QStringLiteral("A batch may hold at most %1 writes; this one holds %2.").arg(kMaxBatchOperations).arg(ops.size()));
    for (const WriteOperation &op : ops) {
        if (!op.path.isValid())
            throw Error(errc::InvalidArgument, QStringLiteral("A write needs a valid document path."));
        validateWriteData(op.data, op.kind);
    }
}

QSet<QString> Store::collectionIdsOf(const QList<WriteOperation> &ops) const
{
    QSet<QString> ids;
    for (const WriteOperation &op : ops)
        ids.insert(op.path.parent().collectionId());
    return ids;
}

CommitInfo Store::applyOperations(const QList<WriteOperation> &ops, const AccessPolicy *policy)
{
    refreshIndexesIfChanged();
    CommitInfo info;
    const qint64 now = commitTime();
    info.commitTime = Timestamp{now};

    QHash<QString, PendingDocument> pending;
    QStringList order;
    StoreReader reader(*this);
    for (const WriteOperation &op : ops) {
        const QString pathText = op.path.toString();
        auto it = pending.find(pathText);
        if (it == pending.end()) {
            PendingDocument p;
            p.path = op.path;
            p.original = loadDocument(op.path);
            if (p.original) {
                p.data = p.original->data;
                p.createTime = p.original->createTime;
            }
            it = pending.insert(pathText, std::move(p));
            order.append(pathText);
        }
        PendingDocument &p = it.value();
        std::optional<ValueMap> next = applyWrite(op.kind, p.data, op.data, now);
        if (policy) {
            AccessRequest request;
            request.path = op.path;
            request.existing = p.data ? &*p.data : nullptr;
            request.incoming = next ? &*next : nullptr;
            request.action = !next ? AccessRequest::Action::Delete
                : p.data           ? AccessRequest::Action::Update
                                   : AccessRequest::Action::Create;
            if (auto refused = policy->check(request, reader))
                throw refusal(std::move(refused));
        }
        if (next && !p.data)
            p.createTime = now;
        p.data = std::move(next);
    }

    QSet<QString> touchedCollections;
    for (const QString &pathText : order) {
        PendingDocument &p = pending[pathText];
        if (!p.original && !p.data)
            continue;  // deleting what was never there changes nothing
        const CollectionPath parent = p.path.parent();
        const QString parentText = parent.toString();
        const qint64 parentKey = collectionKey(parentText, true, parent.collectionId());
        const QString id = p.path.id();
        touchedCollections.insert(parentText);
        if (p.data) {
            Statement s(*statements_,
                        "INSERT OR REPLACE INTO documents(parent, id, data, create_time, update_time) VALUES(?, ?, ?, ?, ?)");
            const QByteArray encoded = encodeDocument(*p.data);
            s.bind(1, parentKey).bind(2, id).bindBlobStatic(3, encoded).bind(4, p.createTime).bind(5, now).run();
        } else {
            Statement s(*statements_, "DELETE FROM documents WHERE parent = ? AND id = ?");
            s.bind(1, parentKey).bind(2, id).run();
        }
        const QString escapedId = escapePathSegment(id);
        for (const StoredIndex &index : indexes_) {
            if (index.def.collectionId != parent.collectionId())
                continue;
            writeIndexEntries(index, parentKey, parentText, escapedId, p.original ? &p.original->data : nullptr,
                              p.data ? &*p.data : nullptr);
        }
        DocumentChange change;
        change.path = p.path;
        if (p.original)
            change.before = p.original->data;
        change.after = p.data;
        info.changes.append(std::move(change));
    }

    if (!touchedCollections.isEmpty()) {
        qint64 maxBefore = 0;
        {
            Statement s(*statements_, "SELECT coalesce(max(seq), 0) FROM changes");
            s.step();
            maxBefore = s.integer(0);
        }
        for (const QString &collection : touchedCollections) {
            Statement s(*statements_, "INSERT INTO changes(collection) VALUES(?)");
            s.bind(1, collection).run();
        }
        if (++commitsSinceTrim_ >= 200) {
            commitsSinceTrim_ = 0;
            Statement s(*statements_, "DELETE FROM changes WHERE seq < ?");
            s.bind(1, maxBefore - kChangeLogKeep).run();
        }
        // Our own entries need not be read back, unless another process wrote in between.
        if (maxBefore == lastSeq_)
            ownSeq_ = sqlite3_last_insert_rowid(db_);
    }
    return info;
}

QFuture<void> Store::commit(const QList<WriteOperation> &ops, const AccessPolicy *policy)
{
    CommitOutcome outcome;
    try {
        validateOperations(ops);
        if (auto fault = faults_.takeWrite())
            throw *fault;
        if (auto fault = faults_.takeWriteTo(collectionIdsOf(ops)))
            throw *fault;
        if (ops.isEmpty())
            return readyFuture();
        std::unique_lock lock(mutex_);
        if (inTransaction_)
            throw Error(errc::FailedPrecondition, QStringLiteral("Write through the transaction while one is running."));
        beginWrite();
        // Set while the write is open, so that a policy reading through the store
        // neither begins a nested transaction nor writes.
        inTransaction_ = true;
        ownSeq_ = 0;
        try {
            outcome.info = applyOperations(ops, policy);
            commitWrite();
            inTransaction_ = false;
        } catch (...) {
            inTransaction_ = false;
            rollbackWrite();
            throw;
        }
        if (ownSeq_ > 0)
            lastSeq_ = ownSeq_;
        outcome.deliveries = evaluateAfterLocalCommit(outcome.info);
    } catch (const Error &e) {
        return failedFuture<void>(e);
    } catch (const std::exception &e) {
        return failedFuture<void>(Error(errc::Internal, QString::fromUtf8(e.what())));
    }
    finishCommit(outcome);
    return readyFuture();
}

QFuture<void> Store::runTransaction(const std::function<void(Transaction &)> &function, const AccessPolicy *policy)
{
    CommitOutcome outcome;
    try {
        if (auto fault = faults_.takeWrite())
            throw *fault;
        std::unique_lock lock(mutex_);
        if (inTransaction_)
            throw Error(errc::FailedPrecondition, QStringLiteral("Transactions cannot be nested."));
        beginWrite();
        inTransaction_ = true;
        ownSeq_ = 0;
        try {
            TransactionImpl transaction(*this, policy);
            try {
                function(transaction);
            } catch (const Error &) {
                throw;
            } catch (const std::exception &e) {
                throw Error(errc::Internal, QStringLiteral("The transaction failed: %1").arg(QString::fromUtf8(e.what())));
            } catch (...) {
                throw Error(errc::Internal, QStringLiteral("The transaction failed."));
            }
            validateOperations(transaction.operations());
            if (auto fault = faults_.takeWriteTo(collectionIdsOf(transaction.operations())))
                throw *fault;
            outcome.info = applyOperations(transaction.operations(), policy);
            commitWrite();
            inTransaction_ = false;
        } catch (...) {
            inTransaction_ = false;
            rollbackWrite();
            throw;
        }
        if (ownSeq_ > 0)
            lastSeq_ = ownSeq_;
        outcome.deliveries = evaluateAfterLocalCommit(outcome.info);
    } catch (const Error &e) {
        return failedFuture<void>(e);
    } catch (const std::exception &e) {
        return failedFuture<void>(Error(errc::Internal, QString::fromUtf8(e.what())));
    }
    finishCommit(outcome);
    return readyFuture();
}

void Store::finishCommit(CommitOutcome &outcome)
{
    dispatch(outcome.deliveries);
    if (outcome.info.changes.isEmpty())
        return;
    QList<std::shared_ptr<ObserverEntry>> observers;
    {
        std::lock_guard lock(observersMutex_);
        observers = observers_;
    }
    for (const auto &o : observers)
        if (o->alive.load())
            o->fn(outcome.info);
}

// ---------------------------------------------------------------------------
// Listeners

ListenerRegistration Store::listen(std::shared_ptr<ListenerState> listener)
{
    QList<Delivery> deliveries;
    {
        std::lock_guard lock(mutex_);
        listeners_.append(listener);
        ++liveListeners_;
        try {
            if (auto fault = faults_.takeRead())
                throw *fault;
            evaluateListener(*listener, true);
            schedule(deliveries, listener, true,
                     listener->isQuery ? decltype(listener->pending)(QuerySnapshot{listener->lastDocuments})
                                       : decltype(listener->pending)(listener->lastDocument));
        } catch (const Error &e) {
            listener->stopped = true;
            schedule(deliveries, listener, true, e);
        } catch (const std::exception &e) {
            listener->stopped = true;
            schedule(deliveries, listener, true, Error(errc::Internal, QString::fromUtf8(e.what())));
        }
    }
    if (listener->context) {
        std::weak_ptr<ListenerState> weak = listener;
        QObject::connect(listener->context, &QObject::destroyed, [weak] {
            if (auto l = weak.lock())
                l->alive = false;
        });
    }
    dispatch(deliveries);
    std::weak_ptr<ListenerState> weak = listener;
    return ListenerRegistration([weak] {
        if (auto l = weak.lock())
            l->alive = false;
    });
}

// Evaluates a listener's result; returns whether it differs from the last one.
// Throws the error the listener should receive.
bool Store::evaluateListener(ListenerState &l, bool first)
{
    const AccessPolicy *policy = l.policy.get();
    if (l.isQuery) {
        QList<DocumentSnapshot> docs = runQueryChecked(l.query, policy);
        if (!first && l.hasResult && sameDocuments(docs, l.lastDocuments))
            return false;
        l.lastDocuments = std::move(docs);
    } else {
        DocumentSnapshot snap = readDocumentChecked(l.path, policy);
        if (!first && l.hasResult && sameDocument(snap, l.lastDocument))
            return false;
        l.lastDocument = std::move(snap);
    }
    l.hasResult = true;
    return true;
}

void Store::schedule(QList<Delivery> &deliveries, const std::shared_ptr<ListenerState> &l, bool first,
                     std::variant<std::monostate, DocumentSnapshot, QuerySnapshot, Error> payload)
{
    {
        std::lock_guard lock(l->m);
        l->pendingSeq = ++l->evaluations;
        l->pending = std::move(payload);
    }
    deliveries.append(Delivery{l, first});
}

void Store::dispatch(const QList<Delivery> &deliveries)
{
    QThread *current = QThread::currentThread();
    for (const Delivery &d : deliveries) {
        const auto &l = d.listener;
        if (!l->alive.load())
            continue;
        // A later snapshot for a listener of this thread is delivered before the
        // write returns: a continuation attached to the write's finished future on
        // this thread runs at once, and must find every listener already updated.
        if (!d.first && l->thread == current) {
            l->deliver();
            continue;
        }
        QObject *context = l->context.data();
        if (!context)
            continue;
        // The event keeps the listener's state alive: a listener stopped by an error
        // is dropped by the store before its error is delivered.
        QMetaObject::invokeMethod(context, [listener = l] { listener->deliver(); }, Qt::QueuedConnection);
    }
}

void Store::pruneListeners()
{
    listeners_.removeIf([this](const std::shared_ptr<ListenerState> &l) {
        if (l->alive.load() && !l->stopped)
            return false;
        --liveListeners_;
        return true;
    });
}

// Never throws: the write is committed by now, and a listener that cannot be
// brought up to date gets the error instead.
QList<Delivery> Store::evaluateAfterLocalCommit(const CommitInfo &info)
{
    QList<Delivery> deliveries;
    pruneListeners();
    if (listeners_.isEmpty() || info.changes.isEmpty())
        return deliveries;
    bool readOpen = false;
    for (const auto &l : listeners_) {
        bool relevant = false;
        if (l->isQuery) {
            for (const DocumentChange &c : info.changes) {
                if (!queryCovers(l->query, c.path.parent()))
                    continue;
                // A change that neither was nor becomes part of the result leaves it as it is.
                if ((c.before && documentMatches(l->query, *c.before)) || (c.after && documentMatches(l->query, *c.after))) {
                    relevant = true;
                    break;
                }
            }
        } else {
            for (const DocumentChange &c : info.changes)
                if (c.path == l->path) {
                    relevant = true;
                    break;
                }
        }
        if (!relevant)
            continue;
        if (!readOpen)
            readOpen = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        try {
            if (evaluateListener(*l, false))
                schedule(deliveries, l, false,
                         l->isQuery ? decltype(l->pending)(QuerySnapshot{l->lastDocuments})
                                    : decltype(l->pending)(l->lastDocument));
        } catch (const Error &e) {
            l->stopped = true;
            schedule(deliveries, l, false, e);
        } catch (const std::exception &e) {
            l->stopped = true;
            schedule(deliveries, l, false, Error(errc::Internal, QString::fromUtf8(e.what())));
        }
    }
    if (readOpen)
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    return deliveries;
}

void Store::pollForeignChanges()
{
    QList<Delivery> deliveries;
    try {
        std::lock_guard lock(mutex_);
        if (inTransaction_)
            return;
        qint64 version = 0;
        {
            Statement s(*statements_, "PRAGMA data_version");
            s.step();
            version = s.integer(0);
        }
        if (version == dataVersion_)
            return;
        ReadScope scope(db_, false);
        QSet<QString> collections;
        bool everything = false;
        {
            Statement s(*statements_, "SELECT coalesce(min(seq), 0), coalesce(max(seq), 0) FROM changes");
            s.step();
            if (s.integer(0) > lastSeq_ + 1)
                everything = true;  // the log was trimmed past what we saw
        }
        qint64 seen = lastSeq_;
        {
            Statement s(*statements_, "SELECT seq, collection FROM changes WHERE seq > ? ORDER BY seq");
            s.bind(1, lastSeq_);
            while (s.step()) {
                seen = s.integer(0);
                collections.insert(s.text(1));
            }
        }
        dataVersion_ = version;
        lastSeq_ = seen;
        if (collections.isEmpty() && !everything)
            return;
        // Indexes declared by another process are used from now on.
        refreshIndexesIfChanged();
        pruneListeners();
        for (const auto &l : listeners_) {
            bool relevant = everything;
            if (!relevant) {
                if (l->isQuery) {
                    for (const QString &c : collections) {
                        const CollectionPath path = CollectionPath::fromString(c);
                        if (queryCovers(l->query, path)) {
                            relevant = true;
                            break;
                        }
                    }
                } else {
                    relevant = collections.contains(l->path.parent().toString());
                }
            }
            if (!relevant)
                continue;
            try {
                if (evaluateListener(*l, false))
                    schedule(deliveries, l, false,
                             l->isQuery ? decltype(l->pending)(QuerySnapshot{l->lastDocuments})
                                        : decltype(l->pending)(l->lastDocument));
            } catch (const Error &e) {
                l->stopped = true;
                schedule(deliveries, l, false, e);
            }
        }
    } catch (const std::exception &) {
        // A busy or failing file is looked at again at the next poll.
    }
    dispatch(deliveries);
}

}  // namespace

std::shared_ptr<EmbeddedStore> EmbeddedStore::open(const Options &options)
{
    auto store = std::make_shared<Store>(options);
    store->start();
    return store;
}

}  // namespace lorvane::cloud
