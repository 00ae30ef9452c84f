/*
 * Turns sessions of the identity service into pairs of access and refresh token, and checks the
 * access tokens that clients present. signIn, issue and refresh all end in tokensFor, while verify
 * tests a token by itself first and asks the store only about one that holds. Tasks and
 * continuations call the service through withIdentity, which counts those inside so that the
 * destructor can wait for them. The key and lifetime are set in the constructor and not changed
 * afterwards, so they are read without a lock.
 */
#include "platform/auth/access_tokens.h"

#include "platform/auth/internal/secrets.h"
#include "platform/core/futures.h"

#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <sodium.h>

#include <condition_variable>
#include <mutex>

namespace lorvane::auth {

using internal::ensureSodium;

namespace {

// The token text is Latin-1 throughout.
QByteArray base64Url(const QByteArray &bytes)
{
    return internal::base64Url(bytes).toLatin1();
}

constexpr qsizetype kKeyBytes = crypto_auth_hmacsha256_KEYBYTES;
// Far above any token we issue; longer text is refused before it is decoded.
constexpr qsizetype kMaxTokenChars = 2048;
constexpr QFileDevice::Permissions kKeyFileOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

Error unauthenticated(const QString &message)
{
    return Error(lorvane::errc::Unauthenticated, message);
}

Error badToken()
{
    return unauthenticated(QStringLiteral("The sign-in is not valid. Please sign in again."));
}

std::optional<QByteArray> fromBase64Url(QByteArrayView text)
{
    auto decoded = QByteArray::fromBase64Encoding(
        text.toByteArray(),
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    // A character outside the base64url alphabet makes the whole decoding fail instead of being
    // skipped, so altered text is not read as if it were intact.
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

// The key is passed without a length and libsodium reads kKeyBytes from it, so a shorter key would
// be read past its end. The constructor's size check keeps this from happening.
QByteArray mac(const QByteArray &key, const QByteArray &message)
{
    QByteArray out(crypto_auth_hmacsha256_BYTES, Qt::Uninitialized);
    crypto_auth_hmacsha256(reinterpret_cast<unsigned char *>(out.data()),
                           reinterpret_cast<const unsigned char *>(message.constData()),
                           static_cast<unsigned long long>(message.size()),
                           reinterpret_cast<const unsigned char *>(key.constData()));
    return out;
}

}  // namespace

// Tasks capture this object by shared_ptr, so the key, the mutex and the counter stay valid after
// the AccessTokens object is gone. The identity pointer is not owned and has no such protection,
// which is why it is reached through withIdentity.
struct AccessTokens::Private {
    IdentityService *identity = nullptr;
    QByteArray key;
    int lifetimeSeconds = 300;
    std::shared_ptr<const Clock> clock;

    // Work left in the pool may outlive the tokens object, and the identity
    // service goes with its owner right after it: such work reaches the
    // service only while the tokens object lives, and the object's end waits
    // for work already inside.
    std::mutex reachMutex;
    std::condition_variable reachIdle;
    int reaching = 0;
    bool closed = false;

    // The mutex covers only the counting, not the work, so several tasks can be inside the service
    // at once.
    template <typename F>
    auto withIdentity(F work) -> decltype(work(*identity))
    {
        {
            std::lock_guard lock(reachMutex);
            if (closed)
                throw Error(lorvane::errc::Unavailable, QStringLiteral("The sign-in service has closed."));
            ++reaching;
        }
        // Runs on a normal return and on an exception alike; a count left standing would make
        // close wait forever.
        const auto left = qScopeGuard([this] {
            std::lock_guard lock(reachMutex);
            if (--reaching == 0)
                reachIdle.notify_all();
        });
        return work(*identity);
    }

    // With two tasks inside, close sets the flag, later arrivals get "unavailable", and the wait
    // ends when the second task has left and reaching is 0. It must not be called from work
    // running inside withIdentity, which would then wait for itself.
    void close()
    {
        std::unique_lock lock(reachMutex);
        closed = true;
        reachIdle.wait(lock, [this] { return reaching == 0; });
    }

    qint64 nowMicros() const { return clock ? clock->nowMicros() : lorvane::clock().nowMicros(); }

    // The signed part is the CBOR of {uid, sid, exp}; the MAC covers its
    // base64url text, so what is checked is exactly what was presented.
    QString sign(const QString &uid, const QString &sessionId, qint64 expiresAtMicros) const
    {
        const QCborMap claims{{QStringLiteral("uid"), uid},
                              {QStringLiteral("sid"), sessionId},
                              {QStringLiteral("exp"), expiresAtMicros}};
        const QByteArray payload = base64Url(QCborValue(claims).toCbor());
        // The base64url alphabet has no dot, so the one written here is the only one and check can
        // split on it.
        return QString::fromLatin1(payload + '.' + base64Url(mac(key, payload)));
    }

    // Signature and expiry; throws "unauthenticated".
    AccessClaims check(const QString &token) const
    {
        if (token.isEmpty() || token.size() > kMaxTokenChars)
            throw badToken();
        const QByteArray text = token.toLatin1();
        const qsizetype dot = text.indexOf('.');
        // Exactly two parts with a non-empty first one: "a.b" goes on, while "ab" (dot is -1),
        // ".b" (dot is 0) and "a.b.c" are refused.
        if (dot <= 0 || text.indexOf('.', dot + 1) >= 0)
            throw badToken();
        const QByteArray payload = text.left(dot);
        const auto signature = fromBase64Url(QByteArrayView(text).sliced(dot + 1));
        // The size comes first because the verify call takes no signature length and reads the
        // full MAC size. It compares in constant time and returns 0 for a match.
        if (!signature || signature->size() != crypto_auth_hmacsha256_BYTES
            || crypto_auth_hmacsha256_verify(reinterpret_cast<const unsigned char *>(signature->constData()),
                                             reinterpret_cast<const unsigned char *>(payload.constData()),
                                             static_cast<unsigned long long>(payload.size()),
                                             reinterpret_cast<const unsigned char *>(key.constData()))
                   != 0)
            throw badToken();
        // Signed by us, so well-formed unless the key leaked; checked all the same.
        const auto bytes = fromBase64Url(payload);
        if (!bytes)
            throw badToken();
        // Bytes that are not valid CBOR, or not a map, give undefined values in the lookups below,
        // so the one test after them covers a broken payload, a missing claim and a claim of the
        // wrong type.
        const QCborValue claims = QCborValue::fromCbor(*bytes);
        const QCborValue uid = claims[QLatin1String("uid")];
        const QCborValue sid = claims[QLatin1String("sid")];
        const QCborValue exp = claims[QLatin1String("exp")];
        if (!claims.isMap() || !uid.isString() || !sid.isString() || !exp.isInteger())
            throw badToken();
        AccessClaims out{uid.toString(), sid.toString(), exp.toInteger()};
        if (out.uid.isEmpty() || out.sessionId.isEmpty())
            throw badToken();
        // The expiry moment itself is already too late: a token that expires at 300000000 is
        // refused when the clock reads 300000000.
        if (out.expiresAtMicros <= nowMicros())
            throw unauthenticated(QStringLiteral("The sign-in has expired. Please sign in again."));
        return out;
    }

    // Must run inside withIdentity, since it uses the identity pointer directly. The session has
    // been opened or redeemed by then; this adds the account and a new access token.
    IssuedTokens tokensFor(const RefreshSession &session) const
    {
        const auto account = identity->accountByUid(session.uid);
        if (!account)
            throw badToken();
        IssuedTokens out;
        out.account = *account;
        // The cast comes before the multiplication: 300 seconds give 300000000 microseconds, but
        // an int would overflow from 2148 seconds on.
        out.accessToken = sign(session.uid, session.sessionId, nowMicros() + qint64(lifetimeSeconds) * 1'000'000);
        out.refreshToken = session.token;
        out.expiresInSeconds = lifetimeSeconds;
        return out;
    }
};

AccessTokens::AccessTokens(Options options) : d(std::make_shared<Private>())
{
    ensureSodium();
    if (!options.identity)
        throw Error(lorvane::errc::InvalidArgument, QStringLiteral("Access tokens need the identity service."));
    // Replicas sharing one identity store sign with the key kept there, so a
    // token from any of them holds on all.
    if (std::optional<QByteArray> shared = options.identity->sharedTokenKey())
        options.signingKey = std::move(*shared);
    // Tested after the shared key has taken the place of the configured one, so a key from either
    // source must have the full length.
    if (options.signingKey.size() != kKeyBytes)
        throw Error(lorvane::errc::InvalidArgument, QStringLiteral("The token signing key must be %1 bytes.").arg(kKeyBytes));
    if (options.accessLifetimeSeconds <= 0)
        throw Error(lorvane::errc::InvalidArgument, QStringLiteral("Access tokens need a positive lifetime."));
    d->identity = options.identity;
    d->key = std::move(options.signingKey);
    d->lifetimeSeconds = options.accessLifetimeSeconds;
    d->clock = std::move(options.clock);
}

// May block until the work already inside the service has finished. Tasks still queued run later
// and fail without touching the service.
AccessTokens::~AccessTokens()
{
    d->close();
}

QByteArray AccessTokens::loadOrCreateKey(const QString &file)
{
    ensureSodium();
    const auto unavailable = [&](const QString &why) {
        return Error(lorvane::errc::Unavailable, QStringLiteral("The token signing key %1 %2").arg(file, why));
    };
    if (!QFileInfo::exists(file)) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QByteArray key = internal::randomBytes(int(kKeyBytes));
        QTemporaryFile temp(file + QStringLiteral(".XXXXXX"));
        // The permissions are narrowed before the key is written, so its bytes are not readable by
        // others even for a moment. The flush brings out errors, such as a full disk, that a
        // buffered write would hide.
        if (!temp.open() || !temp.setPermissions(kKeyFileOwnerOnly) || temp.write(key) != key.size() || !temp.flush())
            throw unavailable(QStringLiteral("cannot be written: %1").arg(temp.errorString()));
        temp.close();
        // Renaming never replaces an existing file: of two replicas starting
        // together one key wins, and both read it below.
        QFile::rename(temp.fileName(), file);
        sodium_memzero(key.data(), size_t(key.size()));
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw unavailable(QStringLiteral("cannot be read: %1").arg(in.errorString()));
    // A key file from before it was kept private.
    in.setPermissions(kKeyFileOwnerOnly);
    // One byte more than needed is asked for, so that a file that is too long shows: with a
    // 32-byte key, a file of 40 bytes yields 33 and is refused, as is one that yields 20.
    QByteArray key = in.read(kKeyBytes + 1);
    if (key.size() != kKeyBytes)
        throw unavailable(QStringLiteral("is damaged (it must hold %1 bytes).").arg(kKeyBytes));
    return key;
}

QFuture<IssuedTokens> AccessTokens::signIn(const QString &email, const QString &password,
                                           const QString &clientAddress)
{
    // The continuation runs only when the password was right; a failure passes unchanged into the
    // returned future, and no session is opened.
    return d->identity->verifyCredentials(email, password, clientAddress).then([d = d](const AccountInfo &account) {
        return d->withIdentity([&](IdentityService &identity) { return d->tokensFor(identity.openSession(account.uid)); });
    });
}

QFuture<IssuedTokens> AccessTokens::issue(const QString &uid)
{
    return lorvane::runInPool([d = d, uid] {
        return d->withIdentity([&](IdentityService &identity) { return d->tokensFor(identity.openSession(uid)); });
    });
}

QFuture<IssuedTokens> AccessTokens::refresh(const QString &refreshToken)
{
    return lorvane::runInPool([d = d, refreshToken] {
        return d->withIdentity(
            [&](IdentityService &identity) { return d->tokensFor(identity.redeemSession(refreshToken)); });
    });
}

QFuture<AccessClaims> AccessTokens::verify(const QString &accessToken) const
{
    AccessClaims claims;
    // Done on the caller's thread, so a forged or expired token costs neither a pool task nor a
    // store query.
    try {
        claims = d->check(accessToken);
    } catch (const Error &e) {
        return failedFuture<AccessClaims>(e);
    }
    return lorvane::runInPool([d = d, claims] {
        return d->withIdentity([&](IdentityService &identity) {
            if (!identity.sessionActive(claims.sessionId, claims.uid))
                throw unauthenticated(QStringLiteral("You were signed out. Please sign in again."));
            const auto account = identity.accountByUid(claims.uid);
            // A pending account is answered like a deleted one, although its row exists.
            if (!account || account->pending)
                throw unauthenticated(QStringLiteral("The account no longer exists."));
            if (account->disabled)
                throw unauthenticated(QStringLiteral("This account has been disabled."));
            return claims;
        });
    });
}

QFuture<void> AccessTokens::revokeSession(const QString &sessionId)
{
    return lorvane::runInPool([d = d, sessionId] {
        d->withIdentity([&](IdentityService &identity) { identity.revokeSession(sessionId); });
    });
}

QFuture<void> AccessTokens::revokeAll(const QString &uid)
{
    return lorvane::runInPool([d = d, uid] {
        d->withIdentity([&](IdentityService &identity) { identity.revokeSessions(uid); });
    });
}

}  // namespace lorvane::auth
