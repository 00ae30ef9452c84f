/*
 * Turns SQLite result codes into the store's errors and keeps one prepared statement per SQL
 * string address for a connection. Failures in preparing and in direct execution both pass through
 * sqliteError, so callers can tell them apart by error code.
 */
#include "platform/cloud/embedded/sqlite_util.h"

namespace lorvane::cloud::embedded {

Error sqliteError(sqlite3 *db, int rc, const QString &what)
{
    const QString detail = QStringLiteral("%1: %2").arg(what, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    // Extended codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT, 517, masks to
    // 5, SQLITE_BUSY, and becomes Aborted.
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Error(errc::Aborted, detail);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Error(QStringLiteral("data-loss"), detail);
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_NOMEM:
        return Error(errc::Unavailable, detail);
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
    case SQLITE_CONSTRAINT:
        return Error(errc::InvalidArgument, detail);
    default:
        return Error(errc::Internal, detail);
    }
}

sqlite3_stmt *StatementCache::get(const char *sql)
{
    auto it = statements_.find(sql);
    if (it != statements_.end())
        return it->second;
    sqlite3_stmt *s = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(s);
        throw sqliteError(db_, rc, QStringLiteral("A database statement could not be prepared"));
    }
    // Only a statement that prepared is kept, so a failed one is prepared anew at the next call.
    statements_.emplace(sql, s);
    return s;
}

void StatementCache::clear()
{
    for (auto &entry : statements_)
        sqlite3_finalize(entry.second);
    statements_.clear();
}

void execute(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString detail = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        // The message is already in detail, so no connection is passed and sqliteError appends
        // just the general text for rc.
        throw sqliteError(nullptr, rc, detail);
    }
}

}  // namespace lorvane::cloud::embedded
