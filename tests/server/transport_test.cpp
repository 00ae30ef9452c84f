// What the server does with connections that never become clients, or stop
// behaving like one: silent and half-open connections, many from one address,
// a client that asks and never reads, one that never signs in; and how the
// program's link is carried.

#include "host_fixture.h"
#include "platform/remote/remote_connection.h"
#include "platform/remote/remote_database.h"
#include "platform/remote/remote_identity.h"
#include "platform/remote/wire.h"
#include "server/connection_gate.h"
#include "support/test_support.h"

#include <QRandomGenerator>
#include <QSemaphore>
#include <QThread>
#include <QtEndian>

#include <atomic>

#ifdef Q_OS_LINUX
#include <QDir>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace lorvane::server_host::test {
namespace {

using lorvane::test::waitUntil;

// The flood comes from a loopback address of its own, so that the limits on
// one address fall on it and not on the real clients of 127.0.0.1.
const QHostAddress kFloodAddress(QStringLiteral("127.0.0.2"));
const QHostAddress kServerAddress(QStringLiteral("127.0.0.1"));

enum class Stall {
    Silent,          // TCP only, not a byte sent
    PartialHello,    // the start of a TLS ClientHello, then nothing
    AfterTls,        // TLS done, no upgrade asked for
    PartialUpgrade,  // TLS done, half an upgrade request
};
constexpr Stall kEveryStall[] = {Stall::Silent, Stall::PartialHello, Stall::AfterTls, Stall::PartialUpgrade};

std::unique_ptr<QSslSocket> openStalled(Stall stall, quint16 port)
{
    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(tls);
    EXPECT_TRUE(socket->bind(kFloodAddress)) << socket->errorString().toStdString();
    QSslSocket *raw = socket.get();
    switch (stall) {
    case Stall::Silent:
        socket->connectToHost(kServerAddress, port);
        break;
    case Stall::PartialHello:
        QObject::connect(raw, &QSslSocket::connected, raw, [raw] { raw->write(QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01", 8)); });
        socket->connectToHost(kServerAddress, port);
        break;
    case Stall::AfterTls:
        socket->connectToHostEncrypted(kServerAddress.toString(), port);
        break;
    case Stall::PartialUpgrade:
        QObject::connect(raw, &QSslSocket::encrypted, raw, [raw] { raw->write("GET / HTTP/1.1\r\nHost: localhost\r\n"); });
        socket->connectToHostEncrypted(kServerAddress.toString(), port);
        break;
    }
    return socket;
}

bool reachedStall(const QSslSocket &socket, Stall stall)
{
    if (stall == Stall::Silent || stall == Stall::PartialHello)
        return socket.state() == QAbstractSocket::ConnectedState;
    return socket.isEncrypted();
}

bool closed(const QSslSocket &socket)
{
    return socket.state() == QAbstractSocket::UnconnectedState;
}

struct Flood {
    std::vector<std::unique_ptr<QSslSocket>> sockets;
    std::vector<Stall> stalls;

    void open(int perStall, quint16 port)
    {
        for (int i = 0; i < perStall; ++i) {
            for (const Stall stall : kEveryStall) {
                sockets.push_back(openStalled(stall, port));
                stalls.push_back(stall);
            }
        }
    }
    // Each connection stalled where it meant to, or closed by the server.
    bool settled() const
    {
        for (size_t i = 0; i < sockets.size(); ++i) {
            if (!reachedStall(*sockets[i], stalls[i]) && !closed(*sockets[i]))
                return false;
        }
        return true;
    }
    int closedCount() const
    {
        return int(std::count_if(sockets.begin(), sockets.end(), [](const auto &socket) { return closed(*socket); }));
    }
    void abortAll()
    {
        for (auto &socket : sockets)
            socket->abort();
    }
};

// Counts the server's warnings about connections while a test runs.
class TroubleLines {
public:
    TroubleLines()
    {
        count_ = 0;
        previous_ = qInstallMessageHandler(&TroubleLines::handle);
    }
    ~TroubleLines() { qInstallMessageHandler(previous_); }
    int count() const { return count_; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg && message.startsWith(QLatin1String("lorvane-server:"))
            && message.contains(QLatin1String("connection")))
            ++count_;
        if (previous_)
            previous_(type, context, message);
    }
    static inline std::atomic<int> count_{0};
    static inline QtMessageHandler previous_ = nullptr;
};

// Every line the trouble log writes while a test runs.
class CapturedLines {
public:
    CapturedLines()
    {
        lines_.clear();
        previous_ = qInstallMessageHandler(&CapturedLines::handle);
    }
    ~CapturedLines() { qInstallMessageHandler(previous_); }
    // The lines since the last take.
    QStringList take() { return std::exchange(lines_, {}); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg && message.startsWith(QLatin1String("lorvane-server:")))
            lines_.append(message);
    }
    static inline QStringList lines_;
    static inline QtMessageHandler previous_ = nullptr;
};

TEST(ConnectionTroubleLogTest, AFloodIsOneLinePerAddressAndWindowAndACountOfTheRest)
{
    CapturedLines captured;
    // Windows end when the test says so.
    ConnectionTroubleLog log(3600 * 1000);
    const QHostAddress a(QStringLiteral("10.0.0.1")), b(QStringLiteral("10.0.0.2"));
    for (int i = 0; i < 500; ++i) {
        log.note(a, QStringLiteral("refused: too many connections from it"));
        log.note(b, QStringLiteral("its handshake did not finish in time"));
    }
    QStringList lines = captured.take();
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(QLatin1String("10.0.0.1: refused: too many connections from it")));
    EXPECT_TRUE(lines[1].contains(QLatin1String("10.0.0.2: its handshake did not finish in time")));

    log.endWindow();
    lines = captured.take();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QLatin1String("998 more connections from 2 addresses"))) << lines[0].toStdString();

    // The window after its line, an address is counted; the one after that
    // it has a line again.
    log.note(a, QStringLiteral("refused: too many connections from it"));
    EXPECT_TRUE(captured.take().isEmpty());
    log.endWindow();
    lines = captured.take();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QLatin1String("1 more connection from 1 address"))) << lines[0].toStdString();
    log.note(a, QStringLiteral("refused: too many connections from it"));
    EXPECT_EQ(captured.take().size(), 1);
    log.endWindow();
    EXPECT_TRUE(captured.take().isEmpty()) << "a quiet window tells nothing";

    // Many addresses at once: a bounded number of lines, the rest counted.
    for (int i = 0; i < 1000; ++i)
        log.note(QHostAddress(quint32(0x0B000000 + i)), QStringLiteral("TLS failed"));
    log.note(QHostAddress(), QStringLiteral("could not be accepted (socket error 7)"));
    lines = captured.take();
    EXPECT_EQ(lines.size(), ConnectionTroubleLog::kLinesPerWindow);
    log.endWindow();
    lines = captured.take();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("%1 more connections from %2 addresses")
                                      .arg(1001 - ConnectionTroubleLog::kLinesPerWindow)
                                      .arg(1001 - ConnectionTroubleLog::kLinesPerWindow)))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QLatin1String("(no address): could not be accepted"))) << lines[0].toStdString();

    // Two quiet windows later nothing of the flood is kept.
    EXPECT_GT(log.trackedAddresses(), 0);
    log.endWindow();
    log.endWindow();
    EXPECT_EQ(log.trackedAddresses(), 0);
    EXPECT_TRUE(captured.take().isEmpty());
}

