#include "server_fixture.h"

#include <QRandomGenerator>
#include <QSet>
#include <mutex>

namespace lorvane::server::test {

using lorvane::test::await;

void ServerFixture::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    chooseEngine();
    if (IsSkipped())
        return;
    openRuntime();
}

void ServerFixture::chooseEngine()
{
    if (engine != Engine::Postgres)
        return;
    if (cloud::testing::postgresConnection().isEmpty())
        GTEST_SKIP() << "No PostgreSQL server given: set LORVANE_TEST_POSTGRES to a connection string "
                        "(scripts/test.sh starts a server and sets it).";
    postgresSchema = QStringLiteral("server_%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

void ServerFixture::TearDown()
{
    runtime.reset();
    if (!postgresSchema.isEmpty())
        cloud::testing::dropPostgresSchema(cloud::testing::postgresConnection(), postgresSchema);
}

ServerOptions ServerFixture::options() const
{
    ServerOptions options;
    options.dataDir = dir.filePath(QStringLiteral("data"));
    options.sessionFile = dir.filePath(QStringLiteral("config/session"));
    options.hashLimits = std::make_pair(1ULL, size_t(8192));
    if (engine == Engine::Postgres) {
        options.postgres = cloud::testing::postgresConnection();
        options.postgresSchema = postgresSchema;
    }
    return options;
}

// The marks the triggers have seen; they run on the store's thread.
// A mark is taken as seen once its handling has committed, with everything
// the duties wrote in the same round: the handler runs before that commit.
void ServerFixture::noteMarks(ServerRuntime &runtime)
{
    runtime.triggers().onWrite(QStringLiteral("testMarks/{id}"), [](const TriggerEvent &event, cloud::Transaction &tx) {
        tx.set(DocumentPath({QStringLiteral("testMarksSeen"), event.path.id()}), {});
    });
}

void ServerFixture::openRuntime()
{
    runtime.reset();
    runtime = ServerRuntime::open(options());
    noteMarks(*runtime);
}

std::unique_ptr<ServerRuntime> ServerFixture::openReplica() const
{
    auto replica = ServerRuntime::open(options());
    noteMarks(*replica);
    return replica;
}

void ServerFixture::settleDuties(int rounds)
{
    // The change log is handled in commit order: once a mark written now has
    // been seen, so has everything committed before it.
    for (int round = 0; round < rounds; ++round) {
        const QString id = server().newId();
        seed(DocumentPath({QStringLiteral("testMarks"), id}), {{QStringLiteral("round"), round}});
        ASSERT_TRUE(lorvane::test::waitUntil([&] { return exists(DocumentPath({QStringLiteral("testMarksSeen"), id})); }))
            << "The triggers did not catch up.";
    }
}

void ServerFixture::seed(const DocumentPath &path, const ValueMap &data) const
{
    await(server().set(path, data));
}

ValueMap ServerFixture::read(const DocumentPath &path) const
{
    return await(server().get(path)).data;
}

bool ServerFixture::exists(const DocumentPath &path) const
{
    return await(server().get(path)).exists;
}

QString ServerFixture::createUser(const QString &email, const QString &password, const ValueMap &profile) const
{
    const QString uid = await(runtime->identity().createAccount(email, password, QStringLiteral("Test User")));
    ValueMap record = profile;
    record.insert(QStringLiteral("email"), email);
    seed(userDoc(uid), record);
    return uid;
}

}  // namespace lorvane::server::test
