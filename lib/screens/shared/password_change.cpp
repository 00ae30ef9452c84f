/*
 * Chains a fresh sign-in to the password update and sorts the errors that come back. A failed
 * sign-in skips the update and reaches the caller through the returned future.
 */
#include "lib/screens/shared/password_change.h"

#include "lib/services/cloud_app.h"
#include "platform/auth/identity.h"
#include "platform/core/error.h"

#include <QCoreApplication>

namespace lorvane {

QFuture<void> changeOwnPassword(const QString &current, const QString &next, const QString &noUser)
{
    auth::Identity &identity = CloudApp::identity();
    const std::optional<AccountInfo> user = identity.currentUser();
    if (!user || user->email.isEmpty())
        return QtFuture::makeExceptionalFuture<void>(Error(QStringLiteral("no-user"), noUser));
    // The application object is the continuation's context, so the update does not depend on a
    // page; unwrap() flattens the future inside a future.
    return identity.reauthenticate(user->email, current)
        .then(QCoreApplication::instance(), [next] { return CloudApp::identity().updatePassword(next); })
        .unwrap();
}

bool isWrongPassword(const Error &error)
{
    return error.code() == QLatin1String(auth::errc::WrongPassword)
           || error.code() == QLatin1String(auth::errc::InvalidCredential);
}

}  // namespace lorvane