class TransportTest : public HostFixture {
protected:
    HostOptions options() const override
    {
        HostOptions options = HostFixture::options();
        options.handshakeTimeoutMs = handshakeTimeoutMs;
        options.maxConnectionsPerAddress = perAddress;
        options.maxUnsentBytes = maxUnsent;
        options.unsentGraceMs = unsentGraceMs;
        options.unauthenticatedIdleMs = idleMs;
        options.sessionIdleMs = sessionIdleMs;
        options.sessionLifetimeMs = sessionLifetimeMs;
        return options;
    }

    // A client that signs in, reads a record and gets its answer.
    void expectWorkingClient()
    {
        auto client = signedInClient(QStringLiteral("admin@a.test"));
        okOf(client->request(QStringLiteral("get"), {{QStringLiteral("path"), subjectDoc("A", "maths").toString()}}));
    }

    int handshakeTimeoutMs = 60000;
    int perAddress = 1000;
    qint64 maxUnsent = 128LL * 1024 * 1024;
    int unsentGraceMs = 30000;
    int idleMs = 120000;
    int sessionIdleMs = 30 * 60 * 1000;
    int sessionLifetimeMs = 12 * 60 * 60 * 1000;
};

TEST_F(TransportTest, HeldSilentAndHalfOpenConnectionsKeepNoClientOut)
{
    seed(subjectDoc("A", "maths"), {{"name", "Mathematics"}});
    Flood flood;
    flood.open(75, host->port());
    ASSERT_TRUE(waitUntil([&] { return flood.settled(); }));
    EXPECT_EQ(flood.closedCount(), 0) << "the server closed connections before their deadline";

    // While the whole flood is held, and again once it went away without a word.
    expectWorkingClient();
    flood.abortAll();
    expectWorkingClient();
    EXPECT_TRUE(waitUntil([&] { return host->openConnectionCount() == 0; }));
}

