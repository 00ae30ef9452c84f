#include "wire_client.h"

#include "platform/remote/wire.h"
#include "support/test_support.h"

#include <QSslCertificate>
#include <QSslConfiguration>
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
            ADD_FAILURE() << "The server sent a malformed frame: " << error.toString().toStdString();
        }
    });
    connect(&socket_, &QWebSocket::disconnected, this, [this] { closed_ = true; });
}

WireClient::~WireClient()
{
    socket_.abort();
}

bool WireClient::open(const QUrl &url)
{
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
        if (push.value(QLatin1String("sub")).toInteger() == sub)
            out.append(push);
    }
    return out;
}

bool WireClient::waitSnapshots(qint64 sub, int count)
{
    return lorvane::test::waitUntil([&] { return snapshots(sub).size() >= count; });
}

QCborMap okOf(const QCborMap &answer)
{
    EXPECT_TRUE(answer.contains(QLatin1String("ok")))
        << "The request failed: " << answer.value(QLatin1String("error")).toDiagnosticNotation().toStdString();
    return answer.value(QLatin1String("ok")).toMap();
}

QString errorOf(const QCborMap &answer)
{
    return answer.value(QLatin1String("error")).toMap().value(QLatin1String("code")).toString();
}

}  // namespace lorvane::server_host::test
