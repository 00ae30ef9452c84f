// Two lorvane-server replicas as they are deployed: each in a network of its
// own (a Linux network namespace with its own address), with a data folder of
// its own, both on one PostgreSQL database reached over TCP. A client signs in
// on one and refreshes its session on the other; a file uploaded on one is
// read on the other. Needs the rights to make network namespaces (root or
// CAP_NET_ADMIN and CAP_SYS_ADMIN); skipped, saying why, without them.

#include "support/test_support.h"
#include "wire_client.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <csignal>
#include <unistd.h>

namespace lorvane::server_host::test {
namespace {

using lorvane::test::waitUntil;

const QString kNsEmail = QStringLiteral("operator@netns.test");
const QString kNsPassword = QStringLiteral("namespaces passphrase");
// SetUp names the namespaces with this and sweepLeftovers puts it unescaped into a regular
// expression, then deletes what matches. A new value must hold no regex characters and stay
// particular to these tests.
const QString kNsPrefix = QStringLiteral("lvns-");

// What a command left behind. A code of -1 stands for a program that could not be started or that
// crashed; in the first case err holds Qt's reason instead of the program's output.
struct NsCommand {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Feeds `input` to a program and collects both output streams, blocking the calling thread with no
// event loop running meanwhile. It suits commands that end by themselves; the long-running servers
// go through NsReplica.
NsCommand nsRun(const QString &program, const QStringList &arguments, const QByteArray &input = {},
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    NsCommand result;
    if (!process.waitForStarted(lorvane::test::kHangDeadlineMs)) {
        result.err = process.errorString().toUtf8();
        return result;
    }
    process.write(input);
    // A program that reads its input to the end would wait for more without this, even when there
    // was nothing to send.
    process.closeWriteChannel();
    process.waitForFinished(lorvane::test::kHangDeadlineMs);
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

NsCommand nsIp(const QStringList &arguments)
{
    return nsRun(QStringLiteral("ip"), arguments);
}

// The libpq connection string's settings, with some replaced.
QString nsConnection(const QString &connection, const QHash<QString, QString> &replaced, QString *password = nullptr)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(connection.toUtf8().constData(), &error);
    if (!options) {
        PQfreemem(error);
        return {};
    }
    QStringList parts;
    // libpq lists every setting it knows, with a null value for those not given, and ends the list
    // with a null keyword. A replacement therefore takes effect even for a setting the original
    // string lacks.
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        const QString keyword = QString::fromUtf8(o->keyword);
        QString value = replaced.contains(keyword) ? replaced.value(keyword)
                                                   : (o->val ? QString::fromUtf8(o->val) : QString());
        if (keyword == QLatin1String("password")) {
            // Given to the servers in their environment, never on a command line.
            if (password)
                *password = value;
            continue;
        }
        // Leaving out empty values is also how a caller removes a setting: replacing hostaddr with
        // an empty string drops it.
        if (value.isEmpty())
            continue;
        // Backslashes are doubled first. In the other order the backslash put before a quote would
        // be doubled too, and the quote would end the value early: a'b\c has to become a\'b\\c.
        value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
        parts << QStringLiteral("%1='%2'").arg(keyword, value);
    }
    PQconninfoFree(options);
    return parts.join(QLatin1Char(' '));
}

// Runs one statement on a connection of its own. Success means PGRES_COMMAND_OK, so a statement
// that returns rows would count as failed.
bool nsSql(const QString &connection, const QString &sql, QString *problem = nullptr)
{
    PGconn *conn = PQconnectdb(connection.toUtf8().constData());
    PGresult *result = PQexec(conn, sql.toUtf8().constData());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!ok && problem)
        *problem = QString::fromUtf8(PQerrorMessage(conn));
    PQclear(result);
    PQfinish(conn);
    return ok;
}

// Carries TCP connections from addresses on the namespaces' links to the
// PostgreSQL server the tests are given, which listens on the host's loopback
// only. Runs on a thread of its own, so that it carries on while the test
// waits for a process.
class NsRelay : public QObject {
public:
    NsRelay(QString targetHost, quint16 targetPort)
        : host_(std::move(targetHost)), port_(targetPort), home_(QThread::currentThread())
    {
        // From the move on, the sockets are touched only by lambdas that run on thread_.
        thread_.start();
        moveToThread(&thread_);
    }
    ~NsRelay() override
    {
        // Its sockets close on the thread they work on; the relay itself goes
        // back to the thread that made it, to be destroyed there.
        QMetaObject::invokeMethod(this, [this] {
            qDeleteAll(findChildren<QTcpSocket *>());
            qDeleteAll(findChildren<QTcpServer *>());
            // Only the thread an object lives on may move it elsewhere, hence the move from inside
            // the lambda.
            moveToThread(home_);
        }, Qt::BlockingQueuedConnection);
        // Quitting has to follow the blocking call: the event loop ended here is the one that
        // delivers the lambda.
        thread_.quit();
        thread_.wait();
    }

