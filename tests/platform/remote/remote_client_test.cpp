/*
 * Runs the remote client classes against a FakeSchoolServer with a pinned certificate. A Program
 * ties one RemoteConnection to the identity, database and storage that share it, so a test can run
 * several clients, restart one or take the server away. Results are checked from three sides: the
 * value or Error of a future, what listeners were given, and what the fake counted in asked or
 * holds as documents. Answers and pushes arrive later, so tests use await for futures and
 * waitUntil for everything else.
 */
#include "platform/remote/remote_connection.h"
#include "platform/remote/remote_database.h"
#include "platform/remote/remote_identity.h"
#include "platform/remote/remote_storage.h"
#include "remote_fake_server.h"
#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QTemporaryDir>

#include <QTcpServer>

#include <gtest/gtest.h>

#include <atomic>

namespace lorvane::remote {
namespace {

using cloud::DocumentPath;
using cloud::DocumentSnapshot;
using cloud::Query;
using cloud::QuerySnapshot;
using cloud::Value;
using cloud::ValueMap;
using lorvane::test::await;
using lorvane::test::waitUntil;
using test::FakeSchoolServer;

const QString kEmail = QStringLiteral("bursar@akoma.edu.gh");
const QString kPassword = QStringLiteral("correct horse battery");

// The error a future failed with; a future that succeeded fails the test.
template <typename T>
Error failureOf(QFuture<T> future)
{
    // await rethrows the Error that a failed future carries, which is how it gets here.
    try {
        await(future);
    } catch (const Error &error) {
        return error;
    }
    // FAIL() would not compile here, because it returns without a value; ADD_FAILURE records the
    // failure and lets the function go on to its return.
    ADD_FAILURE() << "the request succeeded";
    return {};
}

// One copy of the program, pointed at the fake server.
struct Program {
    // Shared by the three objects below, so requests, listeners and sign-in all go over one link.
    std::shared_ptr<RemoteConnection> connection;
    std::unique_ptr<RemoteIdentity> identity;
    std::shared_ptr<RemoteDatabase> db;
    std::unique_ptr<RemoteStorage> storage;
    // Counts changes of the signed-in state. Signing in makes it 1 and a later sign-out 2, while a
    // session resumed from the file adds nothing.
    int authChanges = 0;
    QObject context;

    // The defaults fit the fixture's server. A test overrides them to offer further addresses,
    // which are tried when the first does not answer, or to pass a clock it can move by hand.
    Program(const QUrl &address, const QString &sessionFile,
            const QString &certificate = FakeSchoolServer::fixture(QStringLiteral("remote_test_server.crt")),
            const QList<QUrl> &otherAddresses = {}, std::shared_ptr<const Clock> clock = {})
    {
        ConnectionOptions options;
        options.clock = std::move(clock);
        options.address = address;
        options.otherAddresses = otherAddresses;
        options.pinnedCertificateFile = certificate;
        // The waits between attempts to connect are kept between 20 and 200 ms, so tests that stop
        // and restart the server get their link back quickly.
        options.firstRetry = std::chrono::milliseconds(20);
        options.longestRetry = std::chrono::milliseconds(200);
        connection = std::make_shared<RemoteConnection>(options);
        identity = std::make_unique<RemoteIdentity>(connection, sessionFile);
        db = std::make_shared<RemoteDatabase>(connection);
        storage = std::make_unique<RemoteStorage>(connection);
        // Registered before the connection starts, so no change that the link brings about is
        // missed in the count.
        identity->onAuthStateChanged(&context, [this] { ++authChanges; });
        connection->start();
    }
    ~Program()
    {
        // The database and identity go before the link they use.
        storage.reset();
        db.reset();
        identity.reset();
        connection.reset();
    }
};

class RemoteClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Tests expect this account to have the uid "uid-1".
        server.addAccount(kEmail, kPassword);
    }

    QString sessionFile() const { return folder.filePath(QStringLiteral("remote-session")); }

    // Returns only after the sign-in has finished, so a request made next goes out as that user.
    // It also leaves a session in sessionFile(), and a Program made later on the same file starts
    // signed in.
    std::unique_ptr<Program> signedInProgram()
    {
        auto program = std::make_unique<Program>(server.address(), sessionFile());
        await(program->identity->signInWithEmailAndPassword(kEmail, kPassword));
        return program;
    }

    QTemporaryDir folder;
    FakeSchoolServer server;
    // student and counter lie in different collections of one school, so a query over the students
    // never includes the counter.
    const DocumentPath student{QStringLiteral("schools"), QStringLiteral("s1"), QStringLiteral("students"), QStringLiteral("ama")};
    const DocumentPath counter{QStringLiteral("schools"), QStringLiteral("s1"), QStringLiteral("counters"), QStringLiteral("admission")};
};

