// The server with its PostgreSQL out of reach: what its clients are told, and
// what they are not (the database's own words, its host and port).

#include "host_fixture.h"
#include "platform/remote/protocol.h"
#include "platform/remote/remote_connection.h"
#include "platform/remote/remote_database.h"
#include "platform/remote/remote_identity.h"
#include "platform/remote/wire.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <functional>

#include <pwd.h>
#include <unistd.h>

namespace lorvane::server_host::test {
namespace {

using lorvane::test::waitUntil;

// A TCP relay to the test's PostgreSQL on a thread of its own (the store
// talks to it with blocking calls): cut, it drops every connection and
// refuses new ones, as a database server that went down does. Told a marker,
// it lets through the commit of the next transaction that names it, and drops
// that connection once the database answered, the answer unsent: a commit
// whose outcome the server cannot know. Given `atCommit` besides, it calls it
// as soon as that commit went through (to stop the database at that moment).
class DatabaseRelay : public QObject {
public:
    explicit DatabaseRelay(quint16 target) : target_(target)
    {
        moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(this, [this] { listen(); }, Qt::BlockingQueuedConnection);
    }
    ~DatabaseRelay() override
    {
        QMetaObject::invokeMethod(this, [this] {
            setCut(true);
            delete server_;
        }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    quint16 port() const { return port_; }
    void cut(bool down)
    {
        QMetaObject::invokeMethod(this, [this, down] { setCut(down); }, Qt::BlockingQueuedConnection);
    }
    void loseAnswerToCommitOf(const QByteArray &marker, std::function<void()> atCommit = {})
    {
        QMetaObject::invokeMethod(this, [this, marker, atCommit] {
            marker_ = marker;
            atCommit_ = atCommit;
        }, Qt::BlockingQueuedConnection);
    }
    int answersLost() const { return answersLost_.load(); }

private:
    void listen()
    {
        if (!server_) {
            server_ = new QTcpServer;
            connect(server_, &QTcpServer::newConnection, this, [this] { relay(); });
        }
        ASSERT_TRUE(server_->listen(QHostAddress(QHostAddress::LocalHost), port_));
        port_ = server_->serverPort();
    }
    void relay()
    {
        while (QTcpSocket *in = server_->nextPendingConnection()) {
            auto *out = new QTcpSocket(in);
            connect(in, &QTcpSocket::readyRead, out, [this, in, out] {
                const QByteArray bytes = in->readAll();
                if (!marker_.isEmpty() && bytes.contains(marker_)) {
                    marker_.clear();
                    marked_ = in;
                } else if (marked_ == in && bytes.contains("COMMIT")) {
                    marked_ = nullptr;
                    committing_ = in;
                    out->write(bytes);
                    out->flush();
                    if (const auto atCommit = std::exchange(atCommit_, {}))
                        atCommit();
                    return;
                }
                out->write(bytes);
            });
            connect(out, &QTcpSocket::readyRead, in, [this, in, out] {
                const QByteArray bytes = out->readAll();
                if (committing_ == in) {
                    committing_ = nullptr;
                    ++answersLost_;
                    in->abort();
                    return;
                }
                in->write(bytes);
            });
            connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
            connect(out, &QTcpSocket::disconnected, in, [in] { in->abort(); });
            out->connectToHost(QHostAddress(QHostAddress::LocalHost), target_);
            open_.append(in);
        }
    }
    void setCut(bool down)
    {
        if (down) {
            server_->close();
            for (const QPointer<QTcpSocket> &in : std::as_const(open_)) {
                if (in)
                    in->abort();
            }
            open_.clear();
        } else if (!server_->isListening()) {
            listen();
        }
    }

    QThread thread_;
    QTcpServer *server_ = nullptr;
    QList<QPointer<QTcpSocket>> open_;
    QByteArray marker_;
    QPointer<QTcpSocket> marked_;
    QPointer<QTcpSocket> committing_;
    std::function<void()> atCommit_;
    std::atomic<int> answersLost_{0};
    quint16 target_ = 0;
    quint16 port_ = 0;
};

quint16 portOf(const QString &connection)
{
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("port=(\\d+)")).match(connection);
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}

class StoreOutageTest : public HostFixture {
protected:
    StoreOutageTest() { engine = cloud::testing::Engine::Postgres; }
    void SetUp() override
    {
        const quint16 target = portOf(cloud::testing::postgresConnection());
        if (target == 0)
            GTEST_SKIP() << "No PostgreSQL server on a TCP port given.";
        relay = std::make_unique<DatabaseRelay>(target);
        HostFixture::SetUp();
    }
    void TearDown() override
    {
        if (relay)
            relay->cut(false);
        HostFixture::TearDown();
        relay.reset();
    }
    HostOptions options() const override
    {
        HostOptions options = HostFixture::options();
        options.postgres.replace(QRegularExpression(QStringLiteral("port=\\d+")),
                                 QStringLiteral("port=%1").arg(relay->port()));
        return options;
    }

