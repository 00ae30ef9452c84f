#pragma once

#include "platform/auth/identity_service.h"
#include "platform/auth/internal/google_flow.h"

#include <QByteArray>
#include <QDateTime>

namespace lorvane::auth::internal {

// Checks an OpenID Connect ID token: its RS256 signature against the provider's
// key set (JWKS JSON), the issuer, the audience, the expiry and the nonce we sent.
// Throws Error "invalid-credential" naming what failed.
GoogleIdentity verifyIdToken(const QByteArray &token, const QByteArray &jwks, const GoogleSignInSettings &settings,
                             const QString &expectedNonce, const QDateTime &now);

}  // namespace lorvane::auth::internal
