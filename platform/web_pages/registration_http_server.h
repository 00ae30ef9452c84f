#pragma once

#include "platform/web_pages/web_page_server.h"

#include <QFuture>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

namespace lorvane::web_pages {

// Serves a registration handler over HTTP on the loopback interface: POST of a
// JSON object to kPath, answered with status 200 and the JSON object the
// handler gives. What the request means is the handler's business, plugged in
// by the code that owns the registration; this class only carries it.
// Refusals of the transport itself (wrong method, media type, size or JSON, a
// request too slow or too many at once, a handler that fails) are JSON objects
// {success: false, message} with an HTTP error status.
//
// It is written to stay up under a misbehaving client: a body is refused by
// its declared length before any of it is read and is never held beyond
// kMaxBodyBytes, a connection must deliver its whole request within the
// request timeout, and at most maxConnections are open at once.
class RegistrationHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QFuture<QJsonObject>(const QJsonObject &request)>;

    static constexpr qsizetype kMaxBodyBytes = 64 * 1024;
    static constexpr qsizetype kMaxHeaderBytes = 16 * 1024;
    static constexpr std::chrono::milliseconds kRequestTimeout = WebPageServer::kRequestTimeout;
    static constexpr int kMaxConnections = WebPageServer::kMaxConnections;
    static constexpr int kMaxConnectionsPerAddress = WebPageServer::kMaxConnectionsPerAddress;
    static constexpr auto kPath = "/register";

    // `handler` continues on this object's thread; it is called for each
    // well-formed request. Whatever it refers to must outlive this server.
    explicit RegistrationHttpServer(Handler handler, QObject *parent = nullptr);
    ~RegistrationHttpServer() override;

    // How long a connection may take to deliver its whole request (idle or
    // trickling) before it is closed, and how many may be open at once, in all
    // and from one address. Defaults kRequestTimeout, kMaxConnections and
    // kMaxConnectionsPerAddress.
    void setRequestTimeout(std::chrono::milliseconds timeout) { http_->setRequestTimeout(timeout); }
    void setMaxConnections(int count) { http_->setMaxConnections(count); }
    void setMaxConnectionsPerAddress(int count) { http_->setMaxConnectionsPerAddress(count); }
    void setTroubleLog(WebPageServer::TroubleLog log) { http_->setTroubleLog(std::move(log)); }
    int openConnections() const { return http_->openConnections(); }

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
    QFuture<WebResponse> answer(const WebRequest &request);

    Handler handler_;
    WebPageServer *http_;
    quint16 port_ = 0;
};

}  // namespace lorvane::web_pages