TEST_F(TransportTest, ConnectionsThatMissTheHandshakeDeadlineAreClosedAndLoggedBriefly)
{
    // Short enough to end the flood soon, long enough for the real client's
    // own handshake on a slow (sanitized, two-core) machine.
    handshakeTimeoutMs = 3000;
    startHost();
    seed(subjectDoc("A", "maths"), {{"name", "Mathematics"}});
    TroubleLines lines;
    QElapsedTimer elapsed;
    elapsed.start();
    Flood flood;
    flood.open(20, host->port());

    ASSERT_TRUE(waitUntil([&] { return flood.closedCount() == int(flood.sockets.size()); }));
    EXPECT_TRUE(waitUntil([&] { return host->openConnectionCount() == 0; }));
    expectWorkingClient();
    // 80 failures from one address: one line at once, then a count per window.
    EXPECT_GE(lines.count(), 1);
    EXPECT_LE(lines.count(), 1 + int(elapsed.elapsed() / ConnectionTroubleLog::kWindowMs));
}

TEST_F(TransportTest, ConnectionsPastTheLimitOfOneAddressAreClosedAtOnce)
{
    perAddress = 10;
    startHost();
    seed(subjectDoc("A", "maths"), {{"name", "Mathematics"}});
    std::vector<std::unique_ptr<QSslSocket>> flood;
    for (int i = 0; i < 30; ++i)
        flood.push_back(openStalled(Stall::AfterTls, host->port()));
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(flood.begin(), flood.end(), [](const auto &s) { return s->isEncrypted() || closed(*s); });
    }));
    EXPECT_EQ(std::count_if(flood.begin(), flood.end(), [](const auto &s) { return s->isEncrypted(); }), 10);

    // Another address is not held by it; and the address is free again once
    // its connections went.
    expectWorkingClient();
    for (auto &socket : flood)
        socket->abort();
    ASSERT_TRUE(waitUntil([&] { return host->openConnectionCount() == 0; }));
    auto again = openStalled(Stall::AfterTls, host->port());
    EXPECT_TRUE(waitUntil([&] { return again->isEncrypted() || closed(*again); }));
    EXPECT_TRUE(again->isEncrypted());
}

