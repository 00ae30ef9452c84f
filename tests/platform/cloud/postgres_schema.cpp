#include "store_fixture.h"

#include <libpq-fe.h>

namespace lorvane::cloud::testing {

void dropPostgresSchema(const QString &connection, const QString &schema)
{
    PGconn *conn = PQconnectdb(connection.toUtf8().constData());
    if (PQstatus(conn) == CONNECTION_OK) {
        const QByteArray name = schema.toUtf8();
        if (char *quoted = PQescapeIdentifier(conn, name.constData(), size_t(name.size()))) {
            PQsetNoticeProcessor(conn, [](void *, const char *) {}, nullptr);
            PQclear(PQexec(conn, QByteArray("DROP SCHEMA IF EXISTS " + QByteArray(quoted) + " CASCADE").constData()));
            PQfreemem(quoted);
        }
    }
    PQfinish(conn);
}

QList<QByteArray> terminatePostgresSessions(const QString &applicationName)
{
    QList<QByteArray> ended;
    PGconn *conn = PQconnectdb(postgresConnection().toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        // Otherwise a server out of connections reads as "no session to end".
        ADD_FAILURE() << "Cannot reach the test server: " << PQerrorMessage(conn);
        PQfinish(conn);
        return ended;
    }
    const QByteArray name = applicationName.toUtf8();
    const char *params[] = {name.constData()};
    // Each session is waited for until it has ended, as it has once a
    // restarted server takes connections again.
    PGresult *r = PQexecParams(conn,
                               "SELECT pid, pg_terminate_backend(pid, 10000) FROM pg_stat_activity"
                               " WHERE application_name = $1::text AND pid <> pg_backend_pid()",
                               1, nullptr, params, nullptr, nullptr, 0);
    for (int row = 0; row < PQntuples(r); ++row)
        ended.append(PQgetvalue(r, row, 0));
    PQclear(r);
    PQfinish(conn);
    return ended;
}

}  // namespace lorvane::cloud::testing
