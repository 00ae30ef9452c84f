#pragma once

#include "platform/auth/identity_service.h"
#include "platform/core/clock.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <memory>

namespace lorvane::auth {

// What a server hands a client that signed in: a short-lived access token that
// every connection presents, and a refresh token that buys the next pair.
struct IssuedTokens {
    AccountInfo account;
    QString accessToken;
    QString refreshToken;
    int expiresInSeconds = 0;
};

// What a valid access token says.
struct AccessClaims {
    QString uid;
    QString sessionId;  // the refresh session it was issued under
    qint64 expiresAtMicros = 0;
};

// Signed access tokens over the identity service's sessions. An access token
// is the account, its session and its expiry, signed with the server's key
// (shared by every replica of one server); a refresh token is a session of the
// identity store, replaced at every use. A token is refused ("unauthenticated")
// when its signature does not hold, it expired, its session was revoked
// (signed out, password changed) or its account is disabled or gone.
class AccessTokens {
public:
    struct Options {
        IdentityService *identity = nullptr;  // outlives this object
        // 32 bytes; see loadOrCreateKey. Unused when the identity store is
        // shared in PostgreSQL: its shared key signs instead.
        QByteArray signingKey;
        int accessLifetimeSeconds = 300;
        std::shared_ptr<const Clock> clock;   // null = lorvane::clock()
    };

    explicit AccessTokens(Options options);
    ~AccessTokens();

    // The key in `file`, made (random, mode 0600) when missing. Throws
    // lorvane::Error("unavailable") when it cannot be read or made.
    static QByteArray loadOrCreateKey(const QString &file);

    // Checks the password (with the identity service's throttling) without
    // touching its signed-in user, and opens a session.
    // `clientAddress` is where the attempt came from (the throttle counts per address).
    QFuture<IssuedTokens> signIn(const QString &email, const QString &password, const QString &clientAddress = {});
    // Opens a session for an account already proven (tests, tools).
    QFuture<IssuedTokens> issue(const QString &uid);
    // Replaces the refresh token; the old one is spent.
    QFuture<IssuedTokens> refresh(const QString &refreshToken);
    // Signature and expiry are checked at once; the session and the account
    // are looked up in the identity store.
    QFuture<AccessClaims> verify(const QString &accessToken) const;
    QFuture<void> revokeSession(const QString &sessionId);
    // Every session of the account (its password changed, it was disabled).
    QFuture<void> revokeAll(const QString &uid);

private:
    struct Private;
    std::shared_ptr<Private> d;
};

}  // namespace lorvane::auth
