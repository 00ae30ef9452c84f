// The program's remote backend against the real school server, run in-process
// on a loopback port over a fresh data folder.
#include "../../server/host_fixture.h"
#include "platform/auth/access_tokens.h"
#include "platform/remote/remote_connection.h"
#include "platform/remote/remote_database.h"
#include "platform/remote/remote_identity.h"
#include "support/test_support.h"

#include <QFileInfo>

#include <atomic>

namespace lorvane::remote {
namespace {

using cloud::DocumentPath;
using cloud::DocumentSnapshot;
using cloud::Value;
using cloud::ValueMap;
using lorvane::test::await;
using lorvane::test::waitUntil;
using server_host::test::subjectDoc;

// Waits for the future and turns its outcome into a string that can be compared. Success gives
// "(none)", so a call that should have been refused shows up clearly in a failed check. Only Error
// is caught; another exception still ends the test.
template <typename T>
QString failureCode(QFuture<T> future)
{
    try {
        await(future);
    } catch (const Error &error) {
        return error.code();
    }
    return QStringLiteral("(none)");
}

// One running copy of the program as the server sees it: a connection of its own, with the
// identity and the database sharing it. Two of these in one test act as two computers.
struct Program {
    std::shared_ptr<RemoteConnection> connection;
    std::unique_ptr<RemoteIdentity> identity;
    std::shared_ptr<RemoteDatabase> db;

    Program(const QUrl &address, const QString &certificate, const QString &sessionFile)
    {
        ConnectionOptions options;
        options.address = address;
        options.pinnedCertificateFile = certificate;
        // Short waits between attempts keep the tests quick when the server goes away and comes
        // back.
        options.firstRetry = std::chrono::milliseconds(20);
        options.longestRetry = std::chrono::milliseconds(200);
        connection = std::make_shared<RemoteConnection>(options);
        identity = std::make_unique<RemoteIdentity>(connection, sessionFile);
        db = std::make_shared<RemoteDatabase>(connection);
        // Started last, so the identity and the database are already attached when the link comes
        // up.
        connection->start();
    }
    ~Program()
    {
        // Both users of the connection are let go while it is still held here. Spelling it out
        // keeps that order even if the members are rearranged.
        db.reset();
        identity.reset();
    }
};

// Adds signed-in programs to the host fixture and remembers the server's port, so a test can take
// the host down and bring it back where the programs look for it.
class RemoteAgainstServer : public server_host::test::HostFixture {
protected:
    server_host::HostOptions options() const override
    {
        server_host::HostOptions options = HostFixture::options();
        // Restarted on the port the programs know.
        options.port = port;
        return options;
    }

    std::unique_ptr<Program> signedIn(const QString &email, const QString &name)
    {
        // The port must be noted while the host is running, because a test may reset the host
        // afterwards. Later calls keep the first value.
        if (port == 0)
            port = host->port();
        // The name is that of the session file in the test's folder. Programs in one test need
        // different names, or they would share a saved session.
        auto program = std::make_unique<Program>(url(), certificateFile(), dir.filePath(name));
        await(program->identity->signInWithEmailAndPassword(email, QString::fromLatin1(kPassword)));
        return program;
    }

