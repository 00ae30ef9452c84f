#pragma once

// The identity service as the application uses it: the account record, the
// error codes callers branch on and the calls. Header only and free of
// meta-object code, so that data/app.so, the program's plug-in and the tests
// all share this one interface without linking each other's code.

#include <QDateTime>
#include <QFuture>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;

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

// What became of a mail the service was asked to send: handed to the mail
// service for delivery, or only queued because no mail service is set up (it
// waits there until one is).
enum class MailDelivery { Sending, QueuedOnly };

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

// Failures arrive as lorvane::Error with one of the codes above (or a platform
// code such as "unavailable"). Callers never rely on a returned future having
// finished already: a remote service answers later.
class Identity
{
public:
    virtual ~Identity() = default;

    // None when signed out.
    virtual std::optional<AccountInfo> currentUser() const = 0;

    virtual QFuture<AccountInfo> signInWithEmailAndPassword(const QString &email, const QString &password) = 0;
    virtual QFuture<AccountInfo> signInWithGoogle() = 0;
    // Whether signInWithGoogle can succeed at all here: a sign-in page leaves
    // out what the service refuses whatever the user does.
    virtual bool offersGoogleSignIn() const { return true; }
    // Fails with "operation-not-supported-in-this-environment" on the desktop.
    virtual QFuture<void> verifyPhoneNumber(const QString &phone) = 0;
    virtual void signOut() = 0;

    // Does not change currentUser(); "email-already-in-use" (message
    // "EMAIL_EXISTS"), "weak-password", "invalid-email".
    virtual QFuture<QString> createAccount(const QString &email, const QString &password,
                                           const QString &displayName) = 0;
    // Mails a link to the account page where the account's owner chooses a new
    // password. Only the account's owner, the administrator of its school and
    // the platform operator may ask; an address without an account gets the
    // same answer as one with, so the call tells nobody who has an account.
    virtual QFuture<MailDelivery> sendPasswordResetEmail(const QString &email) = 0;
    virtual QFuture<void> reauthenticate(const QString &email, const QString &password) = 0;
    // "requires-recent-login" unless re-authenticated within 5 minutes.
    virtual QFuture<void> updatePassword(const QString &newPassword) = 0;
    virtual QFuture<void> updateProfile(const QString &displayName, const QString &photoUrl) = 0;

    // Runs `slot` on `context`'s thread after every change of currentUser()
    // (sign-in, sign-out, the account disabled or deleted while signed in), for
    // as long as both live. An invalid connection means there is nothing to
    // follow yet.
    virtual QMetaObject::Connection onAuthStateChanged(QObject *context, std::function<void()> slot) = 0;

protected:
    Identity() = default;
    Identity(const Identity &) = default;
    Identity &operator=(const Identity &) = default;
};

}  // namespace lorvane::auth
