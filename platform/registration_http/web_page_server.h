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

// The largest body a page server takes unless its rules say otherwise.
inline constexpr qsizetype kDefaultMaxBodyBytes = 8 * 1024;

// Why the server turns a request down, in the words the client is given.
struct WebRefusal {
    int status;
    QString message;
};

// What one server accepts besides what every request must satisfy, and how it
// words its refusals. The defaults serve plain pages.
struct WebServerRules {
    qsizetype maxBodyBytes = kDefaultMaxBodyBytes;
    // Looks at the request line and headers before anything else is checked,
    // e.g. the method and the path; by default GET and POST are let through.
    std::function<std::optional<WebRefusal>(const WebRequest &head)> route;
    // Looks at the head once the declared body is known to be acceptable, still
    // before any of the body is read (e.g. its media type).
    std::function<std::optional<WebRefusal>(const WebRequest &head)> beforeBody;
    // The answer for the server's own refusals; plain text by default.
    std::function<WebResponse(const WebRefusal &refusal)> refusal;
    QString busyMessage = QStringLiteral("The page is busy. Please try again.");
    QString failureMessage = QStringLiteral("The page could not be shown. Please try again.");
};

// A small HTTP/1.1 server: one request per connection, over TLS when given a
// certificate. It is written to stay up under a misbehaving client: a body is
// refused by its declared length before any of it is read, the head and the body
// are bounded, a connection must deliver its whole request within the request
// timeout, and at most maxConnections are open at once. Every answer, the
// server's own refusals included, carries the fixed headers given to it.
class WebPageServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QFuture<WebResponse>(const WebRequest &request)>;

    static constexpr qsizetype kMaxBodyBytes = kDefaultMaxBodyBytes;
    static constexpr qsizetype kMaxHeaderBytes = 16 * 1024;
    static constexpr std::chrono::milliseconds kRequestTimeout{10000};
    static constexpr int kMaxConnections = 64;

    // `handler` is called on this object's thread for each well-formed request;
    // its future may finish on any thread. The handler's own time is not bounded.
    WebPageServer(Handler handler, HeaderList fixedHeaders, QObject *parent = nullptr);
    WebPageServer(Handler handler, HeaderList fixedHeaders, WebServerRules rules, QObject *parent = nullptr);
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

    WebResponse refusalFor(int status, const QString &message) const;

    Handler handler_;
    HeaderList fixedHeaders_;
    WebServerRules rules_;
    std::optional<QSslConfiguration> tls_;
    std::unique_ptr<QTcpServer> tcp_;
    quint16 port_ = 0;
    std::chrono::milliseconds requestTimeout_ = kRequestTimeout;
    int maxConnections_ = kMaxConnections;
    int openConnections_ = 0;
};

}  // namespace lorvane::registration_http
