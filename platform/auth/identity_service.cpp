/*
 * Opens the identity store, a SQLite file or a PostgreSQL schema, and carries out the account,
 * session and password calls on it. One mutex guards the database and the signed-in state, and the
 * lookup helpers of Private expect their caller to hold it. Password hashing is slow and runs in
 * the pool outside that mutex, so the signed-in user or the session is looked at again afterwards.
 * The calls ending in For serve remote clients: they take the account from their arguments and
 * leave the local signed-in user alone.
 */
#include "platform/auth/identity_service.h"
#include "platform/core/futures.h"

#include "platform/auth/internal/google_flow.h"
#include "platform/auth/internal/identity_private.h"
#include "platform/auth/internal/pg_identity_db.h"
#include "platform/auth/internal/sqlite_db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <sodium.h>

namespace lorvane::auth {

namespace {

// The store holds password hashes and session secrets: it and SQLite's
// companion files are the user's alone. An existing file keeps its mode when
// SQLite opens it, and SQLite gives new -wal and -shm files the database's
// mode, so restricting the database before it is opened covers them all.
void restrictStoreFiles(const QString &databaseFile)
{
    // SQLite accepts an empty file as a new database, so the file can be made and restricted
    // before anything secret is in it.
    if (!QFileInfo::exists(databaseFile)) {
        QFile created(databaseFile);
        if (created.open(QIODevice::WriteOnly))
            created.setPermissions(OwnerOnly);
    }
    // The empty suffix stands for the database file itself, so a store that was readable by others
    // is narrowed too.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString file = databaseFile + suffix;
        if (QFileInfo::exists(file))
            QFile::setPermissions(file, OwnerOnly);
    }
}

bool storeHasColumn(IdentityDb &db, const char *table, const char *column)
{
    Statement q(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
    q.bind(1, QString::fromLatin1(table)).bind(2, QString::fromLatin1(column));
    return q.step();
}

// Processes sharing the file may open it at the same moment: the one that
// loses the race finds the column added by the other.
void addStoreColumn(IdentityDb &db, const char *table, const char *column, const char *alter)
{
    if (storeHasColumn(db, table, column))
        return;
    try {
        db.exec(alter);
    } catch (const Error &) {
        // The error is dropped only when the column is there after all; a failure for another
        // reason, such as a locked or read-only file, goes on to the caller.
        if (!storeHasColumn(db, table, column))
            throw;
    }
}

// Every statement here can be repeated on a store that already has the tables, so this runs at
// each opening and also on a file about to be imported.
void createFileSchema(IdentityDb &db)
{
    // WAL lets readers continue during a write, and the file remembers it. The synchronous setting
    // belongs to the connection and has to be made each time; FULL syncs at every commit, so a
    // finished password change or sign-out survives a power cut.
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
        CREATE TABLE IF NOT EXISTS sign_in_clients (
            email_key TEXT NOT NULL,
            client TEXT NOT NULL,
            at INTEGER NOT NULL,
            PRIMARY KEY (email_key, client)
        );
        CREATE INDEX IF NOT EXISTS sign_in_clients_by_time ON sign_in_clients(at);
    )");
    // Stores made before accounts could be pending, and before a remote
    // session recorded when it last proved the password.
    addStoreColumn(db, "accounts", "pending", "ALTER TABLE accounts ADD COLUMN pending INTEGER NOT NULL DEFAULT 0");
    // Sessions from before the column get 0, which updatePasswordFor takes as a proof from long
    // ago, so they must give the password again before changing it.
    addStoreColumn(db, "sessions", "proved_at", "ALTER TABLE sessions ADD COLUMN proved_at INTEGER NOT NULL DEFAULT 0");
}

}  // namespace

// PostgreSQL wins when both are configured; the database file is then only the source that
// importFileStore reads.
std::unique_ptr<IdentityDb> IdentityService::Private::openStore(const IdentityOptions &o)
{
    if (!o.postgres.isEmpty())
        return std::make_unique<internal::PgIdentityDb>(o.postgres, o.postgresSchema);
    return std::make_unique<internal::SqliteDb>(o.databaseFile);
}