TEST_F(RemoteClient, ReadsAndWritesCarryExactValues)
{
    auto program = signedInProgram();
    // The same number is given once as an integer and once as a double, and both must come back as
    // what they were. The null guardian must come back as a field that is present, or the
    // comparison of the whole map fails.
    const ValueMap data{{QStringLiteral("name"), QStringLiteral("Ama Owusu")},
                        {QStringLiteral("fees"), 350},
                        {QStringLiteral("balance"), 350.0},
                        {QStringLiteral("joined"), cloud::Timestamp{1'700'000'000'000'000}},
                        {QStringLiteral("guardian"), Value()}};
    await(program->db->set(student, data));

    const DocumentSnapshot read = await(program->db->get(student));
    EXPECT_TRUE(read.exists);
    EXPECT_EQ(read.path, student);
    EXPECT_EQ(read.data, data);
    EXPECT_TRUE(read.data.value(QStringLiteral("fees")).isInteger());
    EXPECT_TRUE(read.data.value(QStringLiteral("balance")).isDouble());

    // Reading a missing document is an ordinary answer with exists false, not an error; updating
    // one fails with NotFound.
    EXPECT_FALSE(await(program->db->get(counter)).exists);

    const Query students = Query::collection(student.parent());
    EXPECT_EQ(await(program->db->get(students.whereEqualTo(QStringLiteral("fees"), 350))).size(), 1);
    EXPECT_EQ(await(program->db->get(students.whereEqualTo(QStringLiteral("fees"), 10))).size(), 0);
    const cloud::AggregateSnapshot totals = await(program->db->aggregate(students, {QStringLiteral("balance")}));
    EXPECT_EQ(totals.count, 1);
    EXPECT_DOUBLE_EQ(totals.sum(QStringLiteral("balance")), 350.0);

    // The id is returned directly and not through a future, so a caller can use it at once in the
    // path of a new document.
    const QString id = program->db->newId();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{20}$")).match(id).hasMatch()) << id.toStdString();
    EXPECT_NE(id, program->db->newId());
}

TEST_F(RemoteClient, FailuresArriveWithTheServersCodes)
{
    // Made before signedInProgram(), which saves a session in the same file. In the other order
    // this program would find that session and start signed in.
    Program signedOut(server.address(), sessionFile());
    auto program = signedInProgram();
    const DocumentPath missing = counter;
    // The requests are kept as functions and run in the loop below, so each starts only when the
    // one before has failed and is reported under its own description.
    const struct {
        const char *what;
        std::function<Error()> run;
        const char *code;
    } cases[] = {
        {"a read before signing in", [&] { return failureOf(signedOut.db->get(student)); }, errc::Unauthenticated},
        {"a wrong password", [&] { return failureOf(signedOut.identity->signInWithEmailAndPassword(kEmail, QStringLiteral("nope"))); },
         auth::errc::InvalidCredential},
        {"an update of a missing document", [&] { return failureOf(program->db->update(missing, {{QStringLiteral("n"), 1}})); },
         errc::NotFound},
        {"an oversized batch", [&] {
             cloud::WriteBatch batch;
             // The <= makes one operation more than the limit. Removing the same document again
             // and again still adds an operation each time.
             for (int i = 0; i <= cloud::kMaxBatchOperations; ++i)
                 batch.remove(student);
             return failureOf(program->db->commit(batch));
         }, errc::InvalidArgument},
        {"Google sign-in", [&] { return failureOf(program->identity->signInWithGoogle()); }, auth::errc::OperationNotSupported},
        {"removing an account this program did not make",
         [&] { return failureOf(program->identity->deleteCreatedAccount(QStringLiteral("uid-1"))); }, errc::PermissionDenied},
        {"a stored file that is not there",
         [&] { return failureOf(program->storage->downloadUrl(QStringLiteral("schools/s1/logo.png"))); }, errc::NotFound},
        {"an address of another kind",
         [&] { return failureOf(program->storage->fetch(QStringLiteral("file:///etc/passwd"))); }, errc::InvalidArgument},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.run().code(), QString::fromLatin1(c.code)) << c.what;
}

TEST_F(RemoteClient, CallablesAndStoredFilesGoThroughTheServer)
{
    auto program = signedInProgram();
    // The fake sends back the function's name, the argument and the caller's uid, so the checks
    // cover what was sent and also whom the server took the caller to be.
    const ValueMap answer = await(callFunction(*program->connection, QStringLiteral("sendAbsenceSms"),
                                               {{QStringLiteral("count"), 3}}));
    EXPECT_EQ(answer.value(QStringLiteral("name")).toString(), QStringLiteral("sendAbsenceSms"));
    EXPECT_EQ(answer.value(QStringLiteral("count")), Value(3));
    EXPECT_EQ(answer.value(QStringLiteral("calledAs")).toString(), QStringLiteral("uid-1"));

    // The length is given because the data contains a zero byte, at which a plain C string would
    // end: 8 bytes up to the second newline and 3 after it make 11.
    const QByteArray logo("\x89PNG\r\n\x1a\n\0\1\2", 11);
    await(program->storage->upload(QStringLiteral("schools/s1/logo.png"), logo, QStringLiteral("image/png")));
    const QString url = await(program->storage->downloadUrl(QStringLiteral("schools/s1/logo.png")));
    EXPECT_EQ(await(program->storage->fetch(url)), logo);

    // A created account may be removed again by the program that made it.
    const QString made = await(program->identity->createAccount(QStringLiteral("t@akoma.edu.gh"), kPassword, QStringLiteral("Kofi")));
    await(program->identity->deleteCreatedAccount(made));
    // Shows that the removal was really asked of the server and not just noted in the program.
    EXPECT_EQ(server.asked.value(QStringLiteral("deleteCreatedAccount")), 1);
}

TEST_F(RemoteClient, ListenersGetSnapshotsFromTheirLoopAndBeforeTheWriteFinishes)
{
    auto program = signedInProgram();
    QObject context;
    QList<DocumentSnapshot> seen;
    QList<QuerySnapshot> lists;
    cloud::ListenerRegistration doc = program->db->listen(student, &context, [&](const DocumentSnapshot &s) { seen.append(s); });
    cloud::ListenerRegistration list = program->db->listen(Query::collection(student.parent()), &context,
                                                           [&](const QuerySnapshot &s) { lists.append(s); });
    // listen returns before any callback has run, even though the context lives on this very
    // thread; the first snapshots wait for its event loop.
    EXPECT_TRUE(seen.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty() && !lists.isEmpty(); }));
    // A document that does not exist still gets a first snapshot, so a listener can tell "nothing
    // there" from "not loaded yet".
    EXPECT_FALSE(seen.last().exists);
    EXPECT_TRUE(lists.last().isEmpty());

    // A continuation on the listeners' thread sees the write already delivered.
    std::optional<Value> atFinish;
    std::optional<int> listedAtFinish;
    // Given a context, then() runs the continuation on that object's thread, the same one the
    // listeners use. What it copies is therefore exactly what they had received when the write was
    // reported as finished.
    QFuture<void> written = program->db->set(student, {{QStringLiteral("name"), QStringLiteral("Ama")}}).then(&context, [&] {
        atFinish = seen.last().data.value(QStringLiteral("name"));
        listedAtFinish = lists.last().size();
    });
    await(written);
    ASSERT_TRUE(atFinish.has_value());
    EXPECT_EQ(*atFinish, Value(QStringLiteral("Ama")));
    EXPECT_EQ(listedAtFinish, 1);

    // A listener on a thread that is busy for a while holds the write back
    // until it has handled the write's snapshot.
    QThread busy;
    busy.start();
    // Created without a parent, because Qt refuses to move an object that has one to another
    // thread.
    auto *busyContext = new QObject;
    busyContext->moveToThread(&busy);
    // The object belongs to the other thread from here on, so it is deleted when that thread
    // finishes and not directly from this one.
    QObject::connect(&busy, &QThread::finished, busyContext, &QObject::deleteLater);
    // Atomic because the callback changes them on the busy thread while this thread reads them.
    std::atomic<int> busySnapshots = 0;
    std::atomic<bool> efuaSeen = false;
    auto onBusyThread = program->db->listen(student, busyContext, [&](const DocumentSnapshot &s) {
        efuaSeen = s.data.value(QStringLiteral("name")) == Value(QStringLiteral("Efua"));
        ++busySnapshots;
    });
    // The first snapshot has to be handled before the thread is blocked, so that afterwards only
    // the one for the new write can be held up.
    ASSERT_TRUE(waitUntil([&] { return busySnapshots > 0; }));
    std::atomic<bool> release = false;
    // Occupies the busy thread's event loop until release is set, so a snapshot queued behind it
    // cannot be handled.
    QMetaObject::invokeMethod(busyContext, [&] {
        while (!release)
            QThread::msleep(1);
    }, Qt::QueuedConnection);
    QFuture<void> held = program->db->set(student, {{QStringLiteral("name"), QStringLiteral("Efua")}});
    // Gives the write 300 ms in which it could finish too early. The result is not checked,
    // because running out of time is what is expected.
    waitUntil([&] { return held.isFinished(); }, std::chrono::milliseconds(300));
    // Fails only if the write was reported as finished while its snapshot had not been handled.
    EXPECT_FALSE(held.isFinished() && !efuaSeen);
    release = true;
    await(held);
    EXPECT_TRUE(efuaSeen);
    // The callback and the blocking function refer to local variables, so the listener is ended
    // and the thread stopped and waited for before those go out of scope.
    onBusyThread.reset();
    busy.quit();
    busy.wait();

    // A change from another computer arrives too.
    server.write(student, {{QStringLiteral("name"), QStringLiteral("Ama Owusu")}});
    ASSERT_TRUE(waitUntil([&] { return seen.last().data.value(QStringLiteral("name")) == Value(QStringLiteral("Ama Owusu")); }));

    // Nothing after the registration is reset, even what was already on its way.
    server.write(student, {{QStringLiteral("name"), QStringLiteral("later")}});
    doc.reset();
    const qsizetype before = seen.size();
    // The read is asked after the change was made, so once it is answered the server is past that
    // change; processEvents then runs whatever was queued for this thread.
    await(program->db->get(student));
    lorvane::test::processEvents();
    EXPECT_EQ(seen.size(), before);
    // Two registrations have been reset so far, onBusyThread and doc; list is still listening.
    ASSERT_TRUE(waitUntil([&] { return server.asked.value(QStringLiteral("unlisten")) == 2; }));

    // A listener whose context is gone is dropped quietly.
    cloud::ListenerRegistration gone;
    {
        QObject shortLived;
        // The context dies at the end of this block, before the event loop has had a turn to
        // deliver the first snapshot, while the registration lives on. Any call would fail the
        // test.
        gone = program->db->listen(counter, &shortLived, [&](const DocumentSnapshot &) { ADD_FAILURE(); });
    }
    server.write(counter, {{QStringLiteral("n"), 1}});
    await(program->db->get(counter));
    lorvane::test::processEvents();
}

