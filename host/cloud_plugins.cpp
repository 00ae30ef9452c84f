#include "host/cloud_plugins.h"

#include "platform/core/error.h"
#include "platform/core/futures.h"
#include "platform/engine/cloud_plugin_api.h"
#include "platform/engine/plugin_registrar.h"
#include "platform/prefs/preferences.h"
#include "platform/web_pages/account_page.h"
#include "platform/web_pages/registration_http_server.h"
#include "platform/remote/remote_connection.h"
#include "platform/remote/remote_database.h"
#include "platform/remote/remote_identity.h"
#include "platform/remote/remote_registration.h"
#include "platform/remote/remote_storage.h"
#include "platform/server/smtp_client.h"
#include "platform/storage/object_storage.h"
#include "school_server/server_runtime.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QObject>
#include <QSettings>
#include <QUrl>
#include <memory>
#include <optional>

// The four cloud plug-ins share one set of embedded services per data folder
// (or, with a school server chosen, one connection to it):
// the server runtime (document store, identity service, access rules,
// triggers, callables, outbox) and the object storage beside it. They are
// opened when the application initialises its cloud app and closed when the
// last of the four plug-ins goes, which the engine does after the
// application's widgets are gone.

namespace lorvane::host {

namespace {

lorvane::Error notInitialized()
{
    return lorvane::Error(QStringLiteral("failed-precondition"),
                          QStringLiteral("The cloud app has not been initialised."));
}

auth::GoogleSignInSettings googleSettings(QSettings &settings)
{
    settings.beginGroup(QStringLiteral("google"));
    auth::GoogleSignInSettings google;
    google.issuer = settings.value(QStringLiteral("issuer")).toString();
    google.authorizationUrl = QUrl(settings.value(QStringLiteral("authorizationUrl")).toString());
    google.tokenUrl = QUrl(settings.value(QStringLiteral("tokenUrl")).toString());
    google.jwksUrl = QUrl(settings.value(QStringLiteral("jwksUrl")).toString());
    google.clientId = settings.value(QStringLiteral("clientId")).toString();
    google.clientSecret = settings.value(QStringLiteral("clientSecret")).toString();
    settings.endGroup();
    return google;
}

class EmbeddedCloud
{
public:
    explicit EmbeddedCloud(QString dataDirectory) : dataDirectory_(std::move(dataDirectory)) {}

    void open()
    {
        if (runtime_)
            return;
        server::ServerOptions options;
        options.dataDir = dataDirectory_;
        // The session belongs to the accounts of this folder's identity store,
        // so it is kept with them rather than in the user's configuration.
        options.sessionFile = QDir(dataDirectory_).absoluteFilePath(QStringLiteral("session"));
        QSettings settings;
        options.smtp = server::SmtpSettings::fromSettings(settings);
        options.google = googleSettings(settings);
        // Every school of this folder was registered on this computer.
        options.smsNeedsOperatorConfirmation = false;
        auto runtime = server::ServerRuntime::open(options);
        storage_ = std::make_unique<storage::ObjectStorage>(storage::StorageOptions{.folder = runtime->storageDir()});
        runtime_ = std::move(runtime);
        serveRegistration();
        serveAccountPage();
    }

    ~EmbeddedCloud()
    {
        registrationHttp_.reset();
        accountPage_.reset();
        // Storage first: it only reads files, the runtime's stores close after.
        storage_.reset();
        runtime_.reset();
    }

    server::ServerRuntime *runtime() const { return runtime_.get(); }
    storage::ObjectStorage *storage() const { return storage_.get(); }

private:
    // With no registration service named (by the environment or the
    // preference the sign-up page reads), this program serves its own embedded
    // one on loopback and points the sign-up page at it.
    void serveRegistration()
    {
        if (!qEnvironmentVariableIsEmpty("LORVANE_REGISTRATION_URL")
            || !prefs::Preferences().string(QStringLiteral("registration_service_url")).isEmpty())
            return;
        try {
            auto http = std::make_unique<web_pages::RegistrationHttpServer>(runtime_->registration().handler());
            http->listen(web_pages::RegistrationHttpServer::configuredPort());
            qputenv("LORVANE_REGISTRATION_URL", http->url().toString().toUtf8());
            registrationHttp_ = std::move(http);
        } catch (const lorvane::Error &error) {
            // Registration is then unavailable; the sign-up page says so.
            qWarning("The registration service could not start: %s", error.what());
        }
    }

