#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTcpServer>

namespace lorvane::server::test {

// Just enough SMTP on 127.0.0.1 for the outbox to hand a message over.
class FakeSmtpServer : public QObject {
    Q_OBJECT
public:
    struct Message {
        QByteArray mailFrom;
        QList<QByteArray> recipients;
        QByteArray data;  // without the final "."
        QByteArray authPlain;  // decoded "\0user\0password" when the client authenticated
    };

    FakeSmtpServer();
    quint16 port() const { return server_.serverPort(); }

    // Recipients for which RCPT TO is refused with 550.
    QList<QByteArray> refusedRecipients;
    // Offer AUTH PLAIN in the EHLO answer.
    bool offerAuth = false;

    QList<Message> messages;

private:
    void onConnection();
    QTcpServer server_;
};

}  // namespace lorvane::server::test
