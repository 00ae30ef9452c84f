#pragma once

#include "platform/engine/cloud_plugin_api.h"

#include <QObject>
#include <QString>

#include <memory>

namespace lorvane::remote {

class RemoteConnection;

// The school server's identity service. Signing in gives a short-lived access
// token and a refresh token; the refresh token (with the account, so that the
// program starts signed in) is kept in `sessionFile`, readable by its owner
// only, and never logged. The link is signed in again after every reconnect,
// and the tokens are renewed before the access token runs out. When the server
// says the session ended (the account was disabled or deleted, the session
// revoked) the program is signed out.
class RemoteIdentity final : public QObject, public engine::AuthPlugin {
    Q_OBJECT
    Q_INTERFACES(lorvane::engine::AuthPlugin)

public:
    // Registers its open step and push handler: construct before connection->start().
    RemoteIdentity(std::shared_ptr<RemoteConnection> connection, QString sessionFile, QObject *parent = nullptr);
    ~RemoteIdentity() override;

    std::optional<auth::AccountInfo> currentUser() const override;
    QFuture<auth::AccountInfo> signInWithEmailAndPassword(const QString &email, const QString &password) override;
    QFuture<auth::AccountInfo> signInWithGoogle() override;
    bool offersGoogleSignIn() const override { return false; }
    QFuture<void> verifyPhoneNumber(const QString &phone) override;
    void signOut() override;
    QFuture<QString> createAccount(const QString &email, const QString &password, const QString &displayName) override;
    QFuture<void> deleteCreatedAccount(const QString &uid) override;
    QFuture<auth::MailDelivery> sendPasswordResetEmail(const QString &email) override;
    QFuture<void> reauthenticate(const QString &email, const QString &password) override;
    QFuture<void> updatePassword(const QString &newPassword) override;
    QFuture<void> updateProfile(const QString &displayName, const QString &photoUrl) override;
    QMetaObject::Connection onAuthStateChanged(QObject *context, std::function<void()> slot) override;

signals:
    void authStateChanged();

private:
    struct Private;
    std::shared_ptr<Private> d;
};

}  // namespace lorvane::remote
