#include "platform/auth/internal/google_flow.h"

#include <QPromise>

namespace lorvane::auth::internal {

QFuture<GoogleIdentity> runGoogleFlow(const IdentityOptions &, QObject *)
{
    QPromise<GoogleIdentity> promise;
    promise.start();
    promise.setException(Error(errc::GoogleNotConfigured, QStringLiteral("Google sign-in is not available in this build.")));
    promise.finish();
    return promise.future();
}

}  // namespace lorvane::auth::internal
