/*
 * Turns a registration request into an account, a school record and a users record. handle()
 * checks the request, reserves the email address and passes the work to an Attempt, which creates
 * a pending account, writes both records in one batch and only then activates the account. A
 * pending account therefore marks unfinished work, and settle() activates or removes it depending
 * on whether its users record exists. Refusals and failed steps reach the caller as an ordinary
 * answer with a success flag and a message.
 */
#include "school_server/registration_service.h"

#include "records/school_records.h"

#include "platform/auth/identity_service.h"

#include <QLoggingCategory>
#include <QPromise>
#include <QRegularExpression>
#include <QStringList>

namespace lorvane::server {

namespace c = records::collection;
namespace f = records::field;
namespace v = records::value;

namespace {

Q_LOGGING_CATEGORY(lcRegistration, "lorvane.server.registration")

const QStringList kRegions = {
    QStringLiteral("Greater Accra"), QStringLiteral("Ashanti"),    QStringLiteral("Western"),
    QStringLiteral("Central"),       QStringLiteral("Eastern"),    QStringLiteral("Volta"),
    QStringLiteral("Northern"),      QStringLiteral("Upper East"), QStringLiteral("Upper West"),
    QStringLiteral("Bono"),          QStringLiteral("Western North"), QStringLiteral("Ahafo"),
    QStringLiteral("Bono East"),     QStringLiteral("Oti"),        QStringLiteral("Savannah"),
    QStringLiteral("North East"),
};

// Compared exactly, including case, and stored unchanged in the school record. A source equal to
// v::acquisitionSourceOther also needs a detail text.
const QStringList kAcquisitionSources = {
    QStringLiteral("tiktok"),   QStringLiteral("x_twitter"), QStringLiteral("instagram"),
    QStringLiteral("facebook"), QStringLiteral("whatsapp"),  QStringLiteral("snapchat"),
    QStringLiteral("telegram"), QStringLiteral("friend"),    QStringLiteral("google"),
    QStringLiteral("referral"), QStringLiteral("other"),
};

namespace limits = registration_limits;

// These texts are shared by the checks made up front and by the errors the identity service
// reports later, so the client reads the same message whichever of them refused.
const QString kEmailInUse = QStringLiteral("An account with this email already exists.");
const QString kInvalidEmail = QStringLiteral("Enter a valid email address.");
// The figure is spelled out in the text, so it has to change together with limits::kMinPassword.
const QString kShortPassword = QStringLiteral("Password must be at least 8 characters.");
// Says nothing about the cause; an error code, where there is one, goes to the log only.
const QString kFailed = QStringLiteral("Registration failed. Please try again.");

QString tooLong(const QString &what, qsizetype limit)
{
    // The first arg() fills %1 and the second the remaining %2, giving "District must be at most N
    // characters." with N taken from the limit.
    return QStringLiteral("%1 must be at most %2 characters.").arg(what).arg(limit);
}

// The account's uid is also the id of its users record, which lets settle() find the record from
// the account alone.
cloud::DocumentPath userPath(const QString &uid)
{
    return cloud::DocumentPath({c::users, uid});
}

// A missing key and a value of another type both read as empty, so the emptiness and length checks
// in validate() cover them: a password sent as the number 12345678 is refused as too short.
QString text(const QJsonObject &request, const QString &key)
{
    const QJsonValue value = request.value(key);
    return value.isString() ? value.toString() : QString();
}

QJsonObject refusal(const QString &message)
{
    return QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("message"), message}};
}

}  // namespace

RegistrationService::RegistrationService(std::shared_ptr<cloud::Database> server, auth::IdentityService &identity)
    : server_(std::move(server)), identity_(identity)
{
    // Registrations an earlier run did not finish: the records decide.
    for (const auth::AccountInfo &account : identity_.pendingAccounts()) {
        settle(account.uid).onFailed(context_.get(), [] {
            qCWarning(lcRegistration) << "An unfinished registration could not be settled; it is tried again later.";
            return false;
        });
    }
}

