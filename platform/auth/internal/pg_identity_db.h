#pragma once

#include "platform/auth/internal/identity_db.h"

#include <functional>

struct pg_conn;
struct pg_result;

namespace lorvane::auth::internal {

// The identity store in tables of a PostgreSQL schema, shared by every server
// replica on it. One connection, used by one thread at a time (the service's
// mutex); it connects again when the server dropped it between transactions.
class PgIdentityDb final : public IdentityDb {
public:
    // Throws lorvane::Error("unavailable") when the server cannot be reached.
    PgIdentityDb(const QString &connectionString, const QString &schema);
    ~PgIdentityDb() override;
    PgIdentityDb(const PgIdentityDb &) = delete;
    PgIdentityDb &operator=(const PgIdentityDb &) = delete;

    Dialect dialect() const override { return Dialect::Postgres; }
    void exec(const char *sql) override;
    int changes() const override { return changes_; }
    qint64 totalChanges() const override { return statements_; }
    std::unique_ptr<StatementCursor> prepare(const char *sql) override;
    void begin() override;
    void commit() override;
    void rollback() override;

    // Serialises the schema's set-up across replicas; held until unlockSetup().
    void lockSetup();
    void unlockSetup();
    const QString &schema() const { return schema_; }

    // Runs one statement; the parameters are as the cursor bound them.
    pg_result *run(const QByteArray &sql, int count, const unsigned int *types, const char *const *values,
                   const int *lengths, const int *formats);

private:
    pg_result *send(const std::function<pg_result *()> &attempt);
    void startSession();
    void ensureConnected();
    qint64 schemaLock(const char *purpose) const;

    pg_conn *conn_ = nullptr;
    QString schema_;
    int changes_ = 0;
    qint64 statements_ = 0;
    bool inTransaction_ = false;
};

}  // namespace lorvane::auth::internal