    std::unique_ptr<DatabaseRelay> relay;
};

QList<bool> storeStates(const WireClient &client)
{
    QList<bool> states;
    for (const QCborMap &push : client.pushes(QString::fromLatin1(remote::protocol::StoreState)))
        states.append(push.value(QLatin1String("reachable")).toBool());
    return states;
}

TEST_F(StoreOutageTest, ClientsAreToldInPlainWordsAndToldAgainWhenItIsBack)
{
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    const QCborMap subject{{QStringLiteral("path"), subjectDoc("A", "maths").toString()}};
    okOf(admin->request(QStringLiteral("get"), subject));

    relay->cut(true);
    const QList<std::pair<const char *, QCborMap>> requests = {
        {"get", subject},
        {"commit",
         {{QStringLiteral("writes"),
           remote::wire::encodeWrites({cloud::WriteOperation{cloud::WriteKind::Set, subjectDoc("A", "maths"),
                                                             {{QStringLiteral("name"), Value(QStringLiteral("Maths"))}}}})}}},
    };
    for (const auto &[op, args] : requests) {
        const QCborMap answer = admin->request(QString::fromLatin1(op), args);
        EXPECT_EQ(errorOf(answer), QLatin1String(errc::Unavailable)) << op;
        const QString message = answer.value(QLatin1String("error")).toMap().value(QLatin1String("message")).toString();
        EXPECT_EQ(message, QString::fromLatin1(remote::protocol::kStoreUnavailableMessage)) << op;
    }
    ASSERT_TRUE(waitUntil([&] { return storeStates(*admin) == QList<bool>{false}; }));
    // A program that connects meanwhile learns it when it says hello.
    auto late = connectClient();
    EXPECT_FALSE(okOf(late->request(QStringLiteral("hello"), {{QStringLiteral("version"), remote::protocol::kVersion}}))
                     .value(QLatin1String("storeReachable"))
                     .toBool(true));

    relay->cut(false);
    ASSERT_TRUE(waitUntil([&] { return storeStates(*admin) == QList<bool>{false, true}; }));
    EXPECT_TRUE(waitUntil([&] { return storeStates(*late) == QList<bool>{true}; }));
    okOf(admin->request(QStringLiteral("commit"), {{QStringLiteral("writes"), requests[1].second.value(QLatin1String("writes"))}}));
    // Nothing the database said (its address among it) reached a client.
    for (const WireClient *client : {admin.get(), late.get()}) {
        for (const QCborMap &message : client->received()) {
            const QString text = message.toCborValue().toDiagnosticNotation();
            EXPECT_FALSE(text.contains(QLatin1String("127.0.0.1")) || text.contains(QLatin1String("server at"))
                         || text.contains(QStringLiteral("port %1").arg(relay->port())))
                << text.toStdString();
        }
    }
}

// Nobody asks anything: the server's own checks tell its connections that
// the database went, and that it came back.
TEST_F(StoreOutageTest, AnIdleConnectionIsToldWithoutAskingAnything)
{
    host.reset();
    HostOptions often = options();
    often.storeCheckIntervalMs = 100;
    host = ServerHost::start(often);
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    const qsizetype answered = admin->received().size();
    relay->cut(true);
    ASSERT_TRUE(waitUntil([&] { return storeStates(*admin) == QList<bool>{false}; }));
    relay->cut(false);
    ASSERT_TRUE(waitUntil([&] { return storeStates(*admin) == QList<bool>{false, true}; }));
    // Two pushes, and nothing asked.
    EXPECT_EQ(admin->received().size(), answered + 2);
}

// The program's own link: it follows the server's word, and a save fails with
// the plain message a person may read.
TEST_F(StoreOutageTest, TheProgramFollowsTheDatabaseAndASaveFailsPlainly)
{
    remote::ConnectionOptions link;
    link.address = url();
    link.pinnedCertificateFile = certificateFile();
    auto connection = std::make_shared<remote::RemoteConnection>(link);
    auto identity = std::make_unique<remote::RemoteIdentity>(connection, dir.filePath(QStringLiteral("remote-session")));
    auto db = std::make_shared<remote::RemoteDatabase>(connection);
    connection->start();
    lorvane::test::await(identity->signInWithEmailAndPassword(QStringLiteral("admin@a.test"), QLatin1String(kPassword)));
    ASSERT_TRUE(connection->isStoreReachable());

    relay->cut(true);
    try {
        lorvane::test::await(db->set(subjectDoc("A", "maths"), {{"name", Value(QStringLiteral("Maths"))}}));
        ADD_FAILURE() << "A save went through without a database.";
    } catch (const lorvane::Error &error) {
        EXPECT_EQ(error.code(), QLatin1String(errc::Unavailable));
        EXPECT_EQ(error.message(), QString::fromLatin1(remote::protocol::kStoreUnavailableMessage));
    }
    EXPECT_TRUE(waitUntil([&] { return !connection->isStoreReachable(); }));
    EXPECT_TRUE(connection->isReachable()) << "the server itself is still there";

    relay->cut(false);
    EXPECT_TRUE(waitUntil([&] { return connection->isStoreReachable(); }));
    lorvane::test::await(db->set(subjectDoc("A", "maths"), {{"name", Value(QStringLiteral("Maths"))}}));
    db.reset();
    identity.reset();
    connection.reset();
}

// The database's answer to a commit is lost on its way to the server: the
// program sends the write again under its id before it reports anything, and
// it is stored once, a batch as a transaction (a payment and its total).
TEST_F(StoreOutageTest, AWriteWhoseCommitAnswerWasLostSucceedsAndIsStoredOnce)
{
    remote::ConnectionOptions link;
    link.address = url();
    link.pinnedCertificateFile = certificateFile();
    auto connection = std::make_shared<remote::RemoteConnection>(link);
    auto identity = std::make_unique<remote::RemoteIdentity>(connection, dir.filePath(QStringLiteral("remote-session")));
    auto db = std::make_shared<remote::RemoteDatabase>(connection);
    connection->start();
    lorvane::test::await(identity->signInWithEmailAndPassword(QStringLiteral("admin@a.test"), QLatin1String(kPassword)));
    const DocumentPath total = subjectDoc("A", "paidTotal");
    lorvane::test::await(db->set(total, {{"n", Value(qint64(0))}}));

    relay->loseAnswerToCommitOf("paidTotal");
    lorvane::test::await(db->update(total, {{"n", Value::increment(Value(qint64(1)))}}));
    EXPECT_EQ(relay->answersLost(), 1);
    EXPECT_EQ(read(total).value("n"), Value(qint64(1)));

    relay->loseAnswerToCommitOf("paidTotal");
    std::atomic<int> runs{0};
    lorvane::test::await(db->runTransaction([&](cloud::Transaction &tx) {
        const int run = ++runs;
        const qint64 n = tx.get(total).data.value("n").toInteger();
        tx.set(subjectDoc("A", QStringLiteral("payment%1").arg(run)), {{"amount", Value(50.0)}});
        tx.update(total, {{"n", Value(n + 1)}});
    }));
    EXPECT_EQ(relay->answersLost(), 2);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(read(total).value("n"), Value(qint64(2)));
    EXPECT_FALSE(lorvane::test::await(server().get(subjectDoc("A", "payment2"))).exists);
    db.reset();
    identity.reset();
    connection.reset();
}

// A PostgreSQL server of the test's own in a temporary folder, which the test
// may stop at once, as a crash does, and start again: the run's shared server
// must never be. PostgreSQL refuses to run as root; as root it runs as the
// postgres user, as scripts/test.sh starts the shared one.
class ThrowawayPostgres {
public:
    ThrowawayPostgres()
    {
        if (!QFileInfo::exists(bin("initdb")) || !folder_.isValid())
            return;
        if (::geteuid() == 0) {
            const passwd *owner = ::getpwnam("postgres");
            if (!owner || ::chown(QFile::encodeName(folder_.path()).constData(), owner->pw_uid, owner->pw_gid) != 0)
                return;
            runAs_ = {QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")};
        }
        QTcpServer probe;
        if (!probe.listen(QHostAddress(QHostAddress::LocalHost)))
            return;
        port_ = probe.serverPort();
        probe.close();
        ready_ = run(bin("initdb"), {QStringLiteral("-D"), data(), QStringLiteral("-U"), QStringLiteral("lorvane"),
                                     QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
                                     QStringLiteral("UTF8"), QStringLiteral("--locale=C")})
            && start();
    }
    ~ThrowawayPostgres()
    {
        if (ready_)
            stopAtOnce();
    }
    bool ready() const { return ready_; }
    quint16 port() const { return port_; }
    QString connection() const { return QStringLiteral("host=127.0.0.1 port=%1 user=lorvane dbname=postgres").arg(port_); }

    // As a crash: no checkpoint, every session cut.
    bool stopAtOnce()
    {
        return run(bin("pg_ctl"), {QStringLiteral("-D"), data(), QStringLiteral("-m"), QStringLiteral("immediate"),
                                   QStringLiteral("stop")});
    }
    bool start()
    {
        return run(bin("pg_ctl"), {QStringLiteral("-D"), data(), QStringLiteral("-l"), folder_.filePath(QStringLiteral("log")),
                                   QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"),
                                   QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2").arg(port_).arg(folder_.path()),
                                   QStringLiteral("start")});
    }

private:
    static QString bin(const char *tool) { return QStringLiteral("/usr/lib/postgresql/15/bin/") + QLatin1String(tool); }
    QString data() const { return folder_.filePath(QStringLiteral("data")); }
    bool run(const QString &tool, const QStringList &args) const
    {
        QProcess process;
        if (runAs_.isEmpty())
            process.start(tool, args);
        else
            process.start(QStringLiteral("runuser"), runAs_ + QStringList{tool} + args);
        return process.waitForFinished(90000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QTemporaryDir folder_;
    QStringList runAs_;
    quint16 port_ = 0;
    bool ready_ = false;
};

// The server on a PostgreSQL of the test's own, reached through the relay.
class DatabaseRestartTest : public HostFixture {
protected:
    DatabaseRestartTest() { engine = cloud::testing::Engine::Postgres; }
    void SetUp() override
    {
        database = std::make_unique<ThrowawayPostgres>();
        if (!database->ready())
            GTEST_SKIP() << "No PostgreSQL 15 of the test's own could be started here.";
        relay = std::make_unique<DatabaseRelay>(database->port());
        // The fixture makes the server's folder on the database the tests are given.
        shared_ = cloud::testing::postgresConnection();
        qputenv("LORVANE_TEST_POSTGRES", database->connection().toUtf8());
        HostFixture::SetUp();
    }
    void TearDown() override
    {
        HostFixture::TearDown();
        relay.reset();
        database.reset();
        qputenv("LORVANE_TEST_POSTGRES", shared_.toUtf8());
    }
    HostOptions options() const override
    {
        HostOptions options = HostFixture::options();
        options.postgres = QStringLiteral("host=127.0.0.1 port=%1 user=lorvane dbname=postgres").arg(relay->port());
        return options;
    }

    std::unique_ptr<ThrowawayPostgres> database;
    std::unique_ptr<DatabaseRelay> relay;

private:
    QString shared_;
};

// The database stops at once (as a crash does) the moment a payment's commit
// reached it, and starts again: the program's save, sent again meanwhile,
// succeeds once the database is back, the payment stored once; the server's
// connections, all cut, serve the next requests.
TEST_F(DatabaseRestartTest, APaymentCaughtByACrashOfTheDatabaseIsStoredOnce)
{
    remote::ConnectionOptions link;
    link.address = url();
    link.pinnedCertificateFile = certificateFile();
    auto connection = std::make_shared<remote::RemoteConnection>(link);
    auto identity = std::make_unique<remote::RemoteIdentity>(connection, dir.filePath(QStringLiteral("remote-session")));
    auto db = std::make_shared<remote::RemoteDatabase>(connection);
    connection->start();
    lorvane::test::await(identity->signInWithEmailAndPassword(QStringLiteral("admin@a.test"), QLatin1String(kPassword)));
    const DocumentPath total = subjectDoc("A", "paidTotal");
    lorvane::test::await(db->set(total, {{"n", Value(qint64(0))}}));

    std::atomic<bool> restarted{false};
    relay->loseAnswerToCommitOf("paidTotal", [&] {
        if (database->stopAtOnce() && database->start())
            restarted = true;
    });
    std::atomic<int> runs{0};
    lorvane::test::await(db->runTransaction([&](cloud::Transaction &tx) {
        const int run = ++runs;
        const qint64 n = tx.get(total).data.value("n").toInteger();
        tx.set(subjectDoc("A", QStringLiteral("payment%1").arg(run)), {{"amount", Value(50.0)}});
        tx.update(total, {{"n", Value(n + 1)}});
    }));
    ASSERT_TRUE(restarted.load());
    EXPECT_EQ(lorvane::test::await(db->get(total)).data.value("n"), Value(qint64(1)));
    const int stored = int(lorvane::test::await(server().count(cloud::Query::collection(total.parent())
                                                                   .whereEqualTo("amount", Value(50.0)))));
    EXPECT_EQ(stored, 1);
    // What follows goes through at once.
    lorvane::test::await(db->update(total, {{"n", Value(qint64(5))}}));
    EXPECT_EQ(read(total).value("n"), Value(qint64(5)));
    db.reset();
    identity.reset();
    connection.reset();
}

}  // namespace
}  // namespace lorvane::server_host::test
