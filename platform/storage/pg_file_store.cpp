/*
 * Keeps uploaded files in two PostgreSQL tables: one row per path with its type and size, and the
 * bytes cut into numbered chunk rows. After the constructor has made the tables, a call leases a
 * connection, runs its SQL through PgFileConnection::run and gives the connection back to a small
 * idle list guarded by a mutex. A lost connection surfaces as Unavailable, which withConnection
 * answers by running the work once more; other errors go straight to the caller. Writes of several
 * statements sit in a PgFileTransaction. Moving in a folder stays on one connection, because its
 * advisory lock belongs to that session.
 */
#include "platform/storage/pg_file_store.h"

#include "platform/core/error.h"
#include "platform/pg/pg_session.h"
#include "platform/storage/object_storage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QtEndian>

#include <libpq-fe.h>

#include <vector>

namespace lorvane::storage {

namespace {

// Type ids of PostgreSQL's built-in types, sent with each parameter so that the server does not
// have to infer a type from the statement.
constexpr Oid kPgFileText = 25;
constexpr Oid kPgFileBytea = 17;
constexpr Oid kPgFileInt8 = 20;
constexpr Oid kPgFileInt4 = 23;
// Connections kept open between calls; more are opened while many calls run.
constexpr size_t kPgFileIdleConnections = 4;

// Lets unique_ptr release libpq results, so a result is freed on the throwing paths too.
struct PgFileResultFree {
    void operator()(PGresult *r) const { PQclear(r); }
};
using PgFileResult = std::unique_ptr<PGresult, PgFileResultFree>;

// One value bound to a statement: text, or bytes sent as they are.
struct PgFileParam {
    QByteArray value;
    Oid type = kPgFileText;
    // Selects libpq's format code in run(): 1 for raw bytes, 0 for text.
    bool binary = false;

    static PgFileParam text(const QString &v) { return {v.toUtf8(), kPgFileText, false}; }
    // libpq reads a null value pointer as SQL NULL, which the NOT NULL bytes column refuses;
    // swapping a null array for an empty one keeps the value an empty string of bytes.
    static PgFileParam bytes(const QByteArray &v) { return {v.isNull() ? QByteArray("") : v, kPgFileBytea, true}; }
    // Numbers travel as decimal text and the server parses them by the type id, so no byte order
    // is involved on the way in.
    static PgFileParam int8(qint64 v) { return {QByteArray::number(v), kPgFileInt8, false}; }
    static PgFileParam int4(int v) { return {QByteArray::number(v), kPgFileInt4, false}; }
};

// The code matters more than the text: withConnection retries on Unavailable and on nothing else.
Error pgFileUnavailable(const QString &detail)
{
    return Error(errc::Unavailable, QStringLiteral("The file store's database cannot be reached: %1").arg(detail));
}

// A stable advisory lock key for one purpose in one schema.
qint64 pgFileLockKey(const char *purpose, const QString &schema)
{
    // The zero byte keeps purpose and schema apart, so "ab" with "c" and "a" with "bc" hash
    // differently.
    const QByteArray digest = QCryptographicHash::hash(QByteArray("stored files ") + purpose + '\0' + schema.toUtf8(),
                                                       QCryptographicHash::Sha256);
    // Folds the first 8 digest bytes, most significant first, into the 64 bits an advisory lock
    // key has. Shifting rather than copying memory gives the same key on every machine, which
    // replicas need to meet on one lock. The key may come out negative; bigint accepts that.
    quint64 key = 0;
    for (int i = 0; i < 8; ++i)
        key = (key << 8) | quint8(digest[i]);
    return qint64(key);
}

// Sole owner of one libpq session whose search path is set to the schema. The SQL in this file
// names its tables without a schema and depends on that setting. Used by one thread at a time,
// through a lease.
class PgFileConnection {
public:
    PgFileConnection(const QString &connectionString, const QString &schema)
        : conn_(pg::openSession(connectionString, QStringLiteral("lorvane files ") + schema,
                                QStringLiteral("The file store's database cannot be reached")))
    {
        if (!pg::setSearchPath(conn_, schema)) {
            // No destructor runs for a constructor that throws.
            const Error error = failure("search path");
            // The message has been copied into `error` by now; PQfinish frees the connection it
            // was read from.
            PQfinish(conn_);
            throw error;
        }
    }
    ~PgFileConnection()
    {
        if (conn_)
            PQfinish(conn_);
    }
    // A copy would call PQfinish twice on the same session.
    PgFileConnection(const PgFileConnection &) = delete;
    PgFileConnection &operator=(const PgFileConnection &) = delete;