TEST_F(RemoteClient, ARefusedListenerGetsItsErrorOnce)
{
    Program signedOut(server.address(), sessionFile());
    QObject context;
    int snapshots = 0;
    QList<Error> errors;
    // The refusal arrives through the error callback and not from listen itself, which returns a
    // registration as usual.
    auto registration = signedOut.db->listen(student, &context, [&](const DocumentSnapshot &) { ++snapshots; },
                                             [&](const Error &e) { errors.append(e); });
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors.first().code(), QString::fromLatin1(errc::Unauthenticated));
    // Signing in later does not bring an ended listener back.
    await(signedOut.identity->signInWithEmailAndPassword(kEmail, kPassword));
    server.write(student, {{QStringLiteral("n"), 1}});
    // Signed in, the same read is now allowed, so the silence of the listener cannot be put down
    // to missing rights.
    await(signedOut.db->get(student));
    lorvane::test::processEvents();
    EXPECT_EQ(snapshots, 0);
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(RemoteClient, AfterTheLinkComesBackListenersSeeWhatTheyMissed)
{
    auto program = signedInProgram();
    await(program->db->set(student, {{QStringLiteral("name"), QStringLiteral("Ama")}}));
    QObject context;
    // Keeps every signal in order. Comparing with the lists {false} and {false, true} catches a
    // repeated signal as well as a missing one. It is connected after the sign-in, so the first
    // link is not in it.
    QList<bool> reachability;
    QObject::connect(program->connection.get(), &RemoteConnection::reachableChanged, &context,
                     [&](bool reachable) { reachability.append(reachable); });
    QList<DocumentSnapshot> seen;
    QList<QuerySnapshot> lists;
    auto doc = program->db->listen(student, &context, [&](const DocumentSnapshot &s) { seen.append(s); });
    auto list = program->db->listen(Query::collection(student.parent()), &context, [&](const QuerySnapshot &s) { lists.append(s); });
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty() && !lists.isEmpty(); }));
    EXPECT_TRUE(program->connection->isReachable());

    server.stop();
    ASSERT_TRUE(waitUntil([&] { return reachability == QList<bool>{false}; }));
    EXPECT_FALSE(program->connection->isReachable());
    // Out of reach, a request fails at once instead of waiting.
    const Error down = failureOf(program->db->get(student));
    EXPECT_EQ(down.code(), QString::fromLatin1(errc::Unavailable));
    EXPECT_EQ(down.message(), QStringLiteral("Cannot reach the school server."));

    // A screen opened while the server is away fills once it is back.
    QList<DocumentSnapshot> opened;
    // This listener is registered with no link at all, so the connection has to remember it and
    // ask for it when the server returns.
    auto late = program->db->listen(counter, &context, [&](const DocumentSnapshot &s) { opened.append(s); });

    // Meanwhile another computer changes the records.
    server.write(student, {{QStringLiteral("name"), QStringLiteral("Ama Owusu")}});
    server.write(counter, {{QStringLiteral("n"), 41}});
    // A neighbour in the counter's collection; the listener on the single document must still end
    // with 41.
    server.write(counter.parent().doc(QStringLiteral("other")), {});
    server.write(student.parent().doc(QStringLiteral("kofi")), {{QStringLiteral("name"), QStringLiteral("Kofi")}});
    server.start();

    ASSERT_TRUE(waitUntil([&] { return reachability == QList<bool>{false, true}; }));
    ASSERT_TRUE(waitUntil([&] {
        // The document and the list are delivered separately, so both are waited for together. The
        // size of 2 is the first student plus the one added while the link was down.
        return seen.last().data.value(QStringLiteral("name")) == Value(QStringLiteral("Ama Owusu")) && lists.last().size() == 2;
    }));
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.last().data.value(QStringLiteral("n")), Value(41));
    // The new link was signed in before anything else went over it.
    EXPECT_EQ(await(program->db->get(student)).data.value(QStringLiteral("name")), Value(QStringLiteral("Ama Owusu")));
    // The first link was signed in with the password, so the single "authenticate" belongs to the
    // link that came back.
    EXPECT_EQ(server.asked.value(QStringLiteral("authenticate")), 1);
}