void IdentityService::Private::createSchema()
{
    if (onPostgres())
        createPostgresSchema();
    else
        createFileSchema(db);
}

void IdentityService::Private::createPostgresSchema()
{
    // The same tables as the file's, each concern its own, in the server's schema.
    auto &pg = static_cast<internal::PgIdentityDb &>(db);
    // Replicas starting together take turns here, because in PostgreSQL two simultaneous CREATE
    // TABLE IF NOT EXISTS for the same table can still collide. The cast above holds only because
    // createSchema calls this on PostgreSQL alone.
    pg.lockSetup();
    try {
        db.exec(R"(
            CREATE TABLE IF NOT EXISTS accounts (
                uid text PRIMARY KEY,
                email text NOT NULL,
                email_key text NOT NULL UNIQUE,
                display_name text NOT NULL DEFAULT '',
                phone text NOT NULL DEFAULT '',
                photo_url text NOT NULL DEFAULT '',
                disabled bigint NOT NULL DEFAULT 0,
                email_verified bigint NOT NULL DEFAULT 0,
                providers text NOT NULL DEFAULT '',
                password_hash bytea,
                created_at bigint NOT NULL,
                last_sign_in_at bigint,
                pending bigint NOT NULL DEFAULT 0
            );
            CREATE TABLE IF NOT EXISTS sessions (
                selector text PRIMARY KEY,
                uid text NOT NULL,
                secret_hash bytea NOT NULL,
                created_at bigint NOT NULL,
                proved_at bigint NOT NULL DEFAULT 0
            );
            CREATE INDEX IF NOT EXISTS sessions_by_uid ON sessions(uid);
            CREATE TABLE IF NOT EXISTS reset_tokens (
                selector text PRIMARY KEY,
                uid text NOT NULL,
                secret_hash bytea NOT NULL,
                expires_at bigint NOT NULL
            );
            CREATE INDEX IF NOT EXISTS reset_tokens_by_uid ON reset_tokens(uid);
            CREATE TABLE IF NOT EXISTS sign_in_attempts (
                email_key text NOT NULL,
                client text NOT NULL,
                at bigint NOT NULL
            );
            CREATE INDEX IF NOT EXISTS sign_in_attempts_by_pair ON sign_in_attempts(email_key, client, at);
            CREATE INDEX IF NOT EXISTS sign_in_attempts_by_client ON sign_in_attempts(client, at);
            CREATE INDEX IF NOT EXISTS sign_in_attempts_by_time ON sign_in_attempts(at);
            CREATE TABLE IF NOT EXISTS sign_in_clients (
                email_key text NOT NULL,
                client text NOT NULL,
                at bigint NOT NULL,
                PRIMARY KEY (email_key, client)
            );
            CREATE INDEX IF NOT EXISTS sign_in_clients_by_time ON sign_in_clients(at);
            CREATE TABLE IF NOT EXISTS token_key (
                id bigint PRIMARY KEY,
                key bytea NOT NULL
            );
        )");
    } catch (...) {
        // Unlocking can fail as well, for example on a lost connection. That second error is
        // swallowed so that the rethrow below reports the one that stopped the setup.
        try {
            pg.unlockSetup();
        } catch (...) {
        }
        throw;
    }
    pg.unlockSetup();
}

