#include "platform/auth/identity_service.h"

#include "platform/auth/internal/google_flow.h"
#include "platform/auth/internal/secrets.h"
#include "platform/auth/internal/sqlite_db.h"
#include "platform/core/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPromise>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QThreadPool>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

namespace lorvane::auth {

using internal::SqliteDb;
using internal::Statement;
using internal::Transaction;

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
constexpr qint64 RecentLoginMs = 5 * 60 * 1000;
constexpr int MinPasswordLength = 6;
const QString PasswordProvider = QStringLiteral("password");
const QString GoogleProvider = QStringLiteral("google.com");

qint64 nowMs()
{
    return lorvane::clock().now().toMSecsSinceEpoch();
}

QString emailKey(const QString &email)
{
    return email.toLower();
}

bool isValidEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^[^@\s]+@[^@\s.]+(\.[^@\s.]+)+$)"));
    return pattern.match(email).hasMatch();
}

Error err(const char *code, const QString &message)
{
    return Error(QString::fromLatin1(code), message);
}

Error wrongPassword()
{
    return err(errc::WrongPassword, QStringLiteral("The password is incorrect."));
}
// One answer for an unknown address and a wrong password, so that sign-in does
// not tell who has an account.
Error invalidCredential()
{
    return err(errc::InvalidCredential, QStringLiteral("The e-mail address or password is incorrect."));
}
Error userNotFound()
{
    return err(errc::UserNotFound, QStringLiteral("There is no account with this e-mail address."));
}
Error userDisabled()
{
    return err(errc::UserDisabled, QStringLiteral("This account has been disabled."));
}
Error noUser()
{
    return err(errc::NoUser, QStringLiteral("No signed-in user."));
}
Error weakPassword()
{
    return err(errc::WeakPassword, QStringLiteral("Password should be at least 6 characters."));
}
Error invalidEmail()
{
    return err(errc::InvalidEmail, QStringLiteral("The e-mail address is badly formatted."));
}
Error requiresRecentLogin()
{
    return err(errc::RequiresRecentLogin, QStringLiteral("This operation is sensitive and requires recent "
                                                         "authentication. Sign in again before retrying."));
}
Error userMismatch()
{
    return err("user-mismatch", QStringLiteral("The e-mail address does not belong to the signed-in user."));
}
Error noAccountWithId()
{
    return err(errc::UserNotFound, QStringLiteral("There is no account with this id."));
}
Error sessionEnded()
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

QDateTime fromMs(const Statement &row, int column)
{
    if (row.isNull(column))
        return {};
    return QDateTime::fromMSecsSinceEpoch(row.integer(column), Qt::UTC);
}

constexpr auto AccountColumns =
    "uid, email, display_name, phone, photo_url, disabled, email_verified, providers, created_at, last_sign_in_at, "
    "pending";

AccountInfo readAccount(const Statement &row)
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

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The store holds password hashes and session secrets: it and SQLite's
// companion files are the user's alone. An existing file keeps its mode when
// SQLite opens it, and SQLite gives new -wal and -shm files the database's
// mode, so restricting the database before it is opened covers them all.
void restrictStoreFiles(const QString &databaseFile)
{
    if (!QFileInfo::exists(databaseFile)) {
        QFile created(databaseFile);
        if (created.open(QIODevice::WriteOnly))
            created.setPermissions(OwnerOnly);
    }
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString file = databaseFile + suffix;
        if (QFileInfo::exists(file))
            QFile::setPermissions(file, OwnerOnly);
    }
}

}  // namespace

struct IdentityService::Private {
    IdentityOptions options;
    internal::HashLimits limits;

    // Guards the store and the session state; never held while hashing.
    mutable std::mutex mutex;
    mutable SqliteDb db;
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
        : options(o), limits(o.hashLimits.value_or(internal::defaultHashLimits())), db(o.databaseFile),
          accountPageUrl(o.accountPageUrl)
    {
    }

