#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>

namespace lorvane::server::test {

// Just enough HTTP on 127.0.0.1 to stand in for an SMS gateway: it keeps each
// request and answers with `status`.
class FakeSmsGateway : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray head;  // request line and headers
        QByteArray body;
    };

    FakeSmsGateway();
    quint16 port() const { return server_.serverPort(); }

    int status = 200;
    QList<Request> requests;

private:
    void onConnection();
    QTcpServer server_;
};

}  // namespace lorvane::server::test