// After a flood, of clients and of connections that never became one, the
// server keeps nothing about them and hands their memory back.
TEST_F(TransportTest, NothingOfAFloodIsKeptOnceItsConnectionsAreGone)
{
    seed(subjectDoc("A", "maths"), {{"name", "Mathematics"}});
    std::vector<std::unique_ptr<WireClient>> clients;
    for (int i = 0; i < 5; ++i)
        clients.push_back(signedInClient(QStringLiteral("admin@a.test")));
    Flood flood;
    flood.open(25, host->port());
    ASSERT_TRUE(waitUntil([&] { return flood.settled(); }));
    const ServerHost::Bookkeeping during = host->bookkeeping();
    EXPECT_EQ(during.sessions, 5);
    EXPECT_EQ(during.openConnections, 5 + 100);
    EXPECT_EQ(during.addresses, 2);
    EXPECT_GT(during.handshakeSockets, 0);

    clients.clear();
    flood.abortAll();
    ASSERT_TRUE(waitUntil([&] {
        const ServerHost::Bookkeeping kept = host->bookkeeping();
        return kept.sessions == 0 && kept.openConnections == 0;
    }));
    lorvane::test::processEvents();
    const ServerHost::Bookkeeping after = host->bookkeeping();
    EXPECT_EQ(after.addresses, 0);
    EXPECT_EQ(after.pendingUpgrades, 0);
    EXPECT_EQ(after.handshakeSockets, 0) << "TLS sockets outlived their connections";
    // A hundred and five connections went: once they are over, their memory goes back.
    EXPECT_TRUE(waitUntil([&] { return host->memoryReturns() == 1; }));
    expectWorkingClient();
}

// ---- a client that asks and never reads

QByteArray maskedFrame(const QByteArray &payload)
{
    QByteArray frame;
    frame.append(char(0x82));
    if (payload.size() < 126) {
        frame.append(char(0x80 | payload.size()));
    } else if (payload.size() < 65536) {
        frame.append(char(0x80 | 126));
        frame.append(char(payload.size() >> 8));
        frame.append(char(payload.size() & 0xFF));
    } else {
        frame.append(char(0x80 | 127));
        char length[8];
        qToBigEndian(quint64(payload.size()), length);
        frame.append(length, 8);
    }
    const quint32 mask = QRandomGenerator::global()->generate();
    char maskBytes[4];
    qToBigEndian(mask, maskBytes);
    frame.append(maskBytes, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame.append(char(payload[i] ^ maskBytes[i % 4]));
    return frame;
}

QByteArray requestFrame(qint64 id, const QString &op, const QCborMap &args)
{
    QCborMap message;
    message.insert(QLatin1String("id"), id);
    message.insert(QLatin1String("op"), op);
    message.insert(QLatin1String("args"), args);
    return maskedFrame(remote::wire::encodeFrame(message));
}

// Signs in with a token, sends its requests, and then reads nothing more: its
// thread blocks until the test lets it go, so nothing drains its socket.
class NonReader : public QThread {
public:
    NonReader(quint16 port, QString accessToken, QList<QByteArray> requests)
        : port_(port), accessToken_(std::move(accessToken)), requests_(std::move(requests))
    {
    }
    ~NonReader() override
    {
        release.release();
        wait();
    }

    QSemaphore sent;
    QSemaphore release;
    std::atomic<bool> failed{false};

protected:
    void run() override
    {
        QSslSocket socket;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.setSslConfiguration(tls);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port_);
        if (!socket.waitForEncrypted(lorvane::test::kHangDeadlineMs) || !upgrade(socket) || !authenticate(socket)) {
            failed = true;
            sent.release();
            release.acquire();
            return;
        }
        for (const QByteArray &request : std::as_const(requests_))
            socket.write(request);
        while (socket.bytesToWrite() > 0 || socket.encryptedBytesToWrite() > 0)
            socket.waitForBytesWritten(lorvane::test::kHangDeadlineMs);
        sent.release();
        release.acquire();
    }

private:
    bool upgrade(QSslSocket &socket)
    {
        socket.write("GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        while (!buffer_.contains("\r\n\r\n")) {
            if (!socket.waitForReadyRead(lorvane::test::kHangDeadlineMs))
                return false;
            buffer_ += socket.readAll();
        }
        const bool upgraded = buffer_.startsWith("HTTP/1.1 101");
        buffer_.remove(0, buffer_.indexOf("\r\n\r\n") + 4);
        return upgraded;
    }

    // Waits for the one answer to its sign-in; the server's frames are unmasked.
    bool authenticate(QSslSocket &socket)
    {
        socket.write(requestFrame(1, QStringLiteral("authenticate"), {{QStringLiteral("accessToken"), accessToken_}}));
        for (;;) {
            if (buffer_.size() >= 2) {
                qsizetype header = 2;
                quint64 length = uchar(buffer_[1]) & 0x7F;
                if (length == 126 && buffer_.size() >= 4) {
                    length = qFromBigEndian<quint16>(buffer_.constData() + 2);
                    header = 4;
                } else if (length == 127 && buffer_.size() >= 10) {
                    length = qFromBigEndian<quint64>(buffer_.constData() + 2);
                    header = 10;
                }
                if (length < 126 || header > 2) {
                    if (quint64(buffer_.size()) >= header + length) {
                        const QCborMap answer = remote::wire::decodeFrame(buffer_.mid(header, qsizetype(length)));
                        return answer.contains(QLatin1String("ok"));
                    }
                }
            }
            if (!socket.waitForReadyRead(lorvane::test::kHangDeadlineMs))
                return false;
            buffer_ += socket.readAll();
        }
    }

    quint16 port_;
    QString accessToken_;
    QList<QByteArray> requests_;
    QByteArray buffer_;
};