    // Listens on `address`; the port, or 0 when it could not.
    quint16 listenOn(const QHostAddress &address)
    {
        // The caller waits until the lambda has returned, so `port` can be captured by reference.
        // A call from the relay's own thread would wait for itself for ever.
        quint16 port = 0;
        QMetaObject::invokeMethod(this, [&] {
            auto *server = new QTcpServer(this);
            // Port 0 lets the system pick a free port, which serverPort() then reports.
            if (!server->listen(address, 0)) {
                delete server;
                return;
            }
            port = server->serverPort();
            connect(server, &QTcpServer::newConnection, this, [this, server] {
                while (QTcpSocket *client = server->nextPendingConnection())
                    carry(client);
            });
        }, Qt::BlockingQueuedConnection);
        return port;
    }

private:
    void carry(QTcpSocket *client)
    {
        client->setParent(this);
        auto *upstream = new QTcpSocket(this);
        // One direction only, so it is applied once each way. disconnectFromHost() sends what is
        // already written before it closes, and deleteLater() puts off destruction until the
        // signal has been handled.
        const auto pipe = [](QTcpSocket *from, QTcpSocket *to) {
            connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
            connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
            connect(from, &QTcpSocket::disconnected, from, &QObject::deleteLater);
        };
        connect(upstream, &QTcpSocket::connected, this, [client, upstream, pipe] {
            pipe(client, upstream);
            pipe(upstream, client);
            // A PostgreSQL client speaks first, so its opening bytes may arrive while the upstream
            // connection is still being made. Their readyRead has passed by now, so they are sent
            // on by hand; otherwise both ends could wait for each other.
            if (client->bytesAvailable() > 0)
                upstream->write(client->readAll());
        });
        // The pipes are not connected until upstream is. If PostgreSQL cannot be reached, aborting
        // the client shows the replica a closed connection instead of silence.
        connect(upstream, &QTcpSocket::errorOccurred, client, [client](QAbstractSocket::SocketError) { client->abort(); });
        upstream->connectToHost(host_, port_);
    }

    QString host_;
    quint16 port_;
    QThread *home_;
    QThread thread_;
};

// One lorvane-server run inside a namespace.
class NsReplica {
public:
    ~NsReplica() { stop(); }

