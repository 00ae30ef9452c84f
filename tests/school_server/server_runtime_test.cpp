#include "server_fixture.h"

#include <QDir>
#include <QFile>

namespace lorvane::server::test {
namespace {

using cloud::CollectionPath;
using cloud::Query;
using lorvane::test::await;
using lorvane::test::waitUntil;

// The mode bits of a file for its owner, group and others (Qt adds the
// current user's bits separately).
QFileDevice::Permissions modeOf(const QString &path)
{
    return QFile::permissions(path) & ~QFileDevice::Permissions(0x0F00);
}

const QFileDevice::Permissions kPrivateFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
const QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

class ServerRuntimeFilesTest : public EngineFixture {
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
        // On PostgreSQL the accounts and the files live there, and the folder
        // holds no store of them.
        const bool ownStore = engine == Engine::Embedded;
        if (ownStore)
            EXPECT_EQ(modeOf(data("storage")), kPrivateFolder);
        else
            EXPECT_FALSE(QFile::exists(data("storage")));
        for (const QString name : {"identity.db", "identity.db-wal", "identity.db-shm"})
            EXPECT_EQ(QFile::exists(data(name)), ownStore) << name.toStdString();
        const QStringList kept = ownStore ? QStringList{"identity.db", "identity.db-wal", "identity.db-shm", "session"}
                                          : QStringList{"session"};
        for (const QString &name : kept) {
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(QFile::exists(data(name)));
            EXPECT_EQ(modeOf(data(name)), kPrivateFile);
        }
    }
};

TEST_P(ServerRuntimeFilesTest, TheDataFolderAndItsIdentityFilesAreTheUsersAloneAndRepairedAtStart)
{
    createUser("ama@school.gh", "correct horse", {{"role", "admin"}});
    await(runtime->identity().signInWithEmailAndPassword("ama@school.gh", "correct horse"));
    {
        SCOPED_TRACE("created");
        expectPrivate();
    }
    // The documents are where the options put them, and only there.
    EXPECT_EQ(QFile::exists(data("lorvane.db")), engine == Engine::Embedded);

    // Left open to others (by an older version, or by hand): mended at the next start.
    runtime.reset();
    const QFileDevice::Permissions openFolder =
        kPrivateFolder | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions openFile = kPrivateFile | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(data("."), openFolder));
    if (engine == Engine::Embedded)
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

LORVANE_SERVER_ON_EVERY_ENGINE(ServerRuntimeFilesTest);

// Two servers on one data folder and one document database, as replicas
// behind a school's address: each change gets its duties once, whichever
// replica it was committed through, and a parent's account is made once.
class ServerReplicasTest : public EngineFixture {};

TEST_P(ServerReplicasTest, EachChangeGetsItsDutiesOnceWhicheverReplicaCommittedIt)
{
    const std::unique_ptr<ServerRuntime> replica = openReplica();
    seed(schoolDoc("A"), {{"name", "Alpha"}, {"status", "active"}});
    const ValueMap mother{{"name", "Akosua Boateng"}, {"email", "akosua@example.com"}};
    cloud::WriteBatch first;
    cloud::WriteBatch second;
    for (int i = 0; i < 8; ++i) {
        ValueMap student{{"firstName", QStringLiteral("Student %1").arg(i)}, {"active", true}};
        if (i % 4 == 0)
            student.insert("parent1", mother);
        const DocumentPath path({"schools", "A", "students", QStringLiteral("s%1").arg(i)});
        (i % 2 ? first : second).set(path, student);
    }
    auto committed = runtime->server()->commit(first);
    await(replica->server()->commit(second));
    await(committed);
    await(replica->server()->set(DocumentPath({"parentSchoolLinks", "akosua@example.com"}), {{"schoolId", "A"}}));

    ASSERT_TRUE(waitUntil([&] {
        return read(schoolDoc("A")).value("studentCount") == Value(8)
               && read(DocumentPath({"schools", "A", "students", "s4"})).contains("parentUserId");
    }));
    settleDuties();
    for (int i = 0; i < 8; ++i) {
        const QString id = QStringLiteral("s%1").arg(i);
        SCOPED_TRACE(id.toStdString());
        const auto audit = await(server().get(Query::collection(CollectionPath({"auditLogs"})).whereEqualTo("targetId", id)));
        EXPECT_EQ(audit.documents.size(), 1);
    }
    const Value parent = read(DocumentPath({"schools", "A", "students", "s0"})).value("parentUserId");
    EXPECT_EQ(read(DocumentPath({"schools", "A", "students", "s4"})).value("parentUserId"), parent);
    EXPECT_EQ(await(server().get(Query::collection(CollectionPath({"mailOutbox"})))).documents.size(), 1);
    // Either replica's identity service knows the account.
    const auto account = replica->identity().accountByEmail("akosua@example.com");
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(Value(account->uid), parent);
}

LORVANE_SERVER_ON_EVERY_ENGINE(ServerReplicasTest);

}  // namespace
}  // namespace lorvane::server::test
