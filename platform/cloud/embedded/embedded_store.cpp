/*
 * Keeps a document database in one SQLite file and runs the requests made through its Database
 * handles as jobs on the store's own thread, which alone uses the connection once the store has
 * started. A write job opens an immediate transaction, records its write id, folds the operations
 * into one final state per document, writes rows, index entries and logs, and commits. Only then
 * are listeners, observers and feed followers served. The members describing an open write
 * (inTransaction_, ownSeq_, newCollections_) must be reset on success and on failure, since the
 * next job relies on them.
 */
#include "platform/cloud/embedded/store_impl.h"

#include "platform/cloud/engine_core/codec.h"
#include "platform/cloud/engine_core/query_eval.h"
#include "platform/cloud/engine_core/writes.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lorvane::cloud::embedded::internal {

Q_LOGGING_CATEGORY(lcStore, "lorvane.cloud.store")

namespace {

// How often the store looks for commits of other processes while someone listens
// or follows the change feed.
constexpr auto kForeignPollInterval = std::chrono::milliseconds(200);
// The log of changed collections keeps about this many entries; a process that
// falls further behind re-reads every open listener.
constexpr qint64 kChangeLogKeep = 5000;
// A transaction asked to retry more often than this fails with "aborted".
constexpr int kMaxTransactionAttempts = 5;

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
    // O_EXCL makes this fail for a file that already exists, so its content is never touched here;
    // Store::open() narrows the mode of such a file afterwards. fchmod sets the exact mode,
    // because the umask may have taken bits away from the 0600 given to open.
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
#else
    Q_UNUSED(file);
#endif
}

// One handle on the store, with or without an access policy. It holds the store strongly, so the
// store stays open while a handle exists, whereas the jobs it queues hold only a weak pointer.
// Each job carries its own copy of the policy pointer and so can outlive the handle.
class DatabaseImpl final : public Database, public RepeatableWrites {
public:
    DatabaseImpl(std::shared_ptr<Store> store, std::shared_ptr<const AccessPolicy> policy, bool checked)
        : store_(std::move(store)), policy_(checked ? std::move(policy) : nullptr) {}

    QString newId() override { return newDocumentId(); }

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
    // An empty write id marks a write that is not repeatable: keepWriteId() then records nothing
    // and lets it through.
    QFuture<void> commit(const WriteBatch &batch) override { return commitOnce(QString(), batch, QByteArray()); }
    QFuture<void> runTransaction(std::function<void(Transaction &)> function) override
    {
        return runTransactionOnce(QString(), std::move(function), QByteArray());
    }
    QFuture<void> commitOnce(const QString &writeId, const WriteBatch &batch, const QByteArray &digest) override
    {
        // The operations are taken out of the batch now, so the caller may change or drop the
        // batch before the job runs.
        return store_->thread().submit<void>([weak = weak(), policy = policy_, ops = batch.operations(), writeId, digest] {
            open(weak)->commitJob(ops, writer(policy, writeId, digest));
        });
    }
    QFuture<void> runTransactionOnce(const QString &writeId, std::function<void(Transaction &)> function,
                                     const QByteArray &digest) override
    {
        return store_->thread().submit<void>(
            [weak = weak(), policy = policy_, function = std::move(function), writeId, digest] {
                open(weak)->transactionJob(function, writer(policy, writeId, digest));
            });
    }
    QFuture<bool> wasApplied(const QString &writeId) override
    {
        // Answers from the ids still kept in the file. Old ids are pruned, so false can also mean
        // that the write was applied too long ago to be remembered.
        return store_->thread().submit<bool>([weak = weak(), writeId] { return open(weak)->writeIdKept(writeId); });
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
        // Reached on the store's thread. Throwing here, inside the submitted job, is what turns a
        // store closed in the meantime into an error for that one request.
        if (auto store = weak.lock())
            return store;
        throw Error(errc::Unavailable, QStringLiteral("The store is closed."));
    }

