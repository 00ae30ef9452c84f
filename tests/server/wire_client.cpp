/*
 * Drives the server from the client's side in tests, at two levels: through QWebSocket for
 * ordinary traffic, and over a TLS socket with a hand-written upgrade for byte-exact frames. In
 * the first, incoming frames are decoded as they arrive and appended to one list, which the
 * waiting and filtering methods search without removing anything. In the second, received bytes
 * collect in one buffer that the upgrade and then the close reading consume from the front.
 */
#include "wire_client.h"

#include "platform/remote/wire.h"
#include "support/test_support.h"

#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtEndian>
#include <gtest/gtest.h>

namespace lorvane::server_host::test {

WireClient::WireClient(const QString &certificateFile)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!certificateFile.isEmpty())
        tls.addCaCertificates(QSslCertificate::fromPath(certificateFile, QSsl::Pem));
    socket_.setSslConfiguration(tls);
    socket_.setMaxAllowedIncomingMessageSize(quint64(remote::wire::kMaxFrameBytes));
    connect(&socket_, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &frame) {
        try {
            received_.append(remote::wire::decodeFrame(frame));
        } catch (const lorvane::Error &error) {
            // An exception must not escape into Qt's event loop from a slot, so a frame that fails
            // to decode becomes a test failure and is dropped, and later frames are still
            // received.
            ADD_FAILURE() << "The server sent a malformed frame: " << error.toString().toStdString();
        }
    });
    connect(&socket_, &QWebSocket::disconnected, this, [this] { closed_ = true; });
}

WireClient::~WireClient()
{
    // Drops the connection at once, without a closing handshake.
    socket_.abort();
}

bool WireClient::open(const QUrl &url)
{
    // Left set by an earlier connection, this flag would end the wait below at once. A failed
    // attempt ends that wait too, so the result comes from isOpen and not from the wait.
    closed_ = false;
    socket_.open(url);
    lorvane::test::waitUntil([this] { return isOpen() || closed_ || socket_.state() == QAbstractSocket::UnconnectedState; });
    return isOpen();
}

bool WireClient::waitClosed()
{
    return lorvane::test::waitUntil([this] { return closed_ || !isOpen(); });
}

qint64 WireClient::send(const QString &op, const QCborMap &args)
{
    const qint64 id = nextId_++;
    QCborMap message;
    message.insert(QLatin1String("id"), id);
    message.insert(QLatin1String("op"), op);
    message.insert(QLatin1String("args"), args);
    socket_.sendBinaryMessage(remote::wire::encodeFrame(message));
    return id;
}

void WireClient::sendRaw(const QByteArray &frame)
{
    socket_.sendBinaryMessage(frame);
}

void WireClient::sendText(const QString &text)
{
    socket_.sendTextMessage(text);
}

QCborMap WireClient::waitAnswer(qint64 id)
{
    QCborMap found;
    // The whole list is searched on each poll, so answers may come in any order. A message without
    // an id, such as a push, reads as -1 and cannot match an id from send, which counts up from 1.
    const auto answered = [&] {
        for (const QCborMap &message : std::as_const(received_)) {
            if (message.value(QLatin1String("id")).toInteger(-1) == id) {
                found = message;
                return true;
            }
        }
        return false;
    };
    if (!lorvane::test::waitUntil(answered))
        ADD_FAILURE() << "No answer to request " << id;
    // Empty after a timeout; the test goes on, with the failure already recorded.
    return found;
}

QList<QCborMap> WireClient::pushes(const QString &kind) const
{
    QList<QCborMap> out;
    for (const QCborMap &message : received_) {
        const QCborValue push = message.value(QLatin1String("push"));
        if (push.isString() && (kind.isEmpty() || push.toString() == kind))
            out.append(message);
    }
    return out;
}

QList<QCborMap> WireClient::snapshots(qint64 sub) const
{
    QList<QCborMap> out;
    for (const QCborMap &push : pushes(QStringLiteral("snapshot"))) {
        // A snapshot without an integer "sub" reads as 0 here, so it would be listed under
        // listener 0.
        if (push.value(QLatin1String("sub")).toInteger() == sub)
            out.append(push);
    }
    return out;
}

bool WireClient::waitSnapshots(qint64 sub, int count)
{
    return lorvane::test::waitUntil([&] { return snapshots(sub).size() >= count; });
}

