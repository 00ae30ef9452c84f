#pragma once

// What the identity service's files share: its state, and the errors and
// small helpers that more than one of them needs. The service is split by
// idea: the accounts and their store (identity_service.cpp), password proofs
// and the sign-in throttle (sign_in_throttle.cpp), sessions and refresh
// tokens (identity_sessions.cpp), and mailed codes (account_codes.cpp).
// Only those files include this header.

#include "platform/auth/identity_service.h"
#include "platform/auth/internal/secrets.h"
#include "platform/auth/internal/identity_db.h"
#include "platform/core/clock.h"

#include <QDateTime>
#include <QFileDevice>
#include <QPromise>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>

namespace lorvane::auth {

namespace identity_detail {

using internal::IdentityDb;
using internal::Statement;
using internal::Transaction;

inline constexpr qint64 RecentLoginMs = 5 * 60 * 1000;
inline constexpr int MinPasswordLength = 6;
inline const QString PasswordProvider = QStringLiteral("password");
inline const QString GoogleProvider = QStringLiteral("google.com");

inline qint64 nowMs()
{
    return lorvane::clock().now().toMSecsSinceEpoch();
}

inline QString emailKey(const QString &email)
{
    return email.toLower();
}

inline bool isValidEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^[^@\s]+@[^@\s.]+(\.[^@\s.]+)+$)"));
    return pattern.match(email).hasMatch();
}

inline Error err(const char *code, const QString &message)
{
    return Error(QString::fromLatin1(code), message);
}

inline Error wrongPassword()
{
    return err(errc::WrongPassword, QStringLiteral("The password is incorrect."));
}
// One answer for an unknown address and a wrong password, so that sign-in does
// not tell who has an account.
inline Error invalidCredential()
{
    return err(errc::InvalidCredential, QStringLiteral("The e-mail address or password is incorrect."));
}
inline Error userNotFound()
{
    return err(errc::UserNotFound, QStringLiteral("There is no account with this e-mail address."));
}
inline Error userDisabled()
{
    return err(errc::UserDisabled, QStringLiteral("This account has been disabled."));
}
inline Error noUser()
{
    return err(errc::NoUser, QStringLiteral("No signed-in user."));
}
inline Error weakPassword()
{
    return err(errc::WeakPassword, QStringLiteral("Password should be at least 6 characters."));
}
inline Error invalidEmail()
{
    return err(errc::InvalidEmail, QStringLiteral("The e-mail address is badly formatted."));
}
inline Error requiresRecentLogin()
{
    return err(errc::RequiresRecentLogin, QStringLiteral("This operation is sensitive and requires recent "
                                                         "authentication. Sign in again before retrying."));
}
inline Error userMismatch()
{
    return err("user-mismatch", QStringLiteral("The e-mail address does not belong to the signed-in user."));
}
inline Error noAccountWithId()
{
    return err(errc::UserNotFound, QStringLiteral("There is no account with this id."));
}
inline Error sessionEnded()
{
    return Error(lorvane::errc::Unauthenticated, QStringLiteral("Your sign-in has ended. Please sign in again."));
}

template <typename T, typename F>
QFuture<T> runNow(F &&work)
{
    QPromise<T> promise;
    promise.start();
    try {
        if constexpr (std::is_void_v<T>) {
            work();
        } else {
            promise.addResult(work());
        }
    } catch (const Error &e) {
        promise.setException(e);
    }
    promise.finish();
    return promise.future();
}

template <typename T>
QFuture<T> failed(const Error &e)
{
    return runNow<T>([&]() -> T { throw e; });
}

inline QDateTime fromMs(const Statement &row, int column)
{
    if (row.isNull(column))
        return {};
    return QDateTime::fromMSecsSinceEpoch(row.integer(column), Qt::UTC);
}

inline constexpr auto AccountColumns =
    "uid, email, display_name, phone, photo_url, disabled, email_verified, providers, created_at, last_sign_in_at, "
    "pending";

inline AccountInfo readAccount(const Statement &row)
{
    AccountInfo info;
    info.uid = row.text(0);
    info.email = row.text(1);
    info.displayName = row.text(2);
    info.phone = row.text(3);
    info.photoUrl = row.text(4);
    info.disabled = row.integer(5) != 0;
    info.emailVerified = row.integer(6) != 0;
    info.providers = row.text(7).split(QLatin1Char(','), Qt::SkipEmptyParts);
    info.createdAt = fromMs(row, 8);
    info.lastSignInAt = fromMs(row, 9);
    info.pending = row.integer(10) != 0;
    return info;
}

inline constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

}  // namespace identity_detail

// Each of the service's files uses these unqualified; their names are unique
// in the library, which its batched build needs.
using namespace identity_detail;

// The service's state, shared by its handle and the workers that outlive a
// call. Its functions are called with `mutex` held (or, while opening, before
// the state is shared) unless their comment says "Call without `mutex`".
struct IdentityService::Private {
    IdentityOptions options;
    internal::HashLimits limits;