    void createSchema()
    {
        db.exec("PRAGMA journal_mode=WAL");
        db.exec("PRAGMA synchronous=FULL");
        db.exec(R"(
            CREATE TABLE IF NOT EXISTS accounts (
                uid TEXT PRIMARY KEY,
                email TEXT NOT NULL,
                email_key TEXT NOT NULL UNIQUE,
                display_name TEXT NOT NULL DEFAULT '',
                phone TEXT NOT NULL DEFAULT '',
                photo_url TEXT NOT NULL DEFAULT '',
                disabled INTEGER NOT NULL DEFAULT 0,
                email_verified INTEGER NOT NULL DEFAULT 0,
                providers TEXT NOT NULL DEFAULT '',
                password_hash BLOB,
                created_at INTEGER NOT NULL,
                last_sign_in_at INTEGER,
                pending INTEGER NOT NULL DEFAULT 0
            );
            CREATE TABLE IF NOT EXISTS sessions (
                selector TEXT PRIMARY KEY,
                uid TEXT NOT NULL,
                secret_hash BLOB NOT NULL,
                created_at INTEGER NOT NULL,
                proved_at INTEGER NOT NULL DEFAULT 0
            );
            CREATE INDEX IF NOT EXISTS sessions_by_uid ON sessions(uid);
            CREATE TABLE IF NOT EXISTS reset_tokens (
                selector TEXT PRIMARY KEY,
                uid TEXT NOT NULL,
                secret_hash BLOB NOT NULL,
                expires_at INTEGER NOT NULL
            );
            CREATE INDEX IF NOT EXISTS reset_tokens_by_uid ON reset_tokens(uid);
            DROP TABLE IF EXISTS failed_sign_ins;
            CREATE TABLE IF NOT EXISTS sign_in_attempts (
                email_key TEXT NOT NULL,
                client TEXT NOT NULL,
                at INTEGER NOT NULL
            );
            CREATE INDEX IF NOT EXISTS sign_in_attempts_by_pair ON sign_in_attempts(email_key, client, at);
            CREATE INDEX IF NOT EXISTS sign_in_attempts_by_client ON sign_in_attempts(client, at);
            CREATE INDEX IF NOT EXISTS sign_in_attempts_by_time ON sign_in_attempts(at);
        )");
        // Stores made before accounts could be pending, and before a remote
        // session recorded when it last proved the password.
        addColumn("accounts", "pending", "ALTER TABLE accounts ADD COLUMN pending INTEGER NOT NULL DEFAULT 0");
        addColumn("sessions", "proved_at", "ALTER TABLE sessions ADD COLUMN proved_at INTEGER NOT NULL DEFAULT 0");
    }

    bool hasColumn(const char *table, const char *column)
    {
        Statement q(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
        q.bind(1, QString::fromLatin1(table)).bind(2, QString::fromLatin1(column));
        return q.step();
    }

    // Server replicas sharing the store may open it at the same moment: the one
    // that loses the race finds the column added by the other.
    void addColumn(const char *table, const char *column, const char *alter)
    {
        if (hasColumn(table, column))
            return;
        try {
            db.exec(alter);
        } catch (const Error &) {
            if (!hasColumn(table, column))
                throw;
        }
    }

    // Call without `mutex`: hashing is slow.
    void checkAgainstDummyHash(const QString &password)
    {
        std::call_once(dummyHashOnce, [this] { dummyHash = internal::hashPassword(QStringLiteral("-"), limits); });
        internal::verifyPassword(dummyHash, password);
    }

    // Checks an address and its password (throttled per address and client; an
    // unknown address costs as much time as a wrong password) and hands the
    // proven account to `finish` under `mutex`. Call without `mutex`: hashing is slow.
    AccountInfo proveCredentials(const QString &email, const QString &password, const QString &client,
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
        if (uid.isEmpty())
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
        // Checked after the password, so the flag is told only to the account's owner.
        if (disabled)
            throw userDisabled();
        if (upgraded)
            storePassword(uid, *upgraded);
        return finish(uid);
    }

    // --- store access; callers hold `mutex` -------------------------------------------

    std::optional<AccountInfo> accountWhere(const char *column, const QString &value) const
    {
        const QByteArray sql = QByteArray("SELECT ") + AccountColumns + " FROM accounts WHERE " + column + " = ?1";
        Statement q(db, sql.constData());
        q.bind(1, value);
        if (!q.step())
            return std::nullopt;
        return readAccount(q);
    }

    std::optional<AccountInfo> byUid(const QString &uid) const { return accountWhere("uid", uid); }
    std::optional<AccountInfo> byEmail(const QString &email) const
    {
        return accountWhere("email_key", emailKey(email));
    }

    QByteArray passwordHash(const QString &uid)
    {
        Statement q(db, "SELECT password_hash FROM accounts WHERE uid = ?1");
        q.bind(1, uid);
        return q.step() ? q.blob(0) : QByteArray();
    }

    static qint64 throttleDelayMs(qint64 failures, int freeAttempts)
    {
        if (failures < freeAttempts)
            return 0;
        const qint64 doublings = std::min<qint64>(failures - freeAttempts, 16);
        return std::min(ThrottleFirstDelayMs << doublings, ThrottleMaxDelayMs);
    }

    // Whether the attempts counted by `countSql` (bound to `keys`) leave room
    // for one more now.
    bool throttled(const char *countSql, const QStringList &keys, int freeAttempts)
    {
        Statement q(db, countSql);
        for (int i = 0; i < keys.size(); ++i)
            q.bind(i + 1, keys[i]);
        q.step();
        const qint64 failures = q.integer(0);
        const qint64 last = q.isNull(1) ? 0 : q.integer(1);
        return failures >= freeAttempts && nowMs() < last + throttleDelayMs(failures, freeAttempts);
    }

    // Books one password attempt of `client` at the account `key`, or throws
    // "too-many-requests" while the throttle holds. The booking counts as a
    // failure until the attempt succeeds; taken in one write transaction, so
    // racing attempts (in this process or in another sharing the store) never
    // get past the limit together.
    void reserveAttempt(const QString &key, const QString &client)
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
        Statement add(db, "INSERT INTO sign_in_attempts (email_key, client, at) VALUES (?1, ?2, ?3)");
        add.bind(1, key).bind(2, client).bind(3, nowMs()).run();
        tx.commit();
    }

