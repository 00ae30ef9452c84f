/*
 * Drives openSession, quotedIdentifier and setSearchPath through real libpq connections. The case
 * of an unreachable server runs anywhere, while the naming and schema checks need a live server
 * given in the environment and are skipped without one. Sessions come back as raw libpq handles,
 * which the tests close with PQfinish.
 */
#include "platform/core/error.h"
#include "platform/pg/pg_session.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <libpq-fe.h>

namespace lorvane::pg {
namespace {

QString testPostgres()
{
    return qEnvironmentVariable("LORVANE_TEST_POSTGRES");
}

QString scalar(pg_conn *conn, const char *sql)
{
    PGresult *r = PQexec(conn, sql);
    // A failed query gives a null string. The text is copied out of the result here because
    // PQclear frees the memory PQgetvalue points into.
    const QString out = PQresultStatus(r) == PGRES_TUPLES_OK ? QString::fromUtf8(PQgetvalue(r, 0, 0)) : QString();
    PQclear(r);
    return out;
}

TEST(PgSession, AServerThatCannotBeReachedIsUnavailableInTheCallersWords)
{
    // Port 1 on loopback: nobody answers there.
    try {
        PQfinish(openSession(QStringLiteral("host=127.0.0.1 port=1 connect_timeout=5"), QStringLiteral("lorvane test"),
                             QStringLiteral("The file store's database cannot be reached")));
        FAIL() << "connected to port 1";
    } catch (const Error &error) {
        EXPECT_EQ(error.code(), QLatin1String(errc::Unavailable));
        EXPECT_TRUE(error.message().startsWith(QLatin1String("The file store's database cannot be reached: ")))
            << error.message().toStdString();
        // The caller's words take 45 characters with the colon and space, so a longer message must
        // carry more after them.
        EXPECT_GT(error.message().size(), 45) << "libpq's reason is kept";
    }
}

// Sessions are named for an operator unless the connection string names them;
// any schema name, quotes and all, becomes the search path as written.
TEST(PgSession, NamesTheSessionAndSetsAnySchemaAsTheSearchPath)
{
    if (testPostgres().isEmpty())
        GTEST_SKIP() << "No PostgreSQL server given: set LORVANE_TEST_POSTGRES to a connection string.";
    // PostgreSQL keeps 63 bytes of a name, so 80 letters come back as 63.
    const struct {
        QString extra;
        QString name;
        QString expected;
    } cases[] = {
        {{}, QStringLiteral("lorvane files school_1"), QStringLiteral("lorvane files school_1")},
        {QStringLiteral(" application_name=ops"), QStringLiteral("lorvane files school_1"), QStringLiteral("ops")},
        {{}, {}, {}},
        {{}, QString(80, QLatin1Char('n')), QString(63, QLatin1Char('n'))},
    };
    for (const auto &c : cases) {
        pg_conn *conn = openSession(testPostgres() + c.extra, c.name, QStringLiteral("unreachable"));
        EXPECT_EQ(scalar(conn, "SELECT current_setting('application_name')"), c.expected) << c.name.toStdString();
        PQfinish(conn);
    }

    pg_conn *conn = openSession(testPostgres(), {}, QStringLiteral("unreachable"));
    // The random number keeps runs on one server apart. With up to 20 digits the name has at most
    // 39 bytes, so PostgreSQL does not shorten it.
    const QString schema = QStringLiteral("pg \"session\"; DROP %1").arg(QRandomGenerator::system()->generate64());
    const QByteArray quoted = quotedIdentifier(conn, schema);
    ASSERT_FALSE(quoted.isEmpty());
    // current_schema() reports only a schema that exists, so it must be created before the search
    // path is checked.
    PQclear(PQexec(conn, "CREATE SCHEMA " + quoted));
    ASSERT_TRUE(setSearchPath(conn, schema));
    EXPECT_EQ(scalar(conn, "SELECT current_schema()"), schema);
    PQclear(PQexec(conn, "DROP SCHEMA " + quoted));
    PQfinish(conn);
}

}  // namespace
}  // namespace lorvane::pg
