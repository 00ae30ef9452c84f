/*
 * Speaks just enough of the SMTP dialogue for a client to hand over mail, driven by Qt socket
 * signals. Each accepted connection has its own session: bytes not yet parsed, a flag that tells
 * command lines from message text, and the message being built. Complete lines are taken off the
 * buffer one by one and answered as they are parsed. A message joins the public list when its
 * closing dot line arrives, so one broken off earlier leaves no entry.
 */
#include "fake_smtp_server.h"

#include <QTcpSocket>
#include <memory>

namespace lorvane::server::test {

FakeSmtpServer::FakeSmtpServer()
{
    // Port 0 lets the system pick a free port, which port() then reports, so tests running side by
    // side do not collide.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &FakeSmtpServer::onConnection);
}

void FakeSmtpServer::onConnection()
{
    // Takes in every waiting connection; nextPendingConnection() returns null once none is left.
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        struct Session {
            QByteArray buffer;
            bool inData = false;
            Message message;
        };
        // The readyRead handler holds the session by shared pointer, so it lives as long as that
        // connection does.
        auto session = std::make_shared<Session>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, session] {
            session->buffer += socket->readAll();
            qsizetype end;
            // TCP may split or join lines: "MAIL FR" waits in the buffer for its rest, and two
            // lines that arrive together are both handled here.
            while ((end = session->buffer.indexOf("\r\n")) >= 0) {
                const QByteArray line = session->buffer.left(end);
                session->buffer.remove(0, end + 2);
                if (session->inData) {
                    if (line == ".") {
                        session->inData = false;
                        messages.append(session->message);
                        // A second message on the same connection must not inherit these
                        // recipients or this text.
                        session->message = Message{};
                        socket->write("250 OK queued\r\n");
                    } else {
                        // Undo the sender's dot-stuffing.
                        session->message.data += (line.startsWith("..") ? line.mid(1) : line) + "\r\n";
                    }
                    continue;
                }
                const QByteArray command = line.left(4).toUpper();
                if (command == "EHLO" || command == "HELO") {
                    socket->write(offerAuth ? "250-localhost\r\n250 AUTH PLAIN\r\n" : "250 localhost\r\n");
                } else if (command == "AUTH") {
                    // "AUTH PLAIN AGEA" has three parts and the third is decoded; "AUTH PLAIN"
                    // alone has two and is answered with a prompt.
                    const QList<QByteArray> parts = line.split(' ');
                    if (parts.size() >= 3) {
                        session->message.authPlain = QByteArray::fromBase64(parts.at(2));
                        socket->write("235 Authenticated\r\n");
                    } else {
                        socket->write("334 \r\n");
                    }
                } else if (command == "MAIL") {
                    session->message.mailFrom = line.mid(line.indexOf(':') + 1).trimmed();
                    socket->write("250 OK\r\n");
                } else if (command == "RCPT") {
                    const QByteArray to = line.mid(line.indexOf(':') + 1).trimmed();
                    if (refusedRecipients.contains(to)) {
                        socket->write("550 No such user here\r\n");
                    } else {
                        session->message.recipients.append(to);
                        socket->write("250 OK\r\n");
                    }
                } else if (command == "DATA") {
                    session->inData = true;
                    socket->write("354 End data with <CR><LF>.<CR><LF>\r\n");
                } else if (command == "QUIT") {
                    socket->write("221 Bye\r\n");
                    socket->disconnectFromHost();
                } else if (command == "RSET" || command == "NOOP") {
                    socket->write("250 OK\r\n");
                } else if (!line.isEmpty() && session->message.authPlain.isEmpty() && offerAuth
                           && line != "*") {
                    // The AUTH PLAIN answer sent after a 334 prompt.
                    session->message.authPlain = QByteArray::fromBase64(line);
                    socket->write("235 Authenticated\r\n");
                } else {
                    socket->write("502 Command not implemented\r\n");
                }
            }
        });
        // In SMTP the server speaks first; the client waits for this greeting.
        socket->write("220 localhost ESMTP fake\r\n");
    }
}

}  // namespace lorvane::server::test
