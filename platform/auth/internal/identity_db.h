#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace lorvane::auth::internal {

// One statement of an identity store, with `?N` placeholders. Every value is
// bound; nothing from outside is ever pasted into SQL text.
class StatementCursor {
public:
    virtual ~StatementCursor() = default;
    virtual void bindText(int index, const QString &value) = 0;
    virtual void bindBlob(int index, const QByteArray &value) = 0;
    virtual void bindInteger(int index, qint64 value) = 0;
    virtual void bindNull(int index) = 0;
    // Runs the statement at the first call; true while a row is available.
    virtual bool step() = 0;
    virtual QString text(int column) const = 0;
    virtual QByteArray blob(int column) const = 0;
    virtual qint64 integer(int column) const = 0;
    virtual bool isNull(int column) const = 0;
};

// The identity store's connection: an SQLite file of its own on the embedded
// engine, or tables in the server's PostgreSQL schema, shared by every replica.
// Errors throw lorvane::Error; a broken unique key throws "already-exists".
class IdentityDb {
public:
    enum class Dialect { Sqlite, Postgres };

    virtual ~IdentityDb() = default;
    virtual Dialect dialect() const = 0;
    // Runs statements without parameters (schema changes).
    virtual void exec(const char *sql) = 0;
    // Rows the last statement changed.
    virtual int changes() const = 0;
    // Grows whenever what this connection reads may have changed; a cheap
    // "anything written?" check for caches.
    virtual qint64 totalChanges() const = 0;
    virtual std::unique_ptr<StatementCursor> prepare(const char *sql) = 0;
    // A write transaction: it waits for every other writer of the store (in
    // this process or in any other sharing it), so what it reads stays true
    // until it commits.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
};

class Statement {
public:
    Statement(IdentityDb &db, const char *sql) : cursor_(db.prepare(sql)) {}
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, const QString &value)
    {
        cursor_->bindText(index, value);
        return *this;
    }
    Statement &bind(int index, const QByteArray &value)
    {
        cursor_->bindBlob(index, value);
        return *this;
    }
    Statement &bind(int index, qint64 value)
    {
        cursor_->bindInteger(index, value);
        return *this;
    }
    Statement &bindNull(int index)
    {
        cursor_->bindNull(index);
        return *this;
    }

    // Steps once; true while a row is available.
    bool step() { return cursor_->step(); }
    // Steps to completion (for writes).
    void run()
    {
        while (step()) {
        }
    }

    QString text(int column) const { return cursor_->text(column); }
    QByteArray blob(int column) const { return cursor_->blob(column); }
    qint64 integer(int column) const { return cursor_->integer(column); }
    bool isNull(int column) const { return cursor_->isNull(column); }

private:
    std::unique_ptr<StatementCursor> cursor_;
};

// Runs a transaction; rolls back when destroyed without commit().
class Transaction {
public:
    explicit Transaction(IdentityDb &db) : db_(db) { db_.begin(); }
    ~Transaction()
    {
        if (!done_) {
            try {
                db_.rollback();
            } catch (...) {
            }
        }
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit()
    {
        db_.commit();
        done_ = true;
    }

private:
    IdentityDb &db_;
    bool done_ = false;
};

}  // namespace lorvane::auth::internal
