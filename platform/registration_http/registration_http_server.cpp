#include "platform/registration_http/registration_http_server.h"

#include "platform/core/error.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace lorvane::registration_http {

namespace {

// How long an answered connection is kept only to swallow what the client is
// still sending, so that closing it does not reset the answer away.
constexpr std::chrono::milliseconds kLinger{1000};

QJsonObject refusal(const QString &message)
{
    return QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("message"), message}};
}

QByteArray reasonPhrase(int status)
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
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Internal Server Error";
    }
}

QByteArray responseBytes(int status, const QJsonObject &body)
{
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    response += "Content-Type: application/json\r\n";
    response += "Content-Length: " + QByteArray::number(payload.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += payload;
    return response;
}

// "application/json", with or without parameters such as a charset.
bool isJsonMediaType(const QByteArray &contentType)
{
    const QByteArray mediaType = contentType.split(';').first().trimmed();
    return mediaType.compare("application/json", Qt::CaseInsensitive) == 0;
}

struct RequestHead {
    QByteArray method;
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers;

    QByteArrayList values(const QByteArray &name) const
    {
        QByteArrayList found;
        for (const auto &[key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                found.append(value);
        return found;
    }
};

std::optional<RequestHead> parseHead(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return std::nullopt;
    RequestHead head;
    head.method = requestLine[0];
    head.path = requestLine[1].split('?').first();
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

}  // namespace

// One client connection: reads one request within the size and time limits,
// hands it to the handler and writes the answer, then closes.
class RegistrationHttpServer::Connection : public QObject {
public:
    Connection(RegistrationHttpServer &server, QTcpSocket *socket)
        : QObject(&server), server_(server), socket_(socket)
    {
        ++server_.openConnections_;
        socket_->setParent(this);
        // Qt stops taking bytes from the system once this much is unread, so
        // a client cannot make it buffer more than the limits allow.
        socket_->setReadBufferSize(kMaxHeaderBytes);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { read(); });
        connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] {
            if (state_ != State::Closing)
                return refuse(408, QStringLiteral("The request took too long."));
            socket_->abort();
            deleteLater();
        });
        // A client that left before it was accepted gets no signal any more.
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            deleteLater();
            return;
        }
        deadline_.start(server_.requestTimeout_);
        read();
    }

    ~Connection() override { --server_.openConnections_; }

