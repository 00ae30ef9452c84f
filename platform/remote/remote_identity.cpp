/*
 * Keeps the signed-in account and its tokens for a client that reaches its server over a
 * RemoteConnection. A sign-in or a refresh ends in applyTokens(), which stores the account and
 * both tokens, saves the session file and sets a timer for the next refresh. After a connect,
 * openStep() signs the link in again from what is held. Sign-out, a push from the server or an
 * answer that ends the session goes through endLocally(), which forgets it all. The state sits in
 * a shared Private behind one mutex, and callbacks hold it weakly, so late answers are harmless
 * once the identity is gone.
 */
#include "platform/remote/remote_identity.h"

#include "platform/core/futures.h"
#include "platform/remote/protocol.h"
#include "platform/remote/remote_connection.h"
#include "platform/remote/wire.h"

#include <QCborValue>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <mutex>

namespace lorvane::remote {

namespace {

QString codeText(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

// An access token this close to its end is renewed rather than presented.
constexpr qint64 kExpiryMarginMs = 30'000;
// The wait before a refresh is asked again when the server refused it without ending the session.
constexpr std::chrono::milliseconds kRefreshRetry{5000};

// The answers that mean the session is over, as opposed to a link that failed.
bool endsSession(const Error &error)
{
    // Any code outside this set leaves the session in place. refresh() signs out locally on one of
    // these, while openStep() first tries the refresh token.
    static const QSet<QString> codes{codeText(errc::Unauthenticated), codeText(errc::PermissionDenied),
                                     codeText(auth::errc::UserDisabled), codeText(auth::errc::UserNotFound),
                                     codeText(auth::errc::InvalidCredential)};
    return codes.contains(error.code());
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

}  // namespace

// Always owned by a shared_ptr, which weak_from_this() needs. Work in flight can keep it alive a
// little longer than the RemoteIdentity that made it.
struct RemoteIdentity::Private : std::enable_shared_from_this<RemoteIdentity::Private> {
    std::shared_ptr<RemoteConnection> connection;
    QString sessionFile;

    // Guards the fields below. It is not recursive, so notify(), endLocally() and the refresh
    // functions, which lock it themselves, must be called without it. The connection and the file
    // path above are set once in the constructor, before a callback is registered.
    mutable std::mutex m;
    // Null once the RemoteIdentity is being destroyed; notify() then does nothing.
    RemoteIdentity *owner = nullptr;
    std::optional<auth::AccountInfo> account;
    QString accessToken;
    QString refreshToken;
    // By this machine's clock, counted from the moment the answer arrived, so the server's clock
    // need not agree. Zero when no access token is held, as after restore().
    qint64 accessExpiresAtMs = 0;
    // Goes up with each new token pair and each sign-out. A timer remembers the value it was set
    // under and does nothing if it has moved on.
    int refreshGeneration = 0;
    // Uids made through createAccount() by this object. They are not written to the session file,
    // so a restart forgets them.
    QSet<QString> createdAccounts;

    // The lock keeps the owner from being destroyed between the test and the post. The signal is
    // queued, so slots run from the owner's event loop after the mutex is released and may call
    // currentUser().
    void notify()
    {
        std::lock_guard lock(m);
        if (owner)
            QMetaObject::invokeMethod(owner, [o = owner] { emit o->authStateChanged(); }, Qt::QueuedConnection);
    }

    // --- the session file; callers hold `m`

    void save() const
    {
        // An empty path means the session is kept in memory only.
        if (sessionFile.isEmpty())
            return;
        // Needs an account to be set, since it is dereferenced here. The access token is left out,
        // so a restored session starts with a refresh.
        const QCborMap content{{QStringLiteral("address"), connection->address().toString()},
                               {QStringLiteral("refreshToken"), refreshToken},
                               {QStringLiteral("account"), wire::encodeAccount(*account)}};
        QDir().mkpath(QFileInfo(sessionFile).absolutePath());
        // QSaveFile writes to a temporary file and replaces the real one on commit, so a failed
        // save leaves the previous session file as it was. The failure is only logged; the session
        // in memory goes on.
        QSaveFile file(sessionFile);
        // Restricted before the token is written into it.
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || file.write(QCborValue(content).toCbor()) < 0 || !file.commit())
            qWarning("The signed-in session could not be saved: %s", qPrintable(file.errorString()));
    }

    // Called from the constructor before the handlers are registered, so nothing else can reach
    // the fields yet. The account is known to currentUser() from then on, before the server has
    // confirmed it.
    void restore()
    {
        QFile file(sessionFile);
        if (sessionFile.isEmpty() || !file.open(QIODevice::ReadOnly))
            return;
        // The read is capped at 1 MiB. Content that does not parse to a map gives an empty one,
        // whose missing address then matches no server.
        const QCborMap content = QCborValue::fromCbor(file.read(1024 * 1024)).toMap();
        // A session of another server is of no use here; one of another of
        // this server's replicas is (they share their accounts).
        const QString savedAddress = content.value(QStringLiteral("address")).toString();
        const QList<QUrl> addresses = connection->addresses();
        if (std::none_of(addresses.begin(), addresses.end(),
                         [&](const QUrl &address) { return address.toString() == savedAddress; }))
            return;
        try {
            auth::AccountInfo saved = wire::decodeAccount(content.value(QStringLiteral("account")));
            const QString token = content.value(QStringLiteral("refreshToken")).toString();
            // Both are checked before either field is set, so a restored account always comes with
            // a refresh token.
            if (saved.uid.isEmpty() || token.isEmpty())
                return;
            account = std::move(saved);
            refreshToken = token;
        } catch (const Error &) {
            // A damaged file: start signed out.
        }
    }

    // --- tokens

    auth::AccountInfo applyTokens(const QCborMap &ok)
    {
        auth::AccountInfo signedIn = wire::decodeAccount(ok.value(QStringLiteral("account")));
        const QString access = ok.value(QStringLiteral("accessToken")).toString();
        const QString refresh = ok.value(QStringLiteral("refreshToken")).toString();
        const qint64 expiresIn = ok.value(QStringLiteral("expiresIn")).toInteger();
        // A missing or mistyped expiresIn reads as 0 and is refused here with the other gaps.
        if (signedIn.uid.isEmpty() || access.isEmpty() || refresh.isEmpty() || expiresIn <= 0)
            throw Error(codeText(errc::Internal), QStringLiteral("The school server's answer to a sign-in cannot be read."));
        bool changed = false;
        int generation = 0;
        {
            std::lock_guard lock(m);
            // True on a first sign-in or another uid. A refresh for the same account renews the
            // tokens without emitting authStateChanged.
            changed = !account || account->uid != signedIn.uid;
            account = signedIn;
            accessToken = access;
            refreshToken = refresh;
            // With expiresIn 3600 the token ends 3,600,000 ms from now. The timer set below fires
            // after 3600 * 800 = 2,880,000 ms, which is 48 minutes, or 80 percent of its life.
            accessExpiresAtMs = nowMs() + expiresIn * 1000;
            // Taken under the same lock as the tokens, so the timer belongs to exactly this pair.
            // If a sign-in makes it 1 and a sign-out then makes it 2, the timer for 1 wakes, sees
            // 2 and stops.
            generation = ++refreshGeneration;
            save();
        }
        // Renewed well before the server stops accepting the access token.
        refreshAfter(std::chrono::milliseconds(std::max<qint64>(expiresIn * 800, 500)), generation);
        if (changed)
            notify();
        return signedIn;
    }

    // May be called repeatedly. After signOut() has run, a SignedOut push from the server finds no
    // account and causes no second signal.
    void endLocally()
    {
        bool had = false;
        {
            std::lock_guard lock(m);
            had = account.has_value();
            account.reset();
            accessToken.clear();
            refreshToken.clear();
            accessExpiresAtMs = 0;
            ++refreshGeneration;
            // Removed under the lock that save() runs under, so the file cannot be deleted between
            // another thread's new tokens and their save.
            if (!sessionFile.isEmpty())
                QFile::remove(sessionFile);
        }
        if (had)
            notify();
    }

    // Sends the refresh token; the answer's tokens sign the link in.
    void refresh(RemoteConnection::Send mode, std::function<void()> done)
    {
        QString token;
        {
            std::lock_guard lock(m);
            token = refreshToken;
        }
        // Signed out in the meantime: nothing to send, but the caller still has to hear that the
        // step is over.
        if (token.isEmpty()) {
            done();
            return;
        }
        connection->send(codeText(protocol::Refresh), QCborMap{{QStringLiteral("refreshToken"), token}},
                         [weak = weak_from_this(), done](const QCborMap &ok, const std::optional<Error> &error) {
                             // Whatever the answer, and even if this object is gone, done() runs
                             // afterwards. An open step that waits on it would otherwise never
                             // finish.
                             if (const auto self = weak.lock()) {
                                 if (!error) {
                                     try {
                                         self->applyTokens(ok);
                                     } catch (const Error &bad) {
                                         qWarning("%s", bad.what());
                                     }
                                 } else if (endsSession(*error)) {
                                     self->endLocally();
                                 } else if (error->code() != codeText(errc::Unavailable)) {
                                     // Refused for now (too many requests, a server fault):
                                     // the session stands, so it is asked again shortly.
                                     self->refreshLater(kRefreshRetry);
                                 }
                             }
                             done();
                         },
                         mode);
    }

    void refreshAfter(std::chrono::milliseconds delay, int generation)
    {
        connection->postAfter(delay, [weak = weak_from_this(), generation] {
            if (auto self = weak.lock())
                self->refreshNow(generation);
        });
    }

    // Uses the generation of the moment, so a sign-in or sign-out during the wait cancels the
    // retry.
    void refreshLater(std::chrono::milliseconds delay)
    {
        int generation = 0;
        {
            std::lock_guard lock(m);
            generation = refreshGeneration;
        }
        refreshAfter(delay, generation);
    }

    void refreshNow(int generation)
    {
        {
            std::lock_guard lock(m);
            if (generation != refreshGeneration)
                return;
        }
        // A failed link is mended by the next connect's open step.
        refresh(RemoteConnection::Send::IfOpen, [] {});
    }

    // After every connect: the link presents the access token while it is
    // good, else buys a new one with the refresh token.
    void openStep(std::function<void()> done)
    {
        QString access;
        bool hasSession = false;
        {
            std::lock_guard lock(m);
            hasSession = !refreshToken.isEmpty();
            // A token with 20 seconds left fails this test, as does the zero expiry after a
            // restore; access then stays empty and the refresh token is used.
            if (accessExpiresAtMs > nowMs() + kExpiryMarginMs)
                access = accessToken;
        }
        if (!hasSession) {
            done();
            return;
        }
        if (access.isEmpty()) {
            refresh(RemoteConnection::Send::DuringOpen, std::move(done));
            return;
        }
        connection->send(codeText(protocol::Authenticate), QCborMap{{QStringLiteral("accessToken"), access}},
                         [weak = weak_from_this(), done](const QCborMap &, const std::optional<Error> &error) {
                             // An access token the server rejects may still be replaced through
                             // the refresh token, so the session is not ended here. Other errors
                             // just finish the step and leave the tokens alone.
                             const auto self = weak.lock();
                             if (self && error && endsSession(*error))
                                 self->refresh(RemoteConnection::Send::DuringOpen, done);
                             else
                                 done();
                         },
                         RemoteConnection::Send::DuringOpen);
    }

    // The future gives the account only after applyTokens() has stored it, so currentUser()
    // already agrees with it unless something has changed since.
    QFuture<auth::AccountInfo> signIn(const QString &op, const QCborMap &args)
    {
        return ask<auth::AccountInfo>(*connection, op, args, [weak = weak_from_this()](const QCborMap &ok) {
            const auto self = weak.lock();
            if (!self)
                throw RemoteConnection::unreachable();
            return self->applyTokens(ok);
        });
    }
};

RemoteIdentity::RemoteIdentity(std::shared_ptr<RemoteConnection> connection, QString sessionFile, QObject *parent)
    : QObject(parent), d(std::make_shared<Private>())
{
    d->connection = std::move(connection);
    d->sessionFile = std::move(sessionFile);
    d->owner = this;
    d->restore();
    // The handlers live in the connection, which Private itself owns a share of. A strong pointer
    // here would make a cycle and neither would be freed.
    std::weak_ptr<Private> weak = d;
    d->connection->addOpenStep(0, [weak](std::function<void()> done) {
        if (auto self = weak.lock())
            self->openStep(std::move(done));
        else
            done();
    });
    d->connection->addPushHandler([weak](const QCborMap &message) {
        if (message.value(QStringLiteral("push")).toString() != codeText(protocol::SignedOut))
            return;
        if (auto self = weak.lock())
            self->endLocally();
    });
}

RemoteIdentity::~RemoteIdentity()
{
    // Waits for a notify() in progress on another thread. A signal already queued is dropped by Qt
    // with its receiver.
    std::lock_guard lock(d->m);
    d->owner = nullptr;
}

std::optional<auth::AccountInfo> RemoteIdentity::currentUser() const
{
    std::lock_guard lock(d->m);
    return d->account;
}

QFuture<auth::AccountInfo> RemoteIdentity::signInWithEmailAndPassword(const QString &email, const QString &password)
{
    return d->signIn(codeText(protocol::SignIn),
                     QCborMap{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
}

QFuture<auth::AccountInfo> RemoteIdentity::signInWithGoogle()
{
    // Fails at once, without asking the server.
    return failedFuture<auth::AccountInfo>(Error(codeText(auth::errc::OperationNotSupported),
                                                 QStringLiteral("Google sign-in is not offered by the school server.")));
}

QFuture<void> RemoteIdentity::verifyPhoneNumber(const QString &)
{
    return failedFuture<void>(Error(codeText(auth::errc::OperationNotSupported),
                                    QStringLiteral("Phone sign-in is not offered on the desktop.")));
}

// The request goes out before the local state is cleared, and its answer is ignored. The local
// sign-out does not wait for it.
void RemoteIdentity::signOut()
{
    bool hasSession = false;
    {
        std::lock_guard lock(d->m);
        hasSession = !d->refreshToken.isEmpty();
    }
    // The server revokes the session; out of reach, the token is forgotten
    // here all the same and lapses there.
    if (hasSession)
        d->connection->send(codeText(protocol::SignOut), {}, [](const QCborMap &, const std::optional<Error> &) {});
    d->endLocally();
}

QFuture<QString> RemoteIdentity::createAccount(const QString &email, const QString &password, const QString &displayName)
{
    const QCborMap args{{QStringLiteral("email"), email},
                        {QStringLiteral("password"), password},
                        {QStringLiteral("displayName"), displayName}};
    return ask<QString>(*d->connection, codeText(protocol::CreateAccount), args, [weak = std::weak_ptr<Private>(d)](const QCborMap &ok) {
        const QString uid = ok.value(QStringLiteral("uid")).toString();
        if (uid.isEmpty())
            throw Error(codeText(errc::Internal), QStringLiteral("The school server did not say which account it made."));
        // Noted so that deleteCreatedAccount() accepts this uid later. The account signed in here
        // does not change.
        if (const auto self = weak.lock()) {
            std::lock_guard lock(self->m);
            self->createdAccounts.insert(uid);
        }
        return uid;
    });
}

QFuture<void> RemoteIdentity::deleteCreatedAccount(const QString &uid)
{
    {
        std::lock_guard lock(d->m);
        // The uid is taken off the list before the request is sent, so of two calls for the same
        // account only the first reaches the server.
        if (!d->createdAccounts.remove(uid))
            return failedFuture<void>(Error(codeText(errc::PermissionDenied),
                                            QStringLiteral("Only an account made by this program can be removed here.")));
    }
    return ask<void>(*d->connection, codeText(protocol::DeleteCreatedAccount), QCborMap{{QStringLiteral("uid"), uid}},
                     [](const QCborMap &) {});
}

QFuture<auth::MailDelivery> RemoteIdentity::sendPasswordResetEmail(const QString &email)
{
    return ask<auth::MailDelivery>(*d->connection, codeText(protocol::SendPasswordResetEmail),
                                   QCborMap{{QStringLiteral("email"), email}}, [](const QCborMap &answer) {
                                       // An answer without this key reads as false and so counts
                                       // as Sending.
                                       return answer.value(QLatin1String("queuedOnly")).toBool()
                                                  ? auth::MailDelivery::QueuedOnly
                                                  : auth::MailDelivery::Sending;
                                   });
}

// Only asks the server; the tokens and account held here stay as they are.
QFuture<void> RemoteIdentity::reauthenticate(const QString &email, const QString &password)
{
    return ask<void>(*d->connection, codeText(protocol::Reauthenticate),
                     QCborMap{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}},
                     [](const QCborMap &) {});
}

QFuture<void> RemoteIdentity::updatePassword(const QString &newPassword)
{
    return ask<void>(*d->connection, codeText(protocol::UpdatePassword), QCborMap{{QStringLiteral("newPassword"), newPassword}},
                     [](const QCborMap &) {});
}

QFuture<void> RemoteIdentity::updateProfile(const QString &displayName, const QString &photoUrl)
{
    const QCborMap args{{QStringLiteral("displayName"), displayName}, {QStringLiteral("photoUrl"), photoUrl}};
    return ask<void>(*d->connection, codeText(protocol::UpdateProfile), args, [weak = std::weak_ptr<Private>(d)](const QCborMap &ok) {
        const auth::AccountInfo updated = wire::decodeAccount(ok.value(QStringLiteral("account")));
        const auto self = weak.lock();
        if (!self)
            return;
        std::lock_guard lock(self->m);
        // The user may have signed out or changed accounts while the answer was on its way; it is
        // then dropped rather than written over another account. Otherwise the new profile shows
        // in currentUser() and the session file, without authStateChanged.
        if (self->account && self->account->uid == updated.uid) {
            self->account = updated;
            self->save();
        }
    });
}

// Qt ends the connection when the context is destroyed, so the slot may use it freely.
QMetaObject::Connection RemoteIdentity::onAuthStateChanged(QObject *context, std::function<void()> slot)
{
    return connect(this, &RemoteIdentity::authStateChanged, context, std::move(slot));
}

}  // namespace lorvane::remote
