// lorvane-server killed (SIGKILL) while the program commits batches through
// it, then started again on the same data (the SQLite store of its folder, or
// a PostgreSQL database): no batch is there in part, every batch the program
// was told had committed is whole, the program's listener (reconnected by
// itself) shows exactly what the store holds, and the school's duties for
// what committed before the kill are done by the server that came back. And
// one of two replicas killed: the program goes on with the other.
#include "platform/auth/identity_service.h"
#include "platform/cloud/store_fixture.h"
#include "platform/remote/remote_connection.h"
#include "platform/remote/remote_database.h"
#include "platform/remote/remote_identity.h"
#include "records/school_records.h"
#include "school_server/server_runtime.h"
#include "server/tls_files.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <libpq-fe.h>
#include <optional>

namespace lorvane::server_host::test {
namespace {

using namespace lorvane::cloud;
using lorvane::test::await;
using lorvane::test::waitUntil;
namespace f = records::field;
namespace c = records::collection;

const QString kSchool = QStringLiteral("crash-school");
const QString kEmail = QStringLiteral("admin@crash.test");
const QString kPassword = QStringLiteral("crash test passphrase");
constexpr int kBatchSize = 40;

// The program, run on a data folder; started again on the port it first had.
class ServerProcess {
public:
    ServerProcess(QString dataDir, QString postgres) : dataDir_(std::move(dataDir)), postgres_(std::move(postgres)) {}
    ~ServerProcess() { kill(); }

    // Starts it and waits until it serves; false when it did not.
    bool start()
    {
        process_ = std::make_unique<QProcess>();
        QStringList arguments{QStringLiteral("run"), QStringLiteral("--data-dir"), dataDir_, QStringLiteral("--port"),
                              QString::number(port_), QStringLiteral("--page-port"), QStringLiteral("0")};
        if (!postgres_.isEmpty())
            arguments << QStringLiteral("--postgres") << postgres_;
        process_->start(QStringLiteral(LORVANE_SERVER_PATH), arguments);
        QByteArray log;
        const QRegularExpression serving(QStringLiteral("wss://127\\.0\\.0\\.1:(\\d+)"));
        QRegularExpressionMatch match;
        waitUntil([&] {
            process_->waitForReadyRead(10);
            log += process_->readAllStandardError();
            match = serving.match(QString::fromUtf8(log));
            return match.hasMatch() || process_->state() == QProcess::NotRunning;
        });
        if (!match.hasMatch()) {
            ADD_FAILURE() << "lorvane-server did not start: " << log.toStdString();
            return false;
        }
        port_ = match.captured(1).toUShort();
        return true;
    }

    void kill()
    {
        if (!process_ || process_->state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process_->processId()), SIGKILL);
        process_->waitForFinished(lorvane::test::kHangDeadlineMs);
    }

