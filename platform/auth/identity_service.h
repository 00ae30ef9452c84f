#pragma once

#include "platform/auth/identity.h"
#include "platform/core/error.h"
#include "platform/core/mail.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace lorvane::auth {

// Where the Google provider lives and who we are to it. Empty = not configured.
struct GoogleSignInSettings {
    QString issuer;          // e.g. "https://accounts.google.com"; the ID token's "iss" must match
    QUrl authorizationUrl;   // the browser is sent here
    QUrl tokenUrl;           // the code is exchanged here
    QUrl jwksUrl;            // the provider's signing keys (RS256)
    QString clientId;        // the ID token's "aud" must match
    QString clientSecret;    // empty for a public (PKCE-only) client
    QString scope = QStringLiteral("openid email");

    bool isConfigured() const
    {
        return !issuer.isEmpty() && authorizationUrl.isValid() && tokenUrl.isValid()
               && jwksUrl.isValid() && !clientId.isEmpty();
    }
};

// How long a mailed code lasts: one that opens a new account, and one that
// resets a forgotten password.
inline constexpr qint64 kNewAccountCodeLifetimeMs = 7LL * 24 * 60 * 60 * 1000;
inline constexpr qint64 kResetCodeLifetimeMs = 60LL * 60 * 1000;

// Whether a caller may have a password-reset mail sent to an account.
enum class ResetMailDecision {
    Send,        // mail the account
    AnswerOnly,  // answer as if it was mailed, mail nothing (an account the caller may not reach)
    Refuse,      // "permission-denied"
};
// Decides for the account `targetUid`, which is empty when no usable account
// has the address; a policy must refuse a caller without also looking at the
// target, so that its answers tell nobody which addresses have accounts.
using ResetMailPolicy = std::function<QFuture<ResetMailDecision>(const QString &callerUid, const QString &targetUid)>;

struct IdentityOptions {
    QString databaseFile;   // the identity store (its own SQLite file in the data folder)
    // The store in the tables of a PostgreSQL schema instead (a libpq connection
    // string), shared by every server replica on it; empty = databaseFile. An
    // existing databaseFile is moved into an empty shared store at open and
    // renamed to "<databaseFile>.moved".
    QString postgres;
    QString postgresSchema = QStringLiteral("lorvane");
    QString sessionFile;    // where the signed-in session's refresh token is kept (mode 0600)
    lorvane::MailSink mailSink;  // null = reset mail cannot be sent ("unavailable")
    // No mail service is set up: mail handed to mailSink waits in its queue.
    bool mailQueuedOnly = false;
    // Who may ask for a reset mail to another account. Null = any caller (tools and tests).
    ResetMailPolicy resetMailPolicy;
    // The account page; mailed codes are links to it (see accountPageLink).
    QUrl accountPageUrl;
    // Tests only: cheaper Argon2id limits; the program never sets these.
    std::optional<std::pair<unsigned long long, size_t>> hashLimits;  // opslimit, memlimit
    // Google sign-in settings; not configured = signInWithGoogle fails with "Google sign-in is not configured."
    GoogleSignInSettings google;
    // Opens the authorisation address in a browser. Null = the system browser
    // (QDesktopServices). Tests play the browser here.
    std::function<void(const QUrl &)> openBrowser;
    // How long the Google sign-in waits for the browser to come back.
    int googleTimeoutMs = 5 * 60 * 1000;
};

// A refresh session opened for a remote client. The session id is stable for
// the session's life; the token ("selector.secret") is replaced at every use.
struct RefreshSession {
    QString uid;
    QString sessionId;
    QString token;
};

// The identity service: accounts in their own SQLite file in the data folder,
// or in PostgreSQL when the server runs there. The application reaches it through the Identity interface; the
// server side uses the operations below it as well.
class IdentityService : public QObject, public Identity {
    Q_OBJECT
public:
    // Opens (creating if needed) the identity store and restores a saved session.
    // Throws lorvane::Error when the store cannot be opened.
    static std::unique_ptr<IdentityService> open(const IdentityOptions &options);
    ~IdentityService() override;

    std::optional<AccountInfo> currentUser() const override;

    QFuture<AccountInfo> signInWithEmailAndPassword(const QString &email, const QString &password) override;
    QFuture<AccountInfo> signInWithGoogle() override;               // loopback OAuth flow
    QFuture<void> verifyPhoneNumber(const QString &phone) override;  // fails with "operation-not-supported-in-this-environment" on the desktop
    void signOut() override;

    // Does not change currentUser; "email-already-in-use" (message "EMAIL_EXISTS"), "weak-password", "invalid-email".
    QFuture<QString> createAccount(const QString &email, const QString &password, const QString &displayName) override;
    // Asked by the signed-in user of this process.
    QFuture<MailDelivery> sendPasswordResetEmail(const QString &email) override;
    // Asked by the account `callerUid` (empty = nobody signed in); judged by
    // the options' resetMailPolicy.
    QFuture<MailDelivery> sendPasswordResetEmailFor(const QString &callerUid, const QString &email);
    // The address of the account a code is for; throws "invalid-action-code" or
    // "expired-action-code". Known and unknown codes take the same work.
    QString accountForCode(const QString &token);
    // Sets the password with a mailed code and ends every session of the
    // account. The code is used up; an unknown code costs as much time as a known one.
    QFuture<void> confirmPasswordReset(const QString &token, const QString &newPassword);
    QFuture<void> reauthenticate(const QString &email, const QString &password) override;
    QFuture<void> updatePassword(const QString &newPassword) override;  // "requires-recent-login" unless re-authenticated within 5 minutes
    QFuture<void> updateProfile(const QString &displayName, const QString &photoUrl) override;

