#pragma once

#include <QByteArray>
#include <QString>

struct pg_conn;

namespace lorvane::pg {

// Connects to the server a libpq connection string names, and keeps the
// server's notices (IF NOT EXISTS and the like) from being printed: they are
// not ours to print. `applicationName` names the session to an operator
// unless the connection string names it itself; empty leaves it unnamed.
// Throws Error("unavailable") with `unreachable` and libpq's reason when the
// server cannot be reached.
pg_conn *openSession(const QString &connectionString, const QString &applicationName, const QString &unreachable);

// `name` quoted as an identifier for a statement's text; empty when libpq
// could not quote it (out of memory, or an encoding it cannot read).
QByteArray quotedIdentifier(pg_conn *conn, const QString &name);

// Makes `schema` the session's search path. False when the statement failed;
// libpq's message says why.
bool setSearchPath(pg_conn *conn, const QString &schema);

}  // namespace lorvane::pg
