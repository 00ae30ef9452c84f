#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QUrlQuery>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpServer;

namespace lorvane::web_pages {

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
// certificate. It is written to stay up under misbehaving clients. Every
// connection the system hands over is taken at once, so that connections that
// stall never leave others waiting in the system's queue. A body is refused by
// its declared length before any of it is read, and the head and the body are
// bounded. A connection has the handshake timeout for its TLS handshake, and
// the request timeout, counted from the moment it is taken, for its whole
// request: a client sending a byte now and then cannot stretch it. At most
// maxConnections are open at once, and maxConnectionsPerAddress from one
// address, so that one address cannot keep the page from the others. A
// connection past its address's cap is closed at once. When the server is full,
// a newcomer takes the place of the oldest connection, of the address holding
// the most, that is still sending its request; only when every open connection
// is being answered is it told the server is busy (over TLS it is closed at
// once, a handshake being more than a full server should spend). Every answer, the server's own
// refusals included, carries the fixed headers given to it.
class WebPageServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QFuture<WebResponse>(const WebRequest &request)>;
    // Told of connections refused, timed out or failing their handshake: trouble
    // a stranger can cause at will, so the receiver should rate-limit its lines.
    using TroubleLog = std::function<void(const QHostAddress &from, const QString &what)>;

    static constexpr qsizetype kMaxBodyBytes = kDefaultMaxBodyBytes;
    static constexpr qsizetype kMaxHeaderBytes = 16 * 1024;
    static constexpr std::chrono::milliseconds kRequestTimeout{10000};
    static constexpr std::chrono::milliseconds kHandshakeTimeout{5000};
    // Each connection is one short request; browsers open a handful at once.
    // Far above what the visitors behind one address need, far below the total.
    static constexpr int kMaxConnections = 512;
    static constexpr int kMaxConnectionsPerAddress = 16;

    // `handler` is called on this object's thread for each well-formed request;
    // its future may finish on any thread. The handler's own time is not bounded.
    WebPageServer(Handler handler, HeaderList fixedHeaders, QObject *parent = nullptr);
    WebPageServer(Handler handler, HeaderList fixedHeaders, WebServerRules rules, QObject *parent = nullptr);
    ~WebPageServer() override;

    // Serve HTTPS with this certificate and key (call before listen()).
    void setTls(const QSslConfiguration &tls);
    void setRequestTimeout(std::chrono::milliseconds timeout) { requestTimeout_ = timeout; }
    void setHandshakeTimeout(std::chrono::milliseconds timeout) { handshakeTimeout_ = timeout; }
    void setMaxConnections(int count) { maxConnections_ = count; }
    void setMaxConnectionsPerAddress(int count) { maxConnectionsPerAddress_ = count; }
    void setTroubleLog(TroubleLog log) { troubleLog_ = std::move(log); }
    int openConnections() const { return openConnections_; }
    int openConnectionsFrom(const QHostAddress &address) const;

    // Starts listening at `address` and `port` (0: a free port) and returns the
    // port. Throws lorvane::Error("unavailable") when it cannot be bound.
    quint16 listen(const QHostAddress &address, quint16 port = 0);
    quint16 port() const { return port_; }
    bool isSecure() const { return tls_.has_value(); }

private:
    class Connection;
    class Listener;
    void take(qintptr descriptor);
    void refuseBusy(class QTcpSocket *socket);
    // Lets one connection still sending its request go; false when none is.
    bool makeRoom();
    void note(const QHostAddress &from, const QString &what) const;
    void connectionGone(const QHostAddress &peer);

    WebResponse refusalFor(int status, const QString &message) const;

    Handler handler_;
    HeaderList fixedHeaders_;
    WebServerRules rules_;
    std::optional<QSslConfiguration> tls_;
    std::unique_ptr<QTcpServer> tcp_;
    quint16 port_ = 0;
    std::chrono::milliseconds requestTimeout_ = kRequestTimeout;
    std::chrono::milliseconds handshakeTimeout_ = kHandshakeTimeout;
    int maxConnections_ = kMaxConnections;
    int maxConnectionsPerAddress_ = kMaxConnectionsPerAddress;
    TroubleLog troubleLog_;
    int openConnections_ = 0;
    quint64 taken_ = 0;
    QSet<Connection *> connections_;
    QHash<QHostAddress, int> perAddress_;
};

}  // namespace lorvane::web_pages