    // The port the account page was last served on from this folder: the
    // links printed and mailed since name it. None before the first start.
    std::optional<quint16> keptAccountPagePort() const
    {
        QFile file(QDir(dataDirectory_).absoluteFilePath(QString::fromLatin1(server::kAccountPageFileName)));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QUrl kept(QString::fromUtf8(file.read(4096).trimmed()), QUrl::StrictMode);
        if (!kept.isValid() || kept.host() != QLatin1String("127.0.0.1") || kept.port() <= 0 || kept.port() > 65535)
            return std::nullopt;
        return quint16(kept.port());
    }

    // The account page that mailed links open, on this computer only. Its
    // port stays the same from one start to the next, since links already
    // printed and mailed name it: LORVANE_ACCOUNT_PAGE_PORT, the setting
    // "account_page_port", else the port this folder's page was last served
    // on, else 7444. Only when that one is taken does a free port serve, and
    // it is then the one kept (in the data folder) for the next start.
    void serveAccountPage()
    {
        bool ok = false;
        uint port = qEnvironmentVariable("LORVANE_ACCOUNT_PAGE_PORT").toUInt(&ok);
        if (!ok || port > 65535)
            port = QSettings().value(QStringLiteral("account_page_port")).toUInt(&ok);
        if (!ok || port > 65535) {
            const std::optional<quint16> kept = keptAccountPagePort();
            port = kept ? *kept : 7444;
        }
        auto page = web_pages::makeAccountPageServer(runtime_->identity());
        for (const quint16 candidate : {quint16(port), quint16(0)}) {
            try {
                const quint16 bound = page->listen(QHostAddress(QHostAddress::LocalHost), candidate);
                QUrl base;
                base.setScheme(QStringLiteral("http"));
                base.setHost(QStringLiteral("127.0.0.1"));
                base.setPort(bound);
                runtime_->setAccountPageUrl(web_pages::AccountPage::address(base));
                accountPage_ = std::move(page);
                return;
            } catch (const lorvane::Error &error) {
                qWarning("The account page could not start: %s", error.what());
            }
        }
    }

    QString dataDirectory_;
    std::unique_ptr<server::ServerRuntime> runtime_;
    std::unique_ptr<web_pages::RegistrationHttpServer> registrationHttp_;
    std::unique_ptr<web_pages::WebPageServer> accountPage_;
    std::unique_ptr<storage::ObjectStorage> storage_;
};

// One instance per data folder while any plug-in holds it.
std::shared_ptr<EmbeddedCloud> embeddedCloud(const QString &dataDirectory)
{
    static QHash<QString, std::weak_ptr<EmbeddedCloud>> clouds;
    const QString key = QDir::cleanPath(QDir(dataDirectory).absolutePath());
    if (auto existing = clouds.value(key).lock())
        return existing;
    auto cloud = std::make_shared<EmbeddedCloud>(dataDirectory);
    clouds.insert(key, cloud);
    return cloud;
}

class CloudCore final : public QObject, public engine::CloudCorePlugin
{
    Q_OBJECT
    Q_INTERFACES(lorvane::engine::CloudCorePlugin)

public:
    explicit CloudCore(std::shared_ptr<EmbeddedCloud> cloud) : cloud_(std::move(cloud)) {}
    void initializeApp() override { cloud_->open(); }
    bool isInitialized() const override { return cloud_->runtime() != nullptr; }
    QFuture<cloud::ValueMap> call(const QString &name, const cloud::ValueMap &data) override
    {
        if (!cloud_->runtime())
            return failedFuture<cloud::ValueMap>(notInitialized());
        return cloud_->runtime()->call(name, data);
    }

private:
    std::shared_ptr<EmbeddedCloud> cloud_;
};

class CloudDatabase final : public QObject, public engine::CloudDatabasePlugin
{
    Q_OBJECT
    Q_INTERFACES(lorvane::engine::CloudDatabasePlugin)

public:
    explicit CloudDatabase(std::shared_ptr<EmbeddedCloud> cloud) : cloud_(std::move(cloud)) {}
    std::shared_ptr<cloud::Database> database() override
    {
        return cloud_->runtime() ? cloud_->runtime()->client() : nullptr;
    }

private:
    std::shared_ptr<EmbeddedCloud> cloud_;
};

class EmbeddedIdentity final : public QObject, public engine::AuthPlugin
{
    Q_OBJECT
    Q_INTERFACES(lorvane::engine::AuthPlugin)

public:
    explicit EmbeddedIdentity(std::shared_ptr<EmbeddedCloud> cloud) : cloud_(std::move(cloud)) {}