    // Reports what libpq last knew, without asking the server: a session dropped while idle still
    // looks healthy until a statement fails on it.
    bool healthy() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }
    pg_conn *raw() const { return conn_; }

    // Runs one statement with every value bound; binary results when asked.
    PgFileResult run(const char *sql, const std::vector<PgFileParam> &params = {}, bool binaryResult = false)
    {
        // Parallel arrays in the layout PQexecParams expects. `values` points into the byte arrays
        // of `params`, which outlive this blocking call.
        std::vector<Oid> types;
        std::vector<const char *> values;
        std::vector<int> lengths;
        std::vector<int> formats;
        for (const PgFileParam &p : params) {
            types.push_back(p.type);
            values.push_back(p.value.constData());
            // Only binary values use the length; libpq reads text values up to their terminating
            // zero.
            lengths.push_back(int(p.value.size()));
            formats.push_back(p.binary ? 1 : 0);
        }
        PgFileResult r(PQexecParams(conn_, sql, int(params.size()), types.data(), values.data(), lengths.data(),
                                    formats.data(), binaryResult ? 1 : 0));
        const ExecStatusType status = PQresultStatus(r.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            // libpq returns a null result when it could not send the statement or ran out of
            // memory; the message is then on the connection.
            const QString message = QString::fromUtf8(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(conn_)).trimmed();
            // Tells a lost connection, worth a retry, from a statement the server refused, which
            // would fail again.
            if (!healthy())
                throw pgFileUnavailable(message);
            throw Error(errc::Internal, QStringLiteral("The file store failed: %1").arg(message));
        }
        return r;
    }

    void exec(const char *sql) { run(sql); }

private:
    Error failure(const char *what) const
    {
        return Error(errc::Internal, QStringLiteral("The file store failed (%1): %2")
                                        .arg(QLatin1String(what), QString::fromUtf8(PQerrorMessage(conn_)).trimmed()));
    }

    pg_conn *conn_ = nullptr;
};

// Rolls back unless committed; a connection broken meanwhile is dropped by
// its lease.
class PgFileTransaction {
public:
    // If BEGIN throws, the destructor does not run, and there is no transaction to roll back.
    explicit PgFileTransaction(PgFileConnection &c) : c_(c) { c_.exec("BEGIN"); }
    ~PgFileTransaction()
    {
        // Errors are swallowed because this often runs while another exception unwinds, where a
        // second one would end the process.
        if (!done_ && c_.healthy()) {
            try {
                c_.exec("ROLLBACK");
            } catch (...) {
            }
        }
    }
    void commit()
    {
        // Set before COMMIT is sent: a failed COMMIT has ended the transaction as well, so no
        // ROLLBACK should follow.
        done_ = true;
        c_.exec("COMMIT");
    }

private:
    PgFileConnection &c_;
    bool done_ = false;
};

// For binary results only, where PostgreSQL sends integers most significant byte first: 300
// arrives as six zero bytes, then 01 2C. The field must not be null.
qint64 pgFileInt8(const PGresult *r, int row, int column)
{
    return qFromBigEndian<qint64>(PQgetvalue(r, row, column));
}

}  // namespace

// `mutex` guards `idle` alone; a leased connection is out of the list and needs no lock.
struct PgFileStore::Private {
    QString connectionString;
    QString schema;
    QMutex mutex;
    std::vector<std::unique_ptr<PgFileConnection>> idle;

    // A connection of the caller's own until the lease ends; a broken one is
    // not put back.
    class Lease {
    public:
        Lease(Private &p, std::unique_ptr<PgFileConnection> c) : p_(p), c_(std::move(c)) {}
        ~Lease()
        {
            // Returning early leaves the broken connection to c_, which closes it.
            if (!c_->healthy())
                return;
            QMutexLocker lock(&p_.mutex);
            // With the list full, the surplus connection is closed by c_ after the lock has been
            // released.
            if (p_.idle.size() < kPgFileIdleConnections)
                p_.idle.push_back(std::move(c_));
        }
        PgFileConnection *operator->() const { return c_.get(); }
        PgFileConnection &operator*() const { return *c_; }

