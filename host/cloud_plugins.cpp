#include "host/cloud_plugins.h"

#include "host/cloud_plugin_api.h"
#include "platform/core/error.h"
#include "platform/engine/plugin_registrar.h"
#include "platform/prefs/preferences.h"
#include "platform/registration_http/registration_http_server.h"
#include "platform/server/smtp_client.h"
#include "platform/storage/object_storage.h"
#include "school_server/server_runtime.h"

#include <QDir>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QObject>
#include <QPromise>
#include <QSettings>
#include <QUrl>
#include <memory>

// The four cloud plug-ins share one set of embedded services per data folder:
// the server runtime (document store, identity service, access rules,
// triggers, callables, outbox) and the object storage beside it. They are
// opened when the application initialises its cloud app and closed when the
// last of the four plug-ins goes, which the engine does after the
// application's widgets are gone.

namespace lorvane::host {

namespace {

template <typename T>
QFuture<T> failed(const lorvane::Error &error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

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
        auto runtime = server::ServerRuntime::open(options);
        storage_ = std::make_unique<storage::ObjectStorage>(storage::StorageOptions{runtime->storageDir()});
        runtime_ = std::move(runtime);
        serveRegistration();
    }

    ~EmbeddedCloud()
    {
        registrationHttp_.reset();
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
            auto http = std::make_unique<registration_http::RegistrationHttpServer>(runtime_->registration());
            http->listen(registration_http::RegistrationHttpServer::configuredPort());
            qputenv("LORVANE_REGISTRATION_URL", http->url().toString().toUtf8());
            registrationHttp_ = std::move(http);
        } catch (const lorvane::Error &error) {
            // Registration is then unavailable; the sign-up page says so.
            qWarning("The registration service could not start: %s", error.what());
        }
    }

    QString dataDirectory_;
    std::unique_ptr<server::ServerRuntime> runtime_;
    std::unique_ptr<registration_http::RegistrationHttpServer> registrationHttp_;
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

class CloudCore final : public QObject, public CloudCorePlugin
{
    Q_OBJECT
    Q_INTERFACES(lorvane::host::CloudCorePlugin)

public:
    explicit CloudCore(std::shared_ptr<EmbeddedCloud> cloud) : cloud_(std::move(cloud)) {}
    void initializeApp() override { cloud_->open(); }
    bool isInitialized() const override { return cloud_->runtime() != nullptr; }
    QFuture<cloud::ValueMap> call(const QString &name, const cloud::ValueMap &data) override
    {
        if (!cloud_->runtime())
            return failed<cloud::ValueMap>(notInitialized());
        return cloud_->runtime()->call(name, data);
    }

private:
    std::shared_ptr<EmbeddedCloud> cloud_;
};

class CloudDatabase final : public QObject, public CloudDatabasePlugin
{
    Q_OBJECT
    Q_INTERFACES(lorvane::host::CloudDatabasePlugin)

public:
    explicit CloudDatabase(std::shared_ptr<EmbeddedCloud> cloud) : cloud_(std::move(cloud)) {}
    std::shared_ptr<cloud::Database> database() override
    {
        return cloud_->runtime() ? cloud_->runtime()->client() : nullptr;
    }

private:
    std::shared_ptr<EmbeddedCloud> cloud_;
};

class Identity final : public QObject, public AuthPlugin
{
    Q_OBJECT
    Q_INTERFACES(lorvane::host::AuthPlugin)

public:
    explicit Identity(std::shared_ptr<EmbeddedCloud> cloud) : cloud_(std::move(cloud)) {}

