#pragma once

#include "lib/models/user_profile.h"
#include "lib/services/cloud_app.h"
#include "platform/core/error.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace lorvane {

// Codes of the refusals the application adds to the identity service's own.
namespace accessc {
inline constexpr auto AccountDisabled = "user-disabled";  // the same code as a disabled identity account
inline constexpr auto SchoolSuspended = "school-suspended";
inline constexpr auto AccessRefused = "access-refused";
}  // namespace accessc

// Why an account may not use the program, as an error whose message can be shown
// as it is: its `users` record is disabled (`active` false), or its school is
// suspended (the platform operator excepted). Nothing when it may.
// `schoolStatus` is the school record's `status` ("" when unknown or missing).
std::optional<Error> accountAccessRefusal(const UserProfile &profile, const QString &schoolStatus);

// The database's access rules let a shut-out account read nothing, not even its
// own records: a refused read of them means the account is disabled or its
// school suspended. Turns such a refusal into a message that can be shown, and
// leaves other failures as they are.
Error explainRefusedRead(const Error &error);

// What a screen says after asking for a password-reset mail to `email`:
// `sentText` when a mail service will deliver it, otherwise that the mail waits
// in the queue, so nobody is told a mail went out that did not.
QString resetMailNotice(auth::MailDelivery delivery, const QString &email, const QString &sentText);

// Signs people in and out of the identity service and keeps a login-session
// record per sign-in under the user's school. Which screen follows is the
// router's business.
class AuthService : public QObject {
    Q_OBJECT
public:
    // The single instance for the current cloud app, created on first use.
    static AuthService &instance();

    // A disabled account or a member of a suspended school is signed out again and
    // the call fails with accountAccessRefusal's error. Identity failures reach the
    // caller unchanged. The login-session record is written in the background.
    QFuture<AccountInfo> signInWithEmail(const QString &email, const QString &password);
    // Runs the identity service's Google flow; none when the person abandoned it.
    QFuture<std::optional<AccountInfo>> signInWithGoogle();
    // Whether the identity service has a Google sign-in at all (a school
    // server has none).
    static bool offersGoogleSignIn();

    using CodeSent = std::function<void(const QString &verificationId)>;
    using VerifiedAutomatically = std::function<void(const AccountInfo &user)>;
    using VerificationFailed = std::function<void(const Error &error)>;
    // Completes when the start of the verification has been answered; its outcome
    // reaches the callbacks. On the desktop the identity service refuses phone
    // verification, so `failed` is called.
    QFuture<void> sendPhoneOtp(const QString &phone, CodeSent codeSent, VerifiedAutomatically verifiedAutomatically,
                               VerificationFailed failed);
    // Phone credentials exist on phones only: fails with
    // "operation-not-supported-in-this-environment" on the desktop.
    QFuture<AccountInfo> verifyOtpCode(const QString &verificationId, const QString &code);

    // Closes the open login-session record, removes the push token and signs out
    // of the identity service. Only the last step can fail.
    QFuture<void> signOut();

    // Where the open login session is kept between runs of the program, so that
    // a sign-out after a restart (the identity's session was restored) still
    // closes the record the sign-in opened. Without it only this run knows it.
    struct SessionMemory {
        std::function<QString()> read;
        std::function<void(const QString &)> write;
    };
    static void setSessionMemory(SessionMemory memory);

    // Records a new photo address on the signed-in user's `users` record; does
    // nothing when nobody is signed in. A failed write reaches the caller.
    QFuture<void> updatePhotoUrl(const QString &url);

private:
    explicit AuthService(QObject *parent);

    struct OpenSession {
        QString uid;
        QString id;
        QString schoolId;
        QDateTime start;  // local time
    };

    QFuture<AccountInfo> admit(QFuture<AccountInfo> signIn);
    QFuture<AccountInfo> checkAccess(const AccountInfo &user);
    void writeLoginSession(const QString &uid, const cloud::ValueMap &userData);
    QFuture<void> endLoginSession();
    void rememberSession(const OpenSession &session);
    std::optional<OpenSession> rememberedSession(const QString &uid) const;

    // "desktop": this build runs on desktop platforms only.
    static QString deviceType();

    std::optional<OpenSession> session_;
    QFuture<void> pendingSessionWrite_;
};

}  // namespace lorvane
