#include "platform/web_pages/web_page_server.h"

#include "platform/core/error.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <unistd.h>
#endif

namespace lorvane::web_pages {

namespace {

// How long an answered connection is kept only to swallow what the client is
// still sending, so that closing it does not reset the answer away.
constexpr std::chrono::milliseconds kPageLinger{1000};
// What the system may queue before the server takes it; the server takes
// connections as fast as they come, this only absorbs a burst.
constexpr int kPageListenBacklog = 1024;

// A connection seen through an IPv6 socket from an IPv4 peer counts as that
// IPv4 address, so one peer has one count whichever socket it came in on.
QHostAddress pagePeerAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

void closePageDescriptor(qintptr descriptor)
{
#ifdef Q_OS_WIN
    ::closesocket(SOCKET(descriptor));
#else
    ::close(int(descriptor));
#endif
}

QByteArray pageReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Internal Server Error";
    }
}

QByteArray pageResponseBytes(const WebResponse &response, const HeaderList &fixed)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + pageReasonPhrase(response.status) + "\r\n";
    bytes += "Content-Type: " + response.contentType + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto &[name, value] : fixed)
        bytes += name + ": " + value + "\r\n";
    for (const auto &[name, value] : response.headers)
        bytes += name + ": " + value + "\r\n";
    bytes += "Connection: close\r\n\r\n";
    bytes += response.body;
    return bytes;
}

WebResponse plainRefusal(int status, const QByteArray &text)
{
    return WebResponse{status, "text/plain; charset=utf-8", text + '\n', {}};
}

struct PageRequestHead {
    QByteArray method;
    QByteArray target;
    HeaderList headers;
};

std::optional<PageRequestHead> parsePageHead(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.") || !requestLine[1].startsWith('/'))
        return std::nullopt;
    PageRequestHead head;
    head.method = requestLine[0];
    head.target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        head.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return head;
}

QByteArrayList headerValues(const HeaderList &headers, const QByteArray &name)
{
    QByteArrayList found;
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            found.append(value);
    return found;
}

}  // namespace

QByteArray WebRequest::header(const QByteArray &name) const
{
    return headerValues(headers, name).value(0);
}

QUrlQuery WebRequest::form() const
{
    const QByteArray mediaType = header("Content-Type").split(';').first().trimmed();
    if (method != "POST" || mediaType.compare("application/x-www-form-urlencoded", Qt::CaseInsensitive) != 0)
        return {};
    // '+' stands for a space in a form body; QUrlQuery leaves it as it is.
    QByteArray text = body;
    text.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(text));
}

// One client connection: reads one request within the size and time limits,
// hands it to the handler and writes the answer, then closes.
class WebPageServer::Connection : public QObject {
public:
    Connection(WebPageServer &server, QTcpSocket *socket, const QHostAddress &peer)
        : QObject(&server), server_(server), socket_(socket), peer_(peer), order_(++server.taken_)
    {
        ++server_.openConnections_;
        ++server_.perAddress_[peer_];
        server_.connections_.insert(this);
        socket_->setParent(this);
        // Qt stops taking bytes from the system once this much is unread.
        socket_->setReadBufferSize(kMaxHeaderBytes);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { read(); });
        connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] {
            if (state_ == State::Handshake)
                return drop(QStringLiteral("its TLS handshake did not finish in time"));
            if (state_ != State::Closing) {
                server_.note(peer_, QStringLiteral("its request did not arrive in time"));
                return refuse(408, QStringLiteral("The request took too long."));
            }
            socket_->abort();
            deleteLater();
        });
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            deleteLater();
            return;
        }
        // One clock for the whole request from the moment the connection is
        // taken, handshake included: nothing the client sends moves it.
        requestDeadline_.start();
        if (auto *secure = qobject_cast<QSslSocket *>(socket_)) {
            state_ = State::Handshake;
            deadline_.start(std::min(server_.handshakeTimeout_, server_.requestTimeout_));
            connect(secure, &QSslSocket::encrypted, this, [this] {
                state_ = State::Head;
                deadline_.start(std::max(std::chrono::milliseconds(0),
                                         server_.requestTimeout_ - std::chrono::milliseconds(requestDeadline_.elapsed())));
                read();
            });
            connect(secure, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
                drop(QStringLiteral("TLS failed: %1").arg(errors.value(0).errorString()));
            });
            connect(secure, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
                // A peer that merely goes away before it is done is no trouble worth a line.
                if (state_ == State::Handshake)
                    drop(error == QAbstractSocket::RemoteHostClosedError
                             ? QString()
                             : QStringLiteral("its TLS handshake failed: %1").arg(socket_->errorString()));
            });
            secure->setSslConfiguration(*server_.tls_);
            secure->startServerEncryption();
            return;
        }
        deadline_.start(server_.requestTimeout_);
        read();
    }

    ~Connection() override
    {
        server_.connections_.remove(this);
        server_.connectionGone(peer_);
    }

    // Still sending its request (or its handshake): what a crowd holding the
    // server looks like, and what may be let go for a newcomer.
    bool unfinished() const { return state_ == State::Handshake || state_ == State::Head || state_ == State::Body; }
    const QHostAddress &peer() const { return peer_; }
    quint64 order() const { return order_; }