private:
    enum class State { Head, Body, Handling, Closing };

    void read()
    {
        if (state_ == State::Handling || state_ == State::Closing) {
            socket_->skip(socket_->bytesAvailable());  // nothing more is wanted
            return;
        }
        buffer_ += socket_->readAll();
        if (state_ == State::Head)
            readHead();
        if (state_ == State::Body && buffer_.size() >= bodyLength_) {
            buffer_.truncate(bodyLength_);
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
        const std::optional<RequestHead> head = parseHead(buffer_.left(end));
        buffer_.remove(0, end + 4);
        if (!head)
            return refuse(400, QStringLiteral("The request is not valid HTTP."));
        if (head->path != kPath)
            return refuse(404, QStringLiteral("Not found."));
        if (head->method != "POST")
            return refuse(405, QStringLiteral("Only POST is accepted."));
        if (!head->values("Transfer-Encoding").isEmpty())
            return refuse(501, QStringLiteral("Send the request with a Content-Length."));
        const QByteArrayList lengths = head->values("Content-Length");
        if (lengths.isEmpty())
            return refuse(411, QStringLiteral("Send the request with a Content-Length."));
        bool ok = lengths.size() == 1;
        const qint64 length = ok ? lengths.first().toLongLong(&ok) : -1;
        if (!ok || length < 0)
            return refuse(400, QStringLiteral("The Content-Length is not valid."));
        // Refused by what it declares, before a byte of it is read.
        if (length > kMaxBodyBytes)
            return refuse(413, QStringLiteral("The request is too large."));
        if (!isJsonMediaType(head->values("Content-Type").value(0)))
            return refuse(415, QStringLiteral("The request must be JSON (Content-Type: application/json)."));
        bodyLength_ = length;
        state_ = State::Body;
    }

    void handle()
    {
        state_ = State::Handling;
        deadline_.stop();  // the registration itself may take its time
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(buffer_, &parseError);
        buffer_.clear();
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            return answer(400, refusal(QStringLiteral("The request body must be a JSON object.")));
        QFuture<QJsonObject> result;
        try {
            result = server_.handler_(document.object());
        } catch (...) {
            return answer(500, refusal(QStringLiteral("Registration failed. Please try again.")));
        }
        // The server, which outlives its connections, is the context (Qt 6.4
        // asserts on a context destroyed before the future finishes); an answer
        // that comes after the client left is dropped.
        QPointer<Connection> guard(this);
        result
            .then(&server_, [guard](const QJsonObject &body) {
                if (guard)
                    guard->answer(200, body);
            })
            .onFailed(&server_, [guard] {
                if (guard)
                    guard->answer(500, refusal(QStringLiteral("Registration failed. Please try again.")));
            });
    }

    // The whole request was read: answer and close.
    void answer(int status, const QJsonObject &body)
    {
        if (state_ == State::Closing || socket_->state() != QAbstractSocket::ConnectedState)
            return;
        state_ = State::Closing;
        socket_->write(responseBytes(status, body));
        socket_->disconnectFromHost();
        deadline_.start(kLinger);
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
        socket_->write(responseBytes(status, refusal(message)));
        socket_->skip(socket_->bytesAvailable());
        deadline_.start(std::min(kLinger, server_.requestTimeout_));
    }

    RegistrationHttpServer &server_;
    QTcpSocket *socket_;
    QTimer deadline_;
    State state_ = State::Head;
    QByteArray buffer_;
    qint64 bodyLength_ = 0;
};

RegistrationHttpServer::RegistrationHttpServer(Handler handler, QObject *parent)
    : QObject(parent), handler_(std::move(handler)), tcp_(std::make_unique<QTcpServer>())
{
    connect(tcp_.get(), &QTcpServer::newConnection, this, &RegistrationHttpServer::accept);
}

RegistrationHttpServer::~RegistrationHttpServer()
{
    // Connections count themselves out of this object as they go.
    qDeleteAll(findChildren<Connection *>(Qt::FindDirectChildrenOnly));
}

void RegistrationHttpServer::accept()
{
    while (QTcpSocket *socket = tcp_->nextPendingConnection()) {
        if (openConnections_ < maxConnections_) {
            new Connection(*this, socket);
            continue;
        }
        // Full: the newcomer is told so and closed, and the open ones go on.
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->write(responseBytes(503, refusal(QStringLiteral("The registration service is busy. Please try again."))));
        socket->disconnectFromHost();
        QTimer::singleShot(kLinger, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
    }
}

quint16 RegistrationHttpServer::listen(quint16 port)
{
    if (!tcp_->listen(QHostAddress(QHostAddress::LocalHost), port)) {
        throw Error(QString::fromLatin1(errc::Unavailable),
                    QStringLiteral("The registration service could not listen on 127.0.0.1:%1.").arg(port));
    }
    port_ = tcp_->serverPort();
    return port_;
}

quint16 RegistrationHttpServer::configuredPort()
{
    bool ok = false;
    const uint fromEnvironment = qEnvironmentVariable("LORVANE_REGISTRATION_PORT").toUInt(&ok);
    if (ok && fromEnvironment > 0 && fromEnvironment <= 65535)
        return quint16(fromEnvironment);
    const uint fromSettings = QSettings().value(QStringLiteral("registration_service_port")).toUInt(&ok);
    if (ok && fromSettings > 0 && fromSettings <= 65535)
        return quint16(fromSettings);
    return 0;
}

QUrl RegistrationHttpServer::url() const
{
    if (port_ == 0)
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port_);
    url.setPath(QString::fromLatin1(kPath));
    return url;
}

}  // namespace lorvane::registration_http