    quint16 port() const { return port_; }

private:
    QString dataDir_;
    QString postgres_;
    quint16 port_ = 0;
    std::unique_ptr<QProcess> process_;
};

ValueMap pupil(int batch, int i)
{
    return {{f::firstName, QStringLiteral("Yaa %1").arg(i)},
            {f::lastName, QStringLiteral("Batch %1").arg(batch)},
            {f::className, "Basic 5"},
            {f::active, true},
            {QStringLiteral("batch"), qint64(batch)}};
}

// A database of its own on the PostgreSQL server given to the tests, for a
// server process that keeps its documents in the default schema; dropped at
// the end.
class ScratchDatabase {
public:
    ScratchDatabase()
        : name_(QStringLiteral("crash_%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')))
    {
        created_ = run(QStringLiteral("CREATE DATABASE %1").arg(name_));
    }
    ~ScratchDatabase()
    {
        if (created_)
            run(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name_));
    }
    bool created() const { return created_; }
    QString connection() const { return cloud::testing::postgresConnection() + QStringLiteral(" dbname=") + name_; }

private:
    static bool run(const QString &sql)
    {
        PGconn *conn = PQconnectdb(cloud::testing::postgresConnection().toUtf8().constData());
        PGresult *result = PQexec(conn, sql.toUtf8().constData());
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        if (!ok)
            ADD_FAILURE() << PQerrorMessage(conn);
        PQclear(result);
        PQfinish(conn);
        return ok;
    }

    QString name_;
    bool created_ = false;
};

class CrashReplica : public ::testing::TestWithParam<cloud::testing::Engine> {};

TEST_P(CrashReplica, AServerKilledMidCommitLeavesWholeBatchesAndTheListenerRecovers)
{
    std::optional<ScratchDatabase> scratch;
    if (GetParam() == cloud::testing::Engine::Postgres) {
        if (cloud::testing::postgresConnection().isEmpty())
            GTEST_SKIP() << "No PostgreSQL server given: set LORVANE_TEST_POSTGRES to a connection string.";
        scratch.emplace();
        ASSERT_TRUE(scratch->created());
    }
    const QString postgres = scratch ? scratch->connection() : QString();
    QTemporaryDir temp;
    const QString dataDir = temp.filePath(QStringLiteral("data"));
    QDir().mkpath(dataDir);
    const QString certificate = QDir(dataDir).filePath(QString::fromLatin1(kCertificateFileName));
    writeSelfSignedCertificate(certificate, QDir(dataDir).filePath(QString::fromLatin1(kPrivateKeyFileName)),
                               QStringLiteral("localhost"));
    {
        // The school and its administrator, made before the server runs.
        server::ServerOptions options;
        options.dataDir = dataDir;
        options.mailRetryIntervalMs = 0;
        options.hashLimits = std::make_pair(1ULL, size_t(8192));
        options.postgres = postgres;
        const auto runtime = server::ServerRuntime::open(options);
        const QString uid = await(runtime->identity().createAccount(kEmail, kPassword, QStringLiteral("Crash Admin")));
        await(runtime->server()->set(records::schoolDoc(kSchool), {{f::name, "Crash Basic"}, {f::status, "active"}}));
        await(runtime->server()->set(records::topLevelDoc(c::users, uid),
                                     {{f::role, "admin"}, {f::schoolId, kSchool}, {f::email, kEmail}}));
    }

    ServerProcess server(dataDir, postgres);
    ASSERT_TRUE(server.start());
    remote::ConnectionOptions link;
    link.address = QUrl(QStringLiteral("wss://localhost:%1").arg(server.port()));
    link.pinnedCertificateFile = certificate;
    link.longestRetry = std::chrono::milliseconds(500);
    auto connection = std::make_shared<remote::RemoteConnection>(link);
    auto db = std::make_shared<remote::RemoteDatabase>(connection);
    remote::RemoteIdentity identity(connection, temp.filePath(QStringLiteral("remote-session")));
    connection->start();
    await(identity.signInWithEmailAndPassword(kEmail, kPassword));

    const Query pupils = Query::collection(records::schoolCollection(kSchool, c::students));
    QObject context;
    std::optional<QSet<QString>> listened;
    ListenerRegistration listening = db->listen(pupils, &context, [&](const QuerySnapshot &snapshot) {
        QSet<QString> ids;
        for (const DocumentSnapshot &doc : snapshot.documents)
            ids.insert(doc.id());
        listened = ids;
    });
    ASSERT_TRUE(waitUntil([&] { return listened.has_value(); }));

    // Batches one after another; the server is killed while one is on its way
    // and started again, and a few more commit after it.
    QSet<int> committed;
    int batch = 0;
    const auto commitNext = [&] {
        WriteBatch writes;
        for (int i = 0; i < kBatchSize; ++i)
            writes.set(records::schoolRecord(kSchool, c::students, QStringLiteral("b%1-%2").arg(batch).arg(i)), pupil(batch, i));
        return db->commit(writes);
    };
    for (; batch < 10; ++batch) {
        await(commitNext());
        committed.insert(batch);
    }
    QFuture<void> inFlight = commitNext();
    server.kill();
    const int cutBatch = batch++;
    ASSERT_TRUE(server.start());
    // The program finds the server again by itself, and sends the batch whose
    // answer the kill took again: it is stored, once. Only a batch that never
    // left may fail, and then plainly.
    try {
        await(inFlight);
        committed.insert(cutBatch);
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
        EXPECT_FALSE(e.outcomeUnknown());
    }
    ASSERT_TRUE(waitUntil([&] { return connection->isReachable(); }));
    for (int i = 0; i < 5; ++i, ++batch) {
        await(commitNext());
        committed.insert(batch);
    }

    // Every batch is whole or absent, and each one reported committed is there.
    const QuerySnapshot stored = await(db->get(pupils));
    QMap<qint64, int> sizes;
    QSet<QString> storedIds;
    for (const DocumentSnapshot &doc : stored.documents) {
        ++sizes[doc.data.value(QStringLiteral("batch")).toInteger()];
        storedIds.insert(doc.id());
    }
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
        EXPECT_EQ(it.value(), kBatchSize) << "batch " << it.key() << " is there in part";
    for (const int done : committed)
        EXPECT_TRUE(sizes.contains(done)) << "batch " << done << " was reported committed but is missing";

    // The listener came back with a fresh snapshot and follows the store.
    EXPECT_TRUE(waitUntil([&] { return listened == storedIds; }));
    // The duties of what committed before the kill were done after it.
    EXPECT_TRUE(waitUntil([&] {
        return await(db->get(records::schoolDoc(kSchool))).data.value(f::studentCount) == Value(qint64(storedIds.size()));
    }));
}

INSTANTIATE_TEST_SUITE_P(Engines, CrashReplica,
                         ::testing::Values(cloud::testing::Engine::Embedded, cloud::testing::Engine::Postgres),
                         cloud::testing::engineName);

// Two replicas on one PostgreSQL database, each with a folder and a
// certificate of its own, and the program's link told both addresses (and
// both certificates, in one file). The replica in use is killed under a
// window with an open listener: the link moves to the other by itself, signed
// in with the session it had, and the window goes on. The link's own retry
// waits an hour, so only the move to the next address lets it go on at all.
TEST(ReplicaFailover, AWindowMovesToTheOtherReplicaWithItsSessionAndListeners)
{
    if (cloud::testing::postgresConnection().isEmpty())
        GTEST_SKIP() << "No PostgreSQL server given: set LORVANE_TEST_POSTGRES to a connection string.";
    ScratchDatabase scratch;
    ASSERT_TRUE(scratch.created());
    QTemporaryDir temp;
    QStringList folders;
    QByteArray certificates;
    for (const QString &name : {QStringLiteral("replica-a"), QStringLiteral("replica-b")}) {
        const QString folder = temp.filePath(name);
        QDir().mkpath(folder);
        const QString certificate = QDir(folder).filePath(QString::fromLatin1(kCertificateFileName));
        writeSelfSignedCertificate(certificate, QDir(folder).filePath(QString::fromLatin1(kPrivateKeyFileName)),
                                   QStringLiteral("localhost"));
        QFile file(certificate);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        certificates += file.readAll();
        folders << folder;
    }
    const QString bothCertificates = temp.filePath(QStringLiteral("replicas.pem"));
    {
        QFile file(bothCertificates);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(certificates);
    }
    {
        server::ServerOptions options;
        options.dataDir = folders[0];
        options.mailRetryIntervalMs = 0;
        options.hashLimits = std::make_pair(1ULL, size_t(8192));
        options.postgres = scratch.connection();
        const auto runtime = server::ServerRuntime::open(options);
        const QString uid = await(runtime->identity().createAccount(kEmail, kPassword, QStringLiteral("Crash Admin")));
        await(runtime->server()->set(records::schoolDoc(kSchool), {{f::name, "Crash Basic"}, {f::status, "active"}}));
        await(runtime->server()->set(records::topLevelDoc(c::users, uid),
                                     {{f::role, "admin"}, {f::schoolId, kSchool}, {f::email, kEmail}}));
    }
    ServerProcess first(folders[0], scratch.connection());
    ServerProcess second(folders[1], scratch.connection());
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    const auto address = [](const ServerProcess &replica) {
        return QUrl(QStringLiteral("wss://localhost:%1").arg(replica.port()));
    };

    remote::ConnectionOptions link;
    link.address = address(first);
    link.otherAddresses = {address(second)};
    link.pinnedCertificateFile = bothCertificates;
    link.firstRetry = link.longestRetry = std::chrono::hours(1);
    auto connection = std::make_shared<remote::RemoteConnection>(link);
    auto db = std::make_shared<remote::RemoteDatabase>(connection);
    remote::RemoteIdentity identity(connection, temp.filePath(QStringLiteral("remote-session")));
    connection->start();
    const QString uid = await(identity.signInWithEmailAndPassword(kEmail, kPassword)).uid;
    ASSERT_EQ(connection->address(), address(first));

    const Query pupils = Query::collection(records::schoolCollection(kSchool, c::students));
    QObject context;
    std::optional<QSet<QString>> listened;
    ListenerRegistration listening = db->listen(pupils, &context, [&](const QuerySnapshot &snapshot) {
        QSet<QString> ids;
        for (const DocumentSnapshot &doc : snapshot.documents)
            ids.insert(doc.id());
        listened = ids;
    });
    ASSERT_TRUE(waitUntil([&] { return listened.has_value(); }));

    QSet<int> committed;
    int batch = 0;
    const auto commitNext = [&](remote::RemoteDatabase &through) {
        WriteBatch writes;
        for (int i = 0; i < kBatchSize; ++i)
            writes.set(records::schoolRecord(kSchool, c::students, QStringLiteral("b%1-%2").arg(batch).arg(i)), pupil(batch, i));
        return through.commit(writes);
    };
    for (; batch < 3; ++batch) {
        await(commitNext(*db));
        committed.insert(batch);
    }
    QFuture<void> inFlight = commitNext(*db);
    first.kill();
    const int cutBatch = batch++;
    ASSERT_TRUE(waitUntil([&] { return inFlight.isFinished(); }));
    try {
        inFlight.waitForFinished();
        committed.insert(cutBatch);
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
    }

    // On the other replica, still signed in as before: no new password asked.
    ASSERT_TRUE(waitUntil([&] { return connection->isReachable(); }));
    EXPECT_EQ(connection->address(), address(second));
    ASSERT_TRUE(identity.currentUser().has_value());
    EXPECT_EQ(identity.currentUser()->uid, uid);
    for (int i = 0; i < 3; ++i, ++batch) {
        await(commitNext(*db));
        committed.insert(batch);
    }

    // A change written through the other replica by another computer reaches
    // the window's listener.
    remote::ConnectionOptions otherLink;
    otherLink.address = address(second);
    otherLink.pinnedCertificateFile = bothCertificates;
    auto otherConnection = std::make_shared<remote::RemoteConnection>(otherLink);
    auto otherDb = std::make_shared<remote::RemoteDatabase>(otherConnection);
    remote::RemoteIdentity otherIdentity(otherConnection, QString());
    otherConnection->start();
    await(otherIdentity.signInWithEmailAndPassword(kEmail, kPassword));
    await(commitNext(*otherDb));
    committed.insert(batch++);

    // Nothing acknowledged is lost, no batch is there in part, and the
    // listener shows exactly what is stored.
    const QuerySnapshot stored = await(otherDb->get(pupils));
    QMap<qint64, int> sizes;
    QSet<QString> storedIds;
    for (const DocumentSnapshot &doc : stored.documents) {
        ++sizes[doc.data.value(QStringLiteral("batch")).toInteger()];
        storedIds.insert(doc.id());
    }
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
        EXPECT_EQ(it.value(), kBatchSize) << "batch " << it.key() << " is there in part";
    for (const int done : committed)
        EXPECT_TRUE(sizes.contains(done)) << "batch " << done << " was reported committed but is missing";
    EXPECT_TRUE(waitUntil([&] { return listened == storedIds; }));
    EXPECT_TRUE(connection->isReachable());
}

}  // namespace
}  // namespace lorvane::server_host::test