RawWireConnection::RawWireConnection(const QString &certificateFile)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(certificateFile, QSsl::Pem));
    socket_.setSslConfiguration(tls);
}

bool RawWireConnection::open(const QUrl &url)
{
    socket_.connectToHostEncrypted(url.host(), quint16(url.port()));
    // The wait also ends when the connection fails, so encryption is checked again after it.
    if (!lorvane::test::waitUntil([this] { return socket_.isEncrypted() || socket_.state() == QAbstractSocket::UnconnectedState; })
        || !socket_.isEncrypted())
        return false;
    QByteArray nonce(16, Qt::Uninitialized);
    for (char &byte : nonce)
        byte = char(QRandomGenerator::global()->bounded(256));
    socket_.write("GET / HTTP/1.1\r\nHost: " + url.host().toUtf8() + ':' + QByteArray::number(url.port())
                  + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + nonce.toBase64()
                  + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
    qsizetype headEnd = -1;
    lorvane::test::waitUntil([&] {
        received_ += socket_.readAll();
        headEnd = received_.indexOf("\r\n\r\n");
        return headEnd >= 0 || socket_.state() == QAbstractSocket::UnconnectedState;
    });
    if (headEnd < 0 || !received_.startsWith("HTTP/1.1 101"))
        return false;
    // Only the response head goes; bytes that arrived behind it already belong to frames and stay
    // for waitCloseCode.
    received_.remove(0, headEnd + 4);
    return true;
}

void RawWireConnection::write(const QByteArray &bytes)
{
    socket_.write(bytes);
}

int RawWireConnection::waitCloseCode()
{
    // The server's frames are unmasked and, before it closes, at most a close
    // frame's 125 bytes long.
    int code = -1;
    // Takes whole frames off the front and leaves a partial one for the next poll. The second
    // byte's low seven bits are the length: 88 02 03 F1 has length 2, so four bytes must be there,
    // and gives 0x03F1, which is 1009. Frames other than close are skipped.
    const auto closeFrameRead = [&] {
        received_ += socket_.readAll();
        while (received_.size() >= 2 && received_.size() >= 2 + (uchar(received_[1]) & 0x7F)) {
            const int length = uchar(received_[1]) & 0x7F;
            if ((uchar(received_[0]) & 0x0F) == 0x8)
                code = length >= 2 ? qFromBigEndian<quint16>(received_.constData() + 2) : 0;
            received_.remove(0, 2 + length);
            if (code >= 0)
                return true;
        }
        return socket_.state() == QAbstractSocket::UnconnectedState;
    };
    if (!lorvane::test::waitUntil(closeFrameRead)) {
        ADD_FAILURE() << "The connection stayed open";
        return -1;
    }
    // Still -1 means the socket ended without a close frame, so there is nobody left to answer.
    if (code < 0)
        return 0;
    // The closing handshake, as any client would answer it (masked, without a reason).
    const quint32 mask = QRandomGenerator::global()->generate();
    // A final close frame, then the mask bit with a length of 2. The mask fills bytes 2 to 5, and
    // each payload byte is XORed with its mask byte: for 1009, 0x03 with answer[2] and 0xF1 with
    // answer[3].
    QByteArray answer("\x88\x82", 2);
    answer.resize(6);
    qToBigEndian(mask, answer.data() + 2);
    const quint16 echoed = quint16(code);
    answer.append(char((echoed >> 8) ^ answer[2]));
    answer.append(char((echoed & 0xFF) ^ answer[3]));
    socket_.write(answer);
    if (!lorvane::test::waitUntil([this] { return socket_.state() == QAbstractSocket::UnconnectedState; }))
        ADD_FAILURE() << "The server sent its close frame but kept the connection";
    return code;
}

QCborMap okOf(const QCborMap &answer)
{
    // EXPECT does not stop the test, so a failed request still returns here, with an empty map.
    EXPECT_TRUE(answer.contains(QLatin1String("ok")))
        << "The request failed: " << answer.value(QLatin1String("error")).toDiagnosticNotation().toStdString();
    return answer.value(QLatin1String("ok")).toMap();
}

QString errorOf(const QCborMap &answer)
{
    // Missing keys fall through as empty values, so the empty map of a timed-out waitAnswer also
    // reads as no error.
    return answer.value(QLatin1String("error")).toMap().value(QLatin1String("code")).toString();
}

}  // namespace lorvane::server_host::test
