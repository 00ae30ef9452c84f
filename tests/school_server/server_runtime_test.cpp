#include "server_fixture.h"

#include <QDir>
#include <QFile>

namespace lorvane::server::test {
namespace {

using lorvane::test::await;

// The mode bits of a file for its owner, group and others (Qt adds the
// current user's bits separately).
QFileDevice::Permissions modeOf(const QString &path)
{
    return QFile::permissions(path) & ~QFileDevice::Permissions(0x0F00);
}

const QFileDevice::Permissions kPrivateFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
const QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

class ServerRuntimeFilesTest : public ServerFixture {
protected:
    // The program's own choice: the session kept in the data folder.
    ServerOptions options() const override
    {
        ServerOptions o = ServerFixture::options();
        o.sessionFile.clear();
        return o;
    }
    QString data(const QString &name = {}) const { return QDir(options().dataDir).filePath(name); }

    void expectPrivate()
    {
        EXPECT_EQ(modeOf(data(".")), kPrivateFolder);
        EXPECT_EQ(modeOf(data("storage")), kPrivateFolder);
        for (const QString name : {"identity.db", "identity.db-wal", "identity.db-shm", "session"}) {
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(QFile::exists(data(name)));
            EXPECT_EQ(modeOf(data(name)), kPrivateFile);
        }
    }
};

TEST_F(ServerRuntimeFilesTest, TheDataFolderAndItsIdentityFilesAreTheUsersAloneAndRepairedAtStart)
{
    createUser("ama@school.gh", "correct horse", {{"role", "admin"}});
    await(runtime->identity().signInWithEmailAndPassword("ama@school.gh", "correct horse"));
    {
        SCOPED_TRACE("created");
        expectPrivate();
    }

    // Left open to others (by an older version, or by hand): mended at the next start.
    runtime.reset();
    const QFileDevice::Permissions openFolder =
        kPrivateFolder | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions openFile = kPrivateFile | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(data("."), openFolder));
    ASSERT_TRUE(QFile::setPermissions(data("storage"), openFolder));
    for (const QString name : {"identity.db", "identity.db-wal", "identity.db-shm", "session"}) {
        if (QFile::exists(data(name))) {
            ASSERT_TRUE(QFile::setPermissions(data(name), openFile));
        }
    }
    openRuntime();
    ASSERT_TRUE(runtime->identity().currentUser().has_value());
    SCOPED_TRACE("repaired");
    expectPrivate();
}

}  // namespace
}  // namespace lorvane::server::test
