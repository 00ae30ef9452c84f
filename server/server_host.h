#pragma once

#include "platform/core/clock.h"
#include "platform/core/stay_awake.h"
#include "platform/server/smtp_client.h"
#include "school_server/sms_outbox.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

class QSslSocket;
class QWebSocket;

namespace lorvane::auth {
class AccessTokens;
}
namespace lorvane::cloud {
class LocalReader;
class LoopReader;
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
class SchoolRegistration;
class AccountCreationLimit;
class ConnectionGate;
class ConnectionTroubleLog;
class ListenerQuota;
class PushFanOut;
class SnapshotFrames;
class WriteIdAllowance;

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
    // The registration service over plain HTTP on 127.0.0.1, for tools on the
    // server's own computer; 0 = not served. The program registers over its
    // connection and needs none.
    quint16 registrationPort = 0;
    // Registrations taken over connections from one address within the window;
    // far above the few tries a school needs, far below a flood of schools.
    int registrationsPerAddress = 20;
    int registrationWindowMs = 60 * 60 * 1000;
    // Accounts an administrator may ask for in a day, and a school's
    // administrators together; the operator is not counted.
    int accountsPerCaller = 30;
    int accountsPerSchool = 50;
    // Texts a school may send in a day; 0 = one per active student (at least ten).
    int textsPerSchoolPerDay = 0;
    // Parent accounts (each mailed to an address a school typed) the server
    // makes for a school in a day once the operator confirmed it; 0 = two per
    // active student (at least 30). Before the confirmation, 30.
    int parentAccountsPerSchoolPerDay = 0;
    // The account page (HTTPS, with the server's certificate) on listenAddress;
    // 0 = a free port chosen by the system.
    quint16 accountPagePort = 0;
    // Where users reach the account page (scheme, host and port), as the mails'
    // links name it; empty = https://localhost on the page's port.
    QUrl publicUrl;
    // The account page's (and the registration port's) connections: each is one
    // short request, so the caps are far below the WebSocket port's. A client
    // has handshakeTimeoutMs for its TLS handshake and pageRequestTimeoutMs,
    // from the moment it is taken, for its whole request.
    int pageMaxConnections = 512;
    int pageMaxConnectionsPerAddress = 16;
    int pageRequestTimeoutMs = 10000;
    server::SmtpSettings smtp;     // not configured = mail stays queued
    std::optional<server::SmsGatewaySettings> sms;  // absent = LORVANE_SMS_* from the environment
    int accessLifetimeSeconds = 300;
    int maxConnections = 10000;
    // A school's computers behind one router share an address: this is far
    // above what one school opens, and far below what fills the server.
    int maxConnectionsPerAddress = 256;
    // For the TLS handshake and the WebSocket upgrade together; on the account
    // page's port, for the TLS handshake.
    int handshakeTimeoutMs = 5000;
    // The largest frame (and message) a connection may send before it signs
    // in: its hello, sign-in and registration are small, and a stranger's
    // half-sent frame is held in memory until it is whole. Signed in, a
    // connection may send wire::kMaxFrameBytes (a file's upload).
    int maxFrameBytesBeforeSignIn = 64 * 1024;
    // What all connections from one address may hold of frames not yet whole;
    // the connection that goes past it is cut off.
    int maxUnfinishedBytesPerAddress = 64 * 1024 * 1024;
    // A connection that has not signed in is closed after this long without
    // a request.
    int unauthenticatedIdleMs = 120000;
    // A signed-in connection is closed after this long without a request, or
    // anything sent to it being taken, and any connection once it has been
    // open this long. The program connects again and signs in with its
    // refresh token; a client gone quiet or a link held for days is let go.
    int sessionIdleMs = 30 * 60 * 1000;
    int sessionLifetimeMs = 12 * 60 * 60 * 1000;
    // Listeners held by one connection, by one account (by one address before
    // sign-in) over all its connections, and by one school's accounts
    // together. A screen holds a few; a stranger's thousands each cost the
    // store a snapshot and the server a push at every change.
    int maxListenersPerConnection = 100;
    int maxListenersPerAccount = 250;
    int maxListenersPerSchool = 1500;
    // Snapshots pushed in one turn of the server's loop, all connections
    // together, and by one connection before the next has its go: one
    // school's changes never hold another's requests for more than a turn.
    int pushesPerTurn = 128;
    int pushesPerSlice = 16;
    // Writes one account may have kept under their write ids (so that a write
    // whose answer was lost is applied once) over the time an id is kept.
    int writeIdsPerAccount = 2000;
    int maxRequestsInFlight = 1000;
    // What may wait to be sent to one client, every queued answer and push
    // counted. Past it the connection's requests wait; one that stays past it
    // for unsentGraceMs, or goes past twice it, is disconnected (the program
    // reconnects and gets fresh snapshots).
    qint64 maxUnsentBytes = 128LL * 1024 * 1024;
    int unsentGraceMs = 30000;
    // How often the server asks its database (on PostgreSQL) whether it is
    // there while connections are open, so that they are told of an outage
    // before a request of theirs fails; 0 = only when a request failed.
    int storeCheckIntervalMs = 5000;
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
    // Connections taken, whether still in their handshake or upgraded.
    int openConnectionCount() const;
    // What the server keeps per connection and per address; every count is
    // back to nothing once the connections are gone.
    struct Bookkeeping {
        int sessions = 0;
        int openConnections = 0;
        int addresses = 0;
        int pendingUpgrades = 0;
        int handshakeSockets = 0;
        // Bytes of frames not yet whole, all addresses together.
        qint64 unfinishedBytes = 0;
    };
    Bookkeeping bookkeeping() const;
    // How often the server handed memory back after a burst of connections.
    int memoryReturns() const;
    // The most one connection has had waiting to be sent (answers, pushes and
    // the requests held back meanwhile) since the server started.
    qint64 largestUnsentBytes() const { return largestUnsentBytes_; }
    void noteUnsentBytes(qint64 bytes) { largestUnsentBytes_ = std::max(largestUnsentBytes_, bytes); }
    // Books `delta` bytes of frames not yet whole for `from`; returns what
    // the address holds now.
    qint64 holdUnfinished(const QHostAddress &from, qint64 delta);
    // Logs trouble a client can cause at will, a burst as few lines.
    void noteConnectionTrouble(const QHostAddress &from, const QString &what);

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

