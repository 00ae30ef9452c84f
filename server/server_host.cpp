/*
 * Builds the running server and holds what its connections share. start() reads the TLS files,
 * opens the runtime, makes the tokens, quotas and storage on top of it, and then opens the ports.
 * Each upgraded connection becomes a Session kept in sessions_ until it is destroyed. The rest is
 * shared state for those sessions: unfinished bytes per address, recently created accounts, and
 * whether the database answers, which probeStore() finds out and setStoreReachable() passes on to
 * them.
 */
#include "server/server_host.h"

#include "server/account_creation_limit.h"

#include "platform/auth/access_tokens.h"
#include "platform/storage/object_storage.h"
#include "platform/cloud/store_engine.h"
#include "school_server/server_runtime.h"
#include "server/connection_gate.h"
#include "server/listener_quota.h"
#include "server/push_fan_out.h"
#include "server/school_registration.h"
#include "server/session.h"
#include "server/snapshot_frames.h"
#include "server/tls_files.h"
#include "server/write_id_allowance.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QWebSocket>

#ifdef LORVANE_SERVER_WEB_PAGES
#include "platform/web_pages/account_page.h"
#include "platform/web_pages/registration_http_server.h"
#endif

namespace lorvane::server_host {

namespace {

// An account made through the server may be taken back by its maker for this
// long: the records that should follow it are written straight after.
constexpr qint64 kTakeBackMicros = 60LL * 60 * 1000 * 1000;
// While the database does not answer, it is asked this often.
constexpr int kStoreProbeIntervalMs = 2000;

// QSslKey has to be told the algorithm beforehand and is null when the PEM does not fit it, so EC
// is tried first and then RSA. A file that cannot be opened and one without a usable key give
// different errors.
QSslKey readPrivateKey(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw lorvane::Error(errc::Unavailable, QStringLiteral("The server's key %1 cannot be read.").arg(file));
    const QByteArray pem = in.readAll();
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa}) {
        const QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            return key;
    }
    throw lorvane::Error(errc::Unavailable, QStringLiteral("%1 holds no EC or RSA private key.").arg(file));
}

QSslConfiguration tlsConfiguration(const QString &certificateFile, const QString &keyFile)
{
    // The list is empty both when the file is missing and when it holds no certificate, so one
    // message serves both cases. The whole chain is sent to clients, with the server's own
    // certificate expected first.
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificateFile, QSsl::Pem);
    if (chain.isEmpty())
        throw lorvane::Error(errc::Unavailable,
                             QStringLiteral("There is no certificate at %1: run \"lorvane-server init\" first, or name one.")
                                 .arg(certificateFile));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(readPrivateKey(keyFile));
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    // Clients prove who they are with their tokens, not with certificates.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

}  // namespace

