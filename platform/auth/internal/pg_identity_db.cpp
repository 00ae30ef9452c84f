#include "platform/auth/internal/pg_identity_db.h"

#include "platform/core/error.h"
#include "platform/pg/pg_session.h"

#include <QCryptographicHash>
#include <QScopeGuard>

#include <libpq-fe.h>

#include <functional>
#include <vector>

namespace lorvane::auth::internal {

namespace {

// Type OIDs of the parameters the identity statements bind.
constexpr Oid kPgIdentityText = 25;
constexpr Oid kPgIdentityBytea = 17;
constexpr Oid kPgIdentityInt8 = 20;

[[noreturn]] void failPgIdentity(pg_conn *conn, const char *what)
{
    const QString message = QString::fromUtf8(conn ? PQerrorMessage(conn) : "out of memory").trimmed();
    const bool lost = !conn || PQstatus(conn) != CONNECTION_OK;
    throw Error(lost ? lorvane::errc::Unavailable : lorvane::errc::Internal,
                QStringLiteral("Identity store: %1: %2").arg(QLatin1String(what), message));
}

// "?N" placeholders become PostgreSQL's "$N"; the statements hold no literal
// question marks.
QByteArray pgIdentityPlaceholders(const char *sql)
{
    QByteArray out(sql);
    out.replace('?', '$');
    return out;
}

struct PgIdentityParam {
    QByteArray value;
    Oid type = 0;
    bool null = true;
    bool binary = false;
};

class PgIdentityCursor final : public StatementCursor {
public:
    PgIdentityCursor(PgIdentityDb &db, const char *sql) : db_(db), sql_(pgIdentityPlaceholders(sql)) {}
    ~PgIdentityCursor() override
    {
        if (result_)
            PQclear(result_);
    }

    void bindText(int index, const QString &value) override { set(index, value.toUtf8(), kPgIdentityText, false); }
    void bindBlob(int index, const QByteArray &value) override { set(index, value, kPgIdentityBytea, true); }
    void bindInteger(int index, qint64 value) override
    {
        set(index, QByteArray::number(value), kPgIdentityInt8, false);
    }
    void bindNull(int index) override
    {
        param(index) = PgIdentityParam{};
    }

    bool step() override
    {
        if (!result_) {
            std::vector<Oid> types;
            std::vector<const char *> values;
            std::vector<int> lengths;
            std::vector<int> formats;
            for (const PgIdentityParam &p : params_) {
                types.push_back(p.type);
                values.push_back(p.null ? nullptr : p.value.constData());
                lengths.push_back(int(p.value.size()));
                formats.push_back(p.binary ? 1 : 0);
            }
            result_ = db_.run(sql_, int(params_.size()), types.data(), values.data(), lengths.data(),
                              formats.data());
            row_ = -1;
        }
        ++row_;
        return row_ < PQntuples(result_);
    }

    QString text(int column) const override
    {
        return QString::fromUtf8(PQgetvalue(result_, row_, column), PQgetlength(result_, row_, column));
    }
    QByteArray blob(int column) const override
    {
        if (PQgetisnull(result_, row_, column))
            return {};
        size_t length = 0;
        unsigned char *raw =
            PQunescapeBytea(reinterpret_cast<const unsigned char *>(PQgetvalue(result_, row_, column)), &length);
        if (!raw)
            throw Error(lorvane::errc::Internal, QStringLiteral("Identity store: out of memory"));
        QByteArray out(reinterpret_cast<const char *>(raw), qsizetype(length));
        PQfreemem(raw);
        return out;
    }
    qint64 integer(int column) const override
    {
        return QByteArray(PQgetvalue(result_, row_, column)).toLongLong();
    }
    bool isNull(int column) const override { return PQgetisnull(result_, row_, column); }

private:
    PgIdentityParam &param(int index)
    {
        if (index < 1)
            throw Error(lorvane::errc::Internal, QStringLiteral("Identity store: bad parameter index"));
        if (size_t(index) > params_.size())
            params_.resize(size_t(index));
        return params_[size_t(index - 1)];
    }
    void set(int index, const QByteArray &value, Oid type, bool binary)
    {
        PgIdentityParam &p = param(index);
        p.value = value;
        // A non-null empty value is an empty string or blob, never NULL.
        if (p.value.isNull())
            p.value = QByteArray("");
        p.type = type;
        p.null = false;
        p.binary = binary;
    }