// Copies a file store into an empty shared store in one transaction and renames the file only
// after the commit. If the program stops between the two, the next start finds accounts in the
// shared store, warns and leaves the file where it is, so nothing is copied twice.
void IdentityService::Private::importFileStore()
{
    const QString file = options.databaseFile;
    if (file.isEmpty() || !QFileInfo::exists(file))
        return;
    int accounts = 0;
    int sessions = 0;
    {
        // The block closes the SQLite connection before the file is renamed and its companion
        // files are removed.
        internal::SqliteDb source(file);
        // A file from an older version gains the columns read below.
        createFileSchema(source);
        Transaction tx(db);
        // Two sets of accounts are never merged: a single account in the shared store is enough to
        // leave the file untouched.
        Statement any(db, "SELECT 1 FROM accounts LIMIT 1");
        if (any.step()) {
            qWarning("The identity store %s was not moved: the shared identity store already holds accounts.",
                     qPrintable(file));
            return;
        }
        Statement readAccounts(source, R"(SELECT uid, email, email_key, display_name, phone, photo_url, disabled,
            email_verified, providers, password_hash, created_at, last_sign_in_at, pending FROM accounts)");
        while (readAccounts.step()) {
            Statement add(db, R"(INSERT INTO accounts (uid, email, email_key, display_name, phone, photo_url,
                disabled, email_verified, providers, password_hash, created_at, last_sign_in_at, pending)
                VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13))");
            // Columns are read from 0 but parameters are bound from 1, so column 8, the providers,
            // goes to ?9. Text and integer columns are copied in separate loops, and the two that
            // may be NULL, 9 and 11, follow on their own.
            for (int column : {0, 1, 2, 3, 4, 5, 8})
                add.bind(column + 1, readAccounts.text(column));
            for (int column : {6, 7, 10, 12})
                add.bind(column + 1, readAccounts.integer(column));
            // NULL must stay NULL: it marks an account without a password here, and one that has
            // not signed in yet in column 11.
            if (readAccounts.isNull(9))
                add.bindNull(10);
            else
                add.bind(10, readAccounts.blob(9));
            if (readAccounts.isNull(11))
                add.bindNull(12);
            else
                add.bind(12, readAccounts.integer(11));
            add.run();
            ++accounts;
        }
        // The secret hashes are copied as they are, so people who were signed in stay signed in
        // after the move.
        Statement readSessions(source, "SELECT selector, uid, secret_hash, created_at, proved_at FROM sessions");
        while (readSessions.step()) {
            Statement add(db, R"(INSERT INTO sessions (selector, uid, secret_hash, created_at, proved_at)
                                 VALUES (?1, ?2, ?3, ?4, ?5))");
            add.bind(1, readSessions.text(0)).bind(2, readSessions.text(1)).bind(3, readSessions.blob(2));
            add.bind(4, readSessions.integer(3)).bind(5, readSessions.integer(4)).run();
            ++sessions;
        }
        // Codes already mailed (a new account's first password) keep working.
        Statement readCodes(source, "SELECT selector, uid, secret_hash, expires_at FROM reset_tokens WHERE expires_at > ?1");
        // Codes that have already expired are left behind.
        readCodes.bind(1, nowMs());
        while (readCodes.step()) {
            Statement add(db, "INSERT INTO reset_tokens (selector, uid, secret_hash, expires_at) VALUES (?1, ?2, ?3, ?4)");
            add.bind(1, readCodes.text(0)).bind(2, readCodes.text(1)).bind(3, readCodes.blob(2));
            add.bind(4, readCodes.integer(3)).run();
        }
        tx.commit();
    }
    // Renamed, so that it is never imported twice nor mistaken for the store.
    const QString moved = file + QStringLiteral(".moved");
    // QFile::rename does not overwrite, so a file left by an earlier move has to go first.
    QFile::remove(moved);
    // Only a warning, because the accounts are committed by now and the shared store is the one in
    // use.
    if (!QFile::rename(file, moved))
        qWarning("The identity store %s was moved into PostgreSQL but could not be renamed.", qPrintable(file));
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(file + suffix);
    qInfo("Moved the accounts (%d) and sessions (%d) of %s into the shared identity store.", accounts, sessions,
          qPrintable(file));
}

// Needs the token_key table, which only the PostgreSQL schema has, and the mutex held, since it
// fills the tokenKey cache. Later calls return the cached key without a query.
QByteArray IdentityService::Private::sharedTokenKey()
{
    if (tokenKey)
        return *tokenKey;
    // Of replicas starting together the first insert wins, and every one reads it.
    QByteArray fresh = internal::randomBytes(32);
    Statement add(db, "INSERT INTO token_key (id, key) VALUES (1, ?1) ON CONFLICT (id) DO NOTHING");
    add.bind(1, fresh).run();
    sodium_memzero(fresh.data(), size_t(fresh.size()));
    // The stored key is read back rather than taken from fresh: if another replica inserted first,
    // the insert above did nothing and fresh is not the key in use.
    Statement read(db, "SELECT key FROM token_key WHERE id = 1");
    if (!read.step())
        throw Error(lorvane::errc::Unavailable, QStringLiteral("The token signing key cannot be read."));
    tokenKey = read.blob(0);
    return *tokenKey;
}