// Each step uses what earlier ones made, so the order matters. When one throws, the unique_ptr
// destroys the half-built host, which is why the destructor and several getters allow for a null
// gate_.
std::unique_ptr<ServerHost> ServerHost::start(const HostOptions &options)
{
    if (options.dataDir.isEmpty())
        throw lorvane::Error(errc::InvalidArgument, QStringLiteral("No data folder is named."));
    const QDir dir(options.dataDir);
    // A file named in the options is used as it stands; otherwise the standard name inside the
    // data folder is taken.
    const QString certificateFile = options.certificateFile.isEmpty()
                                        ? dir.absoluteFilePath(QString::fromLatin1(kCertificateFileName))
                                        : options.certificateFile;
    const QString keyFile =
        options.keyFile.isEmpty() ? dir.absoluteFilePath(QString::fromLatin1(kPrivateKeyFileName)) : options.keyFile;
    // The certificate first: a server that cannot speak TLS opens nothing.
    const QSslConfiguration tls = tlsConfiguration(certificateFile, keyFile);

    std::unique_ptr<ServerHost> host(new ServerHost);
    host->options_ = options;

    server::ServerOptions runtimeOptions;
    runtimeOptions.dataDir = dir.absolutePath();
    runtimeOptions.smtp = options.smtp;
    runtimeOptions.sms = options.sms;
    runtimeOptions.smsPerSchoolPerDay = options.textsPerSchoolPerDay;
    runtimeOptions.parentAccountsPerSchoolPerDay = options.parentAccountsPerSchoolPerDay;
    runtimeOptions.hashLimits = options.hashLimits;
    runtimeOptions.rules = options.rules;
    runtimeOptions.postgres = options.postgres;
    runtimeOptions.postgresSchema = options.postgresSchema;
    // Opened before the parts below, because the tokens need its identity service, the
    // registration its service and the object storage its folder.
    host->runtime_ = server::ServerRuntime::open(runtimeOptions);

    auth::AccessTokens::Options tokenOptions;
    tokenOptions.identity = &host->runtime_->identity();
    // On PostgreSQL every replica signs with the key kept in the database; a
    // key file here would be one more secret in the folder, never used.
    if (options.postgres.isEmpty())
        tokenOptions.signingKey =
            auth::AccessTokens::loadOrCreateKey(dir.absoluteFilePath(QString::fromLatin1(kTokenKeyFileName)));
    tokenOptions.accessLifetimeSeconds = options.accessLifetimeSeconds;
    tokenOptions.clock = options.clock;
    host->tokens_ = std::make_unique<auth::AccessTokens>(tokenOptions);
    host->schoolRegistration_ = std::make_unique<SchoolRegistration>(
        host->runtime_->registration(), options.registrationsPerAddress, options.registrationWindowMs);
    host->accountCreationLimit_ =
        std::make_unique<AccountCreationLimit>(options.accountsPerCaller, options.accountsPerSchool);
    host->listenerQuota_ = std::make_unique<ListenerQuota>(options.maxListenersPerAccount, options.maxListenersPerSchool);
    host->fanOut_ = std::make_unique<PushFanOut>(options.pushesPerTurn, options.pushesPerSlice);
    host->snapshotFrames_ = std::make_unique<SnapshotFrames>();
    // The period is kept in microseconds and handed over in milliseconds, hence the division by
    // 1000.
    host->writeIdAllowance_ =
        std::make_unique<WriteIdAllowance>(options.writeIdsPerAccount, cloud::kWriteIdsKeptForMicros / 1000);

    storage::StorageOptions storageOptions;
    // On PostgreSQL the files are shared through the database; a storage
    // folder left by an earlier version is moved in on this start.
    storageOptions.folder = host->runtime_->storageDir();
    storageOptions.postgres = options.postgres;
    storageOptions.postgresSchema = options.postgresSchema;
    host->objects_ = std::make_unique<storage::ObjectStorage>(storageOptions);

    // The lambdas below keep this raw pointer, because the unique_ptr is moved out to the caller
    // while the object stays where it is.
    ServerHost *self = host.get();
    // Only the interval is set here. The timer is started by setStoreReachable() when a probe
    // fails and stopped when one succeeds.
    host->storeProbe_.setInterval(kStoreProbeIntervalMs);
    connect(&host->storeProbe_, &QTimer::timeout, self, &ServerHost::probeStore);
    // A database across a network may go while nobody asks anything: the
    // connections still learn it (and the program shows it) within seconds.
    if (!options.postgres.isEmpty() && options.storeCheckIntervalMs > 0) {
        host->storeWatch_.setInterval(options.storeCheckIntervalMs);
        connect(&host->storeWatch_, &QTimer::timeout, self, [self] {
            // While the database is known to be away, storeProbe_ is already asking; without
            // sessions there is nobody to tell.
            if (self->storeReachable_ && !self->sessions_.isEmpty())
                self->probeStore();
        });
        host->storeWatch_.start();
    }
    host->troubleLog_ = std::make_unique<ConnectionTroubleLog>();
    GateOptions gate;
    gate.tls = tls;
    gate.handshakeTimeoutMs = options.handshakeTimeoutMs;
    gate.maxConnections = options.maxConnections;
    gate.maxConnectionsPerAddress = options.maxConnectionsPerAddress;
    host->gate_ = std::make_unique<ConnectionGate>(gate, *host->troubleLog_);
    // Connected before listen(), so that no upgraded connection can arrive without a receiver.
    connect(host->gate_.get(), &ConnectionGate::upgraded, self, &ServerHost::accept);
    // Out of descriptors in a flood, this comes once per connection tried.
    connect(host->gate_.get(), &QTcpServer::acceptError, self, [self](QAbstractSocket::SocketError error) {
        // A connection that could not be accepted has no known peer, so the note goes under an
        // empty address.
        self->troubleLog_->note(QHostAddress(), QStringLiteral("could not be accepted (socket error %1)").arg(int(error)));
    });
    if (!host->gate_->listen(options.listenAddress, options.port))
        throw lorvane::Error(errc::Unavailable, QStringLiteral("The server cannot listen on %1 port %2: %3")
                                                    .arg(options.listenAddress.toString())
                                                    .arg(options.port)
                                                    .arg(host->gate_->errorString()));

#ifdef LORVANE_SERVER_WEB_PAGES
    // The page the identity service's mails link to, over HTTPS with the
    // server's own certificate.
    auto page = web_pages::makeAccountPageServer(host->runtime_->identity());
    page->setTls(tls);
    page->setHandshakeTimeout(std::chrono::milliseconds(options.handshakeTimeoutMs));
    page->setRequestTimeout(std::chrono::milliseconds(options.pageRequestTimeoutMs));
    page->setMaxConnections(options.pageMaxConnections);
    page->setMaxConnectionsPerAddress(options.pageMaxConnectionsPerAddress);
    page->setTroubleLog([self](const QHostAddress &from, const QString &what) {
        self->troubleLog_->note(from, QStringLiteral("on the account page's port, %1").arg(what));
    });
    // The port is stored before setAccountPageUrl() is called below, because accountPageUrl()
    // builds its fallback address from it.
    host->accountPagePort_ = page->listen(options.listenAddress, options.accountPagePort);
    host->accountPage_ = std::move(page);
    host->runtime_->setAccountPageUrl(host->accountPageUrl());
#endif

    // Port 0 leaves registration over HTTP off. A build without the web pages fails the start when
    // a port is asked for, rather than running without the service.
    if (options.registrationPort != 0) {
#ifdef LORVANE_SERVER_WEB_PAGES
        auto registration = std::make_unique<web_pages::RegistrationHttpServer>(host->runtime_->registration().handler());
        registration->setRequestTimeout(std::chrono::milliseconds(options.pageRequestTimeoutMs));
        registration->setMaxConnections(options.pageMaxConnections);
        registration->setMaxConnectionsPerAddress(options.pageMaxConnectionsPerAddress);
        registration->setTroubleLog([self](const QHostAddress &from, const QString &what) {
            self->troubleLog_->note(from, QStringLiteral("on the registration port, %1").arg(what));
        });
        host->registrationPort_ = registration->listen(options.registrationPort);
        host->registration_ = std::move(registration);
#else
        throw lorvane::Error(errc::Unavailable, QStringLiteral("This build has no registration service."));
#endif
    }
    return host;
}