    // Starts it and waits until it serves; the port, or 0 (and a failure).
    quint16 start(const QString &netns, const QStringList &arguments, const QProcessEnvironment &environment)
    {
        process_.setProcessEnvironment(environment);
        process_.start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), netns,
                                                         QStringLiteral(LORVANE_SERVER_PATH), QStringLiteral("run")}
                                                 + arguments);
        const QRegularExpression serving(QStringLiteral("on wss://[0-9.]+:(\\d+)"));
        QRegularExpressionMatch match;
        waitUntil([&] {
            // The short wait takes in output without an event loop. The whole log is searched each
            // time, so a line whose start and end arrive apart is still found, and a server that
            // exits ends the wait early.
            process_.waitForReadyRead(10);
            log_ += process_.readAllStandardError();
            match = serving.match(QString::fromUtf8(log_));
            return match.hasMatch() || process_.state() == QProcess::NotRunning;
        });
        if (!match.hasMatch()) {
            ADD_FAILURE() << "lorvane-server did not start in " << netns.toStdString() << ": " << log_.toStdString();
            return 0;
        }
        return match.captured(1).toUShort();
    }

    // Does nothing for a process that has ended or never started, so the destructor can call it in
    // any state. Otherwise it asks with SIGTERM and turns to SIGKILL once the deadline has passed.
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        // "ip netns exec" runs the server in its own place: the signal reaches it.
        ::kill(pid_t(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(lorvane::test::kHangDeadlineMs)) {
            ::kill(pid_t(process_.processId()), SIGKILL);
            process_.waitForFinished(lorvane::test::kHangDeadlineMs);
        }
    }

private:
    QProcess process_;
    QByteArray log_;
};

// Builds the two networks before the test and takes them down after it. A namespace gets no route
// beyond its own link, so it reaches the host's end of that link but not the other replica; what
// the replicas share has to go through the database.
class NetworkNamespaces : public ::testing::Test {
protected:
    // The names and addresses of one replica, worked out before anything is created, so that
    // TearDown can look for the links even after a failure halfway.
    struct Side {
        QString netns;
        QString hostLink;    // the link's end on the host
        QString innerLink;   // its end inside the namespace
        QString hostAddress;
        QString replicaAddress;
        QString dataDir;
    };

    void SetUp() override
    {
        postgres = qEnvironmentVariable("LORVANE_TEST_POSTGRES");
        if (postgres.isEmpty())
            GTEST_SKIP() << "No PostgreSQL server given: set LORVANE_TEST_POSTGRES to a connection string.";
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            GTEST_SKIP() << "Network namespaces cannot be made here: there is no \"ip\" command (iproute2).";
        sweepLeftovers();

        const QString tag = QString::number(::getpid());
        // From 1 to 254, as the upper bound is left out. Drawing it at random makes it unlikely
        // that two runs at once use the same addresses.
        const int subnet = QRandomGenerator::global()->bounded(1, 255);
        for (const char *name : {"a", "b"}) {
            // Each link is a /30 with two usable addresses. Base 1 gives .1 to the host and .2 to
            // replica a, in the block .0 to .3; base 5 gives .5 and .6 for b, in .4 to .7, so the
            // blocks do not overlap.
            const int base = name[0] == 'a' ? 1 : 5;
            Side side;
            side.netns = kNsPrefix + tag + QLatin1Char('-') + QLatin1String(name);
            // Link names have at most 15 characters.
            side.hostLink = QStringLiteral("lv%1%2h").arg(tag.right(8), QLatin1String(name));
            side.innerLink = QStringLiteral("lv%1%2n").arg(tag.right(8), QLatin1String(name));
            side.hostAddress = QStringLiteral("10.231.%1.%2").arg(subnet).arg(base);
            side.replicaAddress = QStringLiteral("10.231.%1.%2").arg(subnet).arg(base + 1);
            side.dataDir = dir.filePath(QLatin1String("replica-") + QLatin1String(name));
            sides.append(side);
        }

        const NsCommand made = nsIp({QStringLiteral("netns"), QStringLiteral("add"), sides[0].netns});
        // The first namespace doubles as the check for the needed rights, so its failure skips the
        // test; after it, a failure counts as a real one.
        if (made.code != 0)
            GTEST_SKIP() << "Network namespaces cannot be made here (user id " << ::geteuid()
                         << "; they need root, or CAP_SYS_ADMIN and CAP_NET_ADMIN): \"ip netns add\" said: "
                         << made.err.trimmed().toStdString();
        made_ << sides[0].netns;
        ASSERT_TRUE(nsIp({QStringLiteral("netns"), QStringLiteral("add"), sides[1].netns}).code == 0);
        made_ << sides[1].netns;
        // link() uses ASSERT macros, which return from link() alone; the wrapper makes SetUp stop
        // as well.
        for (const Side &side : sides)
            ASSERT_NO_FATAL_FAILURE(link(side));
    }