    // The Writer carries a bare policy pointer, so it must not outlive the job, whose capture
    // keeps the policy alive. The actor is asked for when the job runs, not when the write was
    // requested.
    static Writer writer(const std::shared_ptr<const AccessPolicy> &policy, const QString &writeId,
                         const QByteArray &digest)
    {
        return Writer{policy.get(), policy ? policy->actor() : QString(), QString(), writeId, digest};
    }

    // Prepares the state shared by the store's thread and the context's thread. Without a context
    // the application object stands in; without an application either, the listener starts out
    // dead.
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
            // The connection lives as long as the context, so a strong pointer here would keep
            // every finished listener in memory until the context is destroyed.
            std::weak_ptr<ListenerState> weak = l;
            l->contextWatch = QObject::connect(context, &QObject::destroyed, [weak] {
                if (auto s = weak.lock()) {
                    s->alive = false;
                    // The target is cleared under the same mutex that the registration's cancel
                    // uses, so the two threads never change it at once.
                    std::lock_guard lock(s->postMutex);
                    s->target = nullptr;
                }
            });
        } else {
            l->alive = false;  // nowhere to deliver to
        }
        return l;
    }

    // Hands the listener to the store's thread and returns its off switch. The queued job owns the
    // listener until it has run, while the registration refers to it weakly and does not prolong
    // its life.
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
            if (auto s = weak.lock()) {
                // Marked dead first, so that the flag is already down while this call may still
                // wait for the mutex below.
                s->alive = false;
                // A context that outlives many listeners does not gather their watches.
                QObject::disconnect(s->contextWatch);
                // Without its watch nothing else clears the target, and the context
                // may go right after this (a screen closing): the store's thread,
                // which may have seen the listener alive a moment ago, must find
                // nowhere to post.
                std::lock_guard lock(s->postMutex);
                s->target = nullptr;
            }
        });
    }

    std::shared_ptr<Store> store_;
    std::shared_ptr<const AccessPolicy> policy_;
};


}  // namespace

// ---------------------------------------------------------------------------
// Opening and closing

void Store::start()
{
    const QFileInfo info(options_.filePath);
    if (options_.filePath.isEmpty() || !info.absoluteDir().exists())
        throw Error(errc::Unavailable, QStringLiteral("The folder of the database file does not exist."));
    // Opened here, before the store's thread exists, so that a file that cannot
    // be opened or is not a store fails the opening at once; from then on the
    // connection belongs to the store's thread alone.
    open();
    thread_.start(kForeignPollInterval, [this] { pollForeignChanges(); });
    // Queued ahead of every request made through the store.
    for (const IndexDefinition &index : options_.indexes)
        addIndex(index);
}

