/*
 * Lets a benchmark start the app's data services without any account and take the results of
 * asynchronous calls in straight-line code. NoIdentity reports no current user, and its account
 * and sign-in requests come back as futures that have already failed. Handing such a future to
 * wait therefore throws at the call.
 */
#pragma once

// What the benchmarks of the data services share: an identity seam that signs
// nobody in, and a wait that keeps the event loop running.

#include "lib/services/cloud_app.h"
#include "platform/core/error.h"

#include <QCoreApplication>
#include <QFuture>
#include <type_traits>

namespace lorvane::bench {

class NoIdentity final : public auth::Identity {
public:
    std::optional<AccountInfo> currentUser() const override { return std::nullopt; }
    QFuture<AccountInfo> signInWithEmailAndPassword(const QString &, const QString &) override { return unsupported<AccountInfo>(); }
    QFuture<AccountInfo> signInWithGoogle() override { return unsupported<AccountInfo>(); }
    QFuture<void> verifyPhoneNumber(const QString &) override { return unsupported<void>(); }
    void signOut() override {}
    QFuture<QString> createAccount(const QString &, const QString &, const QString &) override { return unsupported<QString>(); }
    QFuture<auth::MailDelivery> sendPasswordResetEmail(const QString &) override { return unsupported<auth::MailDelivery>(); }
    QFuture<void> reauthenticate(const QString &, const QString &) override { return unsupported<void>(); }
    QFuture<void> updatePassword(const QString &) override { return unsupported<void>(); }
    QFuture<void> updateProfile(const QString &, const QString &) override { return unsupported<void>(); }
    QMetaObject::Connection onAuthStateChanged(QObject *, std::function<void()>) override { return {}; }

private:
    template <typename T>
    static QFuture<T> unsupported()
    {
        return QtFuture::makeExceptionalFuture<T>(Error(errc::Unimplemented, QStringLiteral("No identity service.")));
    }
};

template <typename T>
T wait(QFuture<T> future)
{
    // Turning the loop lets a future finish when its completion is delivered through this thread's
    // events, where blocking would hold it up. There is no time limit.
    while (!future.isFinished())
        QCoreApplication::processEvents();
    // Both branches rethrow an exception stored in the future, so a failed write does not pass
    // unnoticed.
    if constexpr (!std::is_void_v<T>)
        return future.result();
    else
        future.waitForFinished();
}

}  // namespace lorvane::bench