    std::optional<auth::AccountInfo> currentUser() const override
    {
        return service() ? service()->currentUser() : std::nullopt;
    }
    QFuture<auth::AccountInfo> signInWithEmailAndPassword(const QString &email, const QString &password) override
    {
        if (!service())
            return failedFuture<auth::AccountInfo>(notInitialized());
        return service()->signInWithEmailAndPassword(email, password);
    }
    QFuture<auth::AccountInfo> signInWithGoogle() override
    {
        if (!service())
            return failedFuture<auth::AccountInfo>(notInitialized());
        return service()->signInWithGoogle();
    }
    QFuture<void> verifyPhoneNumber(const QString &phone) override
    {
        if (!service())
            return failedFuture<void>(notInitialized());
        return service()->verifyPhoneNumber(phone);
    }
    void signOut() override
    {
        if (service())
            service()->signOut();
    }
    QFuture<QString> createAccount(const QString &email, const QString &password, const QString &displayName) override
    {
        if (!service())
            return failedFuture<QString>(notInitialized());
        QPointer<QObject> self(this);
        return service()->createAccount(email, password, displayName).then(this, [this, self](const QString &uid) {
            if (self)
                createdAccounts_.insert(uid);
            return uid;
        });
    }
    QFuture<void> deleteCreatedAccount(const QString &uid) override
    {
        if (!service())
            return failedFuture<void>(notInitialized());
        if (!createdAccounts_.remove(uid))
            return failedFuture<void>(Error(errc::PermissionDenied, QStringLiteral("Only an account made by this program can be removed here.")));
        return service()->deleteAccount(uid);
    }
    QFuture<auth::MailDelivery> sendPasswordResetEmail(const QString &email) override
    {
        if (!service())
            return failedFuture<auth::MailDelivery>(notInitialized());
        return service()->sendPasswordResetEmail(email);
    }
    QFuture<void> reauthenticate(const QString &email, const QString &password) override
    {
        if (!service())
            return failedFuture<void>(notInitialized());
        return service()->reauthenticate(email, password);
    }
    QFuture<void> updatePassword(const QString &newPassword) override
    {
        if (!service())
            return failedFuture<void>(notInitialized());
        return service()->updatePassword(newPassword);
    }
    QFuture<void> updateProfile(const QString &displayName, const QString &photoUrl) override
    {
        if (!service())
            return failedFuture<void>(notInitialized());
        return service()->updateProfile(displayName, photoUrl);
    }
    QMetaObject::Connection onAuthStateChanged(QObject *context, std::function<void()> slot) override
    {
        // Before initialisation there is no service to follow, and no state
        // to change: the caller asks again once the cloud app is up.
        if (!service())
            return {};
        return service()->onAuthStateChanged(context, std::move(slot));
    }

private:
    auth::IdentityService *service() const { return cloud_->runtime() ? &cloud_->runtime()->identity() : nullptr; }
    std::shared_ptr<EmbeddedCloud> cloud_;
    QSet<QString> createdAccounts_;
};

class Storage final : public QObject, public engine::StoragePlugin
{
    Q_OBJECT
    Q_INTERFACES(lorvane::engine::StoragePlugin)

public:
    explicit Storage(std::shared_ptr<EmbeddedCloud> cloud) : cloud_(std::move(cloud)) {}