    // A proven password: this client's count at the account starts again.
    void clearAttempts(const QString &key, const QString &client)
    {
        Statement q(db, "DELETE FROM sign_in_attempts WHERE email_key = ?1 AND client = ?2");
        q.bind(1, key).bind(2, client).run();
    }

    // The owner proved the mailbox: every count at the account starts again.
    void clearAllAttempts(const QString &key)
    {
        Statement q(db, "DELETE FROM sign_in_attempts WHERE email_key = ?1");
        q.bind(1, key).run();
    }

    void storePassword(const QString &uid, const QByteArray &hash)
    {
        Statement q(db, "UPDATE accounts SET password_hash = ?2 WHERE uid = ?1");
        q.bind(1, uid).bind(2, hash).run();
        addProvider(uid, PasswordProvider);
    }

    void addProvider(const QString &uid, const QString &provider)
    {
        const auto account = byUid(uid);
        if (!account || account->providers.contains(provider))
            return;
        Statement q(db, "UPDATE accounts SET providers = ?2 WHERE uid = ?1");
        q.bind(1, uid).bind(2, (account->providers + QStringList{provider}).join(QLatin1Char(','))).run();
    }

    // Revokes every saved session of an account but the one this process holds.
    void revokeOtherSessions(const QString &uid)
    {
        Statement q(db, "DELETE FROM sessions WHERE uid = ?1 AND selector <> ?2");
        q.bind(1, uid).bind(2, currentUid == uid ? currentSessionId : QString()).run();
    }

    // --- the signed-in session; callers hold `mutex` ----------------------------------

    // Starts a session for `uid`, replacing the current one. Returns the account.
    AccountInfo startSession(const QString &uid)
    {
        const internal::SplitToken token = internal::newToken();
        {
            Transaction tx(db);
            if (!currentSessionId.isEmpty()) {
                Statement drop(db, "DELETE FROM sessions WHERE selector = ?1");
                drop.bind(1, currentSessionId).run();
            }
            Statement add(db, "INSERT INTO sessions (selector, uid, secret_hash, created_at) VALUES (?1, ?2, ?3, ?4)");
            add.bind(1, token.selector).bind(2, uid).bind(3, internal::secretHash(token.secret)).bind(4, nowMs()).run();
            Statement touch(db, "UPDATE accounts SET last_sign_in_at = ?2 WHERE uid = ?1");
            touch.bind(1, uid).bind(2, nowMs()).run();
            tx.commit();
        }
        currentUid = uid;
        currentSessionId = token.selector;
        lastAuthMs = nowMs();
        saveSessionFile(token.text());
        return *byUid(uid);
    }

    // Ends the session of this process, if any. Returns whether one was open.
    bool endSession()
    {
        if (currentUid.isEmpty())
            return false;
        Statement drop(db, "DELETE FROM sessions WHERE selector = ?1");
        drop.bind(1, currentSessionId).run();
        currentUid.clear();
        currentSessionId.clear();
        lastAuthMs = 0;
        removeSessionFile();
        return true;
    }

    void saveSessionFile(const QString &token)
    {
        if (options.sessionFile.isEmpty())
            return;
        QDir().mkpath(QFileInfo(options.sessionFile).absolutePath());
        QSaveFile file(options.sessionFile);
        // Restrict the temporary file before the token is written into it.
        if (!file.open(QIODevice::WriteOnly)
            || !file.setPermissions(OwnerOnly)
            || file.write(token.toLatin1()) < 0 || !file.commit()) {
            // The sign-in itself stands; only its survival across a restart is lost.
            qWarning("Identity service: the signed-in session could not be saved: %s",
                     qPrintable(file.errorString()));
        }
    }

    void removeSessionFile()
    {
        if (!options.sessionFile.isEmpty())
            QFile::remove(options.sessionFile);
    }

    void restoreSession()
    {
        if (options.sessionFile.isEmpty())
            return;
        QFile file(options.sessionFile);
        if (!file.open(QIODevice::ReadOnly))
            return;
        // A session file from before it was kept private.
        file.setPermissions(OwnerOnly);
        const auto token = internal::SplitToken::parse(QString::fromLatin1(file.readAll().trimmed()));
        file.close();
        if (token) {
            Statement q(db, "SELECT uid, secret_hash FROM sessions WHERE selector = ?1");
            q.bind(1, token->selector);
            if (q.step() && internal::sameHash(q.blob(1), internal::secretHash(token->secret))) {
                const QString uid = q.text(0);
                const auto account = byUid(uid);
                if (account && !account->disabled) {
                    currentUid = uid;
                    currentSessionId = token->selector;
                    lastAuthMs = 0;
                    return;
                }
            }
        }
        // A revoked, forged or orphaned token: forget it.
        removeSessionFile();
    }

    // --- reset tokens; callers hold `mutex` -------------------------------------------