    private:
        Private &p_;
        std::unique_ptr<PgFileConnection> c_;
    };

    // Returns a Lease by guaranteed copy elision. The type can be neither copied nor moved, so one
    // connection cannot end up with two leases.
    Lease lease()
    {
        {
            QMutexLocker lock(&mutex);
            while (!idle.empty()) {
                std::unique_ptr<PgFileConnection> c = std::move(idle.back());
                idle.pop_back();
                // One the server dropped while idle (a restart) is not used again.
                if (c->healthy())
                    return Lease(*this, std::move(c));
            }
        }
        // Connecting happens after the mutex is released, so a slow server does not hold up
        // threads that are returning or taking idle connections.
        return Lease(*this, std::make_unique<PgFileConnection>(connectionString, schema));
    }

    // Runs `work` on a leased connection. Connections the server dropped
    // while they were idle (a restart) show only when a statement fails on
    // them: the work, whole transactions that may run twice, is tried once
    // more on a fresh connection after the kept ones are let go.
    template <typename F>
    auto withConnection(F &&work)
    {
        // The lease lives inside the try block, so it has ended before the handler runs and a
        // broken connection is already closed. `work` must build its result from scratch, since it
        // may run twice; a second failure reaches the caller.
        try {
            Lease c = lease();
            return work(*c);
        } catch (const Error &e) {
            if (e.code() != QLatin1String(errc::Unavailable))
                throw;
        }
        {
            QMutexLocker lock(&mutex);
            idle.clear();
        }
        Lease c = lease();
        return work(*c);
    }

    // The caller needs an open transaction and an existing stored_files row, which the foreign key
    // demands. 600000 bytes become chunks 0 and 1 of 262144 bytes and chunk 2 of 75712. Empty
    // input writes no chunk.
    void insertChunks(PgFileConnection &c, const QString &path, const QByteArray &bytes)
    {
        int seq = 0;
        for (qsizetype at = 0; at < bytes.size(); at += kChunkBytes, ++seq) {
            c.run("INSERT INTO stored_file_chunks (path, seq, bytes) VALUES ($1, $2, $3)",
                  {PgFileParam::text(path), PgFileParam::int4(seq), PgFileParam::bytes(bytes.mid(at, kChunkBytes))});
        }
    }

    static int chunkCount(const QByteArray &bytes) { return int((bytes.size() + kChunkBytes - 1) / kChunkBytes); }
};

PgFileStore::PgFileStore(const QString &connectionString, const QString &schema) : d(std::make_unique<Private>())
{
    d->connectionString = connectionString;
    d->schema = schema;
    Private::Lease c = d->lease();
    const QByteArray name = schema.toUtf8();
    // An identifier cannot be bound as a parameter, so the name is quoted and escaped into the
    // statement text. The buffer is libpq's and goes back through PQfreemem.
    char *quoted = PQescapeIdentifier(c->raw(), name.constData(), size_t(name.size()));
    if (!quoted)
        throw Error(errc::Internal, QStringLiteral("The file store's schema name cannot be used."));
    const QByteArray createSchema = "CREATE SCHEMA IF NOT EXISTS " + QByteArray(quoted);
    PQfreemem(quoted);
    // Replicas starting together make the tables once.
    PgFileTransaction tx(*c);
    // Held until this transaction ends. IF NOT EXISTS alone does not prevent two simultaneous
    // creations from colliding in the catalog.
    c->run("SELECT pg_advisory_xact_lock($1)", {PgFileParam::int8(pgFileLockKey("setup", schema))});
    c->exec(createSchema.constData());
    // to_regclass answers NULL for a missing table instead of failing, which would abort the
    // transaction. The chunk table is created last and in the same transaction, so its presence
    // implies the other one.
    const bool made = PQgetisnull(c->run("SELECT to_regclass('stored_file_chunks')").get(), 0, 0) == 0;
    if (made) {
        tx.commit();
        return;
    }
    c->exec("CREATE TABLE IF NOT EXISTS stored_files ("
            " path text COLLATE \"C\" PRIMARY KEY,"
            " content_type text NOT NULL,"
            " size bigint NOT NULL,"
            " stored_at timestamptz NOT NULL DEFAULT now())");
    // remove() relies on the cascade, get() on `seq` for the order of the bytes.
    c->exec("CREATE TABLE IF NOT EXISTS stored_file_chunks ("
            " path text COLLATE \"C\" NOT NULL REFERENCES stored_files (path) ON DELETE CASCADE,"
            " seq integer NOT NULL,"
            " bytes bytea NOT NULL,"
            " PRIMARY KEY (path, seq))");
    // Images and documents are compressed already: spare the server trying.
    // Only on a fresh table: altering one takes a lock that readers wait for.
    c->exec("ALTER TABLE stored_file_chunks ALTER COLUMN bytes SET STORAGE EXTERNAL");
    tx.commit();
}