    void TearDown() override
    {
        // The servers stop while their link and their way to the database still exist; then the
        // relay goes, then the networks, and the database last. GoogleTest calls TearDown after a
        // skip or failure in SetUp too, so each step must cope with things never made.
        replicas.clear();
        relay.reset();
        // The namespaces' ends of the links go with them, and the host's ends with those.
        for (const QString &netns : std::as_const(made_))
            nsIp({QStringLiteral("netns"), QStringLiteral("delete"), netns});
        for (const Side &side : std::as_const(sides))
            if (QFileInfo::exists(QStringLiteral("/sys/class/net/") + side.hostLink))
                nsIp({QStringLiteral("link"), QStringLiteral("delete"), side.hostLink});
        // FORCE ends connections still open on the database, which would make the drop fail. IF
        // EXISTS covers a name that was chosen but whose CREATE DATABASE failed.
        if (!database.isEmpty())
            nsSql(postgres, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
    }

    // A link between the host and the side's namespace, an address at each end.
    void link(const Side &side)
    {
        // The inner end moves before it gets its address, because a change of namespace clears
        // addresses; from then on it is reached with -n. A new namespace starts with its loopback
        // down.
        const QList<QStringList> steps = {
            {"link", "add", side.hostLink, "type", "veth", "peer", "name", side.innerLink},
            {"link", "set", side.innerLink, "netns", side.netns},
            {"addr", "add", side.hostAddress + "/30", "dev", side.hostLink},
            {"link", "set", side.hostLink, "up"},
            {"-n", side.netns, "addr", "add", side.replicaAddress + "/30", "dev", side.innerLink},
            {"-n", side.netns, "link", "set", side.innerLink, "up"},
            {"-n", side.netns, "link", "set", "lo", "up"},
        };
        for (const QStringList &step : steps) {
            const NsCommand done = nsIp(step);
            ASSERT_EQ(done.code, 0) << "ip " << step.join(' ').toStdString() << ": " << done.err.toStdString();
        }
    }

    // Namespaces and links a run that ended without cleaning up left behind.
    static void sweepLeftovers()
    {
        const NsCommand listed = nsIp({QStringLiteral("netns"), QStringLiteral("list")});
        const QRegularExpression ours(QStringLiteral("^%1(\\d+)-[ab]\\b").arg(kNsPrefix));
        for (const QByteArray &line : listed.out.split('\n')) {
            // A line such as "lvns-4242-a (id: 3)" gives the process id 4242 and the name
            // lvns-4242-a. It is deleted only if there is no /proc/4242, so a run still going
            // keeps its namespaces.
            const QRegularExpressionMatch match = ours.match(QString::fromUtf8(line));
            if (match.hasMatch() && !QFileInfo::exists(QStringLiteral("/proc/") + match.captured(1)))
                nsIp({QStringLiteral("netns"), QStringLiteral("delete"), match.captured(0)});
        }
    }

    QTemporaryDir dir;
    QString postgres;
    QString database;
    QList<Side> sides;
    std::unique_ptr<NsRelay> relay;
    std::vector<std::unique_ptr<NsReplica>> replicas;

private:
    QStringList made_;
};

TEST_F(NetworkNamespaces, ASessionAndAFileMoveBetweenReplicasOnSeparateNetworks)
{
    // A database of the test's own: the servers keep everything in their default schema.
    database = QStringLiteral("netns_%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    QString problem;
    ASSERT_TRUE(nsSql(postgres, QStringLiteral("CREATE DATABASE %1").arg(database), &problem)) << problem.toStdString();

    char *parseError = nullptr;
    PQconninfoOption *given = PQconninfoParse(postgres.toUtf8().constData(), &parseError);
    ASSERT_NE(given, nullptr) << (parseError ? parseError : "");
    // These two values stay when the string gives no host or port.
    QString pgHost = QStringLiteral("127.0.0.1");
    quint16 pgPort = 5432;
    for (PQconninfoOption *o = given; o->keyword; ++o) {
        if (!o->val)
            continue;
        if (qstrcmp(o->keyword, "hostaddr") == 0 || qstrcmp(o->keyword, "host") == 0)
            pgHost = QString::fromUtf8(o->val);
        if (qstrcmp(o->keyword, "port") == 0)
            pgPort = quint16(QByteArray(o->val).toUInt());
    }
    PQconninfoFree(given);
    if (pgHost.startsWith(QLatin1Char('/')) || pgHost.contains(QLatin1Char(',')))
        GTEST_SKIP() << "The PostgreSQL server is given as " << pgHost.toStdString()
                     << ": the namespaces reach it through one TCP address only.";
    relay = std::make_unique<NsRelay>(pgHost, pgPort);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QStringList connections;
    for (const Side &side : std::as_const(sides)) {
        const quint16 port = relay->listenOn(QHostAddress(side.hostAddress));
        ASSERT_NE(port, 0) << "no relay on " << side.hostAddress.toStdString();
        QString password;
        // hostaddr is emptied because libpq would prefer it to host and bypass the relay. Settings
        // not named here, such as the user, carry over.
        connections << nsConnection(postgres,
                                    {{QStringLiteral("host"), side.hostAddress},
                                     {QStringLiteral("hostaddr"), QString()},
                                     {QStringLiteral("port"), QString::number(port)},
                                     {QStringLiteral("dbname"), database},
                                     {QStringLiteral("connect_timeout"), QStringLiteral("10")}},
                                    &password);
        // libpq reads PGPASSWORD when the connection string has no password. One environment
        // serves both sides, as both strings come from the same original.
        if (!password.isEmpty())
            environment.insert(QStringLiteral("PGPASSWORD"), password);
    }

    const auto inNamespace = [&](const Side &side, const QStringList &arguments, const QByteArray &input = {}) {
        return nsRun(QStringLiteral("ip"),
                     QStringList{QStringLiteral("netns"), QStringLiteral("exec"), side.netns,
                                 QStringLiteral(LORVANE_SERVER_PATH)}
                         + arguments,
                     input, environment);
    };
    // Both replicas are initialised on one database in turn, so the second init has to accept what
    // the first one set up.
    for (int i = 0; i < sides.size(); ++i) {
        const NsCommand init = inNamespace(sides[i], {QStringLiteral("init"), QStringLiteral("--data-dir"), sides[i].dataDir,
                                                      QStringLiteral("--host"), sides[i].replicaAddress,
                                                      QStringLiteral("--postgres"), connections[i]});
        ASSERT_EQ(init.code, 0) << init.err.toStdString();
    }
    // The operator's account is made from inside the first replica's network.
    const NsCommand created =
        inNamespace(sides[0], {QStringLiteral("admin"), QStringLiteral("create-operator"), QStringLiteral("--data-dir"),
                               sides[0].dataDir, QStringLiteral("--postgres"), connections[0], QStringLiteral("--email"),
                               kNsEmail, QStringLiteral("--name"), QStringLiteral("Operator")},
                    kNsPassword.toUtf8() + '\n');
    ASSERT_EQ(created.code, 0) << created.err.toStdString();

    QList<QUrl> urls;
    for (int i = 0; i < sides.size(); ++i) {
        // In the fixture's list before it starts, so that TearDown destroys it even if start()
        // fails.
        replicas.push_back(std::make_unique<NsReplica>());
        const quint16 port = replicas.back()->start(
            sides[i].netns,
            {QStringLiteral("--data-dir"), sides[i].dataDir, QStringLiteral("--postgres"), connections[i],
             QStringLiteral("--listen"), sides[i].replicaAddress, QStringLiteral("--page-port"), QStringLiteral("0")},
            environment);
        ASSERT_NE(port, 0);
        urls << QUrl(QStringLiteral("wss://%1:%2").arg(sides[i].replicaAddress).arg(port));
    }
    const auto certificateOf = [](const Side &side) { return QDir(side.dataDir).filePath(QStringLiteral("server.crt")); };

    WireClient onA(certificateOf(sides[0]));
    ASSERT_TRUE(onA.open(urls[0]));
    const QCborMap tokens = okOf(onA.request(
        QStringLiteral("signIn"), {{QStringLiteral("email"), kNsEmail}, {QStringLiteral("password"), kNsPassword}}));
    const QString uid = tokens.value(QLatin1String("account")).toMap().value(QLatin1String("uid")).toString();
    ASSERT_FALSE(uid.isEmpty());
    // Larger than a chunk of the database's file rows, and no repeating pattern.
    QByteArray photo(700 * 1024, Qt::Uninitialized);
    // The product alone would repeat every 256 bytes; adding i / 977 shifts it by one every 977
    // bytes. Byte 977 is (127987 + 1) & 0xff = 244 instead of 243, so chunks that were swapped or
    // repeated would show.
    for (qsizetype i = 0; i < photo.size(); ++i)
        photo[i] = char((i * 131 + i / 977) & 0xff);
    const QString url = okOf(onA.request(QStringLiteral("upload"),
                                         {{QStringLiteral("path"), QStringLiteral("users/%1/avatar").arg(uid)},
                                          {QStringLiteral("bytes"), photo},
                                          {QStringLiteral("contentType"), QStringLiteral("image/jpeg")}}))
                            .value(QLatin1String("url"))
                            .toString();

    WireClient onB(certificateOf(sides[1]));
    ASSERT_TRUE(onB.open(urls[1]));
    // The token was issued on A and this client has not signed in on B, so B can accept it only
    // through what the replicas share.
    const QCborMap refreshed = okOf(onB.request(
        QStringLiteral("refresh"), {{QStringLiteral("refreshToken"), tokens.value(QLatin1String("refreshToken")).toString()}}));
    EXPECT_EQ(refreshed.value(QLatin1String("account")).toMap().value(QLatin1String("uid")).toString(), uid);
    EXPECT_EQ(okOf(onB.request(QStringLiteral("fetch"), {{QStringLiteral("url"), url}})).value(QLatin1String("bytes")).toByteArray(),
              photo);
    // The refresh token was spent on B: A refuses it too.
    WireClient again(certificateOf(sides[0]));
    // A new connection that has not signed in, so the answer rests on the token and not on the
    // session onA holds.
    ASSERT_TRUE(again.open(urls[0]));
    EXPECT_EQ(errorOf(again.request(QStringLiteral("refresh"),
                                    {{QStringLiteral("refreshToken"), tokens.value(QLatin1String("refreshToken")).toString()}})),
              "unauthenticated");

    // Each folder holds its certificate and key, and nothing the other replica needs.
    for (const Side &side : std::as_const(sides)) {
        // Checked after sign-in, upload and refresh, so a file that a replica makes only on first
        // use would be seen too.
        for (const char *name : {"token.key", "identity.db", "lorvane.db", "storage", "gateway_vault.key"})
            EXPECT_FALSE(QFileInfo::exists(QDir(side.dataDir).filePath(QLatin1String(name))))
                << side.dataDir.toStdString() << " holds " << name;
    }
}

}  // namespace
}  // namespace lorvane::server_host::test
