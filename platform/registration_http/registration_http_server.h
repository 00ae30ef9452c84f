#pragma once

#include <QFuture>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>

class QHttpServer;

namespace lorvane::server {
class RegistrationService;
}

namespace lorvane::registration_http {

// Serves the school registration handler over HTTP on the loopback interface:
// POST of a JSON object to kPath, answered with the handler's JSON object
// {success, message, schoolId}. Refusals of the transport itself (wrong method,
// media type, size or JSON) are JSON objects of the same shape with success
// false and an HTTP error status.
class RegistrationHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QFuture<QJsonObject>(const QJsonObject &request)>;

    static constexpr qsizetype kMaxBodyBytes = 64 * 1024;
    static constexpr auto kPath = "/register";

    // `handler` continues on this object's thread; it is called for each
    // well-formed request.
    explicit RegistrationHttpServer(Handler handler, QObject *parent = nullptr);
    // Serves `service`, which must outlive this server.
    explicit RegistrationHttpServer(server::RegistrationService &service, QObject *parent = nullptr);
    ~RegistrationHttpServer() override;

    // Starts listening on 127.0.0.1 at `port` (0: a free port chosen by the
    // system) and returns the port. Throws lorvane::Error("unavailable") when the
    // port cannot be bound.
    quint16 listen(quint16 port = 0);
    // The port from the setting "registration_service_port" of the program's
    // settings (or the environment variable LORVANE_REGISTRATION_PORT), 0 when
    // neither names one.
    static quint16 configuredPort();

    bool isListening() const { return port_ != 0; }
    // The address the sign-up page posts to, e.g. "http://127.0.0.1:43121/register";
    // empty before listen().
    QUrl url() const;

private:
    void respond(QObject *socket, int status, const QJsonObject &body);

    Handler handler_;
    std::unique_ptr<QHttpServer> http_;
    quint16 port_ = 0;
};

}  // namespace lorvane::registration_http