TEST_F(TransportTest, AClientThatAsksAndNeverReadsIsBoundedAndClosedWhileOthersWork)
{
    maxUnsent = 2 * 1024 * 1024;
    unsentGraceMs = 1000;
    startHost();
    const qsizetype recordBytes = 200 * 1024;
    seed(subjectDoc("A", "big"), {{"name", QString(recordBytes, QLatin1Char('x'))}});
    seed(subjectDoc("A", "maths"), {{"name", "Mathematics"}});

    auto reader = signedInClient(QStringLiteral("admin@a.test"));
    QCborMap signIn;
    signIn.insert(QLatin1String("email"), QLatin1String("admin@a.test"));
    signIn.insert(QLatin1String("password"), QLatin1String(kPassword));
    const QString token =
        okOf(connectClient()->request(QStringLiteral("signIn"), signIn)).value(QLatin1String("accessToken")).toString();
    QList<QByteArray> gets;
    for (int id = 2; id < 302; ++id)
        gets.append(requestFrame(id, QStringLiteral("get"), {{QStringLiteral("path"), subjectDoc("A", "big").toString()}}));
    NonReader stalled(host->port(), token, gets);
    stalled.start();
    // The server answers on this thread: it runs while the client sends.
    ASSERT_TRUE(waitUntil([&] { return stalled.sent.available() > 0; }));
    ASSERT_FALSE(stalled.failed);
    const int othersAndStalled = host->connectionCount();

    // A client that reads keeps getting big answers meanwhile.
    for (int i = 0; i < 5; ++i)
        okOf(reader->request(QStringLiteral("get"), {{QStringLiteral("path"), subjectDoc("A", "big").toString()}}));
    ASSERT_TRUE(waitUntil([&] { return host->connectionCount() == othersAndStalled - 1; }))
        << "the connection that does not read stayed open";
    // Past the bound it was noticed; it never held much more than twice it (one
    // answer, and what the socket is handed at a time, aside).
    EXPECT_GT(host->largestUnsentBytes(), maxUnsent);
    EXPECT_LE(host->largestUnsentBytes(), 2 * maxUnsent + recordBytes * 2 + 512 * 1024);
    okOf(reader->request(QStringLiteral("get"), {{QStringLiteral("path"), subjectDoc("A", "maths").toString()}}));
}

// ---- a connection that never signs in

