/*
 * Keeps the identity store in an SQLite database file. SqliteDb owns the connection, and prepare()
 * hands out a SqliteCursor that binds values, steps through the rows and reads their columns.
 * Transactions are plain statements sent through exec(). Failures are thrown as Error, and a
 * broken constraint gets its own code so that callers can tell a conflict from other faults.
 */
#include "platform/auth/internal/sqlite_db.h"

#include "platform/core/error.h"

#include <sqlite3.h>

namespace lorvane::auth::internal {

namespace {

// The text comes from the connection's latest error, so call this before anything else uses the
// connection.
[[noreturn]] void failSqlite(sqlite3 *db, const char *what)
{
    throw Error(lorvane::errc::Internal,
                QStringLiteral("Identity store: %1: %2")
                    .arg(QLatin1String(what), QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory")));
}

}  // namespace

SqliteDb::SqliteDb(const QString &file)
{
    // FULLMUTEX makes SQLite serialise calls on this connection, whichever thread they come from.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db_, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still leaves a handle, which holds the message and must be closed
        // here, since no destructor runs when a constructor throws. The message is copied before
        // the close.
        const QString message = QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : "out of memory");
        sqlite3_close(db_);
        db_ = nullptr;
        throw Error(lorvane::errc::Unavailable, QStringLiteral("Cannot open the identity store: %1").arg(message));
    }
    // Waits up to 5 seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db_, 5000);
}

SqliteDb::~SqliteDb()
{
    // With cursors still open, close_v2 puts off freeing the connection until the last of them is
    // finalized.
    sqlite3_close_v2(db_);
}

void SqliteDb::exec(const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // SQLite allocated the message, so it is copied and then freed before the throw.
        const QString text = QString::fromUtf8(message ? message : "unknown error");
        sqlite3_free(message);
        throw Error(lorvane::errc::Internal, QStringLiteral("Identity store: %1").arg(text));
    }
}

int SqliteDb::changes() const
{
    return sqlite3_changes(db_);
}

qint64 SqliteDb::totalChanges() const
{
    // Counts rows changed through this connection since it opened; writes by other connections do
    // not show.
    return sqlite3_total_changes64(db_);
}

namespace {

class SqliteCursor final : public StatementCursor {
public:
    SqliteCursor(sqlite3 *db, const char *sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            failSqlite(db, "prepare");
    }
    ~SqliteCursor() override { sqlite3_finalize(stmt_); }

    void bindText(int index, const QString &value) override
    {
        const QByteArray utf8 = value.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, as utf8 is gone when this returns.
        // Indexes start at 1, while the columns read below start at 0.
        if (sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            failSqlite(db_, "bind");
    }
    void bindBlob(int index, const QByteArray &value) override
    {
        if (sqlite3_bind_blob(stmt_, index, value.constData(), int(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            failSqlite(db_, "bind");
    }
    void bindInteger(int index, qint64 value) override
    {
        if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
            failSqlite(db_, "bind");
    }
    void bindNull(int index) override
    {
        if (sqlite3_bind_null(stmt_, index) != SQLITE_OK)
            failSqlite(db_, "bind");
    }

    bool step() override
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        // Extended result codes are not switched on, so this one value covers each kind of
        // constraint, NOT NULL as well as UNIQUE.
        if (rc == SQLITE_CONSTRAINT)
            throw Error(lorvane::errc::AlreadyExists, QString::fromUtf8(sqlite3_errmsg(db_)));
        failSqlite(db_, "step");
    }

    QString text(int column) const override
    {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
        // The size is asked for after the text, so that it counts the UTF-8 bytes just fetched.
        // NULL gives a null QString.
        return data ? QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column)) : QString();
    }
    QByteArray blob(int column) const override
    {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt_, column));
        // SQLite returns a null pointer for a zero-length blob too; isNull() tells it from NULL.
        return data ? QByteArray(data, sqlite3_column_bytes(stmt_, column)) : QByteArray();
    }
    qint64 integer(int column) const override { return sqlite3_column_int64(stmt_, column); }
    bool isNull(int column) const override { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

}  // namespace

std::unique_ptr<StatementCursor> SqliteDb::prepare(const char *sql)
{
    return std::make_unique<SqliteCursor>(db_, sql);
}

void SqliteDb::begin()
{
    // IMMEDIATE takes the write lock at once, so what the transaction reads still holds when it
    // writes. A plain BEGIN would take it at the first write, which can fail if another connection
    // wrote in between.
    exec("BEGIN IMMEDIATE");
}

void SqliteDb::commit()
{
    exec("COMMIT");
}

void SqliteDb::rollback()
{
    exec("ROLLBACK");
}

}  // namespace lorvane::auth::internal