// A read in flight when the link drops fails. A write's outcome is then
// unknown: it is sent again under the same write id once the link is back,
// and succeeds, before anything is reported.
TEST_F(RemoteClient, AReadInFlightWhenTheLinkDropsFailsAndAWriteIsSentAgain)
{
    auto program = signedInProgram();
    QStringList writeIds;
    // Notes the id of every commit the fake receives, including those it leaves unanswered, so a
    // repeated sending shows up as a second entry.
    server.onRequest = [&](const QString &op, const QCborMap &args) {
        if (op == QLatin1String("commit"))
            writeIds.append(args.value(QStringLiteral("writeId")).toString());
    };
    server.unanswered = {QStringLiteral("get"), QStringLiteral("commit")};
    QFuture<DocumentSnapshot> read = program->db->get(student);
    QFuture<void> write = program->db->set(student, {{QStringLiteral("n"), 1}});
    // The commit was asked after the read, so when it has been counted both requests are on their
    // way and neither has an answer.
    ASSERT_TRUE(waitUntil([&] { return server.asked.value(QStringLiteral("commit")) == 1; }));
    EXPECT_FALSE(read.isFinished());
    // Cleared before the clients are dropped; otherwise the commit that is sent again would go
    // unanswered too.
    server.unanswered.clear();
    server.dropClients();
    EXPECT_EQ(failureOf(read).code(), QString::fromLatin1(errc::Unavailable));
    await(write);
    ASSERT_EQ(writeIds.size(), 2);
    EXPECT_FALSE(writeIds[0].isEmpty());
    EXPECT_EQ(writeIds[0], writeIds[1]);
    EXPECT_EQ(server.document(student)->data.value(QStringLiteral("n")), Value(1));
    // Another write is another id.
    await(program->db->set(student, {{QStringLiteral("n"), 2}}));
    // Three in all: two sendings of the first write and one of the second.
    ASSERT_EQ(writeIds.size(), 3);
    EXPECT_NE(writeIds[2], writeIds[0]);
}