ServerHost::~ServerHost()
{
    // The gate closes first, so no new session can join while the existing ones are being deleted.
    if (gate_)
        gate_->close();
    // Every session goes before the runtime its databases belong to.
    const QSet<Session *> sessions = std::exchange(sessions_, {});
    // The set was moved out beforehand because each deletion runs the handler from accept(), which
    // removes from sessions_. It now works on an empty set and not on the one being walked.
    qDeleteAll(sessions);
}

cloud::LocalReader *ServerHost::localReader()
{
    // The flag is set before the attempt, so a failure is logged once and not tried again. Later
    // calls then return null, and callers have to allow for that.
    if (!std::exchange(localReaderAsked_, true)) {
        try {
            localReader_ = runtime_->store()->localReader();
        } catch (const lorvane::Error &error) {
            // Gets still reach the store through its own thread.
            qWarning("lorvane-server: gets go through the store's thread: %s", qPrintable(error.message()));
        }
    }
    return localReader_.get();
}

cloud::LoopReader *ServerHost::loopReader()
{
    // Asked for once, at first use; later calls return the same reader, or null if none was given.
    if (!std::exchange(loopReaderAsked_, true))
        loopReader_ = runtime_->store()->loopReader();
    return loopReader_.get();
}

quint16 ServerHost::port() const
{
    return gate_ ? gate_->serverPort() : 0;
}

