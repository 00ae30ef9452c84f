/*
 * Drives the program's remote connection, sign-in and database classes against a host started by
 * the fixture. Set-up builds one connection that the identity and the database share, so signing
 * in through the one is what lets the other read and write. The test writes, runs a transaction,
 * reads and listens, then restarts the host and checks that the same objects carry on.
 */
#include "host_fixture.h"

#include "platform/remote/remote_connection.h"
#include "platform/remote/remote_database.h"
#include "platform/remote/remote_identity.h"
#include "support/test_support.h"

namespace lorvane::server_host::test {
namespace {

using lorvane::test::await;

// The program's own backend for a school server, against the real server.
class ProgramBackend : public EngineHostFixture {
protected:
    void SetUp() override
    {
        EngineHostFixture::SetUp();
        // A skip in the base SetUp only returns from that function, so this one has to stop by
        // itself. The pointers then stay null, which the resets in TearDown accept.
        if (IsSkipped())
            return;
        remote::ConnectionOptions link;
        link.address = url();
        link.pinnedCertificateFile = certificateFile();
        // Short pauses between tries keep the reconnection after restartHost() from using up the
        // time the test waits.
        link.firstRetry = std::chrono::milliseconds(50);
        link.longestRetry = std::chrono::milliseconds(200);
        connection = std::make_shared<remote::RemoteConnection>(link);
        identity = std::make_unique<remote::RemoteIdentity>(connection, dir.filePath(QStringLiteral("remote-session")));
        db = std::make_shared<remote::RemoteDatabase>(connection);
        connection->start();
    }

    void TearDown() override
    {
        // The users of the connection go before the fixture's own share of it, and the base class
        // is torn down last.
        db.reset();
        identity.reset();
        connection.reset();
        EngineHostFixture::TearDown();
    }

    // The server stops and starts again on the same port and data.
    void restartHost()
    {
        HostOptions same = options();
        // Read while the old host still exists: the connection keeps the address given in SetUp
        // and would look in vain on another port.
        same.port = host->port();
        // Without this reset the assignment below would start the new host before the old one was
        // destroyed and had given up its port.
        host.reset();
        host = ServerHost::start(same);
    }

    std::shared_ptr<remote::RemoteConnection> connection;
    std::unique_ptr<remote::RemoteIdentity> identity;
    std::shared_ptr<remote::RemoteDatabase> db;
};

TEST_P(ProgramBackend, WorksAsTheEmbeddedStoreDoesAndRecoversFromARestart)
{
    await(identity->signInWithEmailAndPassword(QStringLiteral("admin@a.test"), QLatin1String(kPassword)));
    const DocumentPath path = subjectDoc("A", "maths");
    QObject context;
    QList<cloud::DocumentSnapshot> seen;
    const cloud::ListenerRegistration listening =
        db->listen(path, &context, [&](const cloud::DocumentSnapshot &snapshot) { seen.append(snapshot); });

    await(db->set(path, {{"count", Value(qint64(1))}, {"fee", Value(350.0)}}));
    await(db->runTransaction([path](cloud::Transaction &tx) {
        const cloud::DocumentSnapshot now = tx.get(path);
        tx.update(path, {{"count", Value(now.data.value("count").toInteger() + 1)}});
    }));
    const cloud::DocumentSnapshot fetched = await(db->get(path));
    EXPECT_EQ(fetched.data.value("count"), Value(qint64(2)));
    // 350.0 is a whole number, so a value that lost its type on the way would come back as an
    // integer.
    EXPECT_EQ(fetched.data.value("fee").type(), Value::Type::Double);
    // Snapshots arrive on their own time, and last() must not be called on an empty list.
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return !seen.isEmpty() && seen.last().data.value("count") == Value(qint64(2)); }));
    try {
        await(db->get(subjectDoc("B", "maths")));
        ADD_FAILURE() << "Another school's record was handed out.";
    } catch (const lorvane::Error &error) {
        EXPECT_EQ(error.code(), "permission-denied");
    }

    // What changed while the server was down reaches the listener once the
    // program is connected again, still signed in.
    restartHost();
    seed(path, {{"count", Value(qint64(7))}});
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return seen.last().data.value("count") == Value(qint64(7)); }));
    // Goes through the reconnected program, while the seed above did not.
    await(db->update(path, {{"count", Value(qint64(8))}}));
    EXPECT_EQ(read(path).value("count"), Value(qint64(8)));
}

LORVANE_SERVED_ON_EVERY_ENGINE(ProgramBackend);

}  // namespace
}  // namespace lorvane::server_host::test