// A write whose answer never comes: once the program stops waiting, the
// person is told its outcome is not known yet and not to enter it again;
// once the link is back the server is asked, and the outcome is told. Asked
// after the server may have forgotten the write's id, a "not applied" is not
// believed.
TEST_F(RemoteClient, AWriteWhoseAnswerNeverCameIsSettledOnceTheLinkIsBack)
{
    struct Case {
        const char *what;
        // Whether the fake applies the commit that it leaves unanswered.
        bool stored;
        // How far the manual clock is moved while the server is away.
        qint64 awayMs;
        RemoteConnection::WriteOutcome outcome;
    };
    // 61,000 ms is enough for the program to stop waiting, and 11 * 60,000 = 660,000 ms goes past
    // the time ids are kept. The last two rows differ only in that time, which alone turns
    // NotSaved into Unknowable.
    const Case cases[] = {
        {"stored, its answer lost", true, 61'000, RemoteConnection::Saved},
        {"never stored", false, 61'000, RemoteConnection::NotSaved},
        {"never stored, asked past the time ids are kept", false, 11 * 60'000, RemoteConnection::Unknowable},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each case writes its own document, p1 to p3, so one stored in an earlier case cannot be
        // mistaken for the result of a later one.
        const DocumentPath doc{QStringLiteral("schools"), QStringLiteral("s1"), QStringLiteral("payments"),
                               QStringLiteral("p%1").arg(++n)};
        // Time on this clock is moved with advance(), so the test need not sit through the minutes
        // it is about.
        auto clock = std::make_shared<ManualClock>();
        Program program(server.address(), sessionFile(), FakeSchoolServer::fixture(QStringLiteral("remote_test_server.crt")),
                        {}, clock);
        await(program.identity->signInWithEmailAndPassword(kEmail, kPassword));
        QList<int> outcomes;
        QObject::connect(program.connection.get(), &RemoteConnection::writeSettled, &program.context,
                         [&outcomes](int outcome) { outcomes.append(outcome); });
        // Without this, a commit counted in the case before would satisfy the wait below at once,
        // before this case's write had arrived.
        server.asked.clear();
        server.unanswered = {QStringLiteral("commit")};
        server.applyUnanswered = c.stored;
        QFuture<void> write = program.db->set(doc, {{QStringLiteral("amount"), 50.0}});
        ASSERT_TRUE(waitUntil([&] { return server.asked.value(QStringLiteral("commit")) >= 1; })) << c.what;
        // Stopped before the clock is moved, so the write cannot be sent again and answered before
        // the program gives up on it.
        server.stop();
        clock->advance(c.awayMs);
        const Error error = failureOf(write);
        EXPECT_TRUE(error.outcomeUnknown()) << c.what;
        EXPECT_TRUE(error.message().startsWith(QLatin1String("Not known yet whether this was saved"))) << c.what;
        EXPECT_TRUE(error.message().contains(QLatin1String("Don't enter it again"))) << c.what;
        // The future has already failed, yet the connection still counts the write, because its
        // outcome has to be asked for later.
        EXPECT_EQ(program.connection->unsettledWrites(), 1) << c.what;
        EXPECT_TRUE(outcomes.isEmpty()) << c.what;

        server.unanswered.clear();
        server.start();
        ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); })) << c.what;
        // Comparing the whole list also checks that the outcome is told once and not repeated.
        EXPECT_EQ(outcomes, QList<int>{int(c.outcome)}) << c.what;
        EXPECT_EQ(program.connection->unsettledWrites(), 0) << c.what;
        // Settling only finds out what happened: a write that was never stored is not made after
        // all, so its document is still missing here.
        EXPECT_EQ(server.document(doc).has_value(), c.stored) << c.what;
    }
}