std::optional<AccountInfo> IdentityService::Private::accountWhere(const char *column, const QString &value) const
{
    // The column name becomes part of the SQL text, so it must be a literal from this code and
    // never come from input; the value is bound.
    const QByteArray sql = QByteArray("SELECT ") + AccountColumns + " FROM accounts WHERE " + column + " = ?1";
    Statement q(db, sql.constData());
    q.bind(1, value);
    if (!q.step())
        return std::nullopt;
    return readAccount(q);
}

std::optional<AccountInfo> IdentityService::Private::byUid(const QString &uid) const
{
    return accountWhere("uid", uid);
}

// Looks up the same emailKey form that insertAccount stores, so spellings that emailKey makes
// equal lead to one account.
std::optional<AccountInfo> IdentityService::Private::byEmail(const QString &email) const
{
    return accountWhere("email_key", emailKey(email));
}

// Returns an empty array both for an unknown uid and for an account without a password;
// hasPassword relies on this.
QByteArray IdentityService::Private::passwordHash(const QString &uid)
{
    Statement q(db, "SELECT password_hash FROM accounts WHERE uid = ?1");
    q.bind(1, uid);
    return q.step() ? q.blob(0) : QByteArray();
}

// Writes the hash and the provider list in separate statements, so the callers wrap it in a
// transaction.
void IdentityService::Private::storePassword(const QString &uid, const QByteArray &hash)
{
    Statement q(db, "UPDATE accounts SET password_hash = ?2 WHERE uid = ?1");
    q.bind(1, uid).bind(2, hash).run();
    addProvider(uid, PasswordProvider);
}

// The list is one comma-separated text: "password" plus "google.com" is stored as
// "password,google.com". A provider already listed, or an unknown uid, changes nothing.
void IdentityService::Private::addProvider(const QString &uid, const QString &provider)
{
    const auto account = byUid(uid);
    if (!account || account->providers.contains(provider))
        return;
    Statement q(db, "UPDATE accounts SET providers = ?2 WHERE uid = ?1");
    q.bind(1, uid).bind(2, (account->providers + QStringList{provider}).join(QLatin1Char(','))).run();
}