    bool isAvailable() const override { return cloud_->runtime() != nullptr; }
    std::optional<auth::AccountInfo> currentUser() const override
    {
        return service() ? service()->currentUser() : std::nullopt;
    }
    QFuture<auth::AccountInfo> signInWithEmailAndPassword(const QString &email, const QString &password) override
    {
        if (!service())
            return failed<auth::AccountInfo>(notInitialized());
        return service()->signInWithEmailAndPassword(email, password);
    }
    QFuture<auth::AccountInfo> signInWithGoogle() override
    {
        if (!service())
            return failed<auth::AccountInfo>(notInitialized());
        return service()->signInWithGoogle();
    }
    QFuture<void> verifyPhoneNumber(const QString &phone) override
    {
        if (!service())
            return failed<void>(notInitialized());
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
            return failed<QString>(notInitialized());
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
            return failed<void>(notInitialized());
        if (!createdAccounts_.remove(uid))
            return failed<void>(Error(errc::PermissionDenied, QStringLiteral("Only an account made by this program can be removed here.")));
        return service()->deleteAccount(uid);
    }
    QFuture<void> sendPasswordResetEmail(const QString &email) override
    {
        if (!service())
            return failed<void>(notInitialized());
        return service()->sendPasswordResetEmail(email);
    }
    QFuture<void> reauthenticate(const QString &email, const QString &password) override
    {
        if (!service())
            return failed<void>(notInitialized());
        return service()->reauthenticate(email, password);
    }
    QFuture<void> updatePassword(const QString &newPassword) override
    {
        if (!service())
            return failed<void>(notInitialized());
        return service()->updatePassword(newPassword);
    }
    QFuture<void> updateProfile(const QString &displayName, const QString &photoUrl) override
    {
        if (!service())
            return failed<void>(notInitialized());
        return service()->updateProfile(displayName, photoUrl);
    }
    QMetaObject::Connection onAuthStateChanged(QObject *context, std::function<void()> slot) override
    {
        // Before initialisation there is no service to follow, and no state
        // to change: the caller asks again once the cloud app is up.
        if (!service())
            return {};
        return QObject::connect(service(), &auth::IdentityService::authStateChanged, context, std::move(slot));
    }

private:
    auth::IdentityService *service() const { return cloud_->runtime() ? &cloud_->runtime()->identity() : nullptr; }
    std::shared_ptr<EmbeddedCloud> cloud_;
    QSet<QString> createdAccounts_;
};

class Storage final : public QObject, public StoragePlugin
{
    Q_OBJECT
    Q_INTERFACES(lorvane::host::StoragePlugin)

public:
    explicit Storage(std::shared_ptr<EmbeddedCloud> cloud) : cloud_(std::move(cloud)) {}

    QFuture<void> upload(const QString &path, const QByteArray &bytes, const QString &contentType) override
    {
        if (!cloud_->storage())
            return failed<void>(notInitialized());
        return cloud_->storage()->upload(path, bytes, contentType).then([](const QString &) {});
    }
    QFuture<QString> downloadUrl(const QString &path) override
    {
        if (!cloud_->storage())
            return failed<QString>(notInitialized());
        try {
            return QtFuture::makeReadyFuture(cloud_->storage()->downloadUrl(path));
        } catch (const lorvane::Error &error) {
            return failed<QString>(error);
        }
    }
    QFuture<QByteArray> fetch(const QString &url) override
    {
        if (!cloud_->storage())
            return failed<QByteArray>(notInitialized());
        return cloud_->storage()->fetch(url);
    }

private:
    std::shared_ptr<EmbeddedCloud> cloud_;
};

}  // namespace

void registerCloudDatabasePlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory)
{
    registrar->setInstance(new CloudDatabase(embeddedCloud(userDataDirectory)));
}

void registerAuthPlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory)
{
    registrar->setInstance(new Identity(embeddedCloud(userDataDirectory)));
}

void registerCloudCorePlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory)
{
    registrar->setInstance(new CloudCore(embeddedCloud(userDataDirectory)));
}

void registerStoragePlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory)
{
    registrar->setInstance(new Storage(embeddedCloud(userDataDirectory)));
}

}  // namespace lorvane::host

#include "cloud_plugins.moc"
