#pragma once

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

// Error codes of the identity service, carried by lorvane::Error::code().
namespace errc {
inline constexpr auto WrongPassword = "wrong-password";
inline constexpr auto InvalidCredential = "invalid-credential";
inline constexpr auto UserNotFound = "user-not-found";
inline constexpr auto UserDisabled = "user-disabled";
inline constexpr auto EmailAlreadyInUse = "email-already-in-use";  // message "EMAIL_EXISTS"
inline constexpr auto WeakPassword = "weak-password";
inline constexpr auto InvalidEmail = "invalid-email";
inline constexpr auto TooManyRequests = "too-many-requests";
inline constexpr auto RequiresRecentLogin = "requires-recent-login";
inline constexpr auto NoUser = "no-user";
inline constexpr auto InvalidActionCode = "invalid-action-code";  // unknown or already used reset token
inline constexpr auto ExpiredActionCode = "expired-action-code";  // reset token older than one hour
inline constexpr auto OperationNotSupported = "operation-not-supported-in-this-environment";
inline constexpr auto GoogleNotConfigured = "operation-not-allowed";  // "Google sign-in is not configured."
inline constexpr auto Cancelled = "cancelled";  // the Google sign-in was abandoned or timed out
}  // namespace errc

struct AccountInfo {
    QString uid;            // 28 random characters [A-Za-z0-9]
    QString email;          // as entered; unique case-insensitively
    QString displayName, phone, photoUrl;
    bool disabled = false;
    bool emailVerified = false;
    bool pending = false;   // made by a registration that has not finished: cannot sign in
    QStringList providers;  // "password", "google.com"
    QDateTime createdAt, lastSignInAt;
};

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

struct IdentityOptions {
    QString databaseFile;   // the identity store (its own SQLite file in the data folder)
    QString sessionFile;    // where the signed-in session's refresh token is kept (mode 0600)
    lorvane::MailSink mailSink;  // null = reset mail cannot be sent ("unavailable")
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

class IdentityService : public QObject {
    Q_OBJECT
public:
    // Opens (creating if needed) the identity store and restores a saved session.
    // Throws lorvane::Error when the store cannot be opened.
    static std::unique_ptr<IdentityService> open(const IdentityOptions &options);
    ~IdentityService() override;

    std::optional<AccountInfo> currentUser() const;

    QFuture<AccountInfo> signInWithEmailAndPassword(const QString &email, const QString &password);
    QFuture<AccountInfo> signInWithGoogle();               // loopback OAuth flow
    QFuture<void> verifyPhoneNumber(const QString &phone);  // fails with "operation-not-supported-in-this-environment" on the desktop
    void signOut();

    // Does not change currentUser; "email-already-in-use" (message "EMAIL_EXISTS"), "weak-password", "invalid-email".
    QFuture<QString> createAccount(const QString &email, const QString &password, const QString &displayName);
    QFuture<void> sendPasswordResetEmail(const QString &email);
    QFuture<void> confirmPasswordReset(const QString &token, const QString &newPassword);
    QFuture<void> reauthenticate(const QString &email, const QString &password);
    QFuture<void> updatePassword(const QString &newPassword);  // "requires-recent-login" unless re-authenticated within 5 minutes
    QFuture<void> updateProfile(const QString &displayName, const QString &photoUrl);

    // Server-side operations (no caller check here; the server side checks its callers):
    std::optional<AccountInfo> accountByUid(const QString &uid) const;
    std::optional<AccountInfo> accountByEmail(const QString &email) const;
    QFuture<void> setDisabled(const QString &uid, bool disabled);
    QFuture<void> deleteAccount(const QString &uid);
    // A registration's account: it holds its address but cannot sign in until
    // activated, so a registration cut short never leaves a usable account
    // without its records. Fails as createAccount does.
    QFuture<QString> createPendingAccount(const QString &email, const QString &password, const QString &displayName);
    QFuture<void> activateAccount(const QString &uid);  // "user-not-found" once the account is gone
    // Removes the account only while it is still pending; false when it was not.
    QFuture<bool> removePendingAccount(const QString &uid);
    QList<AccountInfo> pendingAccounts() const;
    // Issues a password-reset token for an account without mailing it (the server
    // side builds its own "set your password" mail). Throws "user-not-found".
    QString issuePasswordResetToken(const QString &uid);

signals:
    void authStateChanged();  // currentUser() changed (sign-in, sign-out, disabled/deleted while signed in)

private:
    struct Private;
    explicit IdentityService(std::shared_ptr<Private> d);
    QFuture<QString> insertAccount(const QString &email, const QString &password, const QString &displayName,
                                   bool pending);
    std::shared_ptr<Private> d;
};

}  // namespace lorvane::auth
