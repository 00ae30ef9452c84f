#pragma once

// Only the account record and the error codes of the identity service are used
// here; the service itself reaches the application through IdentityClient.
#include "platform/auth/identity_service.h"
#include "platform/cloud/database.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace lorvane {

using auth::AccountInfo;

// The identity service as the application sees it. The entry hands the
// platform's service in through this seam, so the application library never
// links an implementation; the calls and error codes are those of
// lorvane::auth::IdentityService.
class IdentityClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IdentityClient() override = default;

    virtual std::optional<AccountInfo> currentUser() const = 0;

    virtual QFuture<AccountInfo> signInWithEmailAndPassword(const QString &email, const QString &password) = 0;
    virtual QFuture<AccountInfo> signInWithGoogle() = 0;
    virtual QFuture<void> verifyPhoneNumber(const QString &phone) = 0;
    virtual void signOut() = 0;

    virtual QFuture<QString> createAccount(const QString &email, const QString &password,
                                           const QString &displayName) = 0;
    virtual QFuture<void> sendPasswordResetEmail(const QString &email) = 0;
    virtual QFuture<void> reauthenticate(const QString &email, const QString &password) = 0;
    virtual QFuture<void> updatePassword(const QString &newPassword) = 0;
    virtual QFuture<void> updateProfile(const QString &displayName, const QString &photoUrl) = 0;

signals:
    // currentUser() changed: sign-in, sign-out, or the account disabled or deleted.
    void authStateChanged();
};

// The default cloud app: the platform services the application reaches, set once
// at start-up by the entry (tests set it per test). Object storage and the
// callable invoker join here when their users arrive.
class CloudApp {
public:
    struct Services {
        std::shared_ptr<cloud::Database> database;  // the client for the signed-in user
        std::shared_ptr<IdentityClient> identity;
    };

    // Throws lorvane::Error("invalid-argument") when a service is missing. A second
    // call replaces the services and ends the single-instance services made for the
    // previous ones.
    static void initialize(Services services);
    // Releases the services and the single-instance services (tests, shutdown).
    static void shutdown();
    static bool isInitialized();

    // Throw lorvane::Error("failed-precondition") before initialize().
    static cloud::Database &database();
    static IdentityClient &identity();

    // Parent of the single-instance services (AuthService, NotificationService, ...),
    // so that none outlives the services it was made for.
    static QObject *serviceScope();
};

}  // namespace lorvane