// The counter's transaction, as the services use it for admission numbers.
std::function<void(cloud::Transaction &)> increment(const DocumentPath &path, std::atomic<int> &runs,
                                                    std::function<void()> duringFirstRun = {})
{
    // path and duringFirstRun are copied into the returned function, but runs is held by
    // reference, so the counter must outlive the transaction.
    return [path, &runs, duringFirstRun](cloud::Transaction &tx) {
        const DocumentSnapshot now = tx.get(path);
        // The hook is called in the first run only. If it changed the document in every run, each
        // attempt would find its read out of date.
        if (++runs == 1 && duringFirstRun)
            duringFirstRun();
        // The new number comes from the value read in this same run, so a repeated run counts on
        // from the newer value.
        tx.set(path, {{QStringLiteral("n"), now.data.value(QStringLiteral("n")).toInteger() + 1}});
    };
}

TEST_F(RemoteClient, TransactionsRunAgainWhenTheServerAborts)
{
    auto program = signedInProgram();
    const struct {
        // How many commits in a row the fake aborts. Each abort costs one more run, so 2 aborts
        // make 3 runs; when there are as many aborts as attempts, no run is left to succeed and
        // Aborted is reported.
        int aborts;
        int runs;
        const char *code;  // null when it commits
    } cases[] = {
        {0, 1, nullptr},
        {2, 3, nullptr},
        {RemoteDatabase::kTransactionAttempts - 1, RemoteDatabase::kTransactionAttempts, nullptr},
        {RemoteDatabase::kTransactionAttempts, RemoteDatabase::kTransactionAttempts, errc::Aborted},
    };
    for (const auto &c : cases) {
        // Set back to 7 for each case. The expected 8 then shows that several runs still add one
        // only, and an unchanged 7 that a failed transaction wrote nothing.
        server.write(counter, {{QStringLiteral("n"), 7}});
        server.abortTransactions = c.aborts;
        std::atomic<int> runs = 0;
        QFuture<void> done = program->db->runTransaction(increment(counter, runs));
        if (c.code) {
            EXPECT_EQ(failureOf(done).code(), QString::fromLatin1(c.code)) << c.aborts;
            EXPECT_EQ(server.document(counter)->data.value(QStringLiteral("n")), Value(7)) << c.aborts;
        } else {
            await(done);
            EXPECT_EQ(server.document(counter)->data.value(QStringLiteral("n")), Value(8)) << c.aborts;
        }
        EXPECT_EQ(runs.load(), c.runs) << c.aborts;
    }
}

TEST_F(RemoteClient, ATransactionSeesAChangeMadeWhileItRan)
{
    auto program = signedInProgram();
    server.write(counter, {{QStringLiteral("n"), 5}});
    std::atomic<int> runs = 0;
    // Another computer takes a number between this transaction's read and its commit.
    auto otherComputer = [this] {
        // Runs the write on the server's thread and waits until it is done, which places it
        // between the read and the commit. A blocking call to the caller's own thread would
        // deadlock, so the transaction's function has to run on another thread than the server's.
        QMetaObject::invokeMethod(&server, [this] { server.write(counter, {{QStringLiteral("n"), 10}}); },
                                  Qt::BlockingQueuedConnection);
    };
    await(program->db->runTransaction(increment(counter, runs, otherComputer)));
    // The first run reads 5 and its commit is turned down because the number has become 10; the
    // second reads 10 and writes 11.
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(server.document(counter)->data.value(QStringLiteral("n")), Value(11));
}

TEST_F(RemoteClient, ATransactionThatThrowsFailsWithItsErrorAndWritesNothing)
{
    auto program = signedInProgram();
    QFuture<void> done = program->db->runTransaction([this](cloud::Transaction &tx) {
        // This write is only collected while the function runs. The exception drops it, which is
        // why no txCommit is counted below.
        tx.set(counter, {{QStringLiteral("n"), 1}});
        throw Error(QStringLiteral("failed-precondition"), QStringLiteral("The class is full."));
    });
    const Error error = failureOf(done);
    // The caller's own code and message come out unchanged, so a service can refuse from inside a
    // transaction and show its reason.
    EXPECT_EQ(error.code(), QStringLiteral("failed-precondition"));
    EXPECT_EQ(error.message(), QStringLiteral("The class is full."));
    EXPECT_FALSE(server.document(counter).has_value());
    EXPECT_EQ(server.asked.value(QStringLiteral("txCommit")), 0);
}

