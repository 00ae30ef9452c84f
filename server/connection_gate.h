#pragma once

#include "server/connection_trouble_log.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <memory>

class QSslSocket;
class QWebSocket;
class QWebSocketServer;

namespace lorvane::server_host {

struct GateOptions {
    QSslConfiguration tls;
    // From the moment a connection is taken until it is a WebSocket; what
    // misses it is closed.
    int handshakeTimeoutMs = 5000;
    int maxConnections = 10000;
    int maxConnectionsPerAddress = 256;
};

// The server's listening socket. Every connection the system hands over is
// taken at once, so that connections stuck in their handshakes never leave
// others waiting in the system's queue; each then has one deadline for its
// TLS handshake and its WebSocket upgrade together. Connections past the
// limits (in all, and from one address) are closed as soon as they are
// taken. A connection counts until its socket, or once upgraded its
// WebSocket, is gone.
class ConnectionGate : public QTcpServer {
    Q_OBJECT
public:
    ConnectionGate(GateOptions options, ConnectionTroubleLog &log, QObject *parent = nullptr);
    ~ConnectionGate() override;

    // Connections taken and not yet gone, in their handshake or upgraded.
    int openConnections() const { return open_; }
    int openConnectionsFrom(const QHostAddress &address) const;
    // What the gate keeps about connections: all of it goes with them.
    int trackedAddresses() const { return int(perAddress_.size()); }
    int pendingUpgrades() const { return int(upgrading_.size()); }
    int handshakeSockets() const;
    // How often memory was handed back to the system after connections went.
    int memoryReturns() const { return memoryReturns_; }

signals:
    // A connection that finished its upgrade in time. The receiver takes
    // `socket`; `transport` is the TLS socket under it, owned by `socket`.
    void upgraded(QWebSocket *socket, QSslSocket *transport);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void takeUpgraded();
    void fail(QSslSocket *socket, const QHostAddress &peer, const QString &key, const QString &what);
    void detachHandshake(QSslSocket *socket);
    static QString upgradeKey(const QHostAddress &peer, quint16 peerPort, quint16 localPort);
    void connectionGone(const QHostAddress &peer);
    void returnMemory();

    GateOptions options_;
    ConnectionTroubleLog &log_;
    std::unique_ptr<QWebSocketServer> upgrader_;
    int open_ = 0;
    QHash<QHostAddress, int> perAddress_;
    // Encrypted connections waiting for their upgrade, by their two ends.
    QHash<QString, QPointer<QSslSocket>> upgrading_;
    // A burst of connections leaves the allocator holding the memory their
    // TLS and WebSocket buffers took; once the burst is over it is handed back.
    QTimer memoryReturn_;
    QElapsedTimer burst_;
    int goneSinceReturn_ = 0;
    int memoryReturns_ = 0;
};

}  // namespace lorvane::server_host