    QString issueResetToken(const QString &uid, qint64 lifetimeMs)
    {
        const internal::SplitToken token = internal::newToken();
        Transaction tx(db);
        // Only the newest reset token of an account is valid.
        Statement drop(db, "DELETE FROM reset_tokens WHERE uid = ?1 OR expires_at <= ?2");
        drop.bind(1, uid).bind(2, nowMs()).run();
        Statement add(db, "INSERT INTO reset_tokens (selector, uid, secret_hash, expires_at) VALUES (?1, ?2, ?3, ?4)");
        add.bind(1, token.selector)
            .bind(2, uid)
            .bind(3, internal::secretHash(token.secret))
            .bind(4, nowMs() + lifetimeMs)
            .run();
        tx.commit();
        return token.text();
    }

    // Finds the account a reset token is for, without using it up. An unknown
    // selector goes through the same lookup and comparison as a known one.
    QString checkResetToken(const std::optional<internal::SplitToken> &token)
    {
        static const QByteArray noSecret = internal::secretHash(QByteArray("-"));
        Statement q(db, "SELECT uid, secret_hash, expires_at FROM reset_tokens WHERE selector = ?1");
        q.bind(1, token ? token->selector : QStringLiteral("-"));
        const bool found = q.step();
        const QByteArray presented = internal::secretHash(token ? token->secret : QByteArray("+"));
        const bool matches = internal::sameHash(found ? q.blob(1) : noSecret, presented);
        if (!found || !matches || !token)
            throw invalidResetToken();
        if (q.integer(2) <= nowMs())
            throw err(errc::ExpiredActionCode, QStringLiteral("The password reset code has expired."));
        return q.text(0);
    }

    QUrl pageLink(const QString &token) const
    {
        if (!accountPageUrl.isValid() || accountPageUrl.isEmpty())
            return {};
        QUrl link = accountPageUrl;
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("code"), token);
        link.setQuery(query);
        return link;
    }

    // Mails the account a link to choose a new password. Call without `mutex`.
    void mailResetLink(const QString &uid)
    {
        AccountInfo account;
        QUrl link;
        {
            std::lock_guard lock(mutex);
            const auto found = byUid(uid);
            if (!found)
                return;
            account = *found;
            link = pageLink(issueResetToken(uid, kResetCodeLifetimeMs));
        }
        const QString greeting = account.displayName.trimmed().isEmpty()
                                     ? QStringLiteral("Hello,")
                                     : QStringLiteral("Hello %1,").arg(account.displayName.trimmed());
        OutgoingMail mail;
        mail.to = account.email;
        mail.subject = QStringLiteral("Reset your Lorvane password");
        mail.text = greeting
                    + QStringLiteral("\n\nWe were asked to reset the password of your Lorvane account %1.\n\n"
                                     "Open this link to choose a new password:\n\n    %2\n\n"
                                     "The link works once and expires in one hour.\n\n"
                                     "If you did not expect this, ignore this e-mail; your password stays as it is.\n")
                          .arg(account.email, link.toString(QUrl::FullyEncoded));
        options.mailSink(mail);
    }

    static Error invalidResetToken()
    {
        return err(errc::InvalidActionCode,
                   QStringLiteral("The password reset code is invalid or has already been used."));
    }

    // --- notifications ----------------------------------------------------------------

    // Tells the service's owner thread that currentUser() changed. Call without `mutex`.
    void notifyAuthStateChanged()
    {
        std::lock_guard lock(ownerMutex);
        if (!owner)
            return;
        IdentityService *q = owner;
        QMetaObject::invokeMethod(
            q, [q] { emit q->authStateChanged(); }, Qt::QueuedConnection);
    }
};

// ---------------------------------------------------------------------------------------

IdentityService::IdentityService(std::shared_ptr<Private> dd) : d(std::move(dd))
{
    d->owner = this;
}

IdentityService::~IdentityService()
{
    std::lock_guard lock(d->ownerMutex);
    d->owner = nullptr;
}

std::unique_ptr<IdentityService> IdentityService::open(const IdentityOptions &options)
{
    if (options.databaseFile.isEmpty())
        throw Error(lorvane::errc::InvalidArgument, QStringLiteral("The identity store needs a database file."));
    QDir().mkpath(QFileInfo(options.databaseFile).absolutePath());
    restrictStoreFiles(options.databaseFile);
    auto d = std::make_shared<Private>(options);
    d->createSchema();
    d->restoreSession();
    return std::unique_ptr<IdentityService>(new IdentityService(std::move(d)));
}

std::optional<AccountInfo> IdentityService::currentUser() const
{
    std::lock_guard lock(d->mutex);
    if (d->currentUid.isEmpty())
        return std::nullopt;
    const qint64 version = d->db.totalChanges();
    if (d->cachedUid != d->currentUid || d->cachedVersion != version) {
        d->cachedUser = d->byUid(d->currentUid);
        d->cachedUid = d->currentUid;
        d->cachedVersion = version;
    }
    return d->cachedUser;
}

QFuture<AccountInfo> IdentityService::signInWithEmailAndPassword(const QString &email, const QString &password)
{
    return QtConcurrent::run([d = d, email, password]() -> AccountInfo {
        const AccountInfo info =
            d->proveCredentials(email, password, QString(), [&](const QString &uid) { return d->startSession(uid); });
        d->notifyAuthStateChanged();
        return info;
    });
}