// The owner mutex is held while the call is queued, and the destructor needs the same mutex to
// clear owner, so the pointer is valid here. The signal is emitted later on the service's own
// thread, and Qt drops the queued call if the service is destroyed before that.
void IdentityService::Private::notifyAuthStateChanged()
{
    std::lock_guard lock(ownerMutex);
    if (!owner)
        return;
    IdentityService *q = owner;
    QMetaObject::invokeMethod(
        q, [q] { emit q->authStateChanged(); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------

IdentityService::IdentityService(std::shared_ptr<Private> dd) : d(std::move(dd))
{
    d->owner = this;
}

// Pool tasks may keep Private alive after this; they then find no owner and announce nothing.
IdentityService::~IdentityService()
{
    std::lock_guard lock(d->ownerMutex);
    d->owner = nullptr;
}

// The order matters: the file is restricted before Private is built, the tables exist before
// anything reads them, and the import comes before restoreSession, so that a session saved in the
// old file can still be found. Throws when neither a PostgreSQL connection nor a database file is
// given.
std::unique_ptr<IdentityService> IdentityService::open(const IdentityOptions &options)
{
    if (options.postgres.isEmpty()) {
        if (options.databaseFile.isEmpty())
            throw Error(lorvane::errc::InvalidArgument, QStringLiteral("The identity store needs a database file."));
        QDir().mkpath(QFileInfo(options.databaseFile).absolutePath());
        restrictStoreFiles(options.databaseFile);
    }
    auto d = std::make_shared<Private>(options);
    d->createSchema();
    if (d->onPostgres())
        d->importFileStore();
    d->restoreSession();
    return std::unique_ptr<IdentityService>(new IdentityService(std::move(d)));
}

std::optional<AccountInfo> IdentityService::currentUser() const
{
    std::lock_guard lock(d->mutex);
    if (d->currentUid.isEmpty())
        return std::nullopt;
    const qint64 version = d->db.totalChanges();
    // The cached account holds only for the uid and the change counter it was read at. If it was
    // read at counter 41 and a profile update moves the counter to 42, the next call reads the
    // account again; calls in between cost no account query.
    if (d->cachedUid != d->currentUid || d->cachedVersion != version) {
        d->cachedUser = d->byUid(d->currentUid);
        d->cachedUid = d->currentUid;
        d->cachedVersion = version;
    }
    return d->cachedUser;
}

QFuture<AccountInfo> IdentityService::signInWithEmailAndPassword(const QString &email, const QString &password)
{
    return lorvane::runInPool([d = d, email, password]() -> AccountInfo {
        // The session is started from the callback, which proveCredentials is given to run for the
        // proven uid, so no separate lookup by e-mail follows the password check.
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
    // With this service as context, the continuation runs on its thread and not at all once it is
    // destroyed. It works through dd, which keeps Private alive by itself.
    return internal::runGoogleFlow(d->options, this).then(this, [dd](const internal::GoogleIdentity &identity) {
        // The e-mail address is all that links a Google account to one here, so an unverified
        // address would let whoever typed it in sign in to someone else's account.
        if (!identity.emailVerified || identity.email.isEmpty())
            throw err(errc::InvalidCredential,
                      QStringLiteral("This Google account has no verified e-mail address."));
        AccountInfo info;
        {
            std::lock_guard lock(dd->mutex);
            const auto account = dd->byEmail(identity.email);
            // A registration that has not finished is answered like an unknown address; Google
            // sign-in never creates an account.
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

QFuture<QString> IdentityService::createAccountWithoutPassword(const QString &email, const QString &displayName)
{
    return insertAccount(email, std::nullopt, displayName, false);
}

// The common path of the three create calls. Without a password the account is stored with a NULL
// hash, and its owner can set the first password through a reset code. Wrong input is refused at
// once, and only the hashing and the insert go to the pool.
QFuture<QString> IdentityService::insertAccount(const QString &email, const std::optional<QString> &password,
                                                const QString &displayName, bool pending)
{
    if (!isValidEmail(email))
        return failed<QString>(invalidEmail());
    if (password && password->size() < MinPasswordLength)
        return failed<QString>(weakPassword());
    const auto emailExists = [] { return err(errc::EmailAlreadyInUse, QStringLiteral("EMAIL_EXISTS")); };
    {
        std::lock_guard lock(d->mutex);
        // Spares the hashing for an address that is plainly taken. It does not decide the matter,
        // because the lock is released before the insert; the UNIQUE constraint on email_key does.
        if (d->byEmail(email))
            return failed<QString>(emailExists());
    }
    return lorvane::runInPool([d = d, email, password, displayName, pending, emailExists]() -> QString {
        const QByteArray hash = password ? internal::hashPassword(*password, d->limits) : QByteArray();
        std::lock_guard lock(d->mutex);
        const QString uid = internal::newUid();
        Statement add(d->db, R"(INSERT INTO accounts
            (uid, email, email_key, display_name, providers, password_hash, created_at, pending)
            VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8))");
        add.bind(1, uid).bind(2, email).bind(3, emailKey(email)).bind(4, displayName);
        // The provider is entered even when there is no password yet, so the provider list alone
        // does not tell whether a password exists; hasPassword does.
        add.bind(5, PasswordProvider).bind(7, nowMs()).bind(8, qint64(pending ? 1 : 0));
        if (password)
            add.bind(6, hash);
        else
            add.bindNull(6);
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

QFuture<void> IdentityService::reauthenticate(const QString &email, const QString &password)
{
    QString uid;
    QString key;
    QByteArray hash;
    // Errors thrown in this first part are turned into a failed future, so callers meet them in
    // the same place as those from the pool.
    try {
        std::lock_guard lock(d->mutex);
        const auto current = d->currentUid.isEmpty() ? std::nullopt : d->byUid(d->currentUid);
        if (!current)
            throw noUser();
        if (emailKey(current->email) != emailKey(email))
            throw userMismatch();
        key = emailKey(current->email);
        // The attempt is entered before the slow check and cleared only after a success, so
        // guesses made in parallel are already on record while they are being checked.
        d->reserveAttempt(key, QString(), true);
        uid = current->uid;
        hash = d->passwordHash(uid);
    } catch (const Error &e) {
        return failed<void>(e);
    }
    return lorvane::runInPool([d = d, uid, key, hash, password] {
        // Works on the copied hash without the mutex, so other calls are not held up while the
        // password is checked.
        const bool ok = internal::verifyPassword(hash, password);
        std::lock_guard lock(d->mutex);
        if (!ok)
            throw wrongPassword();
        d->clearAttempts(key, QString());
        if (d->currentUid != uid)
            throw noUser();  // signed out meanwhile
        // Starts the period in which updatePassword accepts a new password.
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
        // Zero means that no proof is on record. With the five minutes that identity.h names, a
        // proof 300000 ms old still counts and one of 300001 ms does not. The age is judged when
        // the call is made, so the time spent hashing does not use it up.
        if (d->lastAuthMs == 0 || nowMs() - d->lastAuthMs > RecentLoginMs)
            return failed<void>(requiresRecentLogin());
    }
    return lorvane::runInPool([d = d, uid, newPassword] {
        const QByteArray hash = internal::hashPassword(newPassword, d->limits);
        std::lock_guard lock(d->mutex);
        // The user may have signed out, or another may have signed in, during the hashing; the new
        // password must not be stored then.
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
    // The lambda refers to the arguments and to this object, so it has to be finished before the
    // function returns, unlike the pool tasks, which capture copies.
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
    // Set inside the lambda and read after it, so that the notification goes out once the mutex
    // has been released.
    bool signedOut = false;
    auto result = runNow<void>([&] {
        std::lock_guard lock(d->mutex);
        Statement q(d->db, "UPDATE accounts SET disabled = ?2 WHERE uid = ?1");
        q.bind(1, uid).bind(2, qint64(disabled ? 1 : 0)).run();
        // The count covers matched rows, even when the value stays the same: disabling an account
        // twice is no error, and zero means that the uid is unknown.
        if (d->db.changes() == 0)
            throw noAccountWithId();
        if (!disabled)
            return;
        // A disabled account keeps no way back in: every saved session ends.
        if (d->currentUid == uid)
            signedOut = d->endSession();
        // Takes the remote clients' sessions along with the local one. Access tokens issued under
        // them fail in AccessTokens::verify from then on, and enabling the account later does not
        // bring the sessions back.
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
        // A later account with the address starts with no known addresses.
        if (const auto account = d->byUid(uid))
            d->forgetClients(emailKey(account->email));
        Statement q(d->db, "DELETE FROM accounts WHERE uid = ?1");
        q.bind(1, uid).run();
        // An unknown uid leaves here by exception, before the commit.
        if (d->db.changes() == 0)
            throw noAccountWithId();
        // The tables declare no foreign keys, so the rows that belong to the account have to be
        // deleted by hand; the single transaction keeps sessions and codes from outliving it.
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

// Ends the waiting state that createPendingAccount began. Activating an account that is already
// active succeeds without effect; an unknown uid is an error.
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

// The pending test is part of the DELETE itself, so an account activated a moment earlier is not
// lost. The result is false both for an active account and for an unknown uid.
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
    // The column list and readAccount belong together: a column added or moved in one needs the
    // same change in the other, here and in accountWhere.
    const QByteArray sql = QByteArray("SELECT ") + AccountColumns + " FROM accounts WHERE pending = 1";
    Statement q(d->db, sql.constData());
    QList<AccountInfo> accounts;
    while (q.step())
        accounts.append(readAccount(q));
    return accounts;
}

bool IdentityService::hasPassword(const QString &uid) const
{
    std::lock_guard lock(d->mutex);
    return !d->passwordHash(uid).isEmpty();
}

bool IdentityService::mailQueuedOnly() const
{
    return d->options.mailQueuedOnly;
}

std::optional<QByteArray> IdentityService::sharedTokenKey()
{
    std::lock_guard lock(d->mutex);
    // Without a shared store there is no shared key; AccessTokens then signs with the key from its
    // own options.
    if (!d->onPostgres())
        return std::nullopt;
    return d->sharedTokenKey();
}

// ---- for a server acting for remote clients -------------------------------------------
QFuture<AccountInfo> IdentityService::verifyCredentials(const QString &email, const QString &password,
                                                       const QString &clientAddress)
{
    // Unlike signInWithEmailAndPassword, this starts no local session and sends no notification;
    // it only records the time of the sign-in.
    return lorvane::runInPool([d = d, email, password, clientAddress]() -> AccountInfo {
        return d->proveCredentials(email, password, clientAddress, [&](const QString &uid) {
            Statement touch(d->db, "UPDATE accounts SET last_sign_in_at = ?2 WHERE uid = ?1");
            touch.bind(1, uid).bind(2, nowMs()).run();
            // Read again so that the returned record carries the new sign-in time.
            return *d->byUid(uid);
        });
    });
}

// The counterpart of reauthenticate for a remote client. The proof is written to the session's row
// instead of lastAuthMs, so it counts for that session alone, and every process using the store
// can see it.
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
        d->reserveAttempt(key, QString(), true);
        hash = d->passwordHash(uid);
    } catch (const Error &e) {
        return failed<void>(e);
    }
    return lorvane::runInPool([d = d, uid, sessionId, key, hash, password] {
        const bool ok = internal::verifyPassword(hash, password);
        std::lock_guard lock(d->mutex);
        if (!ok)
            throw wrongPassword();
        d->clearAttempts(key, QString());
        Statement prove(d->db, "UPDATE sessions SET proved_at = ?3 WHERE selector = ?1 AND uid = ?2");
        prove.bind(1, sessionId).bind(2, uid).bind(3, nowMs()).run();
        // No row changed means that the session was ended during the password check, or that it
        // belongs to another account. The password was right, but there is no session left to
        // record it on.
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
        // The session is looked up first, so a client that has been signed out hears that before
        // anything about its new password.
        if (!q.step())
            throw sessionEnded();
        if (newPassword.size() < MinPasswordLength)
            throw weakPassword();
        // A session that has not proved the password has 0 here; the difference is then the whole
        // time since 1970, and the change is refused.
        if (nowMs() - q.integer(0) > RecentLoginMs)
            throw requiresRecentLogin();
    } catch (const Error &e) {
        return failed<void>(e);
    }
    return lorvane::runInPool([d = d, uid, sessionId, newPassword] {
        const QByteArray hash = internal::hashPassword(newPassword, d->limits);
        std::lock_guard lock(d->mutex);
        // The session check, the new hash and the removal of the other sessions belong to one
        // transaction, so the old sessions do not stay behind next to the new password.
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

// Nothing here checks who is asking, so the caller must have settled the uid beforehand, for
// instance through AccessTokens::verify.
QFuture<AccountInfo> IdentityService::updateProfileFor(const QString &uid, const QString &displayName,
                                                       const QString &photoUrl)
{
    return runNow<AccountInfo>([&] {
        std::lock_guard lock(d->mutex);
        Statement q(d->db, "UPDATE accounts SET display_name = ?2, photo_url = ?3 WHERE uid = ?1");
        q.bind(1, uid).bind(2, displayName).bind(3, photoUrl).run();
        if (d->db.changes() == 0)
            throw noAccountWithId();
        // The update above matched a row under the same lock, so the account is there to be read
        // back with its new values.
        return *d->byUid(uid);
    });
}

}  // namespace lorvane::auth
