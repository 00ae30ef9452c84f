#include "platform/cloud/postgres/pg_store.h"

#include <QCryptographicHash>
#include <QDebug>

#include <limits>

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
// made it and the id of its transaction, and notifies the schema's channel.
// The log is read in the order of (transaction id, entry), and only below the
// oldest transaction still running anywhere on the server: past that point no
// entry can appear any more, so a reader that passed it never meets an entry
// before it later, without any writer waiting for another (see
// docs/architecture.md for what listeners and the change feed may rely on).
// Each store follows the log to bring its listeners up to date, and the change
// feed's consumers read it from cursors kept in `feed_consumers`.

namespace lorvane::cloud::postgres {

Q_LOGGING_CATEGORY(lcPostgres, "lorvane.cloud.postgres")

namespace {

thread_local PoolLane *currentLaneOfThread = nullptr;

}  // namespace

// ---------------------------------------------------------------------------
// Opening and closing

Store::~Store()
{
    close();
}

void Store::close()
{
    if (closed_.exchange(true))
        return;
    stopIndexBuilds();
    // The batch under way finishes; what it committed is still told below.
    if (feedLane_)
        feedLane_->thread.stop([this] {
            followers_.clear();
            feedLane_->lane.conn.reset();
        });
    thread_.stop([this] {
        listeners_.clear();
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
    // Compiling a statement to machine code pays off for long analytic
    // queries, never for ours: a generic plan whose estimate ran high could
    // spend far longer compiling than running.
    conn.exec("SELECT set_config('search_path', $1::text, false), set_config('jit', 'off', false)", {schema});
    if (listen)
        conn.exec("LISTEN " + schema);
}

std::unique_ptr<PgConnection> Store::connectForReader()
{
    auto conn = std::make_unique<PgConnection>(options_.connectionString);
    startSession(*conn, false);
    return conn;
}

PoolLane &Store::nextLane()
{
    return *pool_[nextLane_.fetch_add(1) % pool_.size()];
}

PoolLane &Store::quietestLane(PoolLane *current)
{
    PoolLane *quietest = current;
    int least = current ? current->asked->load() : std::numeric_limits<int>::max();
    // Looked at from a different lane each time, so that idle ones take turns.
    const size_t start = nextLane_.fetch_add(1);
    for (size_t i = 0; i < pool_.size() && least > 0; ++i) {
        PoolLane *lane = pool_[(start + i) % pool_.size()].get();
        const int asked = lane->asked->load();
        if (asked < least) {
            least = asked;
            quietest = lane;
        }
    }
    return *quietest;
}

void Store::enterLane(PoolLane *lane)
{
    currentLaneOfThread = lane;
}

PoolLane *Store::currentPoolLane()
{
    PoolLane *current = currentLaneOfThread;
    if (current && current == feedLane_.get())
        return current;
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
    // A connection the server ended while it lay idle (a restart, or its
    // session ended from outside) is found here, before a request is given
    // to it, and made again below.
    if (!l.inTransaction)
        l.conn->lostWhileIdle();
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
                " index_keys jsonb,"
                " create_time bigint NOT NULL,"
                " update_time bigint NOT NULL)"
                // Room on each page for a record's next version: one that no
                // index sees change then stays on its page, and no index grows.
                " WITH (fillfactor = 80)");
    // The fields some declared index names, by collection (pg_indexes.cpp);
    // `ready` once every row of the collection holds the field in `index_keys`.
    main_.conn->exec("CREATE TABLE IF NOT EXISTS indexed_fields(collection_id text COLLATE \"C\", field text COLLATE \"C\","
                     " ready boolean NOT NULL DEFAULT false, PRIMARY KEY (collection_id, field))");
    if (!fresh) {
        // Each look first: even an ALTER that changes nothing waits for every
        // writer and holds every writer back.
        const PgResult shape = main_.conn->exec(
            "SELECT EXISTS (SELECT 1 FROM information_schema.columns WHERE table_schema = $1"
            "               AND table_name = 'documents' AND column_name = 'index_keys'),"
            " EXISTS (SELECT 1 FROM pg_class WHERE oid = 'documents'::regclass"
            "         AND 'fillfactor=80' = ANY (coalesce(reloptions, '{}')))",
            {options_.schema.toUtf8()});
        if (shape.text(0, 0) != QLatin1String("t"))
            main_.conn->exec("ALTER TABLE documents ADD COLUMN IF NOT EXISTS index_keys jsonb");
        if (shape.text(0, 1) != QLatin1String("t"))
            main_.conn->exec("ALTER TABLE documents SET (fillfactor = 80)");
    }
    if (main_.conn->exec("SELECT count(*) FROM pg_trigger WHERE tgrelid = 'documents'::regclass"
                         " AND tgname = 'documents_index_keys'")
            .integer(0, 0)
        == 0) {
        writeIndexKeysFunction(*main_.conn);
        main_.conn->exec("CREATE TRIGGER documents_index_keys BEFORE INSERT OR UPDATE ON documents"
                         " FOR EACH ROW EXECUTE FUNCTION documents_index_keys()");
    }
    // Where each entry stands in the log: its transaction's id, then `pos`
    // (its own number, the same as `seq`) within the transaction. Entries of
    // older schemas were numbered once committed, in `pos` alone; they come
    // first, under the transaction id 1, which no transaction has.
    main_.conn->exec("CREATE TABLE IF NOT EXISTS changes("
                " seq bigserial PRIMARY KEY,"
                " path text COLLATE \"C\" NOT NULL,"
                " parent text COLLATE \"C\" NOT NULL,"
                " collection_id text COLLATE \"C\" NOT NULL,"
                " commit_time bigint NOT NULL,"
                " before bytea, after bytea, create_time bigint,"
                " actor text NOT NULL DEFAULT '', origin text NOT NULL DEFAULT '',"
                " pos bigint,"
                " xid xid8 NOT NULL DEFAULT pg_current_xact_id())");
    main_.conn->exec("CREATE TABLE IF NOT EXISTS feed_consumers(name text COLLATE \"C\" PRIMARY KEY,"
                     " cursor bigint NOT NULL, cursor_xid xid8 NOT NULL DEFAULT '1')");
    // Where the log was last trimmed to: a reader whose place lies before it
    // missed entries, and reads its listeners afresh.
    main_.conn->exec("CREATE TABLE IF NOT EXISTS log_trimmed(single boolean PRIMARY KEY DEFAULT true CHECK (single),"
                     " xid xid8 NOT NULL, pos bigint NOT NULL)");
    main_.conn->exec("INSERT INTO log_trimmed(xid, pos) VALUES ('1', 0) ON CONFLICT DO NOTHING");
    // A schema made before gains the columns; its older entries hold neither
    // document (the listeners read those afresh, the feed hands them out as they
    // are). The table is altered only when a column is missing: even an ALTER
    // that adds nothing waits for every writer and holds every writer back.
    const qint64 columns =
        main_.conn->exec("SELECT count(*) FROM information_schema.columns WHERE table_schema = $1 AND table_name = 'changes'"
                    " AND column_name IN ('before', 'after', 'create_time', 'actor', 'origin', 'pos', 'xid')",
                    {options_.schema.toUtf8()})
            .integer(0, 0);
    if (columns < 7)
        upgradeChangeLog();
    // The ids of repeatable writes applied lately (RepeatableWrites).
    main_.conn->exec("CREATE TABLE IF NOT EXISTS applied_writes(id text COLLATE \"C\" PRIMARY KEY, applied_at bigint NOT NULL,"
                     " digest bytea)");
    // What each write held, beside its id; a schema made before gains it (its
    // older ids then compare with nothing).
    if (main_.conn->exec("SELECT count(*) FROM information_schema.columns WHERE table_schema = $1"
                         " AND table_name = 'applied_writes' AND column_name = 'digest'",
                         {options_.schema.toUtf8()})
            .integer(0, 0) == 0)
        main_.conn->exec("ALTER TABLE applied_writes ADD COLUMN IF NOT EXISTS digest bytea");
    return fresh;
}

// A log of an older schema: its entries were numbered (`pos`) by whichever
// store read the log next, one at a time. What is left unnumbered is numbered
// so once more; then every entry keeps its place under the transaction id 1,
// and each consumer's cursor with it. Replicas of the older kind must not
// write meanwhile: a schema is upgraded with all its replicas stopped.
void Store::upgradeChangeLog()
{
    main_.conn->exec("ALTER TABLE changes ADD COLUMN IF NOT EXISTS before bytea,"
                     " ADD COLUMN IF NOT EXISTS after bytea,"
                     " ADD COLUMN IF NOT EXISTS create_time bigint,"
                     " ADD COLUMN IF NOT EXISTS actor text NOT NULL DEFAULT '',"
                     " ADD COLUMN IF NOT EXISTS origin text NOT NULL DEFAULT '',"
                     " ADD COLUMN IF NOT EXISTS pos bigint");
    main_.conn->exec("UPDATE changes SET pos = placed.pos FROM"
                     "  (SELECT seq, (SELECT coalesce(max(pos), 0) FROM changes)"
                     "          + row_number() OVER (ORDER BY seq) AS pos"
                     "   FROM changes WHERE pos IS NULL) AS placed"
                     " WHERE changes.seq = placed.seq");
    main_.conn->exec("ALTER TABLE changes ADD COLUMN IF NOT EXISTS xid xid8 NOT NULL DEFAULT '1'");
    main_.conn->exec("ALTER TABLE changes ALTER COLUMN xid SET DEFAULT pg_current_xact_id()");
    main_.conn->exec("ALTER TABLE feed_consumers ADD COLUMN IF NOT EXISTS cursor_xid xid8 NOT NULL DEFAULT '1'");
    main_.conn->exec("DROP INDEX IF EXISTS changes_by_pos, changes_unplaced");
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
    writeGate_ = schemaLock("write gate");
    trimLock_ = schemaLock("log trim");
    main_.conn = std::make_unique<PgConnection>(options_.connectionString);
    const QByteArray schema = main_.conn->quoteIdentifier(options_.schema);
    main_.conn->exec("SELECT pg_advisory_lock($1::bigint)", {QByteArray::number(kSetupLock)});
    const QList<IndexSpec> tableIndexes = tableIndexSpecs();
    try {
        main_.conn->exec("CREATE SCHEMA IF NOT EXISTS " + schema);
        startSession(*main_.conn, true);
        // Tables nobody writes yet get their indexes at once.
        if (createTables()) {
            for (const IndexSpec &index : tableIndexes)
                createIndexNow(*main_.conn, index);
            createDeclaredIndexesNow(*main_.conn);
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
    for (const IndexDefinition &index : std::as_const(options_.indexes)) {
        try {
            ensureDeclaredIndex(*main_.conn, index, nullptr);
            useIndexedFields(index);
        } catch (const Error &e) {
            qWarning().noquote() << "The index of" << index.collectionId << "could not be built:" << e.message();
            if (main_.conn->reconnectIfLost())
                startSession(*main_.conn, true);
        }
    }
    // Listeners opened from now on are brought up to date with what commits
    // from now on (and perhaps some of what committed a moment before).
    logPlace_ = LogPlace{logHorizon(*main_.conn), 0};
    std::weak_ptr<Store> weak = weak_from_this();
    for (int i = 0; i < std::max(1, options_.poolSize); ++i) {
        pool_.push_back(std::make_unique<PoolLane>());
        pool_.back()->thread.setName("store-pool");
        // Nothing to watch between jobs: the store's own thread follows the log.
        pool_.back()->thread.start(std::chrono::hours(1), [] {});
    }
    feedLane_ = std::make_unique<PoolLane>();
    feedLane_->thread.setName("change-feed");
    feedLane_->thread.start(std::chrono::hours(1), [] {});
    // Others' commits are announced on the store's own connection, which wakes
    // its thread; the interval paces the rest of what it looks after.
    thread_.setName("store");
    thread_.start(
        options_.idleLookInterval,
        [weak] {
            if (auto store = weak.lock())
                store->poll();
        },
        [weak] {
            const auto store = weak.lock();
            return store ? store->watchedSocket() : -1;
        });
}

int Store::watchedSocket()
{
    if (!main_.conn || main_.inTransaction)
        return -1;
    // What came is taken here, so that the socket is readable only for what
    // comes next; announcements that came in while a job used the connection
    // were read off the socket with its answers, and the socket alone would
    // not tell of them.
    if (main_.conn->takeNotifications()) {
        pendingNotice_ = true;
        return engine_core::StoreThread::kIdleNow;
    }
    return main_.conn->socket();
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

}  // namespace lorvane::cloud::postgres

namespace lorvane::cloud {

std::shared_ptr<PostgresStore> PostgresStore::open(const Options &options)
{
    auto store = std::make_shared<postgres::Store>(options);
    store->start();
    // The store's threads hold it while they work, so the last owner could be
    // one of them: the store would then close on that thread, which detaches
    // and goes on closing while its owner (a tool that is done) exits. What is
    // handed out closes the store on the thread that lets its last handle go,
    // waiting for every thread of the store before it returns.
    return std::shared_ptr<PostgresStore>(store.get(), [store](PostgresStore *) mutable {
        store->close();
        store.reset();
    });
}

}  // namespace lorvane::cloud