    QMetaObject::Connection onAuthStateChanged(QObject *context, std::function<void()> slot) override
    {
        return connect(this, &IdentityService::authStateChanged, context, std::move(slot));
    }

    // Server-side operations (no caller check here; the server side checks its callers):
    std::optional<AccountInfo> accountByUid(const QString &uid) const;
    std::optional<AccountInfo> accountByEmail(const QString &email) const;
    QFuture<void> setDisabled(const QString &uid, bool disabled);
    QFuture<void> deleteAccount(const QString &uid);
    // A registration's account: it holds its address but cannot sign in until
    // activated, so a registration cut short never leaves a usable account
    // without its records. Fails as createAccount does.
    QFuture<QString> createPendingAccount(const QString &email, const QString &password, const QString &displayName);
    // An account whose owner chooses the password later, through a reset code:
    // no password signs in to it until then. Made for people the school enrols
    // by the thousand, so no slow hash is spent on a secret nobody would know.
    // Fails as createAccount does, bar "weak-password".
    QFuture<QString> createAccountWithoutPassword(const QString &email, const QString &displayName);
    QFuture<void> activateAccount(const QString &uid);  // "user-not-found" once the account is gone
    // Removes the account only while it is still pending; false when it was not.
    QFuture<bool> removePendingAccount(const QString &uid);
    QList<AccountInfo> pendingAccounts() const;
    // Whether a password signs in to the account; false for an unknown uid and
    // for an account made for its owner to choose the password of.
    bool hasPassword(const QString &uid) const;
    // Issues a password-reset token for an account without mailing it (the server
    // side builds its own "set your password" mail); it replaces the account's
    // earlier ones. Throws "user-not-found".
    QString issuePasswordResetToken(const QString &uid, qint64 lifetimeMs = kResetCodeLifetimeMs);
    // The account page's link for a token; empty while the page has no address.
    QUrl accountPageLink(const QString &token) const;
    // The page's address once it is known (a local service learns its port when it starts).
    void setAccountPageUrl(const QUrl &url);
    // Whether mail only waits in the queue (no mail service is set up).
    bool mailQueuedOnly() const;
    // The key that signs access tokens when the store is shared in PostgreSQL:
    // made once for every replica of the server, so a token one signs verifies
    // on all. Empty on an embedded store, whose key is a file of its own.
    std::optional<QByteArray> sharedTokenKey();

    // For a server acting for remote clients. None of these reads or changes the
    // signed-in user of this process.

    // Checks an e-mail address and password with the same throttling, codes and
    // disabled/pending rules as signInWithEmailAndPassword, and records the sign-in.
    // Wrong passwords are counted per account and `clientAddress`, so guesses
    // from one client never slow down the account's owner at another; and per
    // account from every address, which holds back only addresses that never
    // signed in to the account (a reset code starts that count again).
    QFuture<AccountInfo> verifyCredentials(const QString &email, const QString &password,
                                           const QString &clientAddress = {});
    // Opens a refresh session for an enabled account, counting as a fresh proof
    // of its password. Throws "user-not-found" or "user-disabled".
    RefreshSession openSession(const QString &uid);
    // Spends a refresh token and hands out its successor. A token already spent
    // ends its session (someone replayed it); an unknown, ended or malformed token,
    // or one whose account is disabled or gone, throws "unauthenticated".
    RefreshSession redeemSession(const QString &token);
    // Whether the session is still open (and, given a uid, belongs to it).
    bool sessionActive(const QString &sessionId, const QString &uid = {}) const;
    void revokeSession(const QString &sessionId);
    void revokeSessions(const QString &uid);
    // Proves the password again within `sessionId`, so that the session may change
    // the password for the next 5 minutes. Fails as reauthenticate does.
    QFuture<void> reauthenticateFor(const QString &uid, const QString &sessionId, const QString &email,
                                    const QString &password);
    // "requires-recent-login" unless `sessionId` proved the password within 5
    // minutes; ends every other session of the account.
    QFuture<void> updatePasswordFor(const QString &uid, const QString &sessionId, const QString &newPassword);
    QFuture<AccountInfo> updateProfileFor(const QString &uid, const QString &displayName, const QString &photoUrl);

signals:
    void authStateChanged();  // currentUser() changed (sign-in, sign-out, disabled/deleted while signed in)

private:
    struct Private;
    explicit IdentityService(std::shared_ptr<Private> d);
    QFuture<QString> insertAccount(const QString &email, const std::optional<QString> &password,
                                   const QString &displayName, bool pending);
    std::shared_ptr<Private> d;
};

}  // namespace lorvane::auth
