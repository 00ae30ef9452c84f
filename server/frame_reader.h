#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QWebSocketProtocol>

class QSslSocket;

namespace lorvane::server_host {

// Reads a client's WebSocket frames from the TLS socket under the WebSocket,
// in its place: Qt's reader takes frames a client sent unmasked, which the
// protocol forbids, and keeps what it has of a frame where nobody can count
// it. Answers and pushes still leave through the WebSocket.
class FrameReader : public QObject {
    Q_OBJECT
public:
    // Starts reading `transport` at once; the WebSocket's own reading of it
    // is to be stopped by the caller.
    explicit FrameReader(QSslSocket *transport, QObject *parent = nullptr);

    // The largest frame, and message, taken from now on.
    void setMaxBytes(qint64 bytes) { maxBytes_ = bytes; }
    // What is held of frames and messages not yet whole.
    qint64 held() const { return buffer_.size() + message_.size(); }

signals:
    void binaryMessage(const QByteArray &message);
    // The client broke the protocol: the connection is to be closed with this.
    void violation(QWebSocketProtocol::CloseCode code, const QString &reason);
    // The client's close frame (answering ours, or its own).
    void closeReceived();
    // Bytes were read or handed on.
    void progressed();

private:
    void read();
    // Reads the frames whole in the buffer; false once reading is to stop.
    bool readFrame();
    void breakOff(QWebSocketProtocol::CloseCode code, const QString &reason);

    QPointer<QSslSocket> transport_;
    QByteArray buffer_;
    QByteArray message_;
    bool inMessage_ = false;
    bool textMessage_ = false;
    // After a violation only the client's close frame is looked for.
    bool closing_ = false;
    qint64 maxBytes_ = 64 * 1024;
};

}  // namespace lorvane::server_host