// Opens the connection, creates or extends the tables in one transaction and loads the starting
// positions of the change log. On an Error the connection is closed again before the error leaves,
// so a failed opening leaves no handle behind.
void Store::open()
{
    createPrivateFile(options_.filePath);
    // NOMUTEX turns off SQLite's own locking of the connection. That is sound only because one
    // thread at a time uses it: the opening thread now, the store's thread afterwards.
    const int rc = sqlite3_open_v2(QFile::encodeName(options_.filePath).constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually gives back a handle even when opening fails. The message has to be read
        // from it before it is closed, and it must be closed all the same.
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
        // Another process may hold the write lock. SQLite then keeps trying for up to 10000 ms
        // before a statement fails as busy.
        sqlite3_busy_timeout(db_, 10000);
        execute(db_, "PRAGMA journal_mode=WAL");
        execute(db_, "PRAGMA synchronous=FULL");
        execute(db_, "PRAGMA foreign_keys=OFF");
        // Reads of a school's records jump around the file; mapping it and a larger
        // page cache keep them from going through read calls every time.
        execute(db_, "PRAGMA mmap_size=268435456");
        execute(db_, "PRAGMA cache_size=-32768");
        // Takes the write lock before looking at the schema. With a plain BEGIN, two processes
        // opening the same new file could both find a column missing and both try to add it.
        execute(db_, "BEGIN IMMEDIATE");
        try {
            bool foreign = false;
            {
                // A new file has no tables (count 0) and is accepted. A file with, say, 3 entries
                // of which none is store_meta gives 3 and 0 and is refused before anything is
                // created in it.
                Statement s(*statements_, "SELECT count(*), sum(name = 'store_meta') FROM sqlite_master");
                s.step();
                foreign = s.integer(0) > 0 && s.integer(1) == 0;
            }
            if (foreign)
                throw Error(errc::Unavailable, QStringLiteral("The file is not a document store."));
            // Harmless to repeat on an existing store: tables stay as they are, and OR IGNORE
            // keeps the format row already there, so the check further down sees the file's own
            // format and not the one offered here.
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
                    "CREATE TABLE IF NOT EXISTS feed_consumers(name TEXT PRIMARY KEY, cursor INTEGER NOT NULL);"
                    // The ids of repeatable writes applied lately (RepeatableWrites).
                    "CREATE TABLE IF NOT EXISTS applied_writes(id TEXT PRIMARY KEY, applied_at INTEGER NOT NULL);"
                    "CREATE INDEX IF NOT EXISTS applied_writes_by_age ON applied_writes(applied_at);");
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
            // What each repeatable write held, beside its id; absent in files
            // of older versions, whose ids then compare with nothing.
            {
                Statement s(*statements_, "SELECT count(*) FROM pragma_table_info('applied_writes') WHERE name = 'digest'");
                s.step();
                if (s.integer(0) == 0)
                    execute(db_, "ALTER TABLE applied_writes ADD COLUMN digest BLOB");
            }
            {
                // Checked inside the transaction, so that refusing the file also undoes the tables
                // and columns added above.
                Statement s(*statements_, "SELECT value FROM store_meta WHERE key = 'format'");
                if (!s.step() || s.text(0) != QLatin1String("lorvane-documents-1"))
                    throw Error(errc::Unavailable, QStringLiteral("The file is not a document store of this version."));
            }
            execute(db_, "COMMIT");
        } catch (...) {
            // Run directly and with its result ignored: a failing rollback must not replace the
            // error that is being rethrown.
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        // SQLite creates these two files only once the database is in use, so the first pass may
        // have found none.
        for (const char *suffix : {"-wal", "-shm"})
            restrictToOwner(options_.filePath + QLatin1String(suffix));
        loadIndexes();
        {
            // Log entries up to here are older than any listener of this store, so reading the log
            // starts after them.
            Statement s(*statements_, "SELECT coalesce(max(seq), 0) FROM changes");
            s.step();
            lastSeq_ = s.integer(0);
        }
        {
            // SQLite changes this number when another connection commits to the file, not for
            // commits of this one; the value read here is the starting point for comparison.
            Statement s(*statements_, "PRAGMA data_version");
            s.step();
            dataVersion_ = s.integer(0);
        }
    } catch (const Error &e) {
        // Closing also drops the prepared statements. A data-loss error is then reported as
        // unavailable, like the other reasons for which a file is refused as a store.
        close();
        if (e.code() == QLatin1String("data-loss"))
            throw Error(errc::Unavailable, QStringLiteral("The file is not a document store: %1").arg(e.message()));
        throw;
    }
}

