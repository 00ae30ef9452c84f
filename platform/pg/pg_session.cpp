/*
 * Opens libpq sessions and sets their schema. openSession returns a live connection or throws, and
 * the other two functions work on that connection; setSearchPath relies on quotedIdentifier to
 * form its value.
 */
#include "platform/pg/pg_session.h"

#include "platform/core/error.h"

#include <libpq-fe.h>

namespace lorvane::pg {

// The caller owns the returned connection and must close it with PQfinish.
pg_conn *openSession(const QString &connectionString, const QString &applicationName, const QString &unreachable)
{
    const QByteArray target = connectionString.toUtf8();
    // The server keeps 63 bytes of a name.
    const QByteArray application = applicationName.toUtf8().left(63);
    // The two arrays run in parallel and end at the null keyword. A null value counts as not
    // given.
    const char *const keywords[] = {"dbname", "fallback_application_name", nullptr};
    const char *const values[] = {target.constData(), application.isEmpty() ? nullptr : application.constData(),
                                  nullptr};
    // expand_dbname: the whole connection string stands in the dbname slot.
    pg_conn *conn = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(conn) != CONNECTION_OK) {
        // Copied before PQfinish, which frees the message with the connection. A null connection
        // means libpq could not allocate one.
        const QString message = QString::fromUtf8(conn ? PQerrorMessage(conn) : "out of memory").trimmed();
        PQfinish(conn);
        throw Error(errc::Unavailable, QStringLiteral("%1: %2").arg(unreachable, message));
    }
    PQsetNoticeProcessor(conn, [](void *, const char *) {}, nullptr);
    return conn;
}

// The result includes the surrounding quotes, and inner quotes are doubled: a"b becomes "a""b". An
// empty name gives two quotes, so an empty result always means failure.
QByteArray quotedIdentifier(pg_conn *conn, const QString &name)
{
    const QByteArray raw = name.toUtf8();
    char *quoted = PQescapeIdentifier(conn, raw.constData(), size_t(raw.size()));
    if (!quoted)
        return {};
    const QByteArray out(quoted);
    PQfreemem(quoted);
    return out;
}

bool setSearchPath(pg_conn *conn, const QString &schema)
{
    // Quoted although it is sent as a parameter, because the server parses the setting as a list
    // of identifiers: unquoted, a,b would be two schemas and Sales would become sales.
    const QByteArray path = quotedIdentifier(conn, schema);
    if (path.isEmpty())
        return false;
    const char *values[] = {path.constData()};
    // The final false makes the setting last for the session, not just the transaction.
    PGresult *r = PQexecParams(conn, "SELECT set_config('search_path', $1::text, false)", 1, nullptr, values, nullptr,
                               nullptr, 0);
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return ok;
}

}  // namespace lorvane::pg