QFuture<AccountInfo> IdentityService::signInWithGoogle()
{
    if (!d->options.google.isConfigured())
        return failed<AccountInfo>(
            err(errc::GoogleNotConfigured, QStringLiteral("Google sign-in is not configured.")));
    auto dd = d;
    return internal::runGoogleFlow(d->options, this).then(this, [dd](const internal::GoogleIdentity &identity) {
        if (!identity.emailVerified || identity.email.isEmpty())
            throw err(errc::InvalidCredential,
                      QStringLiteral("This Google account has no verified e-mail address."));
        AccountInfo info;
        {
            std::lock_guard lock(dd->mutex);
            const auto account = dd->byEmail(identity.email);
            if (!account || account->pending)
                throw err(errc::UserNotFound,
                          QStringLiteral("No account uses the e-mail address %1. Accounts are created by your "
                                         "school or the platform operator; ask them to add you.")
                              .arg(identity.email));
            if (account->disabled)
                throw userDisabled();
            dd->addProvider(account->uid, GoogleProvider);
            // Google has proved the address, so it is verified from now on.
            Statement verify(dd->db, "UPDATE accounts SET email_verified = 1 WHERE uid = ?1");
            verify.bind(1, account->uid).run();
            info = dd->startSession(account->uid);
        }
        dd->notifyAuthStateChanged();
        return info;
    });
}

QFuture<void> IdentityService::verifyPhoneNumber(const QString &)
{
    return failed<void>(err(errc::OperationNotSupported,
                            QStringLiteral("This operation is not supported in the environment this "
                                           "application is running on.")));
}

void IdentityService::signOut()
{
    bool changed = false;
    {
        std::lock_guard lock(d->mutex);
        changed = d->endSession();
    }
    if (changed)
        d->notifyAuthStateChanged();
}

QFuture<QString> IdentityService::createAccount(const QString &email, const QString &password,
                                                const QString &displayName)
{
    return insertAccount(email, password, displayName, false);
}

QFuture<QString> IdentityService::createPendingAccount(const QString &email, const QString &password,
                                                       const QString &displayName)
{
    return insertAccount(email, password, displayName, true);
}

QFuture<QString> IdentityService::insertAccount(const QString &email, const QString &password,
                                                const QString &displayName, bool pending)
{
    if (!isValidEmail(email))
        return failed<QString>(invalidEmail());
    if (password.size() < MinPasswordLength)
        return failed<QString>(weakPassword());
    const auto emailExists = [] { return err(errc::EmailAlreadyInUse, QStringLiteral("EMAIL_EXISTS")); };
    {
        std::lock_guard lock(d->mutex);
        if (d->byEmail(email))
            return failed<QString>(emailExists());
    }
    return QtConcurrent::run([d = d, email, password, displayName, pending, emailExists]() -> QString {
        const QByteArray hash = internal::hashPassword(password, d->limits);
        std::lock_guard lock(d->mutex);
        const QString uid = internal::newUid();
        Statement add(d->db, R"(INSERT INTO accounts
            (uid, email, email_key, display_name, providers, password_hash, created_at, pending)
            VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8))");
        add.bind(1, uid).bind(2, email).bind(3, emailKey(email)).bind(4, displayName);
        add.bind(5, PasswordProvider).bind(6, hash).bind(7, nowMs()).bind(8, qint64(pending ? 1 : 0));
        try {
            add.run();
        } catch (const Error &e) {
            // Another caller took the address while this one was hashing.
            if (e.code() == QLatin1String(lorvane::errc::AlreadyExists))
                throw emailExists();
            throw;
        }
        return uid;
    });
}

QFuture<MailDelivery> IdentityService::sendPasswordResetEmail(const QString &email)
{
    QString caller;
    {
        std::lock_guard lock(d->mutex);
        caller = d->currentUid;
    }
    return sendPasswordResetEmailFor(caller, email);
}

QFuture<MailDelivery> IdentityService::sendPasswordResetEmailFor(const QString &callerUid, const QString &email)
{
    if (!isValidEmail(email))
        return failed<MailDelivery>(invalidEmail());
    if (!d->options.mailSink)
        return failed<MailDelivery>(Error(lorvane::errc::Unavailable,
                                          QStringLiteral("Password reset e-mails cannot be sent: no mail service is set up.")));
    // An address without a usable account is answered as one with: the answer
    // says nothing about who has an account.
    QString target;
    {
        std::lock_guard lock(d->mutex);
        const auto found = d->byEmail(email);
        if (found && !found->pending && !found->disabled)
            target = found->uid;
    }
    QFuture<ResetMailDecision> decided;
    if (!d->options.resetMailPolicy)
        decided = QtFuture::makeReadyFuture(ResetMailDecision::Send);
    else if (callerUid.isEmpty())
        decided = QtFuture::makeReadyFuture(ResetMailDecision::Refuse);
    else
        decided = d->options.resetMailPolicy(callerUid, target);
    // Mailed from a worker: the policy's answer may arrive on the store's thread.
    return decided.then(QtFuture::Launch::Async, [d = d, target](ResetMailDecision decision) {
        if (decision == ResetMailDecision::Refuse)
            throw Error(lorvane::errc::PermissionDenied,
                        QStringLiteral("Only the school's administrator or the platform operator can ask for "
                                       "another account's password reset."));
        if (decision == ResetMailDecision::Send && !target.isEmpty())
            d->mailResetLink(target);
        return d->options.mailQueuedOnly ? MailDelivery::QueuedOnly : MailDelivery::Sending;
    });
}

