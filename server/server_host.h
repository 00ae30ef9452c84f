#pragma once

#include "platform/core/clock.h"
#include "platform/server/smtp_client.h"
#include "school_server/sms_outbox.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <optional>
#include <utility>

class QWebSocketServer;

namespace lorvane::auth {
class AccessTokens;
}
namespace lorvane::storage {
class ObjectStorage;
}
namespace lorvane::server {
class ServerRuntime;
class RuleSet;
}

namespace lorvane::server_host {

class Session;

inline constexpr quint16 kDefaultPort = 7443;
inline constexpr quint16 kDefaultAccountPagePort = 7444;

struct HostOptions {
    QString dataDir;
    QString postgres;  // a libpq connection string; empty = the SQLite store in the data folder
    QString postgresSchema = QStringLiteral("lorvane");
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 port = kDefaultPort;  // 0 = a free port chosen by the system
    QString certificateFile;      // empty = server.crt in the data folder
    QString keyFile;              // empty = server.key in the data folder
    quint16 registrationPort = 0; // 0 = the registration service is not served
    // The account page (HTTPS, with the server's certificate) on listenAddress;
    // 0 = a free port chosen by the system.
    quint16 accountPagePort = 0;
    // Where users reach the account page (scheme, host and port), as the mails'
    // links name it; empty = https://localhost on the page's port.
    QUrl publicUrl;
    server::SmtpSettings smtp;     // not configured = mail stays queued
    std::optional<server::SmsGatewaySettings> sms;  // absent = LORVANE_SMS_* from the environment
    int accessLifetimeSeconds = 300;
    int maxConnections = 10000;
    int maxListenersPerConnection = 2000;
    int maxRequestsInFlight = 1000;
    // What may wait to be sent to one client; a client that stops reading is
    // disconnected past it (it reconnects and gets fresh snapshots).
    qint64 maxUnsentBytes = 128LL * 1024 * 1024;
    // How often a signed-in connection checks that its session still stands
    // (signed out elsewhere, password changed, account disabled).
    int sessionCheckIntervalMs = 5000;
    std::shared_ptr<const Clock> clock;  // null = lorvane::clock()
    // Tests only: cheaper password hashing.
    std::optional<std::pair<unsigned long long, size_t>> hashLimits;
    // Tests only: rules instead of the application's (see ServerOptions::rules).
    std::shared_ptr<const server::RuleSet> rules;
};

// lorvane-server's work inside one process: the school's server side (the
// runtime) on the data folder, served to the program over TLS WebSocket, one
// Session per connection. Everything here lives on the thread that starts it;
// the store and the identity service do their work on threads of their own.
class ServerHost : public QObject {
    Q_OBJECT
public:
    // Opens the data folder and starts listening. Throws lorvane::Error when
    // the folder, the certificate or the port cannot be had.
    static std::unique_ptr<ServerHost> start(const HostOptions &options);
    ~ServerHost() override;

    quint16 port() const;
    quint16 registrationPort() const;
    quint16 accountPagePort() const;
    // The account page's address as the mails give it.
    QUrl accountPageUrl() const;
    int connectionCount() const { return int(sessions_.size()); }

    server::ServerRuntime &runtime() const { return *runtime_; }
    auth::AccessTokens &tokens() const { return *tokens_; }
    storage::ObjectStorage &objects() const { return *objects_; }
    const HostOptions &options() const { return options_; }
    qint64 nowMicros() const;

    // Accounts made through the server, by the account that made them: that
    // account alone may take one back (when what should follow it failed).
    void recordCreatedAccount(const QString &uid, const QString &creator);
    bool createdBy(const QString &uid, const QString &creator) const;
    void forgetCreatedAccount(const QString &uid);

    // Asks every connection signed in as `uid` to check its session now.
    void checkSessionsOf(const QString &uid);

private:
    ServerHost() = default;
    void accept();

    HostOptions options_;
    std::unique_ptr<server::ServerRuntime> runtime_;
    std::unique_ptr<auth::AccessTokens> tokens_;
    std::unique_ptr<storage::ObjectStorage> objects_;
    std::unique_ptr<QWebSocketServer> socketServer_;
    // The registration service's HTTP front; a build without it has none.
    std::unique_ptr<QObject> registration_;
    quint16 registrationPort_ = 0;
    // The account page's server; a build without it has none.
    std::unique_ptr<QObject> accountPage_;
    quint16 accountPagePort_ = 0;
    QSet<Session *> sessions_;
    struct Created {
        QString creator;
        qint64 atMicros = 0;
    };
    QHash<QString, Created> createdAccounts_;
};

}  // namespace lorvane::server_host