quint16 ServerHost::accountPagePort() const
{
    return accountPagePort_;
}

QUrl ServerHost::accountPageUrl() const
{
#ifdef LORVANE_SERVER_WEB_PAGES
    QUrl base = options_.publicUrl;
    // Without a public address the link points to this machine and the port the page listens on,
    // so it opens only on the server's own computer.
    if (base.isEmpty()) {
        base.setScheme(QStringLiteral("https"));
        base.setHost(QStringLiteral("localhost"));
        base.setPort(accountPagePort_);
    }
    return web_pages::AccountPage::address(base);
#else
    return {};
#endif
}

quint16 ServerHost::registrationPort() const
{
    return registrationPort_;
}

qint64 ServerHost::nowMicros() const
{
    // A clock given in the options replaces the program's own, and the age of created accounts is
    // measured by it.
    return options_.clock ? options_.clock->nowMicros() : lorvane::clock().nowMicros();
}

void ServerHost::accept(QWebSocket *socket, QSslSocket *transport)
{
    auto *session = new Session(*this, socket, transport);
    sessions_.insert(session);
    connect(session, &QObject::destroyed, this, [this, session] {
        // By now the session is mostly destroyed, so its pointer serves only as a key. Once the
        // last one has gone, the set gives back the memory it grew to.
        sessions_.remove(session);
        if (sessions_.isEmpty())
            sessions_.squeeze();
    });
}

int ServerHost::openConnectionCount() const
{
    return gate_ ? gate_->openConnections() : 0;
}

ServerHost::Bookkeeping ServerHost::bookkeeping() const
{
    Bookkeeping kept;
    kept.sessions = int(sessions_.size());
    // The entries are per address, so their sum is what all clients together have left unfinished.
    for (const qint64 bytes : unfinished_)
        kept.unfinishedBytes += bytes;
    if (gate_) {
        kept.openConnections = gate_->openConnections();
        kept.addresses = gate_->trackedAddresses();
        kept.pendingUpgrades = gate_->pendingUpgrades();
        kept.handshakeSockets = gate_->handshakeSockets();
    }
    return kept;
}

int ServerHost::memoryReturns() const
{
    return gate_ ? gate_->memoryReturns() : 0;
}

qint64 ServerHost::holdUnfinished(const QHostAddress &from, qint64 delta)
{
    // A change of 0 is a plain question and adds no entry for the address.
    if (delta == 0)
        return unfinished_.value(from);
    // Adds the change to the address's total and stores it. With 3000 held, -1000 leaves 2000; a
    // further -2000 gives 0 and the entry is erased, so idle addresses take no room. The total is
    // copied before the erase, which makes the iterator invalid.
    const auto it = unfinished_.insert(from, unfinished_.value(from) + delta);
    const qint64 held = *it;
    if (held <= 0)
        unfinished_.erase(it);
    // A total below zero is reported as 0, and its entry is already gone.
    return std::max<qint64>(0, held);
}

void ServerHost::noteConnectionTrouble(const QHostAddress &from, const QString &what)
{
    troubleLog_->note(from, what);
}