QString IdentityService::accountForCode(const QString &token)
{
    const auto parsed = internal::SplitToken::parse(token.trimmed());
    std::lock_guard lock(d->mutex);
    const QString uid = d->checkResetToken(parsed);
    const auto account = d->byUid(uid);
    if (!account || account->disabled)
        throw Private::invalidResetToken();
    return account->email;
}

QFuture<void> IdentityService::confirmPasswordReset(const QString &token, const QString &newPassword)
{
    if (newPassword.size() < MinPasswordLength)
        return failed<void>(weakPassword());
    const auto parsed = internal::SplitToken::parse(token.trimmed());
    return QtConcurrent::run([d = d, parsed, newPassword] {
        // Hashed before the code is looked at, so a known and an unknown code
        // cost the same time.
        const QByteArray hash = internal::hashPassword(newPassword, d->limits);
        std::lock_guard lock(d->mutex);
        Transaction tx(d->db);
        // Checked and used up in one step, so a token works only once even
        // when two resets race.
        const QString uid = d->checkResetToken(parsed);
        Statement use(d->db, "DELETE FROM reset_tokens WHERE selector = ?1");
        use.bind(1, parsed->selector).run();
        if (d->db.changes() != 1)
            throw Private::invalidResetToken();
        const auto account = d->byUid(uid);
        if (!account)
            throw userNotFound();
        if (account->disabled)
            throw userDisabled();
        d->storePassword(uid, hash);
        // The code arrived by e-mail, which proves the address.
        Statement verify(d->db, "UPDATE accounts SET email_verified = 1 WHERE uid = ?1");
        verify.bind(1, uid).run();
        d->revokeOtherSessions(uid);
        d->clearAllAttempts(emailKey(account->email));
        tx.commit();
    });
}

QFuture<void> IdentityService::reauthenticate(const QString &email, const QString &password)
{
    QString uid;
    QString key;
    QByteArray hash;
    try {
        std::lock_guard lock(d->mutex);
        const auto current = d->currentUid.isEmpty() ? std::nullopt : d->byUid(d->currentUid);
        if (!current)
            throw noUser();
        if (emailKey(current->email) != emailKey(email))
            throw userMismatch();
        key = emailKey(current->email);
        d->reserveAttempt(key, QString());
        uid = current->uid;
        hash = d->passwordHash(uid);
    } catch (const Error &e) {
        return failed<void>(e);
    }
    return QtConcurrent::run([d = d, uid, key, hash, password] {
        const bool ok = internal::verifyPassword(hash, password);
        std::lock_guard lock(d->mutex);
        if (!ok)
            throw wrongPassword();
        d->clearAttempts(key, QString());
        if (d->currentUid != uid)
            throw noUser();  // signed out meanwhile
        d->lastAuthMs = nowMs();
    });
}

QFuture<void> IdentityService::updatePassword(const QString &newPassword)
{
    QString uid;
    {
        std::lock_guard lock(d->mutex);
        if (d->currentUid.isEmpty())
            return failed<void>(noUser());
        uid = d->currentUid;
        if (newPassword.size() < MinPasswordLength)
            return failed<void>(weakPassword());
        if (d->lastAuthMs == 0 || nowMs() - d->lastAuthMs > RecentLoginMs)
            return failed<void>(requiresRecentLogin());
    }
    return QtConcurrent::run([d = d, uid, newPassword] {
        const QByteArray hash = internal::hashPassword(newPassword, d->limits);
        std::lock_guard lock(d->mutex);
        if (d->currentUid != uid)
            throw noUser();
        Transaction tx(d->db);
        d->storePassword(uid, hash);
        d->revokeOtherSessions(uid);
        tx.commit();
    });
}

QFuture<void> IdentityService::updateProfile(const QString &displayName, const QString &photoUrl)
{
    return runNow<void>([&] {
        std::lock_guard lock(d->mutex);
        if (d->currentUid.isEmpty())
            throw noUser();
        Statement q(d->db, "UPDATE accounts SET display_name = ?2, photo_url = ?3 WHERE uid = ?1");
        q.bind(1, d->currentUid).bind(2, displayName).bind(3, photoUrl).run();
    });
}

std::optional<AccountInfo> IdentityService::accountByUid(const QString &uid) const
{
    std::lock_guard lock(d->mutex);
    return d->byUid(uid);
}

std::optional<AccountInfo> IdentityService::accountByEmail(const QString &email) const
{
    std::lock_guard lock(d->mutex);
    return d->byEmail(email);
}