    PgIdentityDb &db_;
    QByteArray sql_;
    std::vector<PgIdentityParam> params_;
    pg_result *result_ = nullptr;
    int row_ = -1;
};

}  // namespace

PgIdentityDb::PgIdentityDb(const QString &connectionString, const QString &schema)
    // Named after its schema, so an operator can tell the identity store's
    // sessions apart (unless the connection string names them itself).
    : conn_(pg::openSession(connectionString, QStringLiteral("lorvane identity ") + schema,
                            QStringLiteral("The identity store's database server cannot be reached"))),
      schema_(schema)
{
    // No destructor runs for a constructor that throws.
    auto closeOnThrow = qScopeGuard([this] {
        PQfinish(conn_);
        conn_ = nullptr;
    });
    const QByteArray quoted = pg::quotedIdentifier(conn_, schema_);
    if (quoted.isEmpty())
        failPgIdentity(conn_, "schema name");
    const QByteArray create = "CREATE SCHEMA IF NOT EXISTS " + quoted;
    // Replicas (and the document store) starting together may race to make it.
    PGresult *made = PQexec(conn_, create.constData());
    const bool ok = PQresultStatus(made) == PGRES_COMMAND_OK;
    PQclear(made);
    if (!ok) {
        const QByteArray name = schema_.toUtf8();
        const char *schemaParams[] = {name.constData()};
        PGresult *found = PQexecParams(conn_, "SELECT 1 FROM pg_namespace WHERE nspname = $1::text", 1, nullptr,
                                       schemaParams, nullptr, nullptr, 0);
        const bool exists = PQresultStatus(found) == PGRES_TUPLES_OK && PQntuples(found) == 1;
        PQclear(found);
        if (!exists)
            failPgIdentity(conn_, "create schema");
    }
    startSession();
    closeOnThrow.dismiss();
}

PgIdentityDb::~PgIdentityDb()
{
    if (conn_)
        PQfinish(conn_);
}

void PgIdentityDb::startSession()
{
    if (!pg::setSearchPath(conn_, schema_))
        failPgIdentity(conn_, "search path");
}

void PgIdentityDb::ensureConnected()
{
    // A transaction lost with its connection fails whole; between transactions
    // a dropped connection (the server restarted) is made again.
    if (inTransaction_ || PQstatus(conn_) == CONNECTION_OK)
        return;
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK)
        failPgIdentity(conn_, "reconnect");
    startSession();
}

pg_result *PgIdentityDb::send(const std::function<pg_result *()> &attempt)
{
    ensureConnected();
    ++statements_;
    PGresult *r = attempt();
    // A connection the server dropped while it was idle (a restart) shows only
    // when a statement fails on it: outside a transaction that statement runs
    // once more on a fresh connection. A transaction's statements never move
    // to another session.
    if (!inTransaction_ && PQstatus(conn_) != CONNECTION_OK) {
        PQclear(r);
        ensureConnected();
        r = attempt();
    }
    return r;
}

pg_result *PgIdentityDb::run(const QByteArray &sql, int count, const unsigned int *types,
                             const char *const *values, const int *lengths, const int *formats)
{
    PGresult *r = send([&] { return PQexecParams(conn_, sql.constData(), count, types, values, lengths, formats, 0); });
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        changes_ = QByteArray(PQcmdTuples(r)).toInt();
        return r;
    }
    const QByteArray state = r ? QByteArray(PQresultErrorField(r, PG_DIAG_SQLSTATE)) : QByteArray();
    const QString message = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_)).trimmed();
    PQclear(r);
    if (state == "23505")
        throw Error(lorvane::errc::AlreadyExists, message);
    failPgIdentity(conn_, "statement");
}

std::unique_ptr<StatementCursor> PgIdentityDb::prepare(const char *sql)
{
    return std::make_unique<PgIdentityCursor>(*this, sql);
}

void PgIdentityDb::exec(const char *sql)
{
    PGresult *r = send([&] { return PQexec(conn_, sql); });
    const ExecStatusType status = PQresultStatus(r);
    PQclear(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        failPgIdentity(conn_, "exec");
}

qint64 PgIdentityDb::schemaLock(const char *purpose) const
{
    // Keyed by the schema, so stores of other schemas on the server never wait.
    const QByteArray digest = QCryptographicHash::hash(QByteArray("identity ") + purpose + '\0' + schema_.toUtf8(),
                                                       QCryptographicHash::Sha256);
    quint64 key = 0;
    for (int i = 0; i < 8; ++i)
        key = (key << 8) | quint8(digest[i]);
    return qint64(key);
}

void PgIdentityDb::begin()
{
    exec("BEGIN");
    inTransaction_ = true;
    // One writer at a time across every replica, as the embedded store's write
    // lock gives: what a transaction read (a throttle's count, a refresh
    // token's secret) still holds when it writes.
    try {
        const QByteArray key = QByteArray::number(schemaLock("writer"));
        const char *values[] = {key.constData()};
        const Oid types[] = {kPgIdentityInt8};
        PQclear(run("SELECT pg_advisory_xact_lock($1)", 1, types, values, nullptr, nullptr));
    } catch (...) {
        rollback();
        throw;
    }
}

void PgIdentityDb::commit()
{
    // Still in the transaction while it commits, so that a lost connection
    // fails the commit instead of sending it to a fresh session.
    try {
        exec("COMMIT");
    } catch (...) {
        inTransaction_ = false;
        throw;
    }
    inTransaction_ = false;
}

void PgIdentityDb::rollback()
{
    inTransaction_ = false;
    if (PQstatus(conn_) == CONNECTION_OK)
        exec("ROLLBACK");
}

void PgIdentityDb::lockSetup()
{
    const QByteArray key = QByteArray::number(schemaLock("setup"));
    const char *values[] = {key.constData()};
    const Oid types[] = {kPgIdentityInt8};
    PQclear(run("SELECT pg_advisory_lock($1)", 1, types, values, nullptr, nullptr));
}

void PgIdentityDb::unlockSetup()
{
    const QByteArray key = QByteArray::number(schemaLock("setup"));
    const char *values[] = {key.constData()};
    const Oid types[] = {kPgIdentityInt8};
    PQclear(run("SELECT pg_advisory_unlock($1)", 1, types, values, nullptr, nullptr));
}

}  // namespace lorvane::auth::internal
