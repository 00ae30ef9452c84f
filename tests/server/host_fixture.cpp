/*
 * Builds and tears down the running server that each test talks to. SetUp prepares a data folder
 * with init, starts a host on it, then stores two schools and four accounts directly through that
 * host, so the host must be up before any seeding. Clients connect over TLS with the certificate
 * from the same folder, while seed and read reach the database in-process, without a client. On
 * PostgreSQL the host also gets a schema name of its own, which TearDown drops.
 */
#include "host_fixture.h"

#include "platform/auth/identity_service.h"
#include "school_server/server_runtime.h"
#include "server/command_line.h"
#include "server/tls_files.h"
#include "support/test_support.h"

#include <QDir>
#include <QRandomGenerator>
#include <type_traits>

namespace lorvane::server_host::test {

using lorvane::test::await;

void HostFixture::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    if (engine == cloud::testing::Engine::Postgres) {
        if (cloud::testing::postgresConnection().isEmpty())
            GTEST_SKIP() << "No PostgreSQL server given: set LORVANE_TEST_POSTGRES to a connection string "
                            "(scripts/test.sh starts a server and sets it).";
        // Both skips come before the schema is named, so after a skip TearDown finds an empty name
        // and drops nothing.
        if (!std::is_base_of_v<cloud::StoreEngine, cloud::PostgresStore>)
            GTEST_SKIP() << "This build's PostgreSQL store cannot host the server side yet.";
        // Sixteen zero-padded hex digits keep the name a fixed length: 255 would give
        // server_00000000000000ff.
        postgresSchema =
            QStringLiteral("server_%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    }
    QString output;
    // Both streams write into one string, so a failed init shows its normal output and its errors
    // together.
    QTextStream out(&output);
    QTextStream err(&output);
    QStringList init{QStringLiteral("--data-dir"), dir.filePath(QStringLiteral("data"))};
    if (engine == cloud::testing::Engine::Postgres)
        init << QStringLiteral("--postgres") << cloud::testing::postgresConnection();
    ASSERT_EQ(runInit(init, out, err), Success) << output.toStdString();
    startHost();
    adminA = createUser(QStringLiteral("admin@a.test"), {{"role", "admin"}, {"schoolId", "A"}});
    teacherA = createUser(QStringLiteral("teacher@a.test"), {{"role", "teacher"}, {"schoolId", "A"}});
    adminB = createUser(QStringLiteral("admin@b.test"), {{"role", "admin"}, {"schoolId", "B"}});
    teacherB = createUser(QStringLiteral("teacher@b.test"), {{"role", "teacher"}, {"schoolId", "B"}});
    seed(DocumentPath({QStringLiteral("schools"), QStringLiteral("A")}), {{"name", "Alpha"}, {"status", "active"}});
    seed(DocumentPath({QStringLiteral("schools"), QStringLiteral("B")}), {{"name", "Beta"}, {"status", "active"}});
}

void HostFixture::TearDown()
{
    // The host goes first, so that it no longer uses the schema when that is dropped. It may be
    // null here, as TearDown also runs after a skipped SetUp.
    host.reset();
    if (!postgresSchema.isEmpty())
        cloud::testing::dropPostgresSchema(cloud::testing::postgresConnection(), postgresSchema);
}

HostOptions HostFixture::options() const
{
    HostOptions options;
    options.dataDir = dir.filePath(QStringLiteral("data"));
    // Port 0 lets the system pick a free port, so a restarted host may get another; url() asks the
    // host each time.
    options.port = 0;
    options.clock = clock;
    options.sessionCheckIntervalMs = 50;
    options.hashLimits = std::make_pair(1ULL, size_t(8192));
    if (engine == cloud::testing::Engine::Postgres) {
        options.postgres = cloud::testing::postgresConnection();
        options.postgresSchema = postgresSchema;
    }
    return options;
}

void HostFixture::startHost()
{
    // Without this reset, the new host would start while the old one still held the same data
    // folder, since the assignment destroys the old one only afterwards.
    host.reset();
    host = ServerHost::start(options());
}

QString HostFixture::certificateFile() const
{
    return QDir(dir.filePath(QStringLiteral("data"))).absoluteFilePath(QString::fromLatin1(kCertificateFileName));
}

QUrl HostFixture::url(const QString &name) const
{
    return QUrl(QStringLiteral("wss://%1:%2").arg(name).arg(host->port()));
}

std::unique_ptr<WireClient> HostFixture::connectClient()
{
    auto client = std::make_unique<WireClient>(certificateFile());
    // ASSERT_TRUE can't be used in a function that returns a value, so a client that failed to
    // connect is still returned.
    EXPECT_TRUE(client->open(url()));
    return client;
}

std::unique_ptr<WireClient> HostFixture::signedInClient(const QString &email)
{
    auto client = connectClient();
    QCborMap args;
    args.insert(QLatin1String("email"), email);
    args.insert(QLatin1String("password"), QLatin1String(kPassword));
    okOf(client->request(QStringLiteral("signIn"), args));
    return client;
}

cloud::Database &HostFixture::server() const
{
    return *host->runtime().server();
}

void HostFixture::seed(const DocumentPath &path, const ValueMap &data) const
{
    await(server().set(path, data));
}

ValueMap HostFixture::read(const DocumentPath &path) const
{
    return await(server().get(path)).data;
}

QString HostFixture::createUser(const QString &email, const ValueMap &profile) const
{
    // The account comes first because its uid names the users document.
    const QString uid =
        await(host->runtime().identity().createAccount(email, QLatin1String(kPassword), QStringLiteral("Test User")));
    ValueMap record = profile;
    record.insert(QStringLiteral("email"), email);
    seed(DocumentPath({QStringLiteral("users"), uid}), record);
    return uid;
}

}  // namespace lorvane::server_host::test
