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

}  // namespace lorvane::cloud::testing
