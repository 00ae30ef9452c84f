#include "server/connection_gate.h"

#include <QSslSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <utility>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lorvane::server_host {

namespace {

// What the system may queue before the server takes it; the server takes
// connections as fast as they come, this only absorbs a burst.
constexpr int kGateListenBacklog = 1024;
constexpr auto kDeadlineName = "handshakeDeadline";
constexpr auto kTicketName = "connectionTicket";
// Memory goes back once no connection has gone for this long after a burst,
// or this long after the burst began when connections keep going.
constexpr int kMemoryReturnQuietMs = 2000;
constexpr qint64 kMemoryReturnLongestWaitMs = 30000;
// Fewer connections than this leave too little behind to be worth it.
constexpr int kMemoryReturnAfterConnections = 100;

// A connection seen through an IPv6 socket from an IPv4 peer counts as that
// IPv4 address, so one peer has one count whichever socket it came in on.
QHostAddress plainAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

void closeDescriptor(qintptr descriptor)
{
#ifdef Q_OS_WIN
    ::closesocket(SOCKET(descriptor));
#else
    ::close(int(descriptor));
#endif
}

}  // namespace

ConnectionGate::ConnectionGate(GateOptions options, ConnectionTroubleLog &log, QObject *parent)
    : QTcpServer(parent), options_(std::move(options)), log_(log)
{
    setListenBacklogSize(kGateListenBacklog);
    // The upgrader never listens: it is handed connections already encrypted.
    // Its own deadline is left beyond ours, which covers the upgrade too.
    upgrader_ = std::make_unique<QWebSocketServer>(QStringLiteral("lorvane-server"), QWebSocketServer::NonSecureMode);
    upgrader_->setHandshakeTimeout(options_.handshakeTimeoutMs + 60000);
    upgrader_->setMaxPendingConnections(options_.maxConnections);
    connect(upgrader_.get(), &QWebSocketServer::newConnection, this, &ConnectionGate::takeUpgraded);
    memoryReturn_.setSingleShot(true);
    connect(&memoryReturn_, &QTimer::timeout, this, &ConnectionGate::returnMemory);
}

int ConnectionGate::handshakeSockets() const
{
    return int(findChildren<QSslSocket *>(Qt::FindDirectChildrenOnly).size());
}

void ConnectionGate::connectionGone(const QHostAddress &peer)
{
    --open_;
    if (--perAddress_[peer] <= 0)
        perAddress_.remove(peer);
    if (open_ == 0) {
        // A flood's tables keep their size when emptied unless told.
        perAddress_.squeeze();
        upgrading_.squeeze();
    }
    ++goneSinceReturn_;
    if (!memoryReturn_.isActive()) {
        burst_.start();
        memoryReturn_.start(kMemoryReturnQuietMs);
    } else if (burst_.elapsed() < kMemoryReturnLongestWaitMs) {
        memoryReturn_.start(kMemoryReturnQuietMs);
    }
}

