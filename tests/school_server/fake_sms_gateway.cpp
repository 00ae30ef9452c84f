/*
 * Listens on a loopback port, gathers the bytes of each connection until the declared body is
 * complete, then records the request and sends one JSON answer built from the current status
 * before hanging up.
 */
#include "fake_sms_gateway.h"

#include <QTcpSocket>

namespace lorvane::server::test {

FakeSmsGateway::FakeSmsGateway()
{
    // Port 0 lets the system pick a free one, which port() then reports.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &FakeSmsGateway::onConnection);
}

void FakeSmsGateway::onConnection()
{
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        // One buffer per socket, kept between readyRead signals because a request may arrive in
        // pieces.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            qsizetype length = 0;
            for (const QByteArray &line : head.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // The 4 counts the blank line: a 100-byte head with length 20 needs 124 bytes.
            if (buffer->size() < end + 4 + length)
                return;
            requests.append({head, buffer->mid(end + 4, length)});
            const QByteArray body = status < 300 ? QByteArray("{\"ok\":true}") : QByteArray("{\"ok\":false}");
            socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n"
                          "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

}  // namespace lorvane::server::test
