#pragma once

#include "platform/core/error.h"

#include <QByteArray>
#include <QString>
#include <sqlite3.h>
#include <unordered_map>

namespace lorvane::cloud::embedded {

// The stable error for a SQLite result code.
Error sqliteError(sqlite3 *db, int rc, const QString &what);

// A connection's prepared statements, kept for the life of the connection.
class StatementCache {
public:
    explicit StatementCache(sqlite3 *db) : db_(db) {}
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;

    // `sql` must be a string literal: the cache is keyed by its address.
    sqlite3_stmt *get(const char *sql);
    void clear();

private:
    sqlite3 *db_;
    std::unordered_map<const char *, sqlite3_stmt *> statements_;
};

// One use of a cached statement: binds, steps, and resets it when done.
class Statement {
public:
    Statement(StatementCache &cache, const char *sql) : db_(nullptr), s_(cache.get(sql)) { db_ = sqlite3_db_handle(s_); }
    ~Statement()
    {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int i, qint64 v)
    {
        check(sqlite3_bind_int64(s_, i, v));
        return *this;
    }
    Statement &bind(int i, const QString &v)
    {
        check(sqlite3_bind_text16(s_, i, v.utf16(), int(v.size() * 2), SQLITE_TRANSIENT));
        return *this;
    }
    Statement &bindBlob(int i, const QByteArray &v)
    {
        check(sqlite3_bind_blob(s_, i, v.constData(), int(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // Binds without copying; `v` must outlive the use.
    Statement &bindBlobStatic(int i, const QByteArray &v)
    {
        check(sqlite3_bind_blob(s_, i, v.constData(), int(v.size()), SQLITE_STATIC));
        return *this;
    }
    // True while there is a row.
    bool step()
    {
        const int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw sqliteError(db_, rc, QStringLiteral("A database statement failed"));
    }
    void run()
    {
        while (step()) {
        }
    }

    qint64 integer(int col) const { return sqlite3_column_int64(s_, col); }
    bool isNull(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
    QString text(int col) const
    {
        const void *p = sqlite3_column_text16(s_, col);
        const int n = sqlite3_column_bytes16(s_, col);
        return QString::fromUtf16(static_cast<const char16_t *>(p), n / 2);
    }
    const char *blob(int col, qsizetype *size) const
    {
        const void *p = sqlite3_column_blob(s_, col);
        *size = sqlite3_column_bytes(s_, col);
        return static_cast<const char *>(p);
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            throw sqliteError(db_, rc, QStringLiteral("A value could not be bound"));
    }

    sqlite3 *db_;
    sqlite3_stmt *s_;
};

// Runs SQL without results (schema, pragmas, BEGIN/COMMIT).
void execute(sqlite3 *db, const char *sql);

}  // namespace lorvane::cloud::embedded
