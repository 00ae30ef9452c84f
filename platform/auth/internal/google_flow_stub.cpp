/*
 * Answers every Google sign-in with an already failed future carrying GoogleNotConfigured, without
 * opening a browser or a port.
 */
#include "platform/auth/internal/google_flow.h"

#include "platform/core/futures.h"

namespace lorvane::auth::internal {

QFuture<GoogleIdentity> runGoogleFlow(const IdentityOptions &, QObject *)
{
    return failedFuture<GoogleIdentity>(
        Error(errc::GoogleNotConfigured, QStringLiteral("Google sign-in is not available in this build.")));
}

}  // namespace lorvane::auth::internal