PgFileStore::~PgFileStore() = default;

void PgFileStore::put(const QString &path, const QByteArray &bytes, const QString &contentType)
{
    d->withConnection([&](PgFileConnection &c) {
        PgFileTransaction tx(c);
        // The file's row is locked first: two uploads to one path take turns,
        // and the later one's bytes replace the earlier's whole.
        c.run("INSERT INTO stored_files (path, content_type, size) VALUES ($1, $2, $3)"
              " ON CONFLICT (path) DO UPDATE SET content_type = EXCLUDED.content_type, size = EXCLUDED.size,"
              " stored_at = now()",
              {PgFileParam::text(path), PgFileParam::text(contentType), PgFileParam::int8(bytes.size())});
        // The upsert keeps an existing file row, so the cascade does not fire. Without this
        // delete, the new chunk 0 would clash with the old one.
        c.run("DELETE FROM stored_file_chunks WHERE path = $1", {PgFileParam::text(path)});
        d->insertChunks(c, path, bytes);
        tx.commit();
    });
}

std::optional<StoredFile> PgFileStore::get(const QString &path)
{
    // The left join returns one row with a null chunk for an empty file, so zero rows can only
    // mean that the path is unknown. Binary results deliver the bytes unescaped.
    return d->withConnection([&](PgFileConnection &c) -> std::optional<StoredFile> {
        // One statement, one snapshot: never chunks of two uploads.
        const PgFileResult r = c.run("SELECT f.content_type, f.size, c.bytes FROM stored_files f"
                                     " LEFT JOIN stored_file_chunks c ON c.path = f.path"
                                     " WHERE f.path = $1 ORDER BY c.seq",
                                     {PgFileParam::text(path)}, true);
        const int rows = PQntuples(r.get());
        if (rows == 0)
            return std::nullopt;
        StoredFile file;
        // Type and size repeat on each joined row; the first is enough.
        file.contentType = QString::fromUtf8(PQgetvalue(r.get(), 0, 0), PQgetlength(r.get(), 0, 0));
        const qint64 size = pgFileInt8(r.get(), 0, 1);
        file.bytes.reserve(qsizetype(size));
        for (int row = 0; row < rows; ++row) {
            if (!PQgetisnull(r.get(), row, 2))
                file.bytes.append(PQgetvalue(r.get(), row, 2), PQgetlength(r.get(), row, 2));
        }
        // Missing or surplus chunks raise an error instead of passing for the whole file.
        if (file.bytes.size() != size)
            throw Error(errc::Internal, QStringLiteral("The stored file at %1 is incomplete.").arg(path));
        return file;
    });
}

bool PgFileStore::exists(const QString &path)
{
    return d->withConnection([&](PgFileConnection &c) {
        return PQntuples(c.run("SELECT 1 FROM stored_files WHERE path = $1", {PgFileParam::text(path)}).get()) > 0;
    });
}

