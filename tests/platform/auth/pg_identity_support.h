#pragma once

// The PostgreSQL server the tests are given (LORVANE_TEST_POSTGRES), and a
// schema of each test's own on it.

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QString>

#include <libpq-fe.h>

namespace lorvane::identity_pg {

inline QString identityTestPostgres()
{
    return qEnvironmentVariable("LORVANE_TEST_POSTGRES");
}

inline QString freshIdentitySchema()
{
    return QStringLiteral("identity_%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

// The first column of each row the query returns, as stored (bytea raw), read
// in the schema. Empty when the server cannot be reached.
inline QList<QByteArray> identitySchemaColumn(const QString &schema, const char *sql)
{
    QList<QByteArray> out;
    PGconn *conn = PQconnectdb(identityTestPostgres().toUtf8().constData());
    if (PQstatus(conn) == CONNECTION_OK) {
        const QByteArray name = schema.toUtf8();
        const char *values[] = {name.constData()};
        PQclear(PQexecParams(conn, "SELECT set_config('search_path', $1::text, false)", 1, nullptr, values, nullptr,
                             nullptr, 0));
        PGresult *r = PQexecParams(conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 1);
        for (int row = 0; row < PQntuples(r); ++row)
            out.append(QByteArray(PQgetvalue(r, row, 0), PQgetlength(r, row, 0)));
        PQclear(r);
    }
    PQfinish(conn);
    return out;
}

inline void dropIdentitySchema(const QString &schema)
{
    PGconn *conn = PQconnectdb(identityTestPostgres().toUtf8().constData());
    if (PQstatus(conn) == CONNECTION_OK) {
        PQsetNoticeProcessor(conn, [](void *, const char *) {}, nullptr);
        const QByteArray name = schema.toUtf8();
        if (char *quoted = PQescapeIdentifier(conn, name.constData(), size_t(name.size()))) {
            PQclear(PQexec(conn, QByteArray("DROP SCHEMA IF EXISTS " + QByteArray(quoted) + " CASCADE").constData()));
            PQfreemem(quoted);
        }
    }
    PQfinish(conn);
}

// Ends the identity store's server sessions on the schema, as a restart of
// the database server would; returns how many it ended.
inline int endIdentitySessions(const QString &schema)
{
    int ended = 0;
    PGconn *conn = PQconnectdb(identityTestPostgres().toUtf8().constData());
    if (PQstatus(conn) == CONNECTION_OK) {
        const QByteArray name = ("lorvane identity " + schema.toUtf8()).left(63);
        const char *values[] = {name.constData()};
        PGresult *r = PQexecParams(conn,
                                   "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                                   " WHERE application_name = $1::text AND pid <> pg_backend_pid()",
                                   1, nullptr, values, nullptr, nullptr, 0);
        ended = PQntuples(r);
        PQclear(r);
    }
    PQfinish(conn);
    return ended;
}

}  // namespace lorvane::identity_pg