void Store::close()
{
    // The cached statements go first, since SQLite keeps a connection half alive until its last
    // statement is finalized. Calling this again, or without a connection, does nothing.
    statements_.reset();
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

Store::~Store()
{
    // The connection is closed by its own thread (closing may checkpoint the file).
    thread_.stop([this] {
        // Registrations hold listeners only weakly, so they may still be cancelled after this
        // without touching the store.
        for (auto &l : listeners_)
            l->alive = false;
        listeners_.clear();
        followers_.clear();
        close();
    });
}

std::shared_ptr<Database> Store::server()
{
    // Without a policy the jobs run with full rights. shared_from_this() needs the store to be
    // held by a shared_ptr, which EmbeddedStore::open() sees to.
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
        // Observers may be added and removed on other threads than the one that calls them, so the
        // list has a mutex of its own.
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

// Registers a named consumer of the durable feed. The work happens in a queued job, so the call
// returns before the consumer stands in the file, and a failure to register is logged and not
// thrown.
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
        // The store may have closed, or the registration been cancelled, while the job was
        // waiting; in both cases no consumer is written to the file.
        auto self = weak.lock();
        if (!self || !entry->alive.load())
            return;
        try {
            self->registerConsumer(*entry);
        } catch (const std::exception &e) {
            qCWarning(lcStore).noquote() << "The change feed consumer" << entry->consumer
                                         << "could not be registered yet:" << e.what();
        }
        // Added even when registering failed, so that the follower is not lost to a passing error
        // such as a busy file.
        self->followers_.append(entry);
        self->scheduleFeed();
    };
    thread_.post(std::move(job));
    return ListenerRegistration([entry] {
        // Waits for a handler call in progress, then returns. The consumer's row is not deleted
        // here, so its position in the feed stays in the file for a later run under the same name.
        entry->alive = false;
        std::lock_guard running(entry->running);
    });
}

qint64 Store::commitTime() const
{
    return options_.clock ? options_.clock->nowMicros() : lorvane::clock().nowMicros();
}

// Takes the write lock at once, so that what the write reads cannot be changed by another process
// before it commits. The list of collections created during the write starts empty.
void Store::beginWrite()
{
    newCollections_.clear();
    Statement(*statements_, "BEGIN IMMEDIATE").run();
}

void Store::commitWrite()
{
    // The list is cleared only after COMMIT has succeeded; if it throws, rollbackWrite() still
    // needs the names.
    Statement(*statements_, "COMMIT").run();
    newCollections_.clear();
}

// Tells whether the write should be applied. It must run inside the write's own transaction: the
// id and the changes then reach the file together or not at all, and a repeated request can trust
// what it finds.
bool Store::keepWriteId(const Writer &writer)
{
    if (writer.writeId.isEmpty())
        return true;
    const qint64 now = commitTime();
    Statement(*statements_, "INSERT OR IGNORE INTO applied_writes(id, applied_at, digest) VALUES(?, ?, ?)")
        .bind(1, writer.writeId)
        .bind(2, now)
        .bindBlob(3, writer.writeDigest)
        .run();
    // Zero rows changed means that OR IGNORE met the id already there. This has to be read before
    // another statement changes rows.
    if (sqlite3_changes(db_) == 0) {
        Statement kept(*statements_, "SELECT digest FROM applied_writes WHERE id = ?");
        kept.bind(1, writer.writeId);
        QByteArray keptDigest;
        if (kept.step()) {
            qsizetype size = 0;
            const char *bytes = kept.blob(0, &size);
            keptDigest = QByteArray(bytes, size);
        }
        // An id seen before does not prove that it is the same write, so the digests are handed
        // over for comparison. If that call returns, the caller skips the write and still reports
        // success.
        engine_core::checkSameWrite(writer, keptDigest);
        return false;
    }
    // Old ids are deleted at every 200th new one, not each time. If this write is rolled back the
    // deletion is undone too, and the next try comes 200 ids later.
    if (++writeIdsSincePrune_ >= 200) {
        writeIdsSincePrune_ = 0;
        Statement(*statements_, "DELETE FROM applied_writes WHERE applied_at < ?").bind(1, now - kWriteIdsKeptForMicros).run();
    }
    return true;
}

bool Store::writeIdKept(const QString &writeId)
{
    Statement kept(*statements_, "SELECT 1 FROM applied_writes WHERE id = ?");
    kept.bind(1, writeId);
    return kept.step();
}

// Besides undoing the rows, this forgets the cached keys of collections created by the failed
// write. Their rows are gone and SQLite may give the same number to another collection, so a stale
// key would file documents under the wrong parent.
void Store::rollbackWrite()
{
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    for (const QString &collection : std::as_const(newCollections_))
        collectionKeys_.remove(collection);
    newCollections_.clear();
}

// ---------------------------------------------------------------------------
// Writes