std::optional<QString> PgFileStore::contentType(const QString &path)
{
    return d->withConnection([&](PgFileConnection &c) -> std::optional<QString> {
        const PgFileResult r = c.run("SELECT content_type FROM stored_files WHERE path = $1", {PgFileParam::text(path)});
        // No row gives nullopt, while a file stored without a type gives an empty string.
        if (PQntuples(r.get()) == 0)
            return std::nullopt;
        return QString::fromUtf8(PQgetvalue(r.get(), 0, 0), PQgetlength(r.get(), 0, 0));
    });
}

bool PgFileStore::remove(const QString &path)
{
    return d->withConnection([&](PgFileConnection &c) {
        // The chunks go with their file's row.
        const PgFileResult r = c.run("DELETE FROM stored_files WHERE path = $1", {PgFileParam::text(path)});
        // The count comes as text and covers the file rows alone, not the cascaded chunks: "1" or
        // "0", since path is the primary key.
        return QByteArray(PQcmdTuples(r.get())).toInt() > 0;
    });
}

int PgFileStore::moveInFolder(const QString &folder)
{
    const QString objects = QDir(folder).filePath(QStringLiteral("objects"));
    if (!QFileInfo(objects).isDir())
        return 0;
    // One lease for the whole move, not withConnection: the session lock and its unlock must run
    // on the same connection.
    Private::Lease c = d->lease();
    // Held past the commit, until the folder has been renamed: a replica
    // starting meanwhile on the same folder finds it gone.
    const PgFileParam key = PgFileParam::int8(pgFileLockKey("move in", d->schema));
    c->run("SELECT pg_advisory_lock($1)", {key});
    int moved = 0;
    try {
        // Checked again under the lock, because another replica may have renamed the folder during
        // the wait.
        if (QFileInfo(objects).isDir()) {
            const QDir objectsDir(objects);
            const QDir typesDir(QDir(folder).filePath(QStringLiteral("types")));
            // Scoped inside the try block so that a rollback comes before the unlock in the
            // handler; an aborted transaction would refuse that statement.
            PgFileTransaction tx(*c);
            // Links are not followed: only what the folder itself holds moves.
            QDirIterator it(objects, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                const QString path = objectsDir.relativeFilePath(file);
                if (!ObjectStorage::pathProblem(path).isEmpty()) {
                    qWarning("The stored file %s has a name no upload could have; it is left behind.", qPrintable(file));
                    continue;
                }
                QFile in(file);
                // One unreadable file undoes the whole move, and the folder stays in place for the
                // next start.
                if (!in.open(QIODevice::ReadOnly))
                    throw Error(errc::Unavailable, QStringLiteral("The stored file %1 cannot be read.").arg(file));
                const QByteArray bytes = in.readAll();
                QFile typeFile(typesDir.filePath(path));
                const QString type = typeFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(typeFile.readAll()) : QString();
                const PgFileResult added =
                    c->run("INSERT INTO stored_files (path, content_type, size) VALUES ($1, $2, $3)"
                           " ON CONFLICT (path) DO NOTHING RETURNING 1",
                           {PgFileParam::text(path), PgFileParam::text(type), PgFileParam::int8(bytes.size())});
                // DO NOTHING returns no row when the path is taken: the database's file stays, no
                // chunks are added and the file is not counted.
                if (PQntuples(added.get()) == 0)
                    continue;
                d->insertChunks(*c, path, bytes);
                ++moved;
            }
            tx.commit();
            // Renamed only after the commit, so a failed commit leaves the files where they were.
            // If "data.moved" exists, "data.moved-2" is tried, then "data.moved-3".
            QString target = folder + QStringLiteral(".moved");
            for (int n = 2; QFileInfo::exists(target); ++n)
                target = folder + QStringLiteral(".moved-%1").arg(n);
            if (!QDir().rename(folder, target))
                qWarning("The storage folder %s was moved into PostgreSQL but could not be renamed.", qPrintable(folder));
            qInfo("Moved %d stored files of %s into the database.", moved, qPrintable(folder));
        }
    } catch (...) {
        // A lost connection took its lock with it.
        try {
            // A healthy connection goes back to the idle list, where it would go on holding the
            // session lock.
            if (c->healthy())
                c->run("SELECT pg_advisory_unlock($1)", {key});
        } catch (...) {
        }
        throw;
    }
    c->run("SELECT pg_advisory_unlock($1)", {key});
    return moved;
}

}  // namespace lorvane::storage
