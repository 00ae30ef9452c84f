/*
 * Declares the SQLite form of IdentityDb: statements, cursors and transactions run over one
 * connection handle, and copying is forbidden so that two objects cannot come to hold the same
 * handle.
 */
#pragma once

#include "platform/auth/internal/identity_db.h"

struct sqlite3;

namespace lorvane::auth::internal {

// The identity store in an SQLite file of its own.
class SqliteDb final : public IdentityDb {
public:
    explicit SqliteDb(const QString &file);
    ~SqliteDb() override;
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    // Lets code that holds only an IdentityDb tell which SQL dialect it is talking to.
    Dialect dialect() const override { return Dialect::Sqlite; }
    void exec(const char *sql) override;
    int changes() const override;
    qint64 totalChanges() const override;
    std::unique_ptr<StatementCursor> prepare(const char *sql) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    sqlite3 *handle() const { return db_; }

private:
    sqlite3 *db_ = nullptr;
};

}  // namespace lorvane::auth::internal
