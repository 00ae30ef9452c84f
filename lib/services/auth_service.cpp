#include "lib/services/auth_service.h"

#include "lib/services/notification_service.h"
#include "platform/core/clock.h"
#include "records/school_records.h"

#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>

namespace lorvane {

using cloud::CollectionPath;
using cloud::DocumentPath;
using cloud::DocumentSnapshot;
using cloud::Value;
using cloud::ValueMap;
namespace c = records::collection;
namespace f = records::field;
namespace v = records::value;

namespace {

DocumentPath userDoc(const QString &uid)
{
    return records::topLevelDoc(c::users, uid);
}

QString textOr(const ValueMap &data, const QString &key, const QString &fallback = QString())
{
    const Value value = data.value(key);
    return value.isString() ? value.toString() : fallback;
}

// Disk I/O and the identity service may answer on other threads; every step of
// this service continues on the UI thread through its own object.
QFuture<void> readyVoid()
{
    return QtFuture::makeReadyFuture();
}

AuthService::SessionMemory &sessionMemory()
{
    static AuthService::SessionMemory memory;
    return memory;
}

}  // namespace

std::optional<Error> accountAccessRefusal(const UserProfile &profile, const QString &schoolStatus)
{
    if (!profile.active) {
        return Error(accessc::AccountDisabled,
                     QStringLiteral("This account has been disabled. Please contact your school administrator."));
    }
    if (profile.role != v::roleSuperAdmin && schoolStatus == v::schoolSuspended) {
        return Error(accessc::SchoolSuspended,
                     QStringLiteral("Your school's account has been suspended. Please contact the platform administrator."));
    }
    return std::nullopt;
}

Error explainRefusedRead(const Error &error)
{
    if (error.code() != QLatin1String(errc::PermissionDenied))
        return error;
    // Nothing can be read to tell who this is: the advice fits a school's own
    // administrator too, who cannot turn to themselves.
    return Error(accessc::AccessRefused,
                 QStringLiteral("This account has been disabled or its school suspended. "
                                "Please contact your school administrator, or the platform administrator "
                                "if you administer the school."));
}

QString resetMailNotice(auth::MailDelivery delivery, const QString &email, const QString &sentText)
{
    if (delivery == auth::MailDelivery::Sending)
        return sentText;
    return QStringLiteral("The password reset email to %1 is queued but not sent: no mail service is set up.")
        .arg(email);
}

AuthService::AuthService(QObject *parent)
    : QObject(parent), pendingSessionWrite_(readyVoid())
{
}

AuthService &AuthService::instance()
{
    QObject *scope = CloudApp::serviceScope();
    if (auto *existing = scope->findChild<AuthService *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new AuthService(scope);
}

void AuthService::setSessionMemory(SessionMemory memory)
{
    sessionMemory() = std::move(memory);
}

void AuthService::rememberSession(const OpenSession &session)
{
    const SessionMemory &memory = sessionMemory();
    if (!memory.write)
        return;
    QString text;
    if (!session.id.isEmpty()) {
        const QJsonObject kept{{QStringLiteral("uid"), session.uid},
                               {QStringLiteral("id"), session.id},
                               {QStringLiteral("schoolId"), session.schoolId},
                               {QStringLiteral("start"), QString::number(session.start.toMSecsSinceEpoch())}};
        text = QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact));
    }
    try {
        memory.write(text);
    } catch (...) {
        // Bookkeeping: a session that cannot be remembered stays open after a restart.
    }
}

std::optional<AuthService::OpenSession> AuthService::rememberedSession(const QString &uid) const
{
    const SessionMemory &memory = sessionMemory();
    if (!memory.read || uid.isEmpty())
        return std::nullopt;
    QString text;
    try {
        text = memory.read();
    } catch (...) {
        return std::nullopt;
    }
    const QJsonObject kept = QJsonDocument::fromJson(text.toUtf8()).object();
    // Another account's session is not this sign-out's to close.
    if (kept.value(QStringLiteral("uid")).toString() != uid)
        return std::nullopt;
    bool ok = false;
    const qint64 start = kept.value(QStringLiteral("start")).toString().toLongLong(&ok);
    return OpenSession{uid, kept.value(QStringLiteral("id")).toString(), kept.value(QStringLiteral("schoolId")).toString(),
                       ok ? QDateTime::fromMSecsSinceEpoch(start) : QDateTime()};
}