    QFuture<void> upload(const QString &path, const QByteArray &bytes, const QString &contentType) override
    {
        if (!cloud_->storage())
            return failedFuture<void>(notInitialized());
        return cloud_->storage()->upload(path, bytes, contentType).then([](const QString &) {});
    }
    QFuture<QString> downloadUrl(const QString &path) override
    {
        if (!cloud_->storage())
            return failedFuture<QString>(notInitialized());
        try {
            return QtFuture::makeReadyFuture(cloud_->storage()->downloadUrl(path));
        } catch (const lorvane::Error &error) {
            return failedFuture<QString>(error);
        }
    }
    QFuture<QByteArray> fetch(const QString &url) override
    {
        if (!cloud_->storage())
            return failedFuture<QByteArray>(notInitialized());
        return cloud_->storage()->fetch(url);
    }

private:
    std::shared_ptr<EmbeddedCloud> cloud_;
};

// ---- a school server

ServerChoice &chosenServer()
{
    static ServerChoice choice;
    return choice;
}

// One connection per data folder while any plug-in holds it. The database and
// the identity service sign up for the connection's open steps before it
// starts, which the application does when it initialises its cloud app.
class RemoteCloud
{
public:
    explicit RemoteCloud(const ServerChoice &choice)
    {
        remote::ConnectionOptions options;
        options.address = QUrl(choice.addresses.value(0));
        for (qsizetype i = 1; i < choice.addresses.size(); ++i)
            options.otherAddresses.append(QUrl(choice.addresses.at(i)));
        options.pinnedCertificateFile = choice.certificateFile;
        connection_ = std::make_shared<remote::RemoteConnection>(options);
        database_ = std::make_shared<remote::RemoteDatabase>(connection_);
    }
    ~RemoteCloud()
    {
        // The database's transactions use the link; it goes first.
        database_.reset();
    }

