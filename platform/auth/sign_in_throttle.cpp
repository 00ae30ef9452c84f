#include "platform/auth/internal/identity_private.h"

#include <algorithm>

namespace lorvane::auth {

namespace {

// Wrong passwords are counted per account and client address, so a stranger's
// guesses slow down the stranger, not the account's owner elsewhere. Past the
// free attempts each further one waits a delay that doubles, up to a cap; a
// hard lock would let anyone shut the owner out by guessing.
constexpr qint64 ThrottleWindowMs = 60 * 60 * 1000;
constexpr int ThrottleFreeAttempts = 5;
constexpr qint64 ThrottleFirstDelayMs = 30 * 1000;
constexpr qint64 ThrottleMaxDelayMs = 15 * 60 * 1000;
// One address trying many accounts is slowed down as well.
constexpr int ThrottleFreeAttemptsPerClient = 50;
// And one account guessed at from many addresses: its failures from every
// address count together. The owner is not held back by them at an address
// that signed in to the account before, nor after a reset code (which clears
// the count); a guesser has neither.
constexpr int ThrottleFreeAttemptsPerAccount = 10;
// How long an address that signed in to an account stays known to it.
constexpr qint64 KnownClientMs = 90LL * 24 * 60 * 60 * 1000;

}  // namespace

void IdentityService::Private::checkAgainstDummyHash(const QString &password)
{
    std::call_once(dummyHashOnce, [this] { dummyHash = internal::hashPassword(QStringLiteral("-"), limits); });
    internal::verifyPassword(dummyHash, password);
}

AccountInfo IdentityService::Private::proveCredentials(const QString &email, const QString &password,
                                                      const QString &client,
                                                      const std::function<AccountInfo(const QString &uid)> &finish)
{
    const QString key = emailKey(email);
    QString uid;
    QByteArray hash;
    bool disabled = false;
    {
        std::lock_guard lock(mutex);
        if (!isValidEmail(email))
            throw invalidEmail();
        reserveAttempt(key, client);
        const auto account = byEmail(email);
        if (account && !account->pending) {
            uid = account->uid;
            disabled = account->disabled;
            hash = passwordHash(uid);
        }
    }
    // An account with no password yet answers as slowly as one with a wrong
    // password, so the time taken does not tell which accounts are unclaimed.
    if (uid.isEmpty() || hash.isEmpty())
        checkAgainstDummyHash(password);
    const bool ok = !uid.isEmpty() && internal::verifyPassword(hash, password);
    std::optional<QByteArray> upgraded;
    if (ok && !disabled && internal::needsRehash(hash, limits))
        upgraded = internal::hashPassword(password, limits);

    std::lock_guard lock(mutex);
    // A failed attempt stays counted as its reservation.
    if (!ok)
        throw invalidCredential();
    clearAttempts(key, client);
    rememberClient(key, client);
    // Checked after the password, so the flag is told only to the account's owner.
    if (disabled)
        throw userDisabled();
    if (upgraded)
        storePassword(uid, *upgraded);
    return finish(uid);
}

qint64 IdentityService::Private::throttleDelayMs(qint64 failures, int freeAttempts)
{
    if (failures < freeAttempts)
        return 0;
    const qint64 doublings = std::min<qint64>(failures - freeAttempts, 16);
    return std::min(ThrottleFirstDelayMs << doublings, ThrottleMaxDelayMs);
}

bool IdentityService::Private::throttled(const char *countSql, const QStringList &keys, int freeAttempts)
{
    Statement q(db, countSql);
    for (int i = 0; i < keys.size(); ++i)
        q.bind(i + 1, keys[i]);
    q.step();
    const qint64 failures = q.integer(0);
    const qint64 last = q.isNull(1) ? 0 : q.integer(1);
    return failures >= freeAttempts && nowMs() < last + throttleDelayMs(failures, freeAttempts);
}

bool IdentityService::Private::knownClient(const QString &key, const QString &client)
{
    Statement q(db, "SELECT 1 FROM sign_in_clients WHERE email_key = ?1 AND client = ?2 AND at > ?3");
    q.bind(1, key).bind(2, client).bind(3, nowMs() - KnownClientMs);
    return q.step();
}

void IdentityService::Private::rememberClient(const QString &key, const QString &client)
{
    Statement prune(db, "DELETE FROM sign_in_clients WHERE at <= ?1");
    prune.bind(1, nowMs() - KnownClientMs).run();
    Statement add(db, R"(INSERT INTO sign_in_clients (email_key, client, at) VALUES (?1, ?2, ?3)
                         ON CONFLICT (email_key, client) DO UPDATE SET at = excluded.at)");
    add.bind(1, key).bind(2, client).bind(3, nowMs()).run();
}

void IdentityService::Private::forgetClients(const QString &key)
{
    Statement q(db, "DELETE FROM sign_in_clients WHERE email_key = ?1");
    q.bind(1, key).run();
}

void IdentityService::Private::reserveAttempt(const QString &key, const QString &client, bool provenBefore)
{
    Transaction tx(db);
    Statement prune(db, "DELETE FROM sign_in_attempts WHERE at <= ?1");
    prune.bind(1, nowMs() - ThrottleWindowMs).run();
    if (throttled("SELECT COUNT(*), MAX(at) FROM sign_in_attempts WHERE email_key = ?1 AND client = ?2",
                  {key, client}, ThrottleFreeAttempts)
        || throttled("SELECT COUNT(*), MAX(at) FROM sign_in_attempts WHERE client = ?1", {client},
                     ThrottleFreeAttemptsPerClient))
        throw err(errc::TooManyRequests,
                  QStringLiteral("Too many failed sign-in attempts. Please try again later."));
    // Guesses from everywhere hold back only new places: the owner is told
    // the two ways in that still work.
    if (throttled("SELECT COUNT(*), MAX(at) FROM sign_in_attempts WHERE email_key = ?1", {key},
                  ThrottleFreeAttemptsPerAccount)
        && !provenBefore && !knownClient(key, client))
        throw err(errc::TooManyRequests,
                  QStringLiteral("Too many failed sign-in attempts on this account. Sign in from a computer you have "
                                 "signed in from before, or choose \"Forgot password?\" to reset your password and "
                                 "sign in from here."));
    Statement add(db, "INSERT INTO sign_in_attempts (email_key, client, at) VALUES (?1, ?2, ?3)");
    add.bind(1, key).bind(2, client).bind(3, nowMs()).run();
    tx.commit();
}

void IdentityService::Private::clearAttempts(const QString &key, const QString &client)
{
    Statement q(db, "DELETE FROM sign_in_attempts WHERE email_key = ?1 AND client = ?2");
    q.bind(1, key).bind(2, client).run();
}

void IdentityService::Private::clearAllAttempts(const QString &key)
{
    Statement q(db, "DELETE FROM sign_in_attempts WHERE email_key = ?1");
    q.bind(1, key).run();
}

}  // namespace lorvane::auth
