// Servers on different computers, each with a data folder of its own, on one
// PostgreSQL database: whoever signs in on one is known to all.

#include "server_fixture.h"

#include "school_server/gateway_vault.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>

namespace lorvane::server::test {
namespace {

using lorvane::test::await;

class SharedIdentityRuntimeTest : public ServerFixture {
protected:
    SharedIdentityRuntimeTest() { engine = Engine::Postgres; }

    // A server with the data folder `folder`, on the test's database unless
    // `embedded`.
    std::unique_ptr<ServerRuntime> openOn(const QString &folder, bool embedded = false) const
    {
        ServerOptions o = options();
        o.dataDir = dir.filePath(folder);
        o.sessionFile = dir.filePath(QStringLiteral("config/session-") + folder);
        if (embedded) {
            o.postgres.clear();
            o.postgresSchema = QStringLiteral("lorvane");
        }
        return ServerRuntime::open(o);
    }
};

TEST_F(SharedIdentityRuntimeTest, AnAccountMadeOnOneServerSignsInOnAnotherWithItsOwnFolder)
{
    const QString uid = createUser("ama@school.gh", "correct horse", {{"role", "admin"}});
    const auto other = openOn(QStringLiteral("elsewhere"));
    EXPECT_EQ(await(other->identity().verifyCredentials("ama@school.gh", "correct horse")).uid, uid);
    EXPECT_EQ(await(other->identity().signInWithEmailAndPassword("ama@school.gh", "correct horse")).uid, uid);
    for (const QString folder : {"data", "elsewhere"})
        EXPECT_FALSE(QFile::exists(QDir(dir.filePath(folder)).filePath(kIdentityFileName))) << folder.toStdString();
}

TEST_F(SharedIdentityRuntimeTest, AFolderFromBeforeMovesItsAccountsOnItsFirstStart)
{
    QString uid;
    {
        const auto old = openOn(QStringLiteral("old"), true);
        uid = await(old->identity().createAccount("kofi@school.gh", "kofi-secret", "Kofi Mensah"));
    }
    const QString file = QDir(dir.filePath(QStringLiteral("old"))).filePath(kIdentityFileName);
    ASSERT_TRUE(QFile::exists(file));
    ASSERT_FALSE(runtime->identity().accountByUid(uid));

    {
        const auto moved = openOn(QStringLiteral("old"));
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_TRUE(QFile::exists(file + QStringLiteral(".moved")));
        EXPECT_EQ(await(moved->identity().verifyCredentials("kofi@school.gh", "kofi-secret")).uid, uid);
    }
    // The server that was already running on the database knows the account too.
    const auth::AccountInfo account = await(runtime->identity().verifyCredentials("kofi@school.gh", "kofi-secret"));
    EXPECT_EQ(account.uid, uid);
    EXPECT_EQ(account.displayName, QStringLiteral("Kofi Mensah"));
}

// The key that seals payment gateway keys is the database's: what one server
// sealed opens on another, and a folder's key from before (of the first server
// to start) is moved in so that what it sealed still opens.
TEST_F(SharedIdentityRuntimeTest, PaymentKeysSealedOnOneServerOpenOnAnother)
{
    EXPECT_FALSE(QFile::exists(QDir(dir.filePath("data")).filePath(GatewayVault::kKeyFileName)));

    // A schema whose servers have not started yet.
    const QString schema =
        QStringLiteral("vault_%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    const auto dropSchema = qScopeGuard([&] { cloud::testing::dropPostgresSchema(options().postgres, schema); });
    const QString old = dir.filePath(QStringLiteral("old"));
    ASSERT_TRUE(QDir().mkpath(old));
    const QString sealed = GatewayVault::open(old)->seal("A", "paystackSecretKey", "sk_live_1");
    const QString keyFile = QDir(old).filePath(GatewayVault::kKeyFileName);
    ASSERT_TRUE(QFile::exists(keyFile));

    const auto first = GatewayVault::open(old, options().postgres, schema);
    EXPECT_EQ(first->unseal("A", "paystackSecretKey", sealed), std::optional<QString>("sk_live_1"));
    EXPECT_FALSE(QFile::exists(keyFile));
    EXPECT_TRUE(QFile::exists(keyFile + QStringLiteral(".moved")));

    const QString other = dir.filePath(QStringLiteral("other"));
    const auto second = GatewayVault::open(other, options().postgres, schema);
    EXPECT_EQ(second->unseal("A", "paystackSecretKey", sealed), std::optional<QString>("sk_live_1"));
    EXPECT_EQ(first->unseal("B", "paystackPublicKey", second->seal("B", "paystackPublicKey", "pk_2")),
              std::optional<QString>("pk_2"));
    EXPECT_FALSE(QFile::exists(QDir(other).filePath(GatewayVault::kKeyFileName)));
}

}  // namespace
}  // namespace lorvane::server::test