    void open()
    {
        connection_->start();
        started_ = true;
    }
    bool isOpen() const { return started_; }
    const std::shared_ptr<remote::RemoteConnection> &connection() const { return connection_; }
    std::shared_ptr<cloud::Database> database() const { return started_ ? database_ : nullptr; }

private:
    std::shared_ptr<remote::RemoteConnection> connection_;
    std::shared_ptr<remote::RemoteDatabase> database_;
    bool started_ = false;
};

std::shared_ptr<RemoteCloud> remoteCloud(const QString &dataDirectory)
{
    if (!chosenServer().isRemote())
        return nullptr;
    static QHash<QString, std::weak_ptr<RemoteCloud>> clouds;
    const QString key = QDir::cleanPath(QDir(dataDirectory).absolutePath());
    if (auto existing = clouds.value(key).lock())
        return existing;
    // The records stay on the server, but the signed-in session and the
    // preferences are here: the folder is kept as private as the embedded
    // store keeps it.
    prefs::keepFolderPrivate(key);
    auto cloud = std::make_shared<RemoteCloud>(chosenServer());
    clouds.insert(key, cloud);
    return cloud;
}

class RemoteCore final : public QObject, public engine::CloudCorePlugin
{
    Q_OBJECT
    Q_INTERFACES(lorvane::engine::CloudCorePlugin)

public:
    explicit RemoteCore(std::shared_ptr<RemoteCloud> cloud) : cloud_(std::move(cloud)) {}
    void initializeApp() override { cloud_->open(); }
    bool isInitialized() const override { return cloud_->isOpen(); }
    QFuture<cloud::ValueMap> call(const QString &name, const cloud::ValueMap &data) override
    {
        if (!cloud_->isOpen())
            return failedFuture<cloud::ValueMap>(notInitialized());
        return remote::callFunction(*cloud_->connection(), name, data);
    }
    QFuture<QJsonObject> registerSchool(const QJsonObject &request) override
    {
        if (!cloud_->isOpen())
            return failedFuture<QJsonObject>(notInitialized());
        return remote::registerSchool(*cloud_->connection(), request);
    }
    QString serverAddress() const override { return cloud_->connection()->address().toString(); }
    bool isServerReachable() const override { return cloud_->connection()->isReachable(); }
    bool isServerStoreReachable() const override { return cloud_->connection()->isStoreReachable(); }
    QMetaObject::Connection onServerReachabilityChanged(QObject *context, std::function<void()> slot) override
    {
        // One follower for both: the store's changes are told through a
        // connection of their own that ends with the returned one's context.
        connect(cloud_->connection().get(), &remote::RemoteConnection::storeReachableChanged, context,
                [slot](bool) { slot(); });
        return connect(cloud_->connection().get(), &remote::RemoteConnection::reachableChanged, context,
                       [slot = std::move(slot)](bool) { slot(); });
    }
    int unsettledServerWrites() const override { return cloud_->connection()->unsettledWrites(); }
    QMetaObject::Connection onServerWritesChanged(QObject *context, std::function<void(int)> slot) override
    {
        // The outcome is told just before the count changes, so the slot
        // hears what became of the save first.
        connect(cloud_->connection().get(), &remote::RemoteConnection::unsettledWritesChanged, context,
                [slot](int) { slot(-1); });
        return connect(cloud_->connection().get(), &remote::RemoteConnection::writeSettled, context,
                       [slot = std::move(slot)](int outcome) { slot(outcome); });
    }

private:
    std::shared_ptr<RemoteCloud> cloud_;
};

class RemoteDatabasePlugin final : public QObject, public engine::CloudDatabasePlugin
{
    Q_OBJECT
    Q_INTERFACES(lorvane::engine::CloudDatabasePlugin)

public:
    explicit RemoteDatabasePlugin(std::shared_ptr<RemoteCloud> cloud) : cloud_(std::move(cloud)) {}
    std::shared_ptr<cloud::Database> database() override { return cloud_->database(); }

private:
    std::shared_ptr<RemoteCloud> cloud_;
};

}  // namespace

ServerChoice serverChoice(const QStringList &arguments)
{
    // Every value given to the flag, in order.
    const auto flag = [&arguments](const QString &name) {
        const QString joined = name + QLatin1Char('=');
        QStringList values;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            if (arguments.at(i) == name && i + 1 < arguments.size())
                values << arguments.at(++i);
            else if (arguments.at(i).startsWith(joined))
                values << arguments.at(i).mid(joined.size());
        }
        return values;
    };
    // "a, b" and ["a", "b"] alike; the same address twice is tried once.
    const auto addressList = [](const QStringList &values) {
        QStringList addresses;
        for (const QString &value : values) {
            for (const QString &part : value.split(QLatin1Char(','))) {
                const QString address = part.trimmed();
                if (!address.isEmpty() && !addresses.contains(address))
                    addresses << address;
            }
        }
        return addresses;
    };
    QSettings settings;
    ServerChoice choice;
    choice.addresses = addressList(flag(QStringLiteral("--server")));
    if (choice.addresses.isEmpty())
        choice.addresses = addressList(settings.value(QStringLiteral("server/address")).toStringList());
    choice.certificateFile = flag(QStringLiteral("--server-certificate")).value(0);
    if (choice.certificateFile.isEmpty())
        choice.certificateFile = settings.value(QStringLiteral("server/certificate")).toString();
    return choice;
}

void useServer(const ServerChoice &choice)
{
    chosenServer() = choice;
}

void registerCloudDatabasePlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory)
{
    if (auto remote = remoteCloud(userDataDirectory))
        registrar->setInstance(new RemoteDatabasePlugin(remote));
    else
        registrar->setInstance(new CloudDatabase(embeddedCloud(userDataDirectory)));
}

void registerAuthPlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory)
{
    // The session belongs to the server's accounts: kept apart from the
    // embedded store's own.
    if (auto remote = remoteCloud(userDataDirectory))
        registrar->setInstance(new remote::RemoteIdentity(
            remote->connection(), QDir(userDataDirectory).absoluteFilePath(QStringLiteral("remote-session"))));
    else
        registrar->setInstance(new EmbeddedIdentity(embeddedCloud(userDataDirectory)));
}

void registerCloudCorePlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory)
{
    if (auto remote = remoteCloud(userDataDirectory))
        registrar->setInstance(new RemoteCore(remote));
    else
        registrar->setInstance(new CloudCore(embeddedCloud(userDataDirectory)));
}

void registerStoragePlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory)
{
    if (auto remote = remoteCloud(userDataDirectory))
        registrar->setInstance(new remote::RemoteStorage(remote->connection()));
    else
        registrar->setInstance(new Storage(embeddedCloud(userDataDirectory)));
}

}  // namespace lorvane::host

#include "cloud_plugins.moc"
