#pragma once

#include "lib/services/cloud_app.h"

#include <QPointer>

namespace lorvane::host {
class AuthPlugin;
}

namespace lorvane {

// The identity plug-in behind the application's IdentityClient seam. It holds
// no state: every call goes to the plug-in, and fails with
// "failed-precondition" once the plug-in is gone (the program is closing).
class PluginIdentityClient final : public IdentityClient {
public:
    // `plugin` is the registered instance (a QObject implementing AuthPlugin).
    explicit PluginIdentityClient(QObject *plugin, QObject *parent = nullptr);

    std::optional<AccountInfo> currentUser() const override;
    QFuture<AccountInfo> signInWithEmailAndPassword(const QString &email, const QString &password) override;
    QFuture<AccountInfo> signInWithGoogle() override;
    QFuture<void> verifyPhoneNumber(const QString &phone) override;
    void signOut() override;
    QFuture<QString> createAccount(const QString &email, const QString &password, const QString &displayName) override;
    QFuture<void> sendPasswordResetEmail(const QString &email) override;
    QFuture<void> reauthenticate(const QString &email, const QString &password) override;
    QFuture<void> updatePassword(const QString &newPassword) override;
    QFuture<void> updateProfile(const QString &displayName, const QString &photoUrl) override;

private:
    host::AuthPlugin *plugin() const;
    QPointer<QObject> instance_;
};

}  // namespace lorvane