void ConnectionGate::returnMemory()
{
    if (std::exchange(goneSinceReturn_, 0) < kMemoryReturnAfterConnections)
        return;
    ++memoryReturns_;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

ConnectionGate::~ConnectionGate()
{
    close();
    // Those still in their handshake go while the counts they keep are here.
    qDeleteAll(findChildren<QSslSocket *>(Qt::FindDirectChildrenOnly));
}

int ConnectionGate::openConnectionsFrom(const QHostAddress &address) const
{
    return perAddress_.value(plainAddress(address));
}

QString ConnectionGate::upgradeKey(const QHostAddress &peer, quint16 peerPort, quint16 localPort)
{
    return QStringLiteral("%1|%2|%3").arg(plainAddress(peer).toString()).arg(peerPort).arg(localPort);
}

void ConnectionGate::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        closeDescriptor(descriptor);
        return;
    }
    // Answers and pushes are small and awaited: each leaves at once.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QHostAddress peer = plainAddress(socket->peerAddress());
    if (open_ >= options_.maxConnections || perAddress_.value(peer) >= options_.maxConnectionsPerAddress) {
        log_.note(peer, open_ >= options_.maxConnections ? QStringLiteral("refused: the server is full")
                                                         : QStringLiteral("refused: too many connections from it"));
        socket->abort();
        delete socket;
        return;
    }
    ++open_;
    ++perAddress_[peer];
    // Counted while this lives: a child of the socket, then of the WebSocket.
    auto *ticket = new QObject(socket);
    ticket->setObjectName(QString::fromLatin1(kTicketName));
    connect(ticket, &QObject::destroyed, this, [this, peer] { connectionGone(peer); });
    const QString key = upgradeKey(peer, socket->peerPort(), socket->localPort());

    auto *deadline = new QTimer(socket);
    deadline->setObjectName(QString::fromLatin1(kDeadlineName));
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, socket, peer, key] {
        fail(socket, peer, key, QStringLiteral("its handshake did not finish in time"));
    });
    deadline->start(options_.handshakeTimeoutMs);

    connect(socket, &QSslSocket::encrypted, this, [this, socket, key] {
        upgrading_.insert(key, socket);
        upgrader_->handleConnection(socket);
    });
    connect(socket, &QSslSocket::sslErrors, this, [this, socket, peer, key](const QList<QSslError> &errors) {
        fail(socket, peer, key, QStringLiteral("TLS failed: %1").arg(errors.value(0).errorString()));
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket, peer, key](QAbstractSocket::SocketError error) {
        // A peer that merely goes away before it is done is no trouble worth a line.
        fail(socket, peer, key,
             error == QAbstractSocket::RemoteHostClosedError
                 ? QString()
                 : QStringLiteral("its handshake failed: %1").arg(socket->errorString()));
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket, peer, key] {
        fail(socket, peer, key, upgrading_.contains(key) ? QStringLiteral("its WebSocket upgrade failed") : QString());
    });
    socket->setSslConfiguration(options_.tls);
    socket->startServerEncryption();
}

void ConnectionGate::detachHandshake(QSslSocket *socket)
{
    delete socket->findChild<QTimer *>(QString::fromLatin1(kDeadlineName), Qt::FindDirectChildrenOnly);
    disconnect(socket, &QSslSocket::encrypted, this, nullptr);
    disconnect(socket, &QSslSocket::sslErrors, this, nullptr);
    disconnect(socket, &QAbstractSocket::errorOccurred, this, nullptr);
    disconnect(socket, &QAbstractSocket::disconnected, this, nullptr);
}

void ConnectionGate::fail(QSslSocket *socket, const QHostAddress &peer, const QString &key, const QString &what)
{
    upgrading_.remove(key);
    if (!what.isEmpty())
        log_.note(peer, what);
    detachHandshake(socket);
    socket->abort();
    // The counts go with the socket.
    socket->deleteLater();
}

void ConnectionGate::takeUpgraded()
{
    while (upgrader_->hasPendingConnections()) {
        QWebSocket *webSocket = upgrader_->nextPendingConnection();
        const QPointer<QSslSocket> transport =
            upgrading_.take(upgradeKey(webSocket->peerAddress(), webSocket->peerPort(), webSocket->localPort()));
        if (!transport) {
            webSocket->abort();
            webSocket->deleteLater();
            continue;
        }
        // The deadline and the handshake's handlers are done with; the counts
        // stay until the socket is gone.
        detachHandshake(transport);
        // The WebSocket lets go of the socket under it in its own time: the
        // connection counts until the WebSocket is gone.
        if (QObject *ticket = transport->findChild<QObject *>(QString::fromLatin1(kTicketName), Qt::FindDirectChildrenOnly))
            ticket->setParent(webSocket);
        emit upgraded(webSocket, transport);
    }
}

}  // namespace lorvane::server_host