void Store::validateOperations(const QList<WriteOperation> &ops) const
{
    // Exactly 500 operations pass and 501 fail. The whole list is checked before any of it is
    // applied, for batches and for transactions alike.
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

// Works in two passes inside the caller's open write. The first judges each operation and folds it
// in memory; the second writes the result. The caller must commit or roll back, and gets the
// changes back to pass on to afterCommit().
Applied Store::applyOperations(const QList<WriteOperation> &ops, const Writer &writer)
{
    // Must come before any row is written: entries are made only for the indexes listed in memory,
    // and another process may have added one since.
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
        // A document is loaded once, at its first operation; later ones build on the pending
        // state. Setting {a: 1} and then merging {b: 2} into a missing document gives one row {a:
        // 1, b: 2} and one change without a before.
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
        // Judged against the state left by the earlier operations on this document. No row has
        // been written yet, so the reader still sees the database as it was before the write, and
        // a refusal on the last operation leaves nothing half done.
        std::optional<ValueMap> next = engine_core::judgedWrite(writer, op, p.data, now, reader);
        // Also true when the same batch removed the document earlier: one that is deleted and then
        // set again counts as new and gets a new creation time.
        if (next && !p.data)
            p.createTime = now;
        p.data = std::move(next);
    }

    bool feedOn = false;
    {
        // Asked anew for each write, inside the transaction, because another process may have
        // registered the first consumer since the last one.
        Statement s(*statements_, "SELECT EXISTS(SELECT 1 FROM feed_consumers)");
        s.step();
        feedOn = s.integer(0) != 0;
    }
    // Changed ids per collection, in first-touched order, for other processes.
    QList<std::pair<QString, QStringList>> touched;
    QHash<QString, qsizetype> touchedAt;
    for (const QString &pathText : std::as_const(order)) {
        PendingDocument &p = pending[pathText];
        // A document that was missing, then set and removed again within the batch, ends here as
        // well.
        if (!p.original && !p.data)
            continue;  // deleting what was never there changes nothing
        const CollectionPath parent = p.path.parent();
        const QString parentText = parent.toString();
        // Creates the collection's row if needed, which is why it comes after the check above: a
        // removal without effect leaves no empty collection behind.
        const qint64 parentKey = collectionKey(parentText, true, parent.collectionId());
        const QString id = p.path.id();
        const QString escapedId = escapePathSegment(id);
        // Maps a collection to its place in the list. Writes to a/1, b/1 and a/2 give two entries,
        // a with the ids 1 and 2, then b with the id 1.
        auto at = touchedAt.constFind(parentText);
        if (at == touchedAt.cend()) {
            at = touchedAt.insert(parentText, touched.size());
            touched.append({parentText, {}});
        }
        touched[*at].second.append(escapedId);
        // Declared outside the branch because the feed row further down binds the same bytes,
        // which must still exist when it runs.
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
            // Gets both states, so that entries of the old values can go and those of the new ones
            // come. A null before stands for a created document, a null after for a deleted one.
            writeIndexEntries(index, parentKey, parentText, escapedId, p.original ? &p.original->data : nullptr,
                              p.data ? &*p.data : nullptr);
        }
        if (feedOn) {
            Statement s(*statements_,
                        "INSERT INTO feed(path, before, after, commit_time, actor, origin) VALUES(?, ?, ?, ?, ?, ?)");
            const QByteArray before = p.original ? encodeDocument(p.original->data) : QByteArray();
            s.bind(1, pathText);
            // Only the sides that exist are bound: a created document has no before and a deleted
            // one no after.
            if (p.original)
                s.bindBlobStatic(2, before);
            if (p.data)
                s.bindBlobStatic(3, encoded);
            s.bind(4, now).bind(5, writer.actor).bind(6, writer.origin).run();
        }

        // The change is recorded twice: the short form for commit observers, the one with a full
        // snapshot for this store's listeners.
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
        // Newest log entry before our own. If lastSeq_ and this are both 40 and we add 41 and 42,
        // ownSeq_ becomes 42 and the caller may skip them. If this is 43, another process wrote 41
        // to 43, so ownSeq_ stays 0 and those entries remain to be read.
        qint64 maxBefore = 0;
        {
            Statement s(*statements_, "SELECT coalesce(max(seq), 0) FROM changes");
            s.step();
            maxBefore = s.integer(0);
        }
        // These must stay the last inserts into a table with row ids, because the row id SQLite
        // reports below is taken as the newest entry of this log.
        for (const auto &[collection, ids] : std::as_const(touched)) {
            Statement s(*statements_, "INSERT INTO changes(collection, ids) VALUES(?, ?)");
            s.bind(1, collection).bind(2, ids.join(QLatin1Char('/'))).run();
        }
        // Trimmed at every 200th write that changed something. With maxBefore at 12000 the entries
        // below 7000 go; while it is under 5000 the bound is negative and nothing is deleted.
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

// Runs one batch as one transaction. Failures before beginWrite() leave no transaction open; those
// after it pass through the catch block, which rolls back and rethrows.
void Store::commitJob(const QList<WriteOperation> &ops, const Writer &writer)
{
    validateOperations(ops);
    if (auto fault = faults_.takeWrite())
        throw *fault;
    if (auto fault = faults_.takeWriteTo(collectionIdsOf(ops)))
        throw *fault;
    // An empty batch opens no transaction and does not record its write id either.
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
        // For a write applied before, the changes stay empty: the commit then writes nothing new
        // and afterCommit() returns at once, so nobody is told twice.
        if (keepWriteId(writer))
            applied = applyOperations(ops, writer);
        commitWrite();
        inTransaction_ = false;
    } catch (...) {
        inTransaction_ = false;
        rollbackWrite();
        throw;
    }
    // Moved forward only after the commit. Had it moved during a write that was then rolled back,
    // the log position would point past entries that do not exist.
    if (ownSeq_ > 0)
        lastSeq_ = ownSeq_;
    afterCommit(applied);
}