QFuture<void> IdentityService::setDisabled(const QString &uid, bool disabled)
{
    bool signedOut = false;
    auto result = runNow<void>([&] {
        std::lock_guard lock(d->mutex);
        Statement q(d->db, "UPDATE accounts SET disabled = ?2 WHERE uid = ?1");
        q.bind(1, uid).bind(2, qint64(disabled ? 1 : 0)).run();
        if (d->db.changes() == 0)
            throw noAccountWithId();
        if (!disabled)
            return;
        // A disabled account keeps no way back in: every saved session ends.
        if (d->currentUid == uid)
            signedOut = d->endSession();
        Statement drop(d->db, "DELETE FROM sessions WHERE uid = ?1");
        drop.bind(1, uid).run();
    });
    if (signedOut)
        d->notifyAuthStateChanged();
    return result;
}

QFuture<void> IdentityService::deleteAccount(const QString &uid)
{
    bool signedOut = false;
    auto result = runNow<void>([&] {
        std::lock_guard lock(d->mutex);
        if (d->currentUid == uid)
            signedOut = d->endSession();
        Transaction tx(d->db);
        Statement q(d->db, "DELETE FROM accounts WHERE uid = ?1");
        q.bind(1, uid).run();
        if (d->db.changes() == 0)
            throw noAccountWithId();
        Statement sessions(d->db, "DELETE FROM sessions WHERE uid = ?1");
        sessions.bind(1, uid).run();
        Statement resets(d->db, "DELETE FROM reset_tokens WHERE uid = ?1");
        resets.bind(1, uid).run();
        tx.commit();
    });
    if (signedOut)
        d->notifyAuthStateChanged();
    return result;
}

QFuture<void> IdentityService::activateAccount(const QString &uid)
{
    return runNow<void>([&] {
        std::lock_guard lock(d->mutex);
        Statement q(d->db, "UPDATE accounts SET pending = 0 WHERE uid = ?1");
        q.bind(1, uid).run();
        if (d->db.changes() == 0)
            throw noAccountWithId();
    });
}

QFuture<bool> IdentityService::removePendingAccount(const QString &uid)
{
    return runNow<bool>([&] {
        std::lock_guard lock(d->mutex);
        // A pending account never signed in: it has no sessions or reset tokens.
        Statement q(d->db, "DELETE FROM accounts WHERE uid = ?1 AND pending = 1");
        q.bind(1, uid).run();
        return d->db.changes() == 1;
    });
}

QList<AccountInfo> IdentityService::pendingAccounts() const
{
    std::lock_guard lock(d->mutex);
    const QByteArray sql = QByteArray("SELECT ") + AccountColumns + " FROM accounts WHERE pending = 1";
    Statement q(d->db, sql.constData());
    QList<AccountInfo> accounts;
    while (q.step())
        accounts.append(readAccount(q));
    return accounts;
}

QString IdentityService::issuePasswordResetToken(const QString &uid, qint64 lifetimeMs)
{
    std::lock_guard lock(d->mutex);
    if (!d->byUid(uid))
        throw noAccountWithId();
    return d->issueResetToken(uid, lifetimeMs);
}

QUrl IdentityService::accountPageLink(const QString &token) const
{
    std::lock_guard lock(d->mutex);
    return d->pageLink(token);
}

void IdentityService::setAccountPageUrl(const QUrl &url)
{
    std::lock_guard lock(d->mutex);
    d->accountPageUrl = url;
}

bool IdentityService::mailQueuedOnly() const
{
    return d->options.mailQueuedOnly;
}

// ---- for a server acting for remote clients -------------------------------------------

QFuture<AccountInfo> IdentityService::verifyCredentials(const QString &email, const QString &password,
                                                       const QString &clientAddress)
{
    return QtConcurrent::run([d = d, email, password, clientAddress]() -> AccountInfo {
        return d->proveCredentials(email, password, clientAddress, [&](const QString &uid) {
            Statement touch(d->db, "UPDATE accounts SET last_sign_in_at = ?2 WHERE uid = ?1");
            touch.bind(1, uid).bind(2, nowMs()).run();
            return *d->byUid(uid);
        });
    });
}

RefreshSession IdentityService::openSession(const QString &uid)
{
    std::lock_guard lock(d->mutex);
    const auto account = d->byUid(uid);
    if (!account || account->pending)
        throw noAccountWithId();
    if (account->disabled)
        throw userDisabled();
    const internal::SplitToken token = internal::newToken();
    Statement add(d->db, R"(INSERT INTO sessions (selector, uid, secret_hash, created_at, proved_at)
                            VALUES (?1, ?2, ?3, ?4, ?4))");
    add.bind(1, token.selector).bind(2, uid).bind(3, internal::secretHash(token.secret)).bind(4, nowMs()).run();
    return RefreshSession{uid, token.selector, token.text()};
}

