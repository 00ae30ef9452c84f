// Servers on different computers, each with a data folder of its own, on one
// PostgreSQL database: whoever signs in on one is known to all.

#include "server_fixture.h"

#include <QDir>
#include <QFile>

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

}  // namespace
}  // namespace lorvane::server::test
