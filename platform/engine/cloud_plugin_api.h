#pragma once

// The interfaces of the four cloud plug-ins, as the application finds them
// through the engine by registration name. The program implements them; the
// application only includes them. Header only and free of meta-object code, so
// neither side links the other's code.

#include "platform/auth/identity.h"
#include "platform/cloud/database.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QString>
#include <QtPlugin>
#include <functional>
#include <memory>

namespace lorvane::engine {

// Opens the embedded services (document store, identity service, object
// storage, server side) in the user's data folder. The other three plug-ins
// answer only once this has succeeded.
class CloudCorePlugin
{
public:
    static constexpr char registrationName[] = "cloud_core";
    virtual ~CloudCorePlugin() = default;

    // Idempotent. Throws lorvane::Error when the folder or a store cannot be
    // opened.
    virtual void initializeApp() = 0;
    virtual bool isInitialized() const = 0;
    // Calls a server callable by name as the account signed in at that moment.
    virtual QFuture<cloud::ValueMap> call(const QString &name, const cloud::ValueMap &data) = 0;
    // Registers a new school with the school server (the sign-up page's
    // request and the registration service's answer), signed in or not.
    // Only against a server: the embedded store's registration service is
    // reached over HTTP on this computer.
    virtual QFuture<QJsonObject> registerSchool(const QJsonObject &request)
    {
        (void)request;
        return failedFuture<QJsonObject>(
            Error(errc::Unimplemented, QStringLiteral("Schools are registered with a school server only.")));
    }

    // Where the records are kept: empty for the embedded store in the data
    // folder, else the school server's address ("wss://host:port").
    virtual QString serverAddress() const { return {}; }
    // Whether the school server can be reached now; always true when embedded.
    virtual bool isServerReachable() const { return true; }
    // Whether the school server said it can reach its own database.
    virtual bool isServerStoreReachable() const { return true; }
    // Runs `slot` on `context`'s thread whenever isServerReachable() or
    // isServerStoreReachable() changes, for as long as both live. Invalid
    // when there is nothing to follow.
    virtual QMetaObject::Connection onServerReachabilityChanged(QObject *context, std::function<void()> slot)
    {
        (void)context;
        (void)slot;
        return {};
    }
    // Saves whose outcome the link could not learn before it stopped waiting,
    // not yet settled with the server.
    virtual int unsettledServerWrites() const { return 0; }
    // Runs `slot` on `context`'s thread whenever unsettledServerWrites()
    // changes, with the outcome of the save just settled (0 saved, 1 not
    // saved, 2 no longer knowable) or -1 when none was.
    virtual QMetaObject::Connection onServerWritesChanged(QObject *context, std::function<void(int outcome)> slot)
    {
        (void)context;
        (void)slot;
        return {};
    }
};

// The application's database: every read and write is judged by the server's
// access rules for the account signed in at that moment.
class CloudDatabasePlugin
{
public:
    static constexpr char registrationName[] = "cloud_database";
    virtual ~CloudDatabasePlugin() = default;

    // Null before the cloud app is initialised.
    virtual std::shared_ptr<cloud::Database> database() = 0;
};

// The identity service the application signs in with. The application uses
// it through auth::Identity alone; the plug-in adds what only the entry needs.
class AuthPlugin : public auth::Identity
{
public:
    static constexpr char registrationName[] = "auth";

    // Removes an account that this program created in this run (a staff account
    // whose records could not be written); any other account is refused, so the
    // application cannot remove accounts at large.
    virtual QFuture<void> deleteCreatedAccount(const QString &uid) = 0;
};

// Object storage: bytes kept at a path, read back through a download address.
class StoragePlugin
{
public:
    static constexpr char registrationName[] = "storage";
    virtual ~StoragePlugin() = default;

    // Replaces what was stored at `path`.
    virtual QFuture<void> upload(const QString &path, const QByteArray &bytes, const QString &contentType) = 0;
    // Fails with "not-found" when nothing is stored there.
    virtual QFuture<QString> downloadUrl(const QString &path) = 0;
    virtual QFuture<QByteArray> fetch(const QString &url) = 0;
};

}  // namespace lorvane::engine

Q_DECLARE_INTERFACE(lorvane::engine::CloudCorePlugin, "org.lorvane.plugins.CloudCore/1")
Q_DECLARE_INTERFACE(lorvane::engine::CloudDatabasePlugin, "org.lorvane.plugins.CloudDatabase/1")
Q_DECLARE_INTERFACE(lorvane::engine::AuthPlugin, "org.lorvane.plugins.Auth/1")
Q_DECLARE_INTERFACE(lorvane::engine::StoragePlugin, "org.lorvane.plugins.Storage/1")