private:
    enum class State { Handshake, Head, Body, Handling, Closing };

    // Closed without a word: there is no one to answer yet.
    void drop(const QString &why)
    {
        if (state_ == State::Closing)
            return;
        state_ = State::Closing;
        deadline_.stop();
        if (!why.isEmpty())
            server_.note(peer_, why);
        socket_->abort();
        deleteLater();
    }

    void read()
    {
        if (state_ == State::Handshake)
            return;
        if (state_ == State::Handling || state_ == State::Closing) {
            socket_->skip(socket_->bytesAvailable());
            return;
        }
        buffer_ += socket_->readAll();
        if (state_ == State::Head)
            readHead();
        if (state_ == State::Body && buffer_.size() >= bodyLength_) {
            request_.body = buffer_.left(bodyLength_);
            buffer_.clear();
            handle();
        }
    }

    void readHead()
    {
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer_.size() > kMaxHeaderBytes)
                refuse(431, QStringLiteral("The request headers are too large."));
            return;
        }
        if (end > kMaxHeaderBytes)
            return refuse(431, QStringLiteral("The request headers are too large."));
        const std::optional<PageRequestHead> head = parsePageHead(buffer_.left(end));
        buffer_.remove(0, end + 4);
        const QUrl target = head ? QUrl(QString::fromLatin1(head->target), QUrl::StrictMode) : QUrl();
        if (!head || !target.isValid())
            return refuse(400, QStringLiteral("The request is not valid HTTP."));
        request_.method = head->method;
        request_.path = target.path(QUrl::FullyDecoded);
        request_.query = QUrlQuery(target);
        request_.headers = head->headers;
        request_.peer = peer_;
        const WebServerRules &rules = server_.rules_;
        if (rules.route) {
            if (const std::optional<WebRefusal> refusal = rules.route(request_))
                return refuse(refusal->status, refusal->message);
        } else if (head->method != "GET" && head->method != "POST") {
            return refuse(405, QStringLiteral("Only GET and POST are accepted."));
        }
        if (!headerValues(head->headers, "Transfer-Encoding").isEmpty())
            return refuse(501, QStringLiteral("Send the request with a Content-Length."));
        const QByteArrayList lengths = headerValues(head->headers, "Content-Length");
        qint64 length = 0;
        if (head->method == "POST" && lengths.isEmpty())
            return refuse(411, QStringLiteral("Send the request with a Content-Length."));
        if (!lengths.isEmpty()) {
            bool ok = lengths.size() == 1;
            length = ok ? lengths.first().toLongLong(&ok) : -1;
            if (!ok || length < 0)
                return refuse(400, QStringLiteral("The Content-Length is not valid."));
        }
        // Refused by what it declares, before a byte of it is read.
        if (length > rules.maxBodyBytes)
            return refuse(413, QStringLiteral("The request is too large."));
        if (rules.beforeBody) {
            if (const std::optional<WebRefusal> refusal = rules.beforeBody(request_))
                return refuse(refusal->status, refusal->message);
        }
        bodyLength_ = length;
        state_ = State::Body;
    }

    void handle()
    {
        state_ = State::Handling;
        deadline_.stop();  // the time limit is the client's, for delivering its request
        QFuture<WebResponse> result;
        try {
            result = server_.handler_(request_);
        } catch (...) {
            return answer(server_.refusalFor(500, server_.rules_.failureMessage));
        }
        // The server, which outlives its connections, is the context; an answer
        // that comes after the client left is dropped.
        QPointer<Connection> guard(this);
        result
            .then(&server_, [guard](const WebResponse &response) {
                if (guard)
                    guard->answer(response);
            })
            .onFailed(&server_, [guard] {
                if (guard)
                    guard->answer(guard->server_.refusalFor(500, guard->server_.rules_.failureMessage));
            });
    }

    void answer(const WebResponse &response)
    {
        if (state_ == State::Closing || socket_->state() != QAbstractSocket::ConnectedState)
            return;
        state_ = State::Closing;
        socket_->write(pageResponseBytes(response, server_.fixedHeaders_));
        socket_->disconnectFromHost();
        deadline_.start(kPageLinger);
    }

    // Refused before the request was read to its end: answer, then swallow
    // what the client still sends for a moment, so that the close does not
    // reset the connection before the client has read the answer.
    void refuse(int status, const QString &message)
    {
        if (state_ == State::Closing)
            return;
        state_ = State::Closing;
        buffer_.clear();
        socket_->write(pageResponseBytes(server_.refusalFor(status, message), server_.fixedHeaders_));
        socket_->skip(socket_->bytesAvailable());
        deadline_.start(std::min(kPageLinger, server_.requestTimeout_));
    }

    WebPageServer &server_;
    QTcpSocket *socket_;
    const QHostAddress peer_;
    const quint64 order_;
    QTimer deadline_;
    QElapsedTimer requestDeadline_;
    State state_ = State::Head;
    QByteArray buffer_;
    qint64 bodyLength_ = 0;
    WebRequest request_;
};