    quint16 port = 0;
};

TEST_F(RemoteAgainstServer, ReadsWritesAndListenersAreJudgedAsTheSignedInAccount)
{
    auto admin = signedIn(QStringLiteral("admin@a.test"), QStringLiteral("admin-session"));
    EXPECT_EQ(admin->identity->currentUser()->uid, adminA);

    // One number is an integer and the other a double with the same value, so the comparisons
    // below can show that the kind of number survives the trip to the server and back.
    const ValueMap subject{{QStringLiteral("name"), QStringLiteral("Mathematics")}, {QStringLiteral("periods"), 5},
                           {QStringLiteral("weight"), 5.0}};
    QObject context;
    QList<DocumentSnapshot> seen;
    // Declared after the list and the context, so it is destroyed before them; the callback writes
    // to the list by reference.
    auto listener = admin->db->listen(subjectDoc("A", "maths"), &context, [&](const DocumentSnapshot &s) { seen.append(s); });
    // The first snapshot, of a record that does not exist yet, must be in before the write. The
    // continuation below calls last(), which needs a list that is not empty.
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_FALSE(seen.last().exists);

    std::optional<ValueMap> atFinish;
    // Notes what the listener had last seen at the moment the write finished. Checking it proves
    // that the new content reaches the listener no later than the write's own completion.
    await(admin->db->set(subjectDoc("A", "maths"), subject).then(&context, [&] { atFinish = seen.last().data; }));
    EXPECT_EQ(atFinish, subject);
    EXPECT_EQ(read(subjectDoc("A", "maths")), subject);
    EXPECT_TRUE(await(admin->db->get(subjectDoc("A", "maths"))).data.value(QStringLiteral("periods")).isInteger());

    // Another school's records stay out of reach, whatever the client asks.
    EXPECT_EQ(failureCode(admin->db->get(subjectDoc("B", "maths"))), QString::fromLatin1(errc::PermissionDenied));
    EXPECT_EQ(failureCode(admin->db->set(subjectDoc("B", "maths"), subject)), QString::fromLatin1(errc::PermissionDenied));
}

TEST_F(RemoteAgainstServer, AListenerSeesWhatChangedWhileTheServerWasDown)
{
    auto admin = signedIn(QStringLiteral("admin@a.test"), QStringLiteral("admin-session"));
    await(admin->db->set(subjectDoc("A", "maths"), {{QStringLiteral("name"), QStringLiteral("Mathematics")}}));
    QObject context;
    QList<DocumentSnapshot> seen;
    auto listener = admin->db->listen(subjectDoc("A", "maths"), &context, [&](const DocumentSnapshot &s) { seen.append(s); });
    // Makes sure the subscription is working before the server is taken down; otherwise the test
    // could pass on a first snapshot fetched after the restart.
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));

    host.reset();
    // The program has to notice the loss first, or the later check that it is reachable could be
    // met by the old link.
    ASSERT_TRUE(waitUntil([&] { return !admin->connection->isReachable(); }));
    // The host comes back on the remembered port, and the program is not told: it has to reconnect
    // and renew its listener by itself.
    startHost();
    seed(subjectDoc("A", "maths"), {{QStringLiteral("name"), QStringLiteral("Core Mathematics")}});
    // Looks at the latest snapshot only, since one with the old name may arrive again before the
    // changed one.
    ASSERT_TRUE(waitUntil([&] {
        return seen.last().data.value(QStringLiteral("name")) == Value(QStringLiteral("Core Mathematics"));
    }));
    EXPECT_TRUE(admin->connection->isReachable());
    EXPECT_TRUE(await(admin->db->get(subjectDoc("A", "maths"))).exists);
}

TEST_F(RemoteAgainstServer, TwoComputersTakingNumbersTogetherEachGetTheirOwn)
{
    auto office = signedIn(QStringLiteral("admin@a.test"), QStringLiteral("office-session"));
    auto laptop = signedIn(QStringLiteral("admin@a.test"), QStringLiteral("laptop-session"));
    const DocumentPath counter = subjectDoc("A", "counter");
    seed(counter, {{QStringLiteral("n"), 0}});
    // Takes the next number by reading and writing inside one transaction. It keeps nothing
    // between runs, so it can be run again after a conflict.
    const auto take = [counter](cloud::Transaction &tx) {
        const qint64 n = tx.get(counter).data.value(QStringLiteral("n")).toInteger();
        tx.set(counter, {{QStringLiteral("n"), n + 1}});
    };
    // All six transactions are started before any is waited for, so that the two programs really
    // compete for the counter.
    QList<QFuture<void>> all;
    for (int i = 0; i < 3; ++i) {
        all.append(office->db->runTransaction(take));
        all.append(laptop->db->runTransaction(take));
    }
    int failed = 0;
    for (const QFuture<void> &f : all) {
        const QString code = failureCode(f);
        if (code != QStringLiteral("(none)")) {
            // Running out of attempts is the one failure allowed here; any other code means
            // something else went wrong.
            EXPECT_EQ(code, QString::fromLatin1(errc::Aborted));
            ++failed;
        }
    }
    // Nothing counted twice, nothing lost; contention may exhaust a few.
    EXPECT_LE(failed, 2);
    // The counter must equal the number of successes: with one failure out of six it is 5. A lower
    // value would mean two programs took the same number, a higher one that a failed transaction
    // was stored.
    EXPECT_EQ(read(counter).value(QStringLiteral("n")), Value(qint64(all.size() - failed)));
}