// Runs the caller's function inside an immediate transaction and applies the writes it collected
// once it returns. Each attempt starts with a fresh transaction and a fresh list of operations, so
// nothing of a rolled-back attempt carries over.
void Store::transactionJob(const std::function<void(Transaction &)> &function, const Writer &writer)
{
    if (auto fault = faults_.takeWrite())
        throw *fault;
    if (inTransaction_)
        throw Error(errc::FailedPrecondition, QStringLiteral("Transactions cannot be nested."));
    Applied applied;
    for (int attempt = 1;; ++attempt) {
        // Outside the try block on purpose: if the lock cannot be had, there is no transaction to
        // roll back.
        beginWrite();
        inTransaction_ = true;
        ownSeq_ = 0;
        try {
            if (!keepWriteId(writer)) {
                // Applied before, when its answer was lost: nothing to run.
                commitWrite();
                inTransaction_ = false;
                break;
            }
            TransactionImpl transaction(*this, writer, false);
            runTransactionFunction(function, transaction);
            validateOperations(transaction.operations());
            // The rollback also removes the write id recorded by this attempt; otherwise the next
            // one would take the write for already applied. Attempts 1 to 4 may be followed by
            // another, and a retry asked for in the fifth fails.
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
            // The flag is already down when the retry limit was thrown above, after its own
            // rollback, so that case is not rolled back again.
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
    // Empty for a repeated write and for removals of missing documents, so these wake no listener.
    if (applied.changes.isEmpty())
        return;
    try {
        // Still part of the write's job, so the snapshots are on their way before the job returns
        // and its future can finish. Listeners come first; an error there is only logged, and the
        // observers and the feed still get their turn.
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
    runCommitObservers(observersMutex_, observers_, info, lcStore());
}

}  // namespace lorvane::cloud::embedded::internal

namespace lorvane::cloud {

std::shared_ptr<EmbeddedStore> EmbeddedStore::open(const Options &options)
{
    // Built and started in two steps because shared_from_this() and weak_from_this() work only
    // once a shared_ptr owns the store. If start() throws, the caller gets the error and no store.
    auto store = std::make_shared<embedded::internal::Store>(options);
    store->start();
    return store;
}

}  // namespace lorvane::cloud