// Returns the message for the first problem found, or an empty string when the request may go on.
// The trimmed copies are not written back to the request, so the Attempt has to trim the same
// fields again; otherwise it could store text longer than what was measured here.
QString RegistrationService::validate(const QJsonObject &request)
{
    const QString schoolName = text(request, QStringLiteral("schoolName")).trimmed();
    const QString region = text(request, f::region);
    const QString district = text(request, f::district).trimmed();
    const QString adminName = text(request, QStringLiteral("adminName")).trimmed();
    const QString adminEmail = text(request, QStringLiteral("adminEmail")).trimmed();
    // Not trimmed, since spaces are part of a password: it is measured here and passed to the
    // identity service exactly as sent.
    const QString password = text(request, QStringLiteral("adminPassword"));
    const QString source = text(request, f::acquisitionSource);
    const QString detail = text(request, f::acquisitionSourceDetail).trimmed();
    static const QRegularExpression emailForm(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));

    if (schoolName.isEmpty())
        return QStringLiteral("School name is required.");
    if (schoolName.size() > limits::kMaxSchoolName)
        return tooLong(QStringLiteral("School name"), limits::kMaxSchoolName);
    if (!kRegions.contains(region))
        return QStringLiteral("Please select your region.");
    if (district.isEmpty())
        return QStringLiteral("Please select your district.");
    if (district.size() > limits::kMaxDistrict)
        return tooLong(QStringLiteral("District"), limits::kMaxDistrict);
    if (adminName.isEmpty())
        return QStringLiteral("Administrator name is required.");
    if (adminName.size() > limits::kMaxAdminName)
        return tooLong(QStringLiteral("Administrator name"), limits::kMaxAdminName);
    if (adminEmail.size() > limits::kMaxAdminEmail)
        return tooLong(QStringLiteral("Email"), limits::kMaxAdminEmail);
    // Also catches an empty address, which has no check of its own.
    if (!emailForm.match(adminEmail).hasMatch())
        return kInvalidEmail;
    if (password.size() < limits::kMinPassword)
        return kShortPassword;
    if (password.size() > limits::kMaxPassword)
        return tooLong(QStringLiteral("Password"), limits::kMaxPassword);
    if (!kAcquisitionSources.contains(source))
        return QStringLiteral("Please tell us where you heard about Lorvane.");
    // The detail counts for this source alone; with another one it is neither checked here nor
    // stored by writeRecords().
    if (source == v::acquisitionSourceOther && detail.isEmpty())
        return QStringLiteral("Please specify how you heard about Lorvane.");
    if (source == v::acquisitionSourceOther && detail.size() > limits::kMaxSourceDetail)
        return tooLong(QStringLiteral("How you heard about Lorvane"), limits::kMaxSourceDetail);
    return {};
}

// One registration from its first step to its answer. Each step continues on
// the service's context, so nothing runs after the service is gone.
class RegistrationService::Attempt : public std::enable_shared_from_this<Attempt> {
public:
    // Has to be created through std::make_shared, because the steps call shared_from_this(). Once
    // handle() returns, only the copies of `self` held by the waiting continuations keep the
    // attempt alive.
    Attempt(RegistrationService &service, QJsonObject request, QString key)
        : service_(service), request_(std::move(request)), key_(std::move(key))
    {
        // QFuture relies on the started state, so it is set before answer() can hand the future
        // out.
        promise_.start();
    }

    QFuture<QJsonObject> answer() { return promise_.future(); }

    // `pendingUid`: a pending account that already holds the address.
    void start(const QString &pendingUid)
    {
        if (pendingUid.isEmpty()) {
            createAccount();
            return;
        }
        auto self = shared_from_this();
        service_.settle(pendingUid)
            .then(context(), [self](bool taken) {
                // True means the account turned out to be a completed registration, so the address
                // is taken. Otherwise creation is tried, and the identity service has the last
                // word on whether the address is free.
                if (taken)
                    self->finish(refusal(kEmailInUse));
                else
                    self->createAccount();
            })
            .onFailed(context(), [self] { self->finish(refusal(kFailed)); });
    }

private:
    // Continuations bound to this object run on its thread, one at a time, which is why the
    // attempt's members and underWay_ need no lock.
    QObject *context() const { return service_.context_.get(); }
    QString field(const char *name) const { return text(request_, QString::fromLatin1(name)); }