// With the store's clock standing still every commit shares one update time: a
// change between a transaction's read and its commit must still send it round
// again, whether it read the record itself or a query holding it.
TEST_F(RemoteAgainstServer, AChangeCommittedInTheSameMillisecondStillRunsTheTransactionAgain)
{
    auto office = signedIn(QStringLiteral("admin@a.test"), QStringLiteral("office-session"));
    auto laptop = signedIn(QStringLiteral("admin@a.test"), QStringLiteral("laptop-session"));
    const ScopedClock stillStore(std::make_shared<ManualClock>());
    const DocumentPath counter = subjectDoc("A", "counter");
    // Two ways of reading the same counter, by its path and through a query on its collection,
    // because a conflict has to be noticed for both.
    const std::function<qint64(cloud::Transaction &)> reads[] = {
        [counter](cloud::Transaction &tx) { return tx.get(counter).data.value(QStringLiteral("n")).toInteger(); },
        [counter](cloud::Transaction &tx) {
            for (const DocumentSnapshot &doc : tx.get(cloud::Query::collection(counter.parent())).documents)
                if (doc.path == counter)
                    return doc.data.value(QStringLiteral("n")).toInteger();
            // Reached only if the query does not hold the counter. The transaction would then
            // write 0, and the final check for 11 would fail.
            return qint64(-1);
        },
    };
    for (const auto &readCounter : reads) {
        // Puts the counter back to 0, as the round before leaves it at 11.
        seed(counter, {{QStringLiteral("n"), 0}});
        std::atomic<int> runs = 0;
        await(office->db->runTransaction([&](cloud::Transaction &tx) {
            const qint64 n = readCounter(tx);
            // The other program interferes in the first run only; doing so in each run would make
            // the transaction conflict every time. Run one reads 0 and the laptop stores 10, so
            // its write of 1 must be refused. Run two reads 10 and writes 11.
            if (++runs == 1)
                await(laptop->db->set(counter, {{QStringLiteral("n"), 10}}));
            tx.set(counter, {{QStringLiteral("n"), n + 1}});
        }));
        // Exactly two runs show that the conflict was noticed once and the second attempt went
        // through. The value alone would not show how many attempts it took.
        EXPECT_EQ(runs.load(), 2);
        EXPECT_EQ(read(counter).value(QStringLiteral("n")), Value(11));
    }
}

TEST_F(RemoteAgainstServer, ARevokedSessionSignsTheProgramOut)
{
    auto teacher = signedIn(QStringLiteral("teacher@a.test"), QStringLiteral("teacher-session"));
    ASSERT_TRUE(teacher->identity->currentUser().has_value());
    // The revocation is waited for before the sessions are checked, so the check already finds the
    // teacher's tokens revoked.
    await(host->tokens().revokeAll(teacherA));
    host->checkSessionsOf(teacherA);
    ASSERT_TRUE(waitUntil([&] { return !teacher->identity->currentUser().has_value(); }));
    // The saved session must go too, or the next start of the program would find a session file
    // that no longer works.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("teacher-session"))));
}

}  // namespace
}  // namespace lorvane::remote
