/*
 * Carries a registration handler over loopback HTTP. The page server applies the rules built here
 * to the request head, so answer() sees only complete POSTs to the right path with a JSON media
 * type. It parses the body, passes the object to the handler and turns the outcome into an HTTP
 * answer. listen() stores the bound port, which url() and isListening() read, so it has to succeed
 * before they report an address.
 */
#include "platform/web_pages/registration_http_server.h"

#include "platform/core/error.h"
#include "platform/core/futures.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSettings>

namespace lorvane::web_pages {

namespace {

QJsonObject refusal(const QString &message)
{
    return QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("message"), message}};
}

WebResponse jsonAnswer(int status, const QJsonObject &body)
{
    return WebResponse{status, "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact), {}};
}

// "application/json", with or without parameters such as a charset.
bool isJsonMediaType(const QByteArray &contentType)
{
    // split() gives one empty part for a missing header, so first() still has an element; it then
    // matches nothing and the request gets 415. "Application/JSON; charset=utf-8" passes.
    const QByteArray mediaType = contentType.split(';').first().trimmed();
    return mediaType.compare("application/json", Qt::CaseInsensitive) == 0;
}

WebServerRules registrationRules()
{
    WebServerRules rules;
    rules.maxBodyBytes = RegistrationHttpServer::kMaxBodyBytes;
    // Setting a route replaces the server's own GET and POST check. The path comes first: a GET
    // elsewhere gets 404, a GET of kPath gets 405.
    rules.route = [](const WebRequest &head) -> std::optional<WebRefusal> {
        if (head.path != QLatin1String(RegistrationHttpServer::kPath))
            return WebRefusal{404, QStringLiteral("Not found.")};
        if (head.method != "POST")
            return WebRefusal{405, QStringLiteral("Only POST is accepted.")};
        return std::nullopt;
    };
    // Runs after the length check, so a text/plain POST declaring 70000 bytes gets 413 (the limit
    // is 65536), not 415.
    rules.beforeBody = [](const WebRequest &head) -> std::optional<WebRefusal> {
        if (!isJsonMediaType(head.header("Content-Type")))
            return WebRefusal{415, QStringLiteral("The request must be JSON (Content-Type: application/json).")};
        return std::nullopt;
    };
    rules.refusal = [](const WebRefusal &why) { return jsonAnswer(why.status, refusal(why.message)); };
    rules.busyMessage = QStringLiteral("The registration service is busy. Please try again.");
    rules.failureMessage = QStringLiteral("Registration failed. Please try again.");
    return rules;
}

}  // namespace

RegistrationHttpServer::RegistrationHttpServer(Handler handler, QObject *parent)
    : QObject(parent),
      handler_(std::move(handler)),
      http_(new WebPageServer([this](const WebRequest &request) { return answer(request); }, {}, registrationRules(),
                              this))
{
}

RegistrationHttpServer::~RegistrationHttpServer() = default;

QFuture<WebResponse> RegistrationHttpServer::answer(const WebRequest &request)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    // An array such as [1] parses without error, hence the second test; an empty body is already a
    // parse error.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return QtFuture::makeReadyFuture(jsonAnswer(400, refusal(QStringLiteral("The request body must be a JSON object."))));
    // What the handler throws or fails with becomes the page server's failure answer.
    QFuture<QJsonObject> result = handler_(document.object());
    // Finished on this thread, where the page server waits on it: the handler's
    // future may finish on another.
    auto promise = std::make_shared<HomePromise<WebResponse>>();
    promise->start();
    // Both continuations share the promise. A failed handler future skips the first and reaches
    // onFailed, which keeps the failure's own text from the client.
    result
        .then(this,
              [promise](const QJsonObject &body) {
                  // Status 200 says only that the handler answered; a registration it turned down
                  // is told in the body.
                  promise->addResult(jsonAnswer(200, body));
                  promise->finish();
              })
        .onFailed(this, [promise] {
            promise->addResult(jsonAnswer(500, refusal(QStringLiteral("Registration failed. Please try again."))));
            promise->finish();
        });
    return promise->future();
}

quint16 RegistrationHttpServer::listen(quint16 port)
{
    try {
        // port_ changes only when binding succeeds, since a throw skips the assignment.
        port_ = http_->listen(QHostAddress(QHostAddress::LocalHost), port);
    } catch (const Error &) {
        throw Error(QString::fromLatin1(errc::Unavailable),
                    QStringLiteral("The registration service could not listen on 127.0.0.1:%1.").arg(port));
    }
    return port_;
}

quint16 RegistrationHttpServer::configuredPort()
{
    bool ok = false;
    const uint fromEnvironment = qEnvironmentVariable("LORVANE_REGISTRATION_PORT").toUInt(&ok);
    // The range is checked before narrowing: 70000 cast to quint16 would become 4464. An unusable
    // value falls through to the settings.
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

}  // namespace lorvane::web_pages