void ServerHost::recordCreatedAccount(const QString &uid, const QString &creator)
{
    const qint64 now = nowMicros();
    // Old entries are cleared whenever a new account is recorded, which keeps the table to about
    // the last hour's accounts. Recording the same uid again replaces its creator and restarts its
    // time.
    for (auto it = createdAccounts_.begin(); it != createdAccounts_.end();) {
        if (now - it->atMicros > kTakeBackMicros)
            it = createdAccounts_.erase(it);
        else
            ++it;
    }
    createdAccounts_.insert(uid, Created{creator, now});
}

bool ServerHost::createdBy(const QString &uid, const QString &creator) const
{
    const auto it = createdAccounts_.constFind(uid);
    // The age is tested here too, since expired entries stay in the table until the next account
    // is recorded. An account exactly one hour old still counts, as it does in the clearing above.
    return it != createdAccounts_.cend() && it->creator == creator && nowMicros() - it->atMicros <= kTakeBackMicros;
}

void ServerHost::forgetCreatedAccount(const QString &uid)
{
    createdAccounts_.remove(uid);
}

void ServerHost::noteStoreTrouble(const QString &detail)
{
    // Logged only while the database is thought to be there, so an outage does not add a line for
    // each failed request. The state itself is left to the probe.
    if (storeReachable_)
        qWarning("lorvane-server: a request failed for want of a service: %s", qPrintable(detail));
    probeStore();
}

void ServerHost::probeStore()
{
    // One probe runs at a time; calls from the timers and from failing requests meanwhile are
    // covered by its answer. Each of the three outcomes below has to clear the flag, or no probe
    // would ever run again.
    if (probing_)
        return;
    // The continuations are given this object as context, so they run on its thread and may touch
    // the sessions.
    probing_ = true;
    // The server's own view of the records, past the rules: any answer at all
    // (the document need not exist) means the database is there.
    runtime_->server()
        ->get(cloud::DocumentPath({QStringLiteral("_ping"), QStringLiteral("latency_test")}))
        .then(this, [this](const cloud::DocumentSnapshot &) {
            probing_ = false;
            setStoreReachable(true);
        })
        .onFailed(this, [this](const lorvane::Error &error) {
            probing_ = false;
            // An error other than "unavailable" is still an answer from the database, so it counts
            // as reachable.
            setStoreReachable(error.code() != QLatin1String(errc::Unavailable), error.message());
        })
        .onFailed(this, [this] {
            // Reached for exceptions other than lorvane::Error; with no code to judge by, the
            // database is taken as away.
            probing_ = false;
            setStoreReachable(false);
        });
}

void ServerHost::setStoreReachable(bool reachable, const QString &detail)
{
    // The timer is dealt with before the test for a change. It is started only when idle, because
    // start() on a running timer would begin its interval again, and frequent failing requests
    // could keep putting off the next probe.
    if (reachable)
        storeProbe_.stop();
    else if (!storeProbe_.isActive())
        storeProbe_.start();
    // Sessions and the log hear of changes only, not of each probe that confirms the known state.
    if (reachable == storeReachable_)
        return;
    storeReachable_ = reachable;
    if (reachable)
        qWarning("lorvane-server: the database answers again.");
    else
        qWarning("lorvane-server: the database cannot be reached: %s", qPrintable(detail));
    // std::as_const keeps the loop from detaching the set. A session must not be deleted directly
    // inside pushStoreState(), since its destroyed handler would change the set being walked.
    for (Session *session : std::as_const(sessions_))
        session->pushStoreState(reachable);
}

void ServerHost::checkSessionsOf(const QString &uid)
{
    // One account may have several connections open, so the walk goes on after a match.
    for (Session *session : std::as_const(sessions_)) {
        if (session->uid() == uid)
            session->checkSession();
    }
}

}  // namespace lorvane::server_host