// What the stores refuse inside a transaction's function is refused here too,
// before anything goes to the server, and the transaction fails with it.
TEST_F(RemoteClient, ATransactionRefusesAReadAfterAWriteAndWritesAroundIt)
{
    auto program = signedInProgram();
    server.write(counter, {{QStringLiteral("n"), 1}});
    // The functions below use the database itself as well as the transaction, which is how they
    // write around it.
    const std::shared_ptr<RemoteDatabase> db = program->db;
    const struct {
        const char *name;
        std::function<void(cloud::Transaction &)> function;
        const char *code;
        QString message;
        QString op;  // never asked of the server
    } cases[] = {
        {"read after a write",
         [this](cloud::Transaction &tx) {
             tx.set(student, {{QStringLiteral("n"), 1}});
             tx.get(counter);
         },
         errc::InvalidArgument, QStringLiteral("A transaction must read before it writes."), QStringLiteral("get")},
        {"query after a write",
         [this](cloud::Transaction &tx) {
             tx.update(counter, {{QStringLiteral("n"), 2}});
             tx.get(Query::collection(counter.parent()));
         },
         errc::InvalidArgument, QStringLiteral("A transaction must read before it writes."), QStringLiteral("query")},
        {"write around it",
         [this, db](cloud::Transaction &tx) {
             tx.get(counter);
             // The refusal arrives as a failed future, and await throws it inside the function. It
             // leaves the function like any other exception and becomes the failure of the whole
             // transaction.
             await(db->set(student, {{QStringLiteral("n"), 1}}));
         },
         errc::FailedPrecondition, QStringLiteral("Write through the transaction while one is running."),
         QStringLiteral("commit")},
        {"transaction inside it",
         [this, db](cloud::Transaction &tx) {
             tx.get(counter);
             // The inner transaction would write the student, so the check on that document below
             // shows that its function had no effect.
             await(db->runTransaction([this](cloud::Transaction &inner) { inner.set(student, {{QStringLiteral("n"), 1}}); }));
         },
         errc::FailedPrecondition, QStringLiteral("Transactions cannot be nested."), QStringLiteral("txCommit")},
    };
    for (const auto &c : cases) {
        // Counted before each case because the numbers grow during the test: the last two cases
        // read the counter and so do ask for "get". Only the difference matters.
        const int asked = server.asked.value(c.op);
        const Error error = failureOf(db->runTransaction(c.function));
        EXPECT_EQ(error.code(), QString::fromLatin1(c.code)) << c.name;
        EXPECT_EQ(error.message(), c.message) << c.name;
        EXPECT_EQ(server.asked.value(c.op), asked) << c.name;
        // The first case wrote this document through the transaction before its forbidden read, so
        // that collected write must have been dropped too.
        EXPECT_FALSE(server.document(student).has_value()) << c.name;
        EXPECT_EQ(server.document(counter)->data.value(QStringLiteral("n")), Value(1)) << c.name;
    }
    // Outside a transaction's function the same database writes as ever.
    await(db->set(student, {{QStringLiteral("n"), 1}}));
    // The refused transactions leave no mark behind: the next one runs normally and takes the
    // counter from 1 to 2.
    std::atomic<int> runs = 0;
    await(db->runTransaction(increment(counter, runs)));
    EXPECT_EQ(server.document(counter)->data.value(QStringLiteral("n")), Value(2));
}