WebPageServer::WebPageServer(Handler handler, HeaderList fixedHeaders, QObject *parent)
    : WebPageServer(std::move(handler), std::move(fixedHeaders), WebServerRules{}, parent)
{
}

WebPageServer::WebPageServer(Handler handler, HeaderList fixedHeaders, WebServerRules rules, QObject *parent)
    : QObject(parent), handler_(std::move(handler)), fixedHeaders_(std::move(fixedHeaders)), rules_(std::move(rules))
{
}

WebResponse WebPageServer::refusalFor(int status, const QString &message) const
{
    if (rules_.refusal)
        return rules_.refusal(WebRefusal{status, message});
    return plainRefusal(status, message.toUtf8());
}

WebPageServer::~WebPageServer()
{
    // Each takes itself out of the set as it goes.
    const QSet<Connection *> open = connections_;
    qDeleteAll(open);
}

void WebPageServer::setTls(const QSslConfiguration &tls)
{
    tls_ = tls;
}

// Takes every connection the moment the system has it, instead of leaving it
// in the system's queue until someone asks.
class WebPageServer::Listener : public QTcpServer {
public:
    explicit Listener(WebPageServer &server) : server_(server) { setListenBacklogSize(kPageListenBacklog); }

protected:
    void incomingConnection(qintptr descriptor) override { server_.take(descriptor); }

private:
    WebPageServer &server_;
};

int WebPageServer::openConnectionsFrom(const QHostAddress &address) const
{
    return perAddress_.value(pagePeerAddress(address));
}

void WebPageServer::note(const QHostAddress &from, const QString &what) const
{
    if (troubleLog_)
        troubleLog_(from, what);
}

void WebPageServer::connectionGone(const QHostAddress &peer)
{
    --openConnections_;
    if (--perAddress_[peer] <= 0)
        perAddress_.remove(peer);
    // A flood's table keeps its size when emptied unless told.
    if (openConnections_ == 0)
        perAddress_.squeeze();
}

void WebPageServer::take(qintptr descriptor)
{
    QTcpSocket *socket = tls_ ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        closePageDescriptor(descriptor);
        return;
    }
    const QHostAddress peer = pagePeerAddress(socket->peerAddress());
    if (perAddress_.value(peer) >= maxConnectionsPerAddress_) {
        // The one address holding so many gets nothing more from the server.
        note(peer, QStringLiteral("refused: too many connections from it"));
        socket->abort();
        delete socket;
        return;
    }
    if (openConnections_ >= maxConnections_ && !makeRoom()) {
        note(peer, QStringLiteral("refused: the server is full"));
        // Telling a TLS client would take a handshake the server has no room for.
        if (tls_) {
            socket->abort();
            delete socket;
            return;
        }
        return refuseBusy(socket);
    }
    new Connection(*this, socket, peer);
}

bool WebPageServer::makeRoom()
{
    // The address holding the most connections gives up its oldest one that
    // is still sending its request: a crowd from many addresses, silent or
    // slow, then cannot keep a visitor from elsewhere out, while requests
    // already being answered are left alone.
    Connection *chosen = nullptr;
    int chosenHeld = 0;
    for (Connection *connection : std::as_const(connections_)) {
        if (!connection->unfinished())
            continue;
        const int held = perAddress_.value(connection->peer());
        if (!chosen || held > chosenHeld || (held == chosenHeld && connection->order() < chosen->order())) {
            chosen = connection;
            chosenHeld = held;
        }
    }
    if (!chosen)
        return false;
    note(chosen->peer(), QStringLiteral("closed to make room for a newcomer: the server was full"));
    // Gone at once, its count with it.
    delete chosen;
    return true;
}

void WebPageServer::refuseBusy(QTcpSocket *socket)
{
    // Full: the newcomer is told so and closed, and the open ones go on.
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(pageResponseBytes(refusalFor(503, rules_.busyMessage), fixedHeaders_));
    socket->disconnectFromHost();
    QTimer::singleShot(kPageLinger, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

quint16 WebPageServer::listen(const QHostAddress &address, quint16 port)
{
    tcp_ = std::make_unique<Listener>(*this);
    // Out of descriptors in a flood, this comes once per connection tried.
    connect(tcp_.get(), &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        note(QHostAddress(), QStringLiteral("could not be accepted (socket error %1)").arg(int(error)));
    });
    if (!tcp_->listen(address, port)) {
        throw Error(QString::fromLatin1(errc::Unavailable),
                    QStringLiteral("The page server could not listen on %1 port %2: %3")
                        .arg(address.toString())
                        .arg(port)
                        .arg(tcp_->errorString()));
    }
    port_ = tcp_->serverPort();
    return port_;
}

}  // namespace lorvane::web_pages
