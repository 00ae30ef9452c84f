#pragma once

// The interfaces of the four cloud plug-ins, as the application finds them
// through the engine by registration name. Header only and free of
// meta-object code, so the program and data/app.so can both include it
// without either linking the other's code.

#include "platform/auth/identity_service.h"
#include "platform/cloud/database.h"

#include <QByteArray>
#include <QFuture>
#include <QMetaObject>
#include <QString>
#include <QtPlugin>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace lorvane::host {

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

// The identity service. Calls and error codes are those of
// lorvane::auth::IdentityService; only what the application uses is offered.
class AuthPlugin
{
public:
    static constexpr char registrationName[] = "auth";
    virtual ~AuthPlugin() = default;

    virtual bool isAvailable() const = 0;  // false before the cloud app is initialised
    virtual std::optional<auth::AccountInfo> currentUser() const = 0;
    virtual QFuture<auth::AccountInfo> signInWithEmailAndPassword(const QString &email, const QString &password) = 0;
    virtual QFuture<auth::AccountInfo> signInWithGoogle() = 0;
    virtual QFuture<void> verifyPhoneNumber(const QString &phone) = 0;
    virtual void signOut() = 0;
    virtual QFuture<QString> createAccount(const QString &email, const QString &password,
                                           const QString &displayName) = 0;
    // Removes an account that this program created in this run (a staff account
    // whose records could not be written); any other account is refused, so the
    // application cannot remove accounts at large.
    virtual QFuture<void> deleteCreatedAccount(const QString &uid) = 0;
    virtual QFuture<void> sendPasswordResetEmail(const QString &email) = 0;
    virtual QFuture<void> reauthenticate(const QString &email, const QString &password) = 0;
    virtual QFuture<void> updatePassword(const QString &newPassword) = 0;
    virtual QFuture<void> updateProfile(const QString &displayName, const QString &photoUrl) = 0;

    // Runs `slot` on `context`'s thread after every change of currentUser(),
    // for as long as `context` lives.
    virtual QMetaObject::Connection onAuthStateChanged(QObject *context, std::function<void()> slot) = 0;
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

}  // namespace lorvane::host

Q_DECLARE_INTERFACE(lorvane::host::CloudCorePlugin, "org.lorvane.plugins.CloudCore/1")
Q_DECLARE_INTERFACE(lorvane::host::CloudDatabasePlugin, "org.lorvane.plugins.CloudDatabase/1")
Q_DECLARE_INTERFACE(lorvane::host::AuthPlugin, "org.lorvane.plugins.Auth/1")
Q_DECLARE_INTERFACE(lorvane::host::StoragePlugin, "org.lorvane.plugins.Storage/1")
