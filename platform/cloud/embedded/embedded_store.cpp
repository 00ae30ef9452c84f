#include "platform/cloud/embedded/embedded_store.h"

#include "platform/cloud/embedded/codec.h"
#include "platform/cloud/embedded/live_query.h"
#include "platform/cloud/embedded/query_eval.h"
#include "platform/cloud/embedded/sqlite_util.h"
#include "platform/cloud/embedded/store_thread.h"
#include "platform/cloud/embedded/writes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QPromise>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <variant>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lorvane::cloud {

using namespace embedded;

namespace {

Q_LOGGING_CATEGORY(lcStore, "lorvane.cloud.store")

// How often the store looks for commits of other processes while someone listens
// or follows the change feed.
constexpr auto kForeignPollInterval = std::chrono::milliseconds(200);
// The log of changed collections keeps about this many entries; a process that
// falls further behind re-reads every open listener.
constexpr qint64 kChangeLogKeep = 5000;
// Changes handed to a feed handler at once.
constexpr int kFeedBatch = 500;
// A transaction asked to retry more often than this fails with "aborted".
constexpr int kMaxTransactionAttempts = 5;

Error refusal(std::optional<Error> e)
{
    if (e->code().isEmpty())
        return Error(errc::PermissionDenied, e->message());
    return *e;
}

Error internalError(const std::exception &e)
{
    return Error(errc::Internal, QString::fromUtf8(e.what()));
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

// The store's files are only for their owner: school records and pupils' data.
void restrictToOwner(const QString &file)
{
    if (QFileInfo::exists(file))
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Creates the database file readable by its owner only, whatever the umask; SQLite
// gives its -wal and -shm files the same mode as the database file.
void createPrivateFile(const QString &file)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
#else
    Q_UNUSED(file);
#endif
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
    void failNextTransactionAttempts(int count) override
    {
        std::lock_guard lock(m_);
        attempts_ = count;
    }
    void clear() override
    {
        std::lock_guard lock(m_);
        writes_ = reads_ = attempts_ = 0;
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
    bool takeTransactionAttempt()
    {
        std::lock_guard lock(m_);
        if (attempts_ <= 0)
            return false;
        --attempts_;
        return true;
    }

private:
    std::mutex m_;
    int writes_ = 0;
    int reads_ = 0;
    int attempts_ = 0;
    Error writeError_;
    Error readError_;
    QHash<QString, std::pair<int, Error>> collections_;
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
    DocumentCallback onDocument;
    QueryCallback onQuery;
    ErrorCallback onError;

    // The store's thread.
    bool hasResult = false;
    bool stopped = false;
    DocumentSnapshot lastDocument;
    // A query's kept result, to which each change is applied, and what was last
    // handed out.
    std::optional<LiveQueryResult> result;
    QList<DocumentSnapshot> lastDocuments;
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

class Store;

// Full-rights reads for one request's access checks, each path read once.
class StoreReader final : public PrivilegedReader {
public:
    explicit StoreReader(Store &store) : store_(store) {}
    std::optional<ValueMap> read(const DocumentPath &path) const override;

private:
    Store &store_;
    mutable QHash<QString, std::optional<ValueMap>> cache_;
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

// Sums as cedis must add up: integers exactly, doubles with Neumaier's
// compensation so that a hundred thousand payments of 0.1 do not drift.
class ExactSum {
public:
    void add(const Value &v)
    {
        if (v.isInteger()) {
            integers_ += v.toInteger();
        } else if (v.isDouble()) {
            const double x = v.toDouble();
            const double t = sum_ + x;
            if (std::isfinite(t))
                compensation_ += std::abs(sum_) >= std::abs(x) ? (sum_ - t) + x : (x - t) + sum_;
            sum_ = t;
        }
    }
    double value() const
    {
        // The integer part is exact; the double part joins it with its compensation.
        ExactSum total;
        total.add(Value(double(integers_)));
        total.add(Value(sum_));
        total.add(Value(compensation_));
        return total.sum_ + total.compensation_;
    }

private:
    __int128 integers_ = 0;
    double sum_ = 0;
    double compensation_ = 0;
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
    void addIndex(const IndexDefinition &index) override;
    FaultInjector &faults() override { return faults_; }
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
    std::optional<StoredDocument> loadDocument(qint64 parentKey, const QString &id);
    // The number standing for a collection in the file; 0 when it was never written
    // (and `create` is false).
    qint64 collectionKey(const QString &collectionText, bool create, const QString &collectionId = QString());
    DocumentSnapshot readDocumentChecked(const DocumentPath &path, const AccessPolicy *policy);
    QList<DocumentSnapshot> runQueryChecked(const Query &query, const AccessPolicy *policy);
    bool inTransaction() const { return inTransaction_; }
    // Applies `ops` inside the open SQLite transaction; throws on any failure.
    Applied applyOperations(const QList<WriteOperation> &ops, const Writer &writer);
    void validateOperations(const QList<WriteOperation> &ops) const;

    // A document found by a query: its path text and its data (all of it, or the
    // fields asked for).
    struct Candidate {
        QString pathText;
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
    void buildIndex(const IndexDefinition &index);
    void loadIndexes();
    void refreshIndexesIfChanged();
    void writeIndexEntries(const StoredIndex &index, qint64 parentKey, const QString &parentText,
                           const QString &escapedId, const ValueMap *before, const ValueMap *after);
    // The query's documents in order, its limit applied. With `fields`, only those
    // top-level fields are decoded (enough to filter, order and sum).
    QList<Candidate> runQuery(const Query &query, const QStringList *fields);
    void checkListed(const Query &query, const QList<DocumentSnapshot> &docs, const AccessPolicy *policy);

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

    QList<std::shared_ptr<ListenerState>> listeners_;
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
};

class DatabaseImpl final : public Database {
public:
    DatabaseImpl(std::shared_ptr<Store> store, std::shared_ptr<const AccessPolicy> policy, bool checked)
        : store_(std::move(store)), policy_(checked ? std::move(policy) : nullptr), checked_(checked) {}

    QString newId() override
    {
        static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        QString id(20, Qt::Uninitialized);
        QRandomGenerator *random = QRandomGenerator::system();
        for (int i = 0; i < 20; ++i)
            id[i] = QLatin1Char(alphabet[random->bounded(62)]);
        return id;
    }

    // Queued jobs do not keep the store open (closing fails them); a running job
    // holds it, so that a callback dropping the last reference cannot pull the
    // store from under the job.
    QFuture<DocumentSnapshot> get(const DocumentPath &path) override
    {
        return store_->thread().submit<DocumentSnapshot>([weak = weak(), policy = policy_, path] {
            return open(weak)->getDocumentJob(path, policy.get());
        });
    }
    QFuture<QuerySnapshot> get(const Query &query) override
    {
        return store_->thread().submit<QuerySnapshot>([weak = weak(), policy = policy_, query] {
            return open(weak)->getQueryJob(query, policy.get());
        });
    }
    QFuture<AggregateSnapshot> aggregate(const Query &query, const QStringList &sumFields) override
    {
        return store_->thread().submit<AggregateSnapshot>([weak = weak(), policy = policy_, query, sumFields] {
            return open(weak)->aggregateJob(query, sumFields, policy.get());
        });
    }
    QFuture<void> commit(const WriteBatch &batch) override
    {
        return store_->thread().submit<void>([weak = weak(), policy = policy_, ops = batch.operations()] {
            open(weak)->commitJob(ops, writer(policy));
        });
    }
    QFuture<void> runTransaction(std::function<void(Transaction &)> function) override
    {
        return store_->thread().submit<void>([weak = weak(), policy = policy_, function = std::move(function)] {
            open(weak)->transactionJob(function, writer(policy));
        });
    }

    ListenerRegistration listen(const DocumentPath &path, QObject *context, DocumentCallback onSnapshot,
                                ErrorCallback onError) override
    {
        auto l = makeListener(context, std::move(onError));
        l->path = path;
        l->onDocument = std::move(onSnapshot);
        return start(std::move(l));
    }

    ListenerRegistration listen(const Query &query, QObject *context, QueryCallback onSnapshot,
                                ErrorCallback onError) override
    {
        auto l = makeListener(context, std::move(onError));
        l->isQuery = true;
        l->query = query;
        l->onQuery = std::move(onSnapshot);
        return start(std::move(l));
    }

private:
    std::weak_ptr<Store> weak() const { return store_; }
    static std::shared_ptr<Store> open(const std::weak_ptr<Store> &weak)
    {
        if (auto store = weak.lock())
            return store;
        throw Error(errc::Unavailable, QStringLiteral("The store is closed."));
    }

    static Writer writer(const std::shared_ptr<const AccessPolicy> &policy)
    {
        return Writer{policy.get(), policy ? policy->actor() : QString(), QString()};
    }

    std::shared_ptr<ListenerState> makeListener(QObject *context, ErrorCallback onError)
    {
        auto l = std::make_shared<ListenerState>();
        if (!context)
            context = QCoreApplication::instance();
        l->context = context;
        l->target = context;
        l->onError = std::move(onError);
        l->policy = policy_;
        if (context) {
            std::weak_ptr<ListenerState> weak = l;
            QObject::connect(context, &QObject::destroyed, [weak] {
                if (auto s = weak.lock()) {
                    s->alive = false;
                    std::lock_guard lock(s->postMutex);
                    s->target = nullptr;
                }
            });
        } else {
            l->alive = false;  // nowhere to deliver to
        }
        return l;
    }

    ListenerRegistration start(std::shared_ptr<ListenerState> l)
    {
        std::weak_ptr<ListenerState> listener = l;
        StoreJob job;
        job.run = [store = weak(), l] {
            if (auto self = store.lock())
                self->listen(l);
        };
        store_->thread().post(std::move(job));
        return ListenerRegistration([weak = listener] {
            if (auto s = weak.lock())
                s->alive = false;
        });
    }

    std::shared_ptr<Store> store_;
    std::shared_ptr<const AccessPolicy> policy_;
    bool checked_;
};

class TransactionImpl final : public Transaction {
public:
    // `readsFollowWrites`: reads may come after writes and see them (the change
    // feed's handlers); otherwise every read comes first, as the hosted database asks.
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

    // Applies the writes not applied yet; what every flush applied is in applied().
    void flush()
    {
        for (qsizetype start = 0; start < ops_.size(); start += kMaxBatchOperations) {
            const QList<WriteOperation> part = ops_.mid(start, kMaxBatchOperations);
            store_.validateOperations(part);
            applied_.append(store_.applyOperations(part, writer_));
        }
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

std::optional<ValueMap> StoreReader::read(const DocumentPath &path) const
{
    if (!path.isValid())
        return std::nullopt;
    const QString key = path.toString();
    auto it = cache_.constFind(key);
    if (it != cache_.cend())
        return it.value();
    std::optional<ValueMap> data;
    if (auto doc = store_.loadDocument(path))
        data = std::move(doc->data);
    cache_.insert(key, data);
    return data;
}

// ---------------------------------------------------------------------------
// Opening and closing

void Store::start()
{
    const QFileInfo info(options_.filePath);
    if (options_.filePath.isEmpty() || !info.absoluteDir().exists())
        throw Error(errc::Unavailable, QStringLiteral("The folder of the database file does not exist."));
    thread_.start(kForeignPollInterval, [this] { pollForeignChanges(); });
    thread_.submit<void>([this] { open(); }).waitForFinished();
    // waitForFinished rethrows the job's failure.
    for (const IndexDefinition &index : options_.indexes)
        addIndex(index);
}

void Store::open()
{
    createPrivateFile(options_.filePath);
    const int rc = sqlite3_open_v2(QFile::encodeName(options_.filePath).constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const Error e = sqliteError(db_, rc, QStringLiteral("The database file could not be opened"));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw Error(errc::Unavailable, e.message());
    }
    // A file made before its mode was kept private, or copied in, is repaired.
    for (const char *suffix : {"", "-wal", "-shm"})
        restrictToOwner(options_.filePath + QLatin1String(suffix));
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
                    "CREATE TABLE IF NOT EXISTS changes(seq INTEGER PRIMARY KEY AUTOINCREMENT, collection TEXT NOT NULL);"
                    // The durable change feed: full changes, kept while a registered
                    // consumer has not handled them.
                    "CREATE TABLE IF NOT EXISTS feed(seq INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL,"
                    " before BLOB, after BLOB, commit_time INTEGER NOT NULL, actor TEXT NOT NULL, origin TEXT NOT NULL);"
                    "CREATE TABLE IF NOT EXISTS feed_consumers(name TEXT PRIMARY KEY, cursor INTEGER NOT NULL);");
            // The ids of the changed documents of each logged collection (escaped,
            // joined by "/"), so that other processes read just those; absent in
            // entries of older versions, which make listeners re-read.
            bool hasIds = false;
            {
                Statement s(*statements_, "SELECT count(*) FROM pragma_table_info('changes') WHERE name = 'ids'");
                s.step();
                hasIds = s.integer(0) > 0;
            }
            if (!hasIds)
                execute(db_, "ALTER TABLE changes ADD COLUMN ids TEXT");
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
        for (const char *suffix : {"-wal", "-shm"})
            restrictToOwner(options_.filePath + QLatin1String(suffix));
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
        close();
        if (e.code() == QLatin1String("data-loss"))
            throw Error(errc::Unavailable, QStringLiteral("The file is not a document store: %1").arg(e.message()));
        throw;
    }
}

void Store::close()
{
    statements_.reset();
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

Store::~Store()
{
    // The connection is closed by its own thread (closing may checkpoint the file).
    thread_.stop([this] {
        for (auto &l : listeners_)
            l->alive = false;
        listeners_.clear();
        followers_.clear();
        close();
    });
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
        // A call in progress on the store's thread finishes before this returns.
        std::lock_guard running(entry->running);
        if (auto store = weakStore.lock()) {
            std::lock_guard lock(store->observersMutex_);
            store->observers_.removeAll(entry);
        }
    });
}

ListenerRegistration Store::followChanges(const QString &consumer,
                                          std::function<void(const QList<LoggedChange> &, Transaction &)> handler)
{
    if (consumer.isEmpty())
        throw Error(errc::InvalidArgument, QStringLiteral("A change feed consumer needs a name."));
    auto entry = std::make_shared<FollowerEntry>();
    entry->fn = std::move(handler);
    entry->consumer = consumer;
    StoreJob job;
    // Registered in the file before any later job commits, so that everything
    // committed from now on is logged for it.
    job.run = [weak = weak_from_this(), entry] {
        auto self = weak.lock();
        if (!self || !entry->alive.load())
            return;
        try {
            self->registerConsumer(*entry);
        } catch (const std::exception &e) {
            qCWarning(lcStore).noquote() << "The change feed consumer" << entry->consumer
                                         << "could not be registered yet:" << e.what();
        }
        self->followers_.append(entry);
        self->scheduleFeed();
    };
    thread_.post(std::move(job));
    return ListenerRegistration([entry] {
        entry->alive = false;
        std::lock_guard running(entry->running);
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
    // Declared at start-up or by tests: waiting here for the store's thread is
    // the point.
    thread_.submit<void>([this, index] { buildIndex(index); }).waitForFinished();
}

void Store::buildIndex(const IndexDefinition &index)
{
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

QList<Store::Candidate> Store::runQuery(const Query &query, const QStringList *fields)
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

    QList<Candidate> results;
    const int limit = query.limitCount().value_or(std::numeric_limits<int>::max());
    auto consider = [&](QString pathText, const char *bytes, qsizetype size, qint64 created, qint64 updated) {
        ValueMap data = fields ? decodeDocumentFields(bytes, size, *fields) : decodeDocument(bytes, size);
        if (!documentMatches(query, data))
            return;
        results.append(Candidate{std::move(pathText), std::move(data), created, updated});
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
            consider(std::move(pathText), bytes, dataSize, doc.integer(1), doc.integer(2));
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
                const auto c = Value::compare(*lookupField(a.data, o.field), *lookupField(b.data, o.field));
                if (c != 0)
                    return o.direction == Direction::Ascending ? c < 0 : c > 0;
            }
            return a.pathText < b.pathText;
        });
        if (results.size() > limit)
            results.resize(limit);
    }
    return results;
}

namespace {

DocumentSnapshot snapshotOf(Store::Candidate &&c)
{
    DocumentSnapshot snap;
    snap.path = DocumentPath::fromString(c.pathText);
    snap.exists = true;
    snap.data = std::move(c.data);
    snap.createTime = Timestamp{c.createTime};
    snap.updateTime = Timestamp{c.updateTime};
    return snap;
}

}  // namespace

void Store::checkListed(const Query &query, const QList<DocumentSnapshot> &docs, const AccessPolicy *policy)
{
    if (!policy)
        return;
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

QList<DocumentSnapshot> Store::runQueryChecked(const Query &query, const AccessPolicy *policy)
{
    QList<Candidate> found = runQuery(query, nullptr);
    QList<DocumentSnapshot> docs;
    docs.reserve(found.size());
    for (Candidate &c : found)
        docs.append(snapshotOf(std::move(c)));
    checkListed(query, docs, policy);
    return docs;
}

DocumentSnapshot Store::getDocumentJob(const DocumentPath &path, const AccessPolicy *policy)
{
    if (auto fault = faults_.takeRead())
        throw *fault;
    return readDocumentChecked(path, policy);
}

QuerySnapshot Store::getQueryJob(const Query &query, const AccessPolicy *policy)
{
    if (auto fault = faults_.takeRead())
        throw *fault;
    ReadScope scope(db_, inTransaction_);
    return QuerySnapshot{runQueryChecked(query, policy)};
}

AggregateSnapshot Store::aggregateJob(const Query &query, const QStringList &sumFields, const AccessPolicy *policy)
{
    if (auto fault = faults_.takeRead())
        throw *fault;
    validateQuery(query);
    for (const QString &field : sumFields)
        if (field.isEmpty())
            throw Error(errc::InvalidArgument, QStringLiteral("A sum needs a field."));
    ReadScope scope(db_, inTransaction_);
    AggregateSnapshot out;
    if (!policy && sumFields.isEmpty() && query.filters().isEmpty() && query.orders().isEmpty()
        && !query.limitCount() && !query.isCollectionGroup()) {
        // A plain count of a collection needs no document at all.
        const qint64 collection = collectionKey(query.collectionPath().toString(), false);
        if (collection != 0) {
            Statement s(*statements_, "SELECT count(*) FROM documents WHERE parent = ?");
            s.bind(1, collection);
            s.step();
            out.count = s.integer(0);
        }
        return out;
    }
    // A client's rules may look at any field, so its documents are read whole and
    // judged as a query's would be; otherwise only the fields that filter, order
    // and are summed are decoded.
    QStringList fields;
    const auto need = [&fields](const QString &field) {
        if (!fields.contains(field))
            fields.append(field);
        const qsizetype dot = field.indexOf(QLatin1Char('.'));
        if (dot > 0 && !fields.contains(field.left(dot)))
            fields.append(field.left(dot));
    };
    for (const Filter &f : query.filters())
        need(f.field);
    for (const OrderBy &o : query.orders())
        need(o.field);
    for (const QString &s : sumFields)
        need(s);
    QList<Candidate> found = runQuery(query, policy ? nullptr : &fields);
    if (policy) {
        QList<DocumentSnapshot> docs;
        docs.reserve(found.size());
        for (const Candidate &c : found) {
            DocumentSnapshot snap;
            snap.path = DocumentPath::fromString(c.pathText);
            snap.exists = true;
            snap.data = c.data;
            docs.append(std::move(snap));
        }
        checkListed(query, docs, policy);
    }
    out.count = found.size();
    for (const QString &field : sumFields) {
        ExactSum sum;
        for (const Candidate &c : found)
            if (const Value *v = lookupField(c.data, field))
                sum.add(*v);
        out.sums.insert(field, sum.value());
    }
    return out;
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

Applied Store::applyOperations(const QList<WriteOperation> &ops, const Writer &writer)
{
    refreshIndexesIfChanged();
    Applied applied;
    const qint64 now = commitTime();
    applied.info.commitTime = Timestamp{now};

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

    bool feedOn = false;
    {
        Statement s(*statements_, "SELECT EXISTS(SELECT 1 FROM feed_consumers)");
        s.step();
        feedOn = s.integer(0) != 0;
    }
    // Changed ids per collection, in first-touched order, for other processes.
    QList<std::pair<QString, QStringList>> touched;
    QHash<QString, qsizetype> touchedAt;
    for (const QString &pathText : std::as_const(order)) {
        PendingDocument &p = pending[pathText];
        if (!p.original && !p.data)
            continue;  // deleting what was never there changes nothing
        const CollectionPath parent = p.path.parent();
        const QString parentText = parent.toString();
        const qint64 parentKey = collectionKey(parentText, true, parent.collectionId());
        const QString id = p.path.id();
        const QString escapedId = escapePathSegment(id);
        auto at = touchedAt.constFind(parentText);
        if (at == touchedAt.cend()) {
            at = touchedAt.insert(parentText, touched.size());
            touched.append({parentText, {}});
        }
        touched[*at].second.append(escapedId);
        QByteArray encoded;
        if (p.data) {
            Statement s(*statements_,
                        "INSERT OR REPLACE INTO documents(parent, id, data, create_time, update_time) VALUES(?, ?, ?, ?, ?)");
            encoded = encodeDocument(*p.data);
            s.bind(1, parentKey).bind(2, id).bindBlobStatic(3, encoded).bind(4, p.createTime).bind(5, now).run();
        } else {
            Statement s(*statements_, "DELETE FROM documents WHERE parent = ? AND id = ?");
            s.bind(1, parentKey).bind(2, id).run();
        }
        for (const StoredIndex &index : indexes_) {
            if (index.def.collectionId != parent.collectionId())
                continue;
            writeIndexEntries(index, parentKey, parentText, escapedId, p.original ? &p.original->data : nullptr,
                              p.data ? &*p.data : nullptr);
        }
        if (feedOn) {
            Statement s(*statements_,
                        "INSERT INTO feed(path, before, after, commit_time, actor, origin) VALUES(?, ?, ?, ?, ?, ?)");
            const QByteArray before = p.original ? encodeDocument(p.original->data) : QByteArray();
            s.bind(1, pathText);
            if (p.original)
                s.bindBlobStatic(2, before);
            if (p.data)
                s.bindBlobStatic(3, encoded);
            s.bind(4, now).bind(5, writer.actor).bind(6, writer.origin).run();
        }

        DocumentChange change;
        change.path = p.path;
        if (p.original)
            change.before = p.original->data;
        change.after = p.data;
        AppliedChange full;
        full.path = p.path;
        full.pathText = pathText;
        full.before = change.before;
        if (p.data) {
            DocumentSnapshot snap;
            snap.path = p.path;
            snap.exists = true;
            snap.data = *p.data;
            snap.createTime = Timestamp{p.createTime};
            snap.updateTime = Timestamp{now};
            full.after = std::move(snap);
        }
        applied.info.changes.append(std::move(change));
        applied.changes.append(std::move(full));
    }

    if (!touched.isEmpty()) {
        qint64 maxBefore = 0;
        {
            Statement s(*statements_, "SELECT coalesce(max(seq), 0) FROM changes");
            s.step();
            maxBefore = s.integer(0);
        }
        for (const auto &[collection, ids] : std::as_const(touched)) {
            Statement s(*statements_, "INSERT INTO changes(collection, ids) VALUES(?, ?)");
            s.bind(1, collection).bind(2, ids.join(QLatin1Char('/'))).run();
        }
        if (++commitsSinceTrim_ >= 200) {
            commitsSinceTrim_ = 0;
            Statement s(*statements_, "DELETE FROM changes WHERE seq < ?");
            s.bind(1, maxBefore - kChangeLogKeep).run();
        }
        // Our own entries need not be read back, unless another process wrote in
        // between (a feed handler's writes may be applied in several steps).
        if (maxBefore == lastSeq_ || (ownSeq_ > 0 && maxBefore == ownSeq_))
            ownSeq_ = sqlite3_last_insert_rowid(db_);
    }
    return applied;
}

void Store::commitJob(const QList<WriteOperation> &ops, const Writer &writer)
{
    validateOperations(ops);
    if (auto fault = faults_.takeWrite())
        throw *fault;
    if (auto fault = faults_.takeWriteTo(collectionIdsOf(ops)))
        throw *fault;
    if (ops.isEmpty())
        return;
    if (inTransaction_)
        throw Error(errc::FailedPrecondition, QStringLiteral("Write through the transaction while one is running."));
    beginWrite();
    // Set while the write is open, so that a policy reading through the store
    // neither begins a nested transaction nor writes.
    inTransaction_ = true;
    ownSeq_ = 0;
    Applied applied;
    try {
        applied = applyOperations(ops, writer);
        commitWrite();
        inTransaction_ = false;
    } catch (...) {
        inTransaction_ = false;
        rollbackWrite();
        throw;
    }
    if (ownSeq_ > 0)
        lastSeq_ = ownSeq_;
    afterCommit(applied);
}

void Store::transactionJob(const std::function<void(Transaction &)> &function, const Writer &writer)
{
    if (auto fault = faults_.takeWrite())
        throw *fault;
    if (inTransaction_)
        throw Error(errc::FailedPrecondition, QStringLiteral("Transactions cannot be nested."));
    Applied applied;
    for (int attempt = 1;; ++attempt) {
        beginWrite();
        inTransaction_ = true;
        ownSeq_ = 0;
        try {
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
            validateOperations(transaction.operations());
            if (faults_.takeTransactionAttempt()) {
                inTransaction_ = false;
                rollbackWrite();
                if (attempt >= kMaxTransactionAttempts)
                    throw Error(errc::Aborted, QStringLiteral("The transaction was retried too often."));
                continue;
            }
            if (auto fault = faults_.takeWriteTo(collectionIdsOf(transaction.operations())))
                throw *fault;
            applied = applyOperations(transaction.operations(), writer);
            commitWrite();
            inTransaction_ = false;
        } catch (...) {
            if (inTransaction_) {
                inTransaction_ = false;
                rollbackWrite();
            }
            throw;
        }
        break;
    }
    if (ownSeq_ > 0)
        lastSeq_ = ownSeq_;
    afterCommit(applied);
}

// The write is committed by now: nothing here may fail it.
void Store::afterCommit(const Applied &applied)
{
    if (applied.changes.isEmpty())
        return;
    try {
        dispatch(evaluateAfterLocalCommit(applied.changes));
    } catch (const std::exception &e) {
        qCWarning(lcStore).noquote() << "Listeners could not be brought up to date:" << e.what();
    }
    runObservers(applied.info);
    if (!followers_.isEmpty())
        scheduleFeed();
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
            qCWarning(lcStore).noquote() << "A commit observer failed:" << e.what();
        } catch (...) {
            qCWarning(lcStore).noquote() << "A commit observer failed.";
        }
    }
}

// ---------------------------------------------------------------------------
// Listeners

void Store::listen(std::shared_ptr<ListenerState> listener)
{
    if (!listener->alive.load())
        return;
    listeners_.append(listener);
    try {
        if (listener->isQuery)
            validateQuery(listener->query);
        if (auto fault = faults_.takeRead())
            throw *fault;
        ReadScope scope(db_, inTransaction_);
        evaluateListener(*listener, true);
        schedule(listener, listener->isQuery ? Payload(QuerySnapshot{listener->lastDocuments}) : Payload(listener->lastDocument));
    } catch (const Error &e) {
        stopWithError(listener, e);
    } catch (const std::exception &e) {
        stopWithError(listener, internalError(e));
    }
    dispatch({listener});
}

// Evaluates a listener afresh; returns whether its result differs from the last one.
// Throws the error the listener should receive.
bool Store::evaluateListener(ListenerState &l, bool first)
{
    const AccessPolicy *policy = l.policy.get();
    if (l.isQuery) {
        QList<DocumentSnapshot> docs = runQueryChecked(l.query, policy);
        if (!l.result)
            l.result.emplace(l.query);
        l.result->reset(docs);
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

bool Store::applyToQuery(ListenerState &l, const QList<ChangedDocument> &changes)
{
    if (!l.result || !l.hasResult)
        return evaluateListener(l, false);
    std::function<std::optional<Error>(const DocumentSnapshot &)> allowed;
    std::optional<StoreReader> reader;
    if (l.policy) {
        reader.emplace(*this);
        allowed = [&](const DocumentSnapshot &d) -> std::optional<Error> {
            AccessRequest request;
            request.action = AccessRequest::Action::List;
            request.path = d.path;
            request.existing = &d.data;
            request.query = &l.query;
            if (auto refused = l.policy->check(request, *reader))
                return refusal(std::move(refused));
            return std::nullopt;
        };
    }
    switch (l.result->apply(changes, allowed)) {
    case LiveQueryResult::Outcome::Unchanged:
        return false;
    case LiveQueryResult::Outcome::Changed:
        l.lastDocuments = l.result->documents();
        return true;
    case LiveQueryResult::Outcome::NeedsRequery:
        break;
    }
    return evaluateListener(l, false);
}

void Store::update(const std::shared_ptr<ListenerState> &l, const std::function<bool()> &evaluate,
                   QList<std::shared_ptr<ListenerState>> &updated)
{
    try {
        if (!evaluate())
            return;
        schedule(l, l->isQuery ? Payload(QuerySnapshot{l->lastDocuments}) : Payload(l->lastDocument));
    } catch (const Error &e) {
        stopWithError(l, e);
    } catch (const std::exception &e) {
        stopWithError(l, internalError(e));
    }
    updated.append(l);
}

void Store::schedule(const std::shared_ptr<ListenerState> &l, Payload payload)
{
    std::lock_guard lock(l->m);
    l->pendingSeq = ++l->evaluations;
    l->pending = std::move(payload);
}

void Store::stopWithError(const std::shared_ptr<ListenerState> &l, const Error &error)
{
    l->stopped = true;
    schedule(l, error);
}

// Queues each listener's newest snapshot to its thread. Called before the write's
// future finishes: Qt keeps the events posted to one thread in order, so a
// continuation of the write queued to the same thread runs after these.
void Store::dispatch(const QList<std::shared_ptr<ListenerState>> &listeners)
{
    for (const auto &l : listeners) {
        if (!l->alive.load())
            continue;
        std::lock_guard lock(l->postMutex);
        if (!l->target)
            continue;
        // The event keeps the listener's state alive: a listener stopped by an
        // error is dropped by the store before its error is delivered.
        QMetaObject::invokeMethod(l->target, [listener = l] { listener->deliver(); }, Qt::QueuedConnection);
    }
}

void Store::pruneListeners()
{
    listeners_.removeIf([](const std::shared_ptr<ListenerState> &l) { return !l->alive.load() || l->stopped; });
}

// Never throws: the write is committed by now, and a listener that cannot be
// brought up to date gets the error instead.
QList<std::shared_ptr<ListenerState>> Store::evaluateAfterLocalCommit(const QList<AppliedChange> &changes)
{
    QList<std::shared_ptr<ListenerState>> updated;
    pruneListeners();
    if (listeners_.isEmpty() || changes.isEmpty())
        return updated;
    // Reads (access rules, re-read windows) see one state of the file.
    ReadScope scope(db_, inTransaction_);
    QHash<QString, const AppliedChange *> byPath;
    for (const AppliedChange &c : changes)
        byPath.insert(c.pathText, &c);
    for (const auto &l : std::as_const(listeners_)) {
        if (!l->isQuery) {
            const AppliedChange *mine = byPath.value(l->path.toString());
            if (!mine)
                continue;
            update(l, [&] {
                DocumentSnapshot snap;
                snap.path = l->path;
                if (mine->after)
                    snap = *mine->after;
                if (l->policy) {
                    AccessRequest request;
                    request.action = AccessRequest::Action::Get;
                    request.path = l->path;
                    request.existing = snap.exists ? &snap.data : nullptr;
                    if (auto refused = l->policy->check(request, StoreReader(*this)))
                        throw refusal(std::move(refused));
                }
                if (l->hasResult && sameDocument(snap, l->lastDocument))
                    return false;
                l->lastDocument = std::move(snap);
                l->hasResult = true;
                return true;
            }, updated);
            continue;
        }
        QList<ChangedDocument> covered;
        for (const AppliedChange &c : changes)
            if (queryCovers(l->query, c.path.parent()))
                covered.append(ChangedDocument{c.path, c.after});
        if (covered.isEmpty())
            continue;
        update(l, [&] { return applyToQuery(*l, covered); }, updated);
    }
    return updated;
}

// Between jobs: brings listeners up to date with what other processes committed,
// and lets this process's feed followers handle it.
void Store::pollForeignChanges()
{
    if (!db_)
        return;
    pruneListeners();
    if (listeners_.isEmpty() && followers_.isEmpty())
        return;
    QList<std::shared_ptr<ListenerState>> updated;
    try {
        qint64 version = 0;
        {
            Statement s(*statements_, "PRAGMA data_version");
            s.step();
            version = s.integer(0);
        }
        if (version == dataVersion_)
            return;
        dataVersion_ = version;
        if (!followers_.isEmpty())
            scheduleFeed();
        ReadScope scope(db_, false);
        // Per collection, the changed ids; an empty set stands for "unknown: all".
        QHash<QString, QSet<QString>> changed;
        bool everything = false;
        {
            Statement s(*statements_, "SELECT coalesce(min(seq), 0) FROM changes");
            s.step();
            if (s.integer(0) > lastSeq_ + 1)
                everything = true;  // the log was trimmed past what we saw
        }
        qint64 seen = lastSeq_;
        {
            Statement s(*statements_, "SELECT seq, collection, ids FROM changes WHERE seq > ? ORDER BY seq");
            s.bind(1, lastSeq_);
            while (s.step()) {
                seen = s.integer(0);
                QSet<QString> &ids = changed[s.text(1)];
                if (s.isNull(2)) {
                    ids.insert(QString());  // an entry of an older version: ids unknown
                } else {
                    for (const QString &id : s.text(2).split(QLatin1Char('/')))
                        ids.insert(id);
                }
            }
        }
        lastSeq_ = seen;
        if (changed.isEmpty() && !everything)
            return;
        // Indexes declared by another process are used from now on.
        refreshIndexesIfChanged();
        // The current state of each changed document, read once for every listener.
        QHash<QString, std::optional<DocumentSnapshot>> current;
        const auto stateOf = [&](const QString &collection, const QString &escapedId) {
            const QString pathText = collection + QLatin1Char('/') + escapedId;
            auto it = current.constFind(pathText);
            if (it != current.cend())
                return *it;
            std::optional<DocumentSnapshot> state;
            const DocumentPath path = DocumentPath::fromString(pathText);
            if (auto doc = loadDocument(path)) {
                DocumentSnapshot snap;
                snap.path = path;
                snap.exists = true;
                snap.data = std::move(doc->data);
                snap.createTime = Timestamp{doc->createTime};
                snap.updateTime = Timestamp{doc->updateTime};
                state = std::move(snap);
            }
            current.insert(pathText, state);
            return state;
        };
        for (const auto &l : std::as_const(listeners_)) {
            if (!l->isQuery) {
                bool relevant = everything;
                if (!relevant) {
                    auto it = changed.constFind(l->path.parent().toString());
                    relevant = it != changed.cend()
                        && (it->contains(QString()) || it->contains(escapePathSegment(l->path.id())));
                }
                if (relevant)
                    update(l, [&] { return evaluateListener(*l, false); }, updated);
                continue;
            }
            bool rerun = everything;
            QList<ChangedDocument> covered;
            for (auto it = changed.cbegin(); it != changed.cend() && !rerun; ++it) {
                if (!queryCovers(l->query, CollectionPath::fromString(it.key())))
                    continue;
                if (it->contains(QString())) {
                    rerun = true;
                    break;
                }
                for (const QString &id : *it)
                    covered.append(ChangedDocument{DocumentPath::fromString(it.key() + QLatin1Char('/') + id),
                                                   stateOf(it.key(), id)});
            }
            if (rerun)
                update(l, [&] { return evaluateListener(*l, false); }, updated);
            else if (!covered.isEmpty())
                update(l, [&] { return applyToQuery(*l, covered); }, updated);
        }
    } catch (const std::exception &) {
        // A busy or failing file is looked at again at the next poll.
    }
    dispatch(updated);
}

// ---------------------------------------------------------------------------
// The change feed

void Store::scheduleFeed()
{
    if (feedScheduled_)
        return;
    feedScheduled_ = true;
    StoreJob job;
    job.run = [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->processFeed();
    };
    // A round of its own, after the job that asked for it (whose promise is
    // finished by then).
    thread_.enqueue(std::move(job));
}

void Store::processFeed()
{
    feedScheduled_ = false;
    followers_.removeIf([](const std::shared_ptr<FollowerEntry> &f) { return !f->alive.load(); });
    bool more = false;
    for (const auto &follower : QList(followers_)) {
        try {
            if (!follower->registered)
                registerConsumer(*follower);
            more = feedBatch(follower) || more;
        } catch (const std::exception &e) {
            qCWarning(lcStore).noquote() << "The change feed of" << follower->consumer << "could not be read:" << e.what();
        }
    }
    // Later batches wait behind the jobs queued meanwhile, so a long backlog does
    // not hold up the application's reads and writes.
    if (more)
        scheduleFeed();
}

void Store::registerConsumer(FollowerEntry &follower)
{
    if (inTransaction_)
        return;  // followed from inside a transaction: registered by the next feed round
    beginWrite();
    try {
        Statement s(*statements_,
                    "INSERT OR IGNORE INTO feed_consumers(name, cursor) SELECT ?, coalesce(max(seq), 0) FROM feed");
        s.bind(1, follower.consumer).run();
        commitWrite();
    } catch (...) {
        rollbackWrite();
        throw;
    }
    follower.registered = true;
}

bool Store::feedBatch(const std::shared_ptr<FollowerEntry> &follower)
{
    if (inTransaction_)
        return true;
    beginWrite();
    inTransaction_ = true;
    ownSeq_ = 0;
    QList<LoggedChange> batch;
    qint64 last = 0;
    try {
        {
            Statement s(*statements_, "SELECT cursor FROM feed_consumers WHERE name = ?");
            s.bind(1, follower->consumer);
            if (!s.step())
                throw Error(errc::NotFound, QStringLiteral("The consumer is not registered."));
            last = s.integer(0);
        }
        {
            Statement s(*statements_,
                        "SELECT seq, path, before, after, commit_time, actor, origin FROM feed WHERE seq > ? ORDER BY seq LIMIT ?");
            s.bind(1, last).bind(2, qint64(kFeedBatch));
            while (s.step()) {
                LoggedChange c;
                c.sequence = s.integer(0);
                c.path = DocumentPath::fromString(s.text(1));
                qsizetype size = 0;
                if (!s.isNull(2)) {
                    const char *bytes = s.blob(2, &size);
                    c.before = decodeDocument(bytes, size);
                }
                if (!s.isNull(3)) {
                    const char *bytes = s.blob(3, &size);
                    c.after = decodeDocument(bytes, size);
                }
                c.commitTime = Timestamp{s.integer(4)};
                c.actor = s.text(5);
                c.origin = s.text(6);
                batch.append(std::move(c));
            }
        }
    } catch (...) {
        inTransaction_ = false;
        rollbackWrite();
        throw;
    }
    if (batch.isEmpty()) {
        inTransaction_ = false;
        commitWrite();
        return false;
    }
    const qint64 through = batch.last().sequence;
    const auto advance = [&] {
        {
            Statement s(*statements_, "UPDATE feed_consumers SET cursor = ? WHERE name = ?");
            s.bind(1, through).bind(2, follower->consumer).run();
        }
        // What every registered consumer has handled is not needed any more.
        Statement s(*statements_, "DELETE FROM feed WHERE seq <= (SELECT min(cursor) FROM feed_consumers)");
        s.run();
    };

    Applied applied;
    bool handled = false;
    {
        std::lock_guard running(follower->running);
        if (!follower->alive.load()) {
            inTransaction_ = false;
            rollbackWrite();
            return false;
        }
        try {
            TransactionImpl tx(*this, Writer{nullptr, QString(), follower->consumer}, true);
            follower->fn(batch, tx);
            tx.flush();
            applied = std::move(tx.applied());
            handled = true;
        } catch (const Error &e) {
            qCWarning(lcStore).noquote() << "A change feed handler of" << follower->consumer << "failed; changes"
                                         << batch.first().sequence << "to" << through << "are skipped:" << e.code()
                                         << e.message();
        } catch (const std::exception &e) {
            qCWarning(lcStore).noquote() << "A change feed handler of" << follower->consumer << "failed; changes"
                                         << batch.first().sequence << "to" << through << "are skipped:" << e.what();
        } catch (...) {
            qCWarning(lcStore).noquote() << "A change feed handler of" << follower->consumer << "failed; changes"
                                         << batch.first().sequence << "to" << through << "are skipped.";
        }
    }
    // The cursor moves in the handler's commit; a batch whose handler failed is
    // skipped, so that one bad change cannot stop the feed. A commit that fails
    // (a full disk) skips nothing: the batch comes again in a later round.
    try {
        if (!handled) {
            rollbackWrite();
            ownSeq_ = 0;  // the log entries of the rolled-back writes are gone
            beginWrite();
        }
        advance();
        commitWrite();
    } catch (...) {
        rollbackWrite();
        inTransaction_ = false;
        throw;
    }
    inTransaction_ = false;
    if (ownSeq_ > 0)
        lastSeq_ = ownSeq_;
    afterCommit(applied);
    return batch.size() >= kFeedBatch || !applied.changes.isEmpty();
}

}  // namespace

std::shared_ptr<EmbeddedStore> EmbeddedStore::open(const Options &options)
{
    auto store = std::make_shared<Store>(options);
    store->start();
    return store;
}

}  // namespace lorvane::cloud
