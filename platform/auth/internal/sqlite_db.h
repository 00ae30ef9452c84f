#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace lorvane::auth::internal {

// A thin owner of one SQLite connection. Every statement binds its values;
// nothing from outside is ever pasted into SQL text. Errors throw lorvane::Error.
class SqliteDb {
public:
    explicit SqliteDb(const QString &file);
    ~SqliteDb();
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    void exec(const char *sql);
    int changes() const;
    // Rows changed through this connection since it opened; a cheap "anything
    // written?" check for caches.
    qint64 totalChanges() const;
    sqlite3 *handle() const { return db_; }

private:
    sqlite3 *db_ = nullptr;
};

class Statement {
public:
    Statement(SqliteDb &db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, const QString &value);
    Statement &bind(int index, const QByteArray &value);
    Statement &bind(int index, qint64 value);
    Statement &bindNull(int index);

    // Steps once; true while a row is available.
    bool step();
    // Steps to completion (for writes).
    void run();

    QString text(int column) const;
    QByteArray blob(int column) const;
    qint64 integer(int column) const;
    bool isNull(int column) const;

private:
    SqliteDb &db_;
    sqlite3_stmt *stmt_ = nullptr;
};

// Runs a transaction; rolls back when destroyed without commit().
class Transaction {
public:
    explicit Transaction(SqliteDb &db);
    ~Transaction();
    void commit();

private:
    SqliteDb &db_;
    bool done_ = false;
};

}  // namespace lorvane::auth::internal
