#pragma once

#include "platform/cloud/database.h"

#include <QCborMap>
#include <QList>
#include <QObject>
#include <QSslSocket>
#include <QUrl>
#include <QWebSocket>

namespace lorvane::server_host::test {

// A bare client of the server's protocol: it sends whatever a test asks,
// checks nothing itself and keeps every answer and push it receives, so tests
// see exactly what the server does with what a client sends.
class WireClient : public QObject {
    Q_OBJECT
public:
    // Trusts the server's certificate in `certificateFile` (none = the system's authorities only).
    explicit WireClient(const QString &certificateFile = {});
    ~WireClient() override;

    // Connects and waits; false when the connection failed (TLS refused, closed).
    bool open(const QUrl &url);
    bool isOpen() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    // Waits until the server closed the connection; false when it stayed open.
    bool waitClosed();
    // What the server said when it closed the connection.
    QString closeReason() const { return socket_.closeReason(); }

    qint64 send(const QString &op, const QCborMap &args = {});
    void sendRaw(const QByteArray &frame);
    void sendText(const QString &text);
    // The whole answer {"id", "ok"|"error"}; fails the test when none comes.
    QCborMap waitAnswer(qint64 id);
    QCborMap request(const QString &op, const QCborMap &args = {}) { return waitAnswer(send(op, args)); }

    // Everything received so far, in order; answers carry "id", pushes "push".
    const QList<QCborMap> &received() const { return received_; }
    QList<QCborMap> pushes(const QString &kind = {}) const;
    // The snapshots pushed for one listener, in order.
    QList<QCborMap> snapshots(qint64 sub) const;
    // Waits until `count` snapshots have arrived for `sub`.
    bool waitSnapshots(qint64 sub, int count);

private:
    QWebSocket socket_;
    QList<QCborMap> received_;
    qint64 nextId_ = 1;
    bool closed_ = false;
};

// A connection upgraded to the protocol by hand, for what no WebSocket
// library sends: a frame's header without the payload it announces.
class RawWireConnection {
public:
    // Trusts the server's certificate in `certificateFile`.
    explicit RawWireConnection(const QString &certificateFile);

    // Connects and upgrades; false when the server refused.
    bool open(const QUrl &url);
    void write(const QByteArray &bytes);
    // Waits for the server's close frame, answers it, and waits until the
    // server has dropped the connection. Returns the close code, or 0 when
    // the connection ended without one.
    int waitCloseCode();

private:
    QSslSocket socket_;
    QByteArray received_;
};

// The "ok" map of an answer; fails the test when it is an error.
QCborMap okOf(const QCborMap &answer);
// The error code of an answer; empty when it succeeded.
QString errorOf(const QCborMap &answer);

}  // namespace lorvane::server_host::test