TEST_F(TransportTest, AConnectionThatDoesNotSignInIsClosedOnceIdle)
{
    idleMs = 1000;
    startHost();
    seed(subjectDoc("A", "maths"), {{"name", "Mathematics"}});
    auto signedIn = signedInClient(QStringLiteral("admin@a.test"));
    auto stranger = connectClient();
    ASSERT_TRUE(stranger->isOpen());
    EXPECT_TRUE(stranger->waitClosed());
    // Idle at least as long, but signed in: still served.
    ASSERT_TRUE(signedIn->isOpen());
    okOf(signedIn->request(QStringLiteral("get"), {{QStringLiteral("path"), subjectDoc("A", "maths").toString()}}));
}

TEST_F(TransportTest, TheProgramWaitingAtItsSignInPageKeepsItsConnection)
{
    idleMs = 1000;
    startHost();
    remote::ConnectionOptions link;
    link.address = url();
    link.pinnedCertificateFile = certificateFile();
    link.keepAlive = std::chrono::milliseconds(200);
    auto program = std::make_shared<remote::RemoteConnection>(link);
    int drops = 0;
    QObject::connect(program.get(), &remote::RemoteConnection::reachableChanged, program.get(),
                     [&drops](bool reachable) { drops += reachable ? 0 : 1; });
    program->start();
    ASSERT_TRUE(waitUntil([&] { return program->isReachable(); }));

    // A stranger that came later and said nothing is gone: the program, quiet
    // as long, is not.
    auto stranger = connectClient();
    EXPECT_TRUE(stranger->waitClosed());
    lorvane::test::processEvents();
    EXPECT_EQ(drops, 0);
    EXPECT_TRUE(program->isReachable());
    program.reset();
}

#ifdef Q_OS_LINUX
// The ends of this process's TCP connections to or from `port`: whether each
// is the connecting end, and whether it sends small writes at once (no
// waiting to fill a packet).
struct SocketEnd {
    bool connecting = false;
    bool lowDelay = false;
};
QList<SocketEnd> connectionEnds(quint16 port)
{
    QList<SocketEnd> ends;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &name : descriptors.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        const int fd = name.toInt();
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        int type = 0;
        socklen_t typeSize = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_STREAM)
            continue;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) != 0
            || ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0)
            continue;
        if (local.ss_family != AF_INET && local.ss_family != AF_INET6)
            continue;
        const auto portOf = [](const sockaddr_storage &address) {
            return address.ss_family == AF_INET ? ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port)
                                                : ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
        };
        if (portOf(local) != port && portOf(peer) != port)
            continue;
        int noDelay = 0;
        socklen_t noDelaySize = sizeof noDelay;
        ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &noDelaySize);
        ends.append({portOf(peer) == port, noDelay != 0});
    }
    return ends;
}
#endif

// A request and its answer are a few hundred bytes each, one awaited before
// the next: an end that held them back to fill a packet would wait for the
// other's delayed acknowledgement at every request.
TEST_F(TransportTest, BothEndsOfTheProgramsLinkSendAtOnce)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "Reads the process's sockets from /proc.";
#else
    seed(subjectDoc("A", "maths"), {{"name", "Mathematics"}});
    remote::ConnectionOptions link;
    link.address = url();
    link.pinnedCertificateFile = certificateFile();
    auto program = std::make_shared<remote::RemoteConnection>(link);
    remote::RemoteIdentity identity(program, dir.filePath(QStringLiteral("remote-session")));
    remote::RemoteDatabase db(program);
    program->start();
    lorvane::test::await(identity.signInWithEmailAndPassword(QStringLiteral("admin@a.test"), QLatin1String(kPassword)));
    EXPECT_EQ(lorvane::test::await(db.get(subjectDoc("A", "maths"))).data.value("name"), cloud::Value("Mathematics"));

    const QList<SocketEnd> ends = connectionEnds(host->port());
    ASSERT_EQ(ends.size(), 2) << "the program's end and the server's";
    for (const SocketEnd &end : ends)
        EXPECT_TRUE(end.lowDelay) << (end.connecting ? "the program's end" : "the server's end");
    EXPECT_NE(ends[0].connecting, ends[1].connecting);
#endif
}

