// What a flood of connections leaves behind in lorvane-server: starts the real
// program on a data folder of its own, opens rounds of TLS WebSocket
// connections to it from loopback (each upgraded, then closed by the client),
// and prints the server's resident memory before the first round, with each
// round's connections open, and once each round is over and the server has
// had time to hand memory back.
//
// Run (the case that grew from 466 to 745 MB before memory was handed back):
//   connection_flood --rounds 4 --connections 5000
// The server's path defaults to the one built beside this program.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The server's resident set, in MB, as the kernel counts it.
double residentMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Waits, taking events, until `done` or `seconds` have passed.
bool runUntil(const std::function<bool()> &done, int seconds)
{
    QDeadlineTimer deadline(seconds * 1000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Both ends of every connection are in this machine: the soft limit on open
// files goes up to the hard one, for this program and the server it starts.
void raiseFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption serverOption(QStringLiteral("server"), QStringLiteral("The lorvane-server program."),
                                          QStringLiteral("PATH"), QStringLiteral(LORVANE_SERVER_PATH));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds of connections (1-100)."),
                                          QStringLiteral("N"), QStringLiteral("4"));
    const QCommandLineOption connectionsOption(QStringLiteral("connections"),
                                               QStringLiteral("Connections in each round (1-20000)."), QStringLiteral("N"),
                                               QStringLiteral("5000"));
    const QCommandLineOption inFlightOption(QStringLiteral("in-flight"),
                                            QStringLiteral("Handshakes under way at once (1-2000)."), QStringLiteral("N"),
                                            QStringLiteral("200"));
    parser.addOptions({serverOption, roundsOption, connectionsOption, inFlightOption});
    parser.process(app);
    const int rounds = std::clamp(parser.value(roundsOption).toInt(), 1, 100);
    const int connections = std::clamp(parser.value(connectionsOption).toInt(), 1, 20000);
    const int inFlight = std::clamp(parser.value(inFlightOption).toInt(), 1, 2000);
    raiseFileLimit();

    QTemporaryDir dir;
    const QString server = parser.value(serverOption);
    if (QProcess::execute(server, {QStringLiteral("init"), QStringLiteral("--data-dir"), dir.path()}) != 0) {
        std::fprintf(stderr, "connection_flood: %s init failed\n", qPrintable(server));
        return 1;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(server, {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--port"), QStringLiteral("0"),
                           QStringLiteral("--page-port"), QStringLiteral("0"), QStringLiteral("--handshake-timeout"),
                           QStringLiteral("120000"), QStringLiteral("--connections-per-address"),
                           QString::number(connections + 100)});
    QByteArray said;
    int port = 0;
    const QRegularExpression serving(QStringLiteral("on wss://[^:]+:(\\d+)"));
    runUntil(
        [&] {
            said += process.readAllStandardError();
            const QRegularExpressionMatch match = serving.match(QString::fromUtf8(said));
            if (match.hasMatch())
                port = match.captured(1).toInt();
            return port != 0 || process.state() == QProcess::NotRunning;
        },
        60);
    if (port == 0) {
        std::fprintf(stderr, "connection_flood: the server did not start:\n%s\n", said.constData());
        return 1;
    }
    const qint64 pid = process.processId();
    const QUrl address(QStringLiteral("wss://127.0.0.1:%1").arg(port));
    std::printf("server started: %.1f MB resident\n", residentMb(pid));

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    for (int round = 1; round <= rounds; ++round) {
        const double before = residentMb(pid);
        std::vector<std::unique_ptr<QWebSocket>> sockets;
        int opened = 0;
        int failed = 0;
        int started = 0;
        const auto startMore = [&] {
            while (started < connections && started - opened - failed < inFlight) {
                auto socket = std::make_unique<QWebSocket>();
                socket->setSslConfiguration(tls);
                QObject::connect(socket.get(), &QWebSocket::connected, [&opened] { ++opened; });
                QObject::connect(socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), [&failed] { ++failed; });
                socket->open(address);
                sockets.push_back(std::move(socket));
                ++started;
            }
        };
        runUntil(
            [&] {
                startMore();
                return opened + failed >= connections;
            },
            600);
        const double open = residentMb(pid);
        for (auto &socket : sockets)
            socket->close();
        runUntil(
            [&] {
                return std::all_of(sockets.begin(), sockets.end(),
                                   [](const auto &s) { return s->state() == QAbstractSocket::UnconnectedState; });
            },
            120);
        sockets.clear();
        // The server hands memory back a couple of seconds after the last
        // connection went.
        runUntil([] { return false; }, 5);
        std::printf("round %d: %d connected, %d failed; resident %.1f MB before, %.1f MB open, %.1f MB after\n", round,
                    opened, failed, before, open, residentMb(pid));
        std::fflush(stdout);
    }
    process.terminate();
    process.waitForFinished(30000);
    return 0;
}