TEST_F(RemoteClient, ASignedInSessionIsKeptPrivatelyAndResumedAtTheNextStart)
{
    {
        // Destroyed at the end of the block without signing out, as when the program is closed, so
        // the session file remains for the next start.
        auto program = signedInProgram();
        ASSERT_TRUE(program->identity->currentUser().has_value());
        EXPECT_EQ(program->identity->currentUser()->email, kEmail);
        ASSERT_TRUE(waitUntil([&] { return program->authChanges == 1; }));

        QFile file(sessionFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther;
        // No group or other permission may be set; a single one of these bits makes the test fail.
        EXPECT_FALSE(file.permissions() & others);
        EXPECT_FALSE(file.readAll().contains(kPassword.toUtf8()));
    }
    Program restarted(server.address(), sessionFile());
    // Signed in from the first moment, before the server was even asked.
    ASSERT_TRUE(restarted.identity->currentUser().has_value());
    EXPECT_EQ(restarted.identity->currentUser()->uid, QStringLiteral("uid-1"));
    EXPECT_EQ(await(restarted.db->get(student)).exists, false);
    // The link is signed in with the saved refresh token, with no password entered, before the
    // read above can be answered.
    EXPECT_GE(server.asked.value(QStringLiteral("refresh")), 1);

    restarted.identity->signOut();
    // Signing out takes effect in the program at once: the user and the file are gone without
    // waiting. The callback and the server's notice follow later, so those are waited for below.
    EXPECT_FALSE(restarted.identity->currentUser().has_value());
    EXPECT_FALSE(QFileInfo::exists(sessionFile()));
    ASSERT_TRUE(waitUntil([&] { return restarted.authChanges == 1 && server.asked.value(QStringLiteral("signOut")) == 1; }));
}

TEST_F(RemoteClient, ASessionOfOneOfTheServersAddressesIsResumedOnAnother)
{
    // Signs in and closes the program straight away; all that is kept is the session file, saved
    // for the server's address.
    signedInProgram().reset();
    // The first address answers nothing: the program goes on to the next,
    // with the session it saved there.
    QTcpServer closed;
    // Lets the system pick a free port and then gives it up, which yields an address where nothing
    // is listening.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl nothing(QStringLiteral("wss://localhost:%1").arg(closed.serverPort()));
    closed.close();
    Program restarted(nothing, sessionFile(), FakeSchoolServer::fixture(QStringLiteral("remote_test_server.crt")),
                      {server.address()});
    ASSERT_TRUE(restarted.identity->currentUser().has_value());
    EXPECT_EQ(restarted.identity->currentUser()->uid, QStringLiteral("uid-1"));
    EXPECT_EQ(await(restarted.db->get(student)).exists, false);
    // address() gives the address now in use, while addresses() keeps the whole list in the order
    // it was given.
    EXPECT_EQ(restarted.connection->address(), server.address());
    EXPECT_EQ(restarted.connection->addresses(), (QList<QUrl>{nothing, server.address()}));

    // A session of a server not among the addresses is not.
    Program elsewhere(nothing, sessionFile());
    // The file still holds a session, but it belongs to server.address(), which this program was
    // not given.
    EXPECT_FALSE(elsewhere.identity->currentUser().has_value());
}

TEST_F(RemoteClient, TokensAreRenewedBeforeTheServerStopsAcceptingThem)
{
    server.accessLifetimeSeconds = 1;
    auto program = signedInProgram();
    // Tokens last one second here, so three renewals mean that the program keeps renewing by
    // itself and does not stop after the first.
    ASSERT_TRUE(waitUntil([&] { return server.asked.value(QStringLiteral("refresh")) >= 3; }));
    // Well past the first token's end, the link is still signed in.
    EXPECT_TRUE(await(program->db->get(student)).path.isValid());
    EXPECT_TRUE(program->identity->currentUser().has_value());
    // Still 1 from the sign-in: a renewed token is not a change of user, and those who watch the
    // state are not called for it.
    EXPECT_EQ(program->authChanges, 1);
}

TEST_F(RemoteClient, TheServerEndingTheSessionSignsTheProgramOut)
{
    // The session can end in two ways: by a message over a link that is up, or by a refusal when
    // the program comes back and shows its old token. Both must end in the same state.
    const struct {
        const char *what;
        std::function<void(FakeSchoolServer &)> end;
    } cases[] = {
        {"a signedOut push", [](FakeSchoolServer &s) { s.pushSignedOut(); }},
        {"a refresh token revoked while the program was away", [](FakeSchoolServer &s) {
             // Revoked before the server goes away, so the first thing the returning program
             // offers is already invalid.
             s.revokeRefreshTokens();
             s.stop();
             s.start();
         }},
    };
    for (const auto &c : cases) {
        // So short that the link is always signed in again with the refresh token.
        server.accessLifetimeSeconds = 1;
        auto program = signedInProgram();
        // Waiting for the sign-in to be counted first makes the 2 below mean the sign-out.
        ASSERT_TRUE(waitUntil([&] { return program->authChanges == 1; })) << c.what;
        c.end(server);
        ASSERT_TRUE(waitUntil([&] { return !program->identity->currentUser().has_value(); })) << c.what;
        ASSERT_TRUE(waitUntil([&] { return program->authChanges == 2; })) << c.what;
        // The file must go too, or the next start would show the user as signed in with a session
        // the server has ended.
        EXPECT_FALSE(QFileInfo::exists(sessionFile())) << c.what;
    }
}

TEST_F(RemoteClient, AServerWithAnotherCertificateIsNeverTrusted)
{
    // Serves another certificate, while the program below keeps its default of pinning the first
    // server's.
    FakeSchoolServer impostor(QStringLiteral("remote_test_other"));
    Program program(impostor.address(), sessionFile());
    EXPECT_EQ(failureOf(program.db->get(student)).code(), QString::fromLatin1(errc::Unavailable));
    // Asked twice, so that a later attempt to connect is shown to be refused like the first.
    EXPECT_EQ(failureOf(program.db->get(student)).code(), QString::fromLatin1(errc::Unavailable));
    EXPECT_FALSE(program.connection->isReachable());
    // The impostor counted no hello, so the program broke off before it told that server anything.
    EXPECT_EQ(impostor.asked.value(QStringLiteral("hello")), 0);
}

}  // namespace
}  // namespace lorvane::remote