QString AuthService::deviceType()
{
    return QStringLiteral("desktop");
}

QFuture<AccountInfo> AuthService::signInWithEmail(const QString &email, const QString &password)
{
    return admit(CloudApp::identity().signInWithEmailAndPassword(email, password));
}

bool AuthService::offersGoogleSignIn()
{
    return !CloudApp::isInitialized() || CloudApp::identity().offersGoogleSignIn();
}

QFuture<std::optional<AccountInfo>> AuthService::signInWithGoogle()
{
    // The desktop build signs in through the identity service's loopback flow,
    // which carries the desktop client id; the phones' account picker has no
    // counterpart here.
    return admit(CloudApp::identity().signInWithGoogle())
        .then(this, [](const AccountInfo &user) { return std::optional<AccountInfo>(user); })
        .onFailed(this, [](const Error &error) -> std::optional<AccountInfo> {
            // An abandoned browser flow is the desktop's way of cancelling.
            if (error.code() == QLatin1String(auth::errc::Cancelled))
                return std::nullopt;
            throw error;
        });
}

QFuture<void> AuthService::sendPhoneOtp(const QString &phone, CodeSent codeSent,
                                        VerifiedAutomatically verifiedAutomatically, VerificationFailed failed)
{
    // The identity service answers a successful start without a verification id,
    // so there is nothing to hand to `codeSent`: phone sign-in needs the phone
    // builds' verification, which the desktop service refuses.
    Q_UNUSED(codeSent);
    Q_UNUSED(verifiedAutomatically);
    return CloudApp::identity()
        .verifyPhoneNumber(phone)
        .onFailed(this, [failed](const Error &error) {
            if (failed)
                failed(error);
        })
        .onFailed(this, [failed] {
            if (failed)
                failed(Error(errc::Internal, QStringLiteral("Phone verification could not be started.")));
        });
}

QFuture<AccountInfo> AuthService::verifyOtpCode(const QString &verificationId, const QString &code)
{
    Q_UNUSED(verificationId);
    Q_UNUSED(code);
    return QtFuture::makeExceptionalFuture<AccountInfo>(
        Error(auth::errc::OperationNotSupported,
              QStringLiteral("Phone sign-in is only available on Android and iOS.")));
}

QFuture<AccountInfo> AuthService::admit(QFuture<AccountInfo> signIn)
{
    return signIn.then(this, [this](const AccountInfo &user) { return checkAccess(user); }).unwrap();
}

// Lets a freshly signed-in account through only when its users record is enabled
// and its school is not suspended; otherwise signs it out again. A record that
// cannot be read keeps the account out as well: the check must not fail open.
// The access rules refuse every read of a shut-out account, so a refusal here is
// reported as such.
QFuture<AccountInfo> AuthService::checkAccess(const AccountInfo &user)
{
    cloud::Database &db = CloudApp::database();
    const QString uid = user.uid;
    return db.get(userDoc(uid))
        .then(this,
              [this, user](const DocumentSnapshot &snapshot) -> QFuture<AccountInfo> {
                  // No users record: no profile, so the router keeps the person on the
                  // sign-in screens; there is nothing to check and no session to record.
                  if (!snapshot.exists)
                      return QtFuture::makeReadyFuture(user);
                  const UserProfile profile = UserProfile::fromMap(snapshot.id(), snapshot.data);
                  if (auto refusal = accountAccessRefusal(profile, QString()))
                      throw *refusal;
                  const QString schoolId = profile.schoolId.value_or(QString());
                  if (profile.role == v::roleSuperAdmin || schoolId.isEmpty()) {
                      writeLoginSession(user.uid, snapshot.data);
                      return QtFuture::makeReadyFuture(user);
                  }
                  return CloudApp::database()
                      .get(records::schoolDoc(schoolId))
                      .then(this, [this, user, profile, userData = snapshot.data](const DocumentSnapshot &school) {
                          if (auto refusal = accountAccessRefusal(profile, textOr(school.data, f::status)))
                              throw *refusal;
                          writeLoginSession(user.uid, userData);
                          return user;
                      });
              })
        .unwrap()
        .onFailed(this, [uid](const Error &error) -> AccountInfo {
            const auto current = CloudApp::identity().currentUser();
            if (current && current->uid == uid)
                CloudApp::identity().signOut();
            throw explainRefusedRead(error);
        });
}