RefreshSession IdentityService::redeemSession(const QString &token)
{
    const auto presented = internal::SplitToken::parse(token.trimmed());
    if (!presented)
        throw sessionEnded();
    std::lock_guard lock(d->mutex);
    Transaction tx(d->db);
    Statement q(d->db, "SELECT uid, secret_hash FROM sessions WHERE selector = ?1");
    q.bind(1, presented->selector);
    if (!q.step())
        throw sessionEnded();
    const QString uid = q.text(0);
    const QByteArray storedHash = q.blob(1);
    const auto endSession = [&] {
        Statement drop(d->db, "DELETE FROM sessions WHERE selector = ?1");
        drop.bind(1, presented->selector).run();
        tx.commit();
    };
    // The session's selector with a secret that is no longer its own: a token
    // that was already spent is being used again, by its owner or by whoever
    // copied it. Neither copy is trusted from here on.
    if (!internal::sameHash(storedHash, internal::secretHash(presented->secret))) {
        endSession();
        throw sessionEnded();
    }
    const auto account = d->byUid(uid);
    if (!account || account->disabled || account->pending) {
        endSession();
        throw sessionEnded();
    }
    const internal::SplitToken next{presented->selector, internal::newToken().secret};
    // Compared again in the update, so that of two replicas redeeming one token
    // at once only one succeeds.
    Statement rotate(d->db, "UPDATE sessions SET secret_hash = ?2 WHERE selector = ?1 AND secret_hash = ?3");
    rotate.bind(1, next.selector).bind(2, internal::secretHash(next.secret)).bind(3, storedHash).run();
    if (d->db.changes() != 1)
        throw sessionEnded();
    tx.commit();
    return RefreshSession{uid, next.selector, next.text()};
}

bool IdentityService::sessionActive(const QString &sessionId, const QString &uid) const
{
    std::lock_guard lock(d->mutex);
    Statement q(d->db, "SELECT uid FROM sessions WHERE selector = ?1");
    q.bind(1, sessionId);
    return q.step() && (uid.isEmpty() || q.text(0) == uid);
}

void IdentityService::revokeSession(const QString &sessionId)
{
    std::lock_guard lock(d->mutex);
    Statement drop(d->db, "DELETE FROM sessions WHERE selector = ?1");
    drop.bind(1, sessionId).run();
}

void IdentityService::revokeSessions(const QString &uid)
{
    std::lock_guard lock(d->mutex);
    Statement drop(d->db, "DELETE FROM sessions WHERE uid = ?1");
    drop.bind(1, uid).run();
}

QFuture<void> IdentityService::reauthenticateFor(const QString &uid, const QString &sessionId, const QString &email,
                                                 const QString &password)
{
    QString key;
    QByteArray hash;
    try {
        std::lock_guard lock(d->mutex);
        const auto account = d->byUid(uid);
        if (!account)
            throw noUser();
        if (account->disabled)
            throw userDisabled();
        if (emailKey(account->email) != emailKey(email))
            throw userMismatch();
        key = emailKey(account->email);
        d->reserveAttempt(key, QString());
        hash = d->passwordHash(uid);
    } catch (const Error &e) {
        return failed<void>(e);
    }
    return QtConcurrent::run([d = d, uid, sessionId, key, hash, password] {
        const bool ok = internal::verifyPassword(hash, password);
        std::lock_guard lock(d->mutex);
        if (!ok)
            throw wrongPassword();
        d->clearAttempts(key, QString());
        Statement prove(d->db, "UPDATE sessions SET proved_at = ?3 WHERE selector = ?1 AND uid = ?2");
        prove.bind(1, sessionId).bind(2, uid).bind(3, nowMs()).run();
        if (d->db.changes() != 1)
            throw sessionEnded();
    });
}

QFuture<void> IdentityService::updatePasswordFor(const QString &uid, const QString &sessionId,
                                                 const QString &newPassword)
{
    try {
        std::lock_guard lock(d->mutex);
        Statement q(d->db, "SELECT proved_at FROM sessions WHERE selector = ?1 AND uid = ?2");
        q.bind(1, sessionId).bind(2, uid);
        if (!q.step())
            throw sessionEnded();
        if (newPassword.size() < MinPasswordLength)
            throw weakPassword();
        if (nowMs() - q.integer(0) > RecentLoginMs)
            throw requiresRecentLogin();
    } catch (const Error &e) {
        return failed<void>(e);
    }
    return QtConcurrent::run([d = d, uid, sessionId, newPassword] {
        const QByteArray hash = internal::hashPassword(newPassword, d->limits);
        std::lock_guard lock(d->mutex);
        Transaction tx(d->db);
        // Signed out while the password was being hashed: nothing changes.
        Statement session(d->db, "SELECT 1 FROM sessions WHERE selector = ?1 AND uid = ?2");
        session.bind(1, sessionId).bind(2, uid);
        if (!session.step())
            throw sessionEnded();
        d->storePassword(uid, hash);
        // Whoever knew the old password is signed out everywhere else.
        Statement drop(d->db, "DELETE FROM sessions WHERE uid = ?1 AND selector <> ?2");
        drop.bind(1, uid).bind(2, sessionId).run();
        tx.commit();
    });
}

QFuture<AccountInfo> IdentityService::updateProfileFor(const QString &uid, const QString &displayName,
                                                       const QString &photoUrl)
{
    return runNow<AccountInfo>([&] {
        std::lock_guard lock(d->mutex);
        Statement q(d->db, "UPDATE accounts SET display_name = ?2, photo_url = ?3 WHERE uid = ?1");
        q.bind(1, uid).bind(2, displayName).bind(3, photoUrl).run();
        if (d->db.changes() == 0)
            throw noAccountWithId();
        return *d->byUid(uid);
    });
}

}  // namespace lorvane::auth