    void createAccount()
    {
        auto self = shared_from_this();
        service_.identity_
            .createPendingAccount(field("adminEmail").trimmed(), field("adminPassword"), field("adminName").trimmed())
            .then(context(), [self](const QString &uid) { self->writeRecords(uid); })
            .onFailed(context(), [self](const lorvane::Error &error) {
                if (error.code() == QLatin1String(auth::errc::EmailAlreadyInUse))
                    return self->finish(refusal(kEmailInUse));
                if (error.code() == QLatin1String(auth::errc::WeakPassword))
                    return self->finish(refusal(kShortPassword));
                if (error.code() == QLatin1String(auth::errc::InvalidEmail))
                    return self->finish(refusal(kInvalidEmail));
                qCWarning(lcRegistration).noquote() << "Registration failed:" << error.code();
                self->finish(refusal(kFailed));
            })
            .onFailed(context(), [self] {
                // Reached by exceptions that are not a lorvane::Error, which the handler above
                // lets through.
                qCWarning(lcRegistration) << "Registration failed unexpectedly.";
                self->finish(refusal(kFailed));
            });
    }

    // The school and its administrator's users record, in one batch: the users
    // record existing means the whole registration's records do.
    void writeRecords(const QString &uid)
    {
        const QString source = field("acquisitionSource");
        const cloud::Value now = cloud::Value::serverTimestamp();
        // Must be set before the maps and the batch are built: the users record stores it, and
        // schoolPath() reads it.
        schoolId_ = service_.server_->newId();
        cloud::ValueMap school{
            {f::name, field("schoolName").trimmed()},
            {f::region, field("region")},
            {f::district, field("district").trimmed()},
            {f::status, v::schoolActive},
            {f::lockedAdminUid, uid},
            {f::acquisitionSource, source},
            {f::createdAt, now},
            {f::updatedAt, now},
        };
        if (source == v::acquisitionSourceOther)
            school.insert(f::acquisitionSourceDetail, field("acquisitionSourceDetail").trimmed());
        const cloud::ValueMap user{
            {f::email, field("adminEmail").trimmed()},
            {f::displayName, field("adminName").trimmed()},
            {f::role, v::roleAdmin},
            {f::schoolId, schoolId_},
            {f::active, true},
            {f::createdAt, now},
            {f::updatedAt, now},
        };
        cloud::WriteBatch batch;
        batch.set(schoolPath(), school);
        batch.set(userPath(uid), user);

        auto self = shared_from_this();
        service_.server_->commit(batch)
            .then(context(), [self, uid] { self->activate(uid); })
            .onFailed(context(), [self, uid](const lorvane::Error &error) {
                qCWarning(lcRegistration).noquote() << "Registration records not written:" << error.code();
                self->abandon(uid, false);
            })
            .onFailed(context(), [self, uid] { self->abandon(uid, false); });
    }

    // Comes after the commit on purpose. If the process stops between the two, the account is
    // still pending and settle() can complete it; an account activated first could be left active
    // without records, and pendingAccounts() would not be the place to find it.
    void activate(const QString &uid)
    {
        auto self = shared_from_this();
        service_.identity_.activateAccount(uid)
            .then(context(), [self] {
                self->finish(QJsonObject{{QStringLiteral("success"), true},
                                         {QStringLiteral("message"), QStringLiteral("School registered successfully.")},
                                         {QStringLiteral("schoolId"), self->schoolId_}});
            })
            .onFailed(context(), [self, uid] {
                // The pending account was removed meanwhile (by another
                // process settling it): its records must go as well.
                qCWarning(lcRegistration) << "Registration's account vanished before it was activated.";
                self->abandon(uid, true);
            });
    }