// Background bookkeeping: every failure is swallowed and leaves nothing
// remembered. Takes the users record already read for the access check.
void AuthService::writeLoginSession(const QString &uid, const ValueMap &userData)
{
    const Value schoolIdValue = userData.value(f::schoolId);
    if (!schoolIdValue.isString() || schoolIdValue.toString().isEmpty())
        return;
    const QString schoolId = schoolIdValue.toString();

    const ValueMap record{
        {f::userId, uid},
        {f::displayName, textOr(userData, f::displayName, QStringLiteral(""))},
        {f::role, textOr(userData, f::role, QStringLiteral(""))},
        {f::schoolId, schoolId},
        {f::loginAt, Value::serverTimestamp()},
        {f::deviceType, deviceType()},
        {f::active, true},
    };

    QFuture<QString> added;
    try {
        added = CloudApp::database().add(
            records::schoolCollection(schoolId, c::loginSessions), record);
    } catch (...) {
        return;
    }
    pendingSessionWrite_ = added
                               .then(this,
                                     [this, uid, schoolId](const QString &id) {
                                         session_ = OpenSession{uid, id, schoolId, clock().localNow()};
                                         rememberSession(*session_);
                                     })
                               .onFailed(this, [] {});
}

QFuture<void> AuthService::endLoginSession()
{
    std::optional<OpenSession> session = std::exchange(session_, std::nullopt);
    if (!session) {
        // Signed in by an earlier run of the program, whose session was restored.
        const auto user = CloudApp::identity().currentUser();
        session = rememberedSession(user ? user->uid : QString());
    }
    rememberSession(OpenSession{});
    if (!session || session->id.isEmpty() || session->schoolId.isEmpty())
        return readyVoid();

    const qint64 seconds = session->start.isValid() ? session->start.msecsTo(clock().localNow()) / 1000 : 0;
    const DocumentPath record = records::schoolRecord(session->schoolId, c::loginSessions, session->id);
    try {
        return CloudApp::database()
            .update(record, {{f::logoutAt, Value::serverTimestamp()},
                             {f::durationSeconds, seconds},
                             {f::active, false}})
            .onFailed(this, [] {});
    } catch (...) {
        return readyVoid();
    }
}

QFuture<void> AuthService::signOut()
{
    // A sign-in whose session record is still being written is waited for, so the
    // record it adds is the one closed here.
    return pendingSessionWrite_.then(this, [this] { return endLoginSession(); })
        .unwrap()
        .then(this,
              [this]() -> QFuture<void> {
                  const auto user = CloudApp::identity().currentUser();
                  if (!user)
                      return readyVoid();
                  try {
                      return NotificationService::instance().unregisterToken(user->uid).onFailed(this, [] {});
                  } catch (...) {
                      return readyVoid();
                  }
              })
        .unwrap()
        .then(this, [] {
            CloudApp::identity().signOut();
            // Phones also sign out of their Google account picker here; the desktop
            // build signs in through the identity service and has no such client.
        });
}

QFuture<void> AuthService::updatePhotoUrl(const QString &url)
{
    const auto user = CloudApp::identity().currentUser();
    if (!user)
        return readyVoid();
    return CloudApp::database().update(
        userDoc(user->uid), {{f::photoUrl, url}, {f::updatedAt, Value::serverTimestamp()}});
}

}  // namespace lorvane
