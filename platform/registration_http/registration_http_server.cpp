#include "platform/registration_http/registration_http_server.h"

#include "platform/core/error.h"
#include "school_server/registration_service.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QSettings>
#include <QTcpSocket>

namespace lorvane::registration_http {

namespace {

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
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    default: return "Internal Server Error";
    }
}

QByteArray header(const QHttpServerRequest &request, const QByteArray &name)
{
    const auto headers = request.headers();
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// "application/json", with or without parameters such as a charset.
bool isJsonMediaType(const QByteArray &contentType)
{
    const QByteArray mediaType = contentType.split(';').first().trimmed();
    return mediaType.compare("application/json", Qt::CaseInsensitive) == 0;
}

}  // namespace

RegistrationHttpServer::RegistrationHttpServer(Handler handler, QObject *parent)
    : QObject(parent), handler_(std::move(handler)), http_(std::make_unique<QHttpServer>())
{
    http_->route(QString::fromLatin1(kPath), [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        // The answer may come after this call returns; the socket is held weakly
        // because the client may give up (and the server delete it) meanwhile.
        QObject *socket = responder.socket();
        if (request.method() != QHttpServerRequest::Method::Post) {
            respond(socket, 405, refusal(QStringLiteral("Only POST is accepted.")));
            return;
        }
        const QByteArray body = request.body();
        if (body.size() > kMaxBodyBytes || header(request, "Content-Length").toLongLong() > kMaxBodyBytes) {
            respond(socket, 413, refusal(QStringLiteral("The request is too large.")));
            return;
        }
        if (!isJsonMediaType(header(request, "Content-Type"))) {
            respond(socket, 415, refusal(QStringLiteral("The request must be JSON (Content-Type: application/json).")));
            return;
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            respond(socket, 400, refusal(QStringLiteral("The request body must be a JSON object.")));
            return;
        }
        QPointer<QObject> guard(socket);
        QFuture<QJsonObject> answer;
        try {
            answer = handler_(document.object());
        } catch (...) {
            respond(socket, 500, refusal(QStringLiteral("Registration failed. Please try again.")));
            return;
        }
        answer
            .then(this, [this, guard](const QJsonObject &result) { respond(guard.data(), 200, result); })
            .onFailed(this, [this, guard] {
                respond(guard.data(), 500, refusal(QStringLiteral("Registration failed. Please try again.")));
            });
    });
    http_->setMissingHandler([this](const QHttpServerRequest &, QHttpServerResponder &&responder) {
        respond(responder.socket(), 404, refusal(QStringLiteral("Not found.")));
    });
}

RegistrationHttpServer::RegistrationHttpServer(server::RegistrationService &service, QObject *parent)
    : RegistrationHttpServer([&service](const QJsonObject &request) { return service.handle(request); }, parent)
{
}

RegistrationHttpServer::~RegistrationHttpServer() = default;

quint16 RegistrationHttpServer::listen(quint16 port)
{
    const quint16 bound = http_->listen(QHostAddress(QHostAddress::LocalHost), port);
    if (bound == 0) {
        throw Error(QString::fromLatin1(errc::Unavailable),
                    QStringLiteral("The registration service could not listen on 127.0.0.1:%1.").arg(port));
    }
    port_ = bound;
    return bound;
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

// Written by hand rather than through the responder, so that an answer that
// arrives after the client left is dropped instead of written to a freed socket.
void RegistrationHttpServer::respond(QObject *socketObject, int status, const QJsonObject &body)
{
    auto *socket = qobject_cast<QTcpSocket *>(socketObject);
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    response += "Content-Type: application/json\r\n";
    response += "Content-Length: " + QByteArray::number(payload.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += payload;
    socket->write(response);
    socket->disconnectFromHost();
}

}  // namespace lorvane::registration_http