// ---- the limits of a signed-in connection

TEST_F(TransportTest, ASignedInConnectionQuietPastTheIdleLimitIsClosedWithItsReason)
{
    // Far longer than a request's round trip, even on a slow machine.
    sessionIdleMs = 2000;
    startHost();
    seed(subjectDoc("A", "maths"), {{"name", "Mathematics"}});
    auto quiet = signedInClient(QStringLiteral("admin@a.test"));
    auto busy = signedInClient(QStringLiteral("admin@a.test"));
    const QCborMap read{{QStringLiteral("path"), subjectDoc("A", "maths").toString()}};
    // The busy one asks on and on, each request a round trip, until the quiet
    // one is gone.
    ASSERT_TRUE(waitUntil([&] {
        okOf(busy->request(QStringLiteral("get"), read));
        return !quiet->isOpen();
    }));
    EXPECT_EQ(quiet->closeReason(), QStringLiteral("Closed after 2 seconds without activity."));
    ASSERT_TRUE(busy->isOpen());
    okOf(busy->request(QStringLiteral("get"), read));
}

TEST_F(TransportTest, AConnectionIsClosedAtTheEndOfItsLifetimeHoweverBusy)
{
    sessionLifetimeMs = 2000;
    startHost();
    seed(subjectDoc("A", "maths"), {{"name", "Mathematics"}});
    auto busy = signedInClient(QStringLiteral("admin@a.test"));
    const QCborMap read{{QStringLiteral("path"), subjectDoc("A", "maths").toString()}};
    // One request after another, each answered before the next, until the
    // server closes the connection (the last one may go unanswered).
    const auto answered = [&](qint64 id) {
        const QList<QCborMap> &received = busy->received();
        return std::any_of(received.begin(), received.end(),
                           [id](const QCborMap &m) { return m.value(QLatin1String("id")).toInteger() == id; });
    };
    ASSERT_TRUE(waitUntil([&] {
        const qint64 id = busy->send(QStringLiteral("get"), read);
        waitUntil([&] { return !busy->isOpen() || answered(id); });
        return !busy->isOpen();
    }));
    EXPECT_EQ(busy->closeReason(), QStringLiteral("Closed after 2 seconds, the longest a connection stays open."));
    EXPECT_TRUE(waitUntil([&] { return host->connectionCount() == 0; }));
}

// The program takes a closed connection as any dropped one: it connects again
// and is still signed in, with its tokens.
TEST_F(TransportTest, TheProgramClosedForIdlenessConnectsAgainSignedIn)
{
    // Long enough for the read that follows the reconnection, on a slow machine.
    sessionIdleMs = 2000;
    startHost();
    seed(subjectDoc("A", "maths"), {{"name", "Mathematics"}});
    remote::ConnectionOptions link;
    link.address = url();
    link.pinnedCertificateFile = certificateFile();
    link.firstRetry = std::chrono::milliseconds(50);
    auto program = std::make_shared<remote::RemoteConnection>(link);
    remote::RemoteIdentity identity(program, dir.filePath(QStringLiteral("remote-session")));
    remote::RemoteDatabase db(program);
    int drops = 0;
    QObject::connect(program.get(), &remote::RemoteConnection::reachableChanged, program.get(),
                     [&drops](bool reachable) { drops += reachable ? 0 : 1; });
    program->start();
    lorvane::test::await(identity.signInWithEmailAndPassword(QStringLiteral("admin@a.test"), QLatin1String(kPassword)));

    ASSERT_TRUE(waitUntil([&] { return drops > 0; })) << "the quiet program was not closed";
    ASSERT_TRUE(waitUntil([&] { return program->isReachable(); }));
    EXPECT_TRUE(identity.currentUser().has_value());
    // Its school's record is read: the connection is signed in again.
    EXPECT_EQ(lorvane::test::await(db.get(subjectDoc("A", "maths"))).data.value("name"), cloud::Value("Mathematics"));
}

}  // namespace
}  // namespace lorvane::server_host::test