    // Takes back what this attempt made. Whatever cannot be taken back now is
    // settled at the next start, since the account is still pending.
    void abandon(const QString &uid, bool recordsWritten)
    {
        auto self = shared_from_this();
        QFuture<void> records = QtFuture::makeReadyFuture();
        // True only when called from activate(), after the batch was committed; otherwise the
        // ready future lets the chain go straight to the account.
        if (recordsWritten) {
            cloud::WriteBatch undo;
            undo.remove(schoolPath());
            undo.remove(userPath(uid));
            records = service_.server_->commit(undo);
        }
        // The records go before the account. If removing them fails, the account step is skipped
        // and the account stays pending, so settle() still has a uid to start from; in the reverse
        // order the records could be left with nothing pointing to them.
        records
            .then(context(), [self, uid] { return self->service_.identity_.removePendingAccount(uid); })
            .unwrap()
            .then(context(), [self](bool) { self->finish(refusal(kFailed)); })
            .onFailed(context(), [self] {
                qCWarning(lcRegistration) << "An interrupted registration could not be taken back yet.";
                self->finish(refusal(kFailed));
            });
    }

    cloud::DocumentPath schoolPath() const { return cloud::DocumentPath({c::schools, schoolId_}); }

    void finish(const QJsonObject &answer)
    {
        // The promise takes one answer; a later call is ignored.
        if (finished_)
            return;
        finished_ = true;
        // The address is released before the answer goes out, so a caller that tries again as soon
        // as it hears of a failure is not refused because of this attempt.
        service_.underWay_.remove(key_);
        promise_.addResult(answer);
        promise_.finish();
    }

    RegistrationService &service_;
    const QJsonObject request_;
    const QString key_;
    QString schoolId_;
    QPromise<QJsonObject> promise_;
    bool finished_ = false;
};

QFuture<QJsonObject> RegistrationService::handle(const QJsonObject &request)
{
    const QString problem = validate(request);
    if (!problem.isEmpty())
        return QtFuture::makeReadyFuture(refusal(problem));
    const QString email = text(request, QStringLiteral("adminEmail")).trimmed();
    const QString key = email.toLower();
    // Checked before hashing the password; the identity service checks again.
    const std::optional<auth::AccountInfo> existing = identity_.accountByEmail(email);
    // A pending account does not refuse the request here; its uid goes to start(), which settles
    // it first. Nothing is awaited between this check and the insert below, so two requests for
    // one address on this thread cannot both pass.
    if (underWay_.contains(key) || (existing && !existing->pending))
        return QtFuture::makeReadyFuture(refusal(kEmailInUse));

    // Reserved before start(), since finish() is what removes the key; inserted afterwards, it
    // could outlive its attempt and block the address.
    underWay_.insert(key);
    auto attempt = std::make_shared<Attempt>(*this, request, key);
    QFuture<QJsonObject> answer = attempt->answer();
    attempt->start(existing ? existing->uid : QString());
    return answer;
}

// The returned function holds a bare pointer to the service and must not be called after the
// service is destroyed.
std::function<QFuture<QJsonObject>(const QJsonObject &request)> RegistrationService::handler()
{
    return [this](const QJsonObject &request) { return handle(request); };
}

// Yields true when the account exists and is active at the end, and false when it is gone or still
// pending.
QFuture<bool> RegistrationService::settle(const QString &uid)
{
    return server_->get(userPath(uid))
        .then(context_.get(),
              [this, uid](const cloud::DocumentSnapshot &user) {
                  // A run that stopped after the commit left a users record, so its account is
                  // activated; one that stopped before it left none, so its account is removed.
                  if (user.exists)
                      return identity_.activateAccount(uid);
                  // The bool is dropped so that both branches return the same QFuture<void>, which
                  // unwrap() then flattens.
                  return identity_.removePendingAccount(uid).then([](bool) {});
              })
        .unwrap()
        // Whoever got there first (another process settling the same account)
        // decided; the account's state now is the answer.
        .onFailed(context_.get(), [] {})
        .then(context_.get(), [this, uid] {
            // Looked up afresh instead of carried through the chain, because a failure swallowed
            // above says nothing about how the account ended up.
            const std::optional<auth::AccountInfo> account = identity_.accountByUid(uid);
            return account && !account->pending;
        });
}

}  // namespace lorvane::server