    // Guards the store and the session state; never held while hashing.
    mutable std::mutex mutex;
    std::unique_ptr<IdentityDb> dbOwner;
    IdentityDb &db;
    QString currentUid;
    QString currentSessionId;
    qint64 lastAuthMs = 0;  // 0 = never proved the password in this session
    // The access rules ask for the current user on every read and write; the
    // answer is kept until the store or the session changes.
    mutable std::optional<AccountInfo> cachedUser;
    mutable QString cachedUid;
    mutable qint64 cachedVersion = -1;

    // An unknown address is checked against this hash, so that it costs as much
    // time as a wrong password does.
    std::once_flag dummyHashOnce;
    QByteArray dummyHash;

    // The account page's address (guarded by `mutex`); set late by a local
    // service that learns its port when it starts.
    QUrl accountPageUrl;

    // Guards `owner`, so a worker never posts to a destroyed service.
    std::mutex ownerMutex;
    IdentityService *owner = nullptr;

    explicit Private(const IdentityOptions &o)
        : options(o), limits(o.hashLimits.value_or(internal::defaultHashLimits())), dbOwner(openStore(o)),
          db(*dbOwner), accountPageUrl(o.accountPageUrl)
    {
    }

    // --- The accounts and their store (identity_service.cpp)

    static std::unique_ptr<IdentityDb> openStore(const IdentityOptions &o);
    bool onPostgres() const { return db.dialect() == IdentityDb::Dialect::Postgres; }
    void createSchema();
    void createPostgresSchema();
    // Moves the accounts of a data folder's own store into an empty shared
    // one, once; the file is renamed afterwards.
    void importFileStore();
    // The token signing key every replica sharing the store uses; made once.
    QByteArray sharedTokenKey();
    std::optional<QByteArray> tokenKey;
    std::optional<AccountInfo> accountWhere(const char *column, const QString &value) const;
    std::optional<AccountInfo> byUid(const QString &uid) const;
    std::optional<AccountInfo> byEmail(const QString &email) const;
    QByteArray passwordHash(const QString &uid);
    void storePassword(const QString &uid, const QByteArray &hash);
    void addProvider(const QString &uid, const QString &provider);

    // Tells the service's owner thread that currentUser() changed. Call without `mutex`.
    void notifyAuthStateChanged();

    // --- Password proofs and the sign-in throttle (sign_in_throttle.cpp)

    // Call without `mutex`: hashing is slow.
    void checkAgainstDummyHash(const QString &password);

    // Checks an address and its password (throttled per address and client; an
    // unknown address costs as much time as a wrong password) and hands the
    // proven account to `finish` under `mutex`. Call without `mutex`: hashing is slow.
    AccountInfo proveCredentials(const QString &email, const QString &password, const QString &client,
                                 const std::function<AccountInfo(const QString &uid)> &finish);
    static qint64 throttleDelayMs(qint64 failures, int freeAttempts);

    // Whether the attempts counted by `countSql` (bound to `keys`) leave room
    // for one more now.
    bool throttled(const char *countSql, const QStringList &keys, int freeAttempts);

    // Books one password attempt of `client` at the account `key`, or throws
    // "too-many-requests" while the throttle holds. The booking counts as a
    // failure until the attempt succeeds; taken in one write transaction, so
    // racing attempts (in this process or in another sharing the store) never
    // get past the limit together.
    // `provenBefore`: the caller holds a session of the account (it proves
    // the password again), so the account's count from every address does
    // not hold it back.
    void reserveAttempt(const QString &key, const QString &client, bool provenBefore = false);

    // Addresses that signed in to an account: the account's count of
    // failures from every address does not hold them back.
    bool knownClient(const QString &key, const QString &client);
    void rememberClient(const QString &key, const QString &client);
    void forgetClients(const QString &key);

    // A proven password: this client's count at the account starts again.
    void clearAttempts(const QString &key, const QString &client);

    // The owner proved the mailbox: every count at the account starts again.
    void clearAllAttempts(const QString &key);

    // --- Sessions and refresh tokens (identity_sessions.cpp)

    // Revokes every saved session of an account but the one this process holds.
    void revokeOtherSessions(const QString &uid);

    // Starts a session for `uid`, replacing the current one. Returns the account.
    AccountInfo startSession(const QString &uid);

    // Ends the session of this process, if any. Returns whether one was open.
    bool endSession();
    void saveSessionFile(const QString &token);
    void removeSessionFile();
    void restoreSession();

    // --- Mailed codes: password reset and new account (account_codes.cpp)

    QString issueResetToken(const QString &uid, qint64 lifetimeMs);

    // Finds the account a reset token is for, without using it up. An unknown
    // selector goes through the same lookup and comparison as a known one.
    QString checkResetToken(const std::optional<internal::SplitToken> &token);
    QUrl pageLink(const QString &token) const;

    // Mails the account a link to choose a new password. Call without `mutex`.
    void mailResetLink(const QString &uid);
    static Error invalidResetToken();
};

}  // namespace lorvane::auth
