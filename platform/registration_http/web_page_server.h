#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrlQuery>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpServer;

namespace lorvane::registration_http {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

struct WebRequest {
    QByteArray method;  // "GET", "POST", ...
    QString path;       // decoded, without the query
    QUrlQuery query;
    HeaderList headers;
    QByteArray body;
    QHostAddress peer;

    // The first value of a header (names compare case-insensitively).
    QByteArray header(const QByteArray &name) const;
    // The body of an "application/x-www-form-urlencoded" POST, decoded; empty otherwise.
    QUrlQuery form() const;
};

struct WebResponse {
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body;
    HeaderList headers;  // added to the server's fixed headers
};

// A small HTTP/1.1 server for a few plain pages: GET and POST only, one request
// per connection, over TLS when given a certificate. It is written to stay up
// under a misbehaving client as the registration service is: a body is refused
// by its declared length before any of it is read, the head and the body are
// bounded, a connection must deliver its whole request within the request
// timeout, and at most maxConnections are open at once. Every answer, the
// server's own refusals included, carries the fixed headers given to it.
class WebPageServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QFuture<WebResponse>(const WebRequest &request)>;

    static constexpr qsizetype kMaxBodyBytes = 8 * 1024;
    static constexpr qsizetype kMaxHeaderBytes = 16 * 1024;
    static constexpr std::chrono::milliseconds kRequestTimeout{10000};
    static constexpr int kMaxConnections = 64;

    // `handler` is called on this object's thread for each well-formed request;
    // its future may finish on any thread.
    WebPageServer(Handler handler, HeaderList fixedHeaders, QObject *parent = nullptr);
    ~WebPageServer() override;

    // Serve HTTPS with this certificate and key (call before listen()).
    void setTls(const QSslConfiguration &tls);
    void setRequestTimeout(std::chrono::milliseconds timeout) { requestTimeout_ = timeout; }
    void setMaxConnections(int count) { maxConnections_ = count; }
    int openConnections() const { return openConnections_; }

    // Starts listening at `address` and `port` (0: a free port) and returns the
    // port. Throws lorvane::Error("unavailable") when it cannot be bound.
    quint16 listen(const QHostAddress &address, quint16 port = 0);
    quint16 port() const { return port_; }
    bool isSecure() const { return tls_.has_value(); }

private:
    class Connection;
    void accept();
    void refuseBusy(class QTcpSocket *socket);

    Handler handler_;
    HeaderList fixedHeaders_;
    std::optional<QSslConfiguration> tls_;
    std::unique_ptr<QTcpServer> tcp_;
    quint16 port_ = 0;
    std::chrono::milliseconds requestTimeout_ = kRequestTimeout;
    int maxConnections_ = kMaxConnections;
    int openConnections_ = 0;
};

}  // namespace lorvane::registration_http