    // A new school's registration over a connection (signed in or not).
    SchoolRegistration &schoolRegistration() const { return *schoolRegistration_; }
    AccountCreationLimit &accountCreationLimit() const { return *accountCreationLimit_; }
    ListenerQuota &listenerQuota() const { return *listenerQuota_; }
    PushFanOut &fanOut() const { return *fanOut_; }
    // Listeners' snapshots encoded once for all the connections they go to.
    SnapshotFrames &snapshotFrames() const { return *snapshotFrames_; }
    WriteIdAllowance &writeIdAllowance() const { return *writeIdAllowance_; }

    // Whether the database answered the last time it was asked.
    bool storeReachable() const { return storeReachable_; }
    // A request failed for want of the database (or so it seems): it is
    // asked at once, and again every few seconds while it does not answer;
    // every connection is told when that changes.
    void noteStoreTrouble(const QString &detail);

    // Asks every connection signed in as `uid` to check its session now.
    void checkSessionsOf(const QString &uid);

    // Gets made on this thread, where the store can make them here; null
    // where it cannot (its reads cross a network), or could not open one.
    cloud::LocalReader *localReader();
    // Gets sent from this thread's loop where the store's reads cross a
    // network; null where it offers none.
    cloud::LoopReader *loopReader();
    // Keeps this thread awake a moment after an answer: the client's next
    // request then needs no sleeping processor woken.
    StayAwake &stayAwake() { return stayAwake_; }

private:
    ServerHost() = default;
    void accept(QWebSocket *socket, QSslSocket *transport);

    HostOptions options_;
    std::unique_ptr<server::ServerRuntime> runtime_;
    std::unique_ptr<auth::AccessTokens> tokens_;
    std::unique_ptr<storage::ObjectStorage> objects_;
    std::unique_ptr<ConnectionTroubleLog> troubleLog_;
    std::unique_ptr<ConnectionGate> gate_;
    // The registration service's HTTP front; a build without it has none.
    std::unique_ptr<QObject> registration_;
    quint16 registrationPort_ = 0;
    std::unique_ptr<SchoolRegistration> schoolRegistration_;
    std::unique_ptr<AccountCreationLimit> accountCreationLimit_;
    std::unique_ptr<ListenerQuota> listenerQuota_;
    std::unique_ptr<PushFanOut> fanOut_;
    std::unique_ptr<SnapshotFrames> snapshotFrames_;
    std::unique_ptr<WriteIdAllowance> writeIdAllowance_;
    // The account page's server; a build without it has none.
    std::unique_ptr<QObject> accountPage_;
    quint16 accountPagePort_ = 0;
    QSet<Session *> sessions_;
    struct Created {
        QString creator;
        qint64 atMicros = 0;
    };
    QHash<QString, Created> createdAccounts_;
    qint64 largestUnsentBytes_ = 0;
    QHash<QHostAddress, qint64> unfinished_;
    void probeStore();
    void setStoreReachable(bool reachable, const QString &detail = {});
    bool storeReachable_ = true;
    bool probing_ = false;
    QTimer storeProbe_;
    QTimer storeWatch_;
    std::unique_ptr<cloud::LocalReader> localReader_;
    StayAwake stayAwake_;
    bool localReaderAsked_ = false;
    std::unique_ptr<cloud::LoopReader> loopReader_;
    bool loopReaderAsked_ = false;
};

}  // namespace lorvane::server_host
