#include "school_server/registration_service.h"

#include "platform/auth/identity_service.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>

namespace lorvane::server {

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

const QStringList kAcquisitionSources = {
    QStringLiteral("tiktok"),   QStringLiteral("x_twitter"), QStringLiteral("instagram"),
    QStringLiteral("facebook"), QStringLiteral("whatsapp"),  QStringLiteral("snapchat"),
    QStringLiteral("telegram"), QStringLiteral("friend"),    QStringLiteral("google"),
    QStringLiteral("referral"), QStringLiteral("other"),
};

// Generous bounds; they only keep absurd requests out of the records.
constexpr qsizetype kMaxTextLength = 200;
constexpr qsizetype kMaxPasswordLength = 1024;
constexpr qsizetype kMinPasswordLength = 8;

const QString kEmailInUse = QStringLiteral("An account with this email already exists.");
const QString kInvalidEmail = QStringLiteral("Enter a valid email address.");
const QString kShortPassword = QStringLiteral("Password must be at least 8 characters.");
const QString kFailed = QStringLiteral("Registration failed. Please try again.");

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
}

QString RegistrationService::validate(const QJsonObject &request)
{
    const QString schoolName = text(request, QStringLiteral("schoolName")).trimmed();
    const QString region = text(request, QStringLiteral("region"));
    const QString district = text(request, QStringLiteral("district")).trimmed();
    const QString adminName = text(request, QStringLiteral("adminName")).trimmed();
    const QString adminEmail = text(request, QStringLiteral("adminEmail")).trimmed();
    const QString password = text(request, QStringLiteral("adminPassword"));
    const QString source = text(request, QStringLiteral("acquisitionSource"));
    const QString detail = text(request, QStringLiteral("acquisitionSourceDetail")).trimmed();
    static const QRegularExpression emailForm(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));

    if (schoolName.isEmpty() || schoolName.size() > kMaxTextLength)
        return QStringLiteral("School name is required.");
    if (!kRegions.contains(region))
        return QStringLiteral("Please select your region.");
    if (district.isEmpty() || district.size() > kMaxTextLength)
        return QStringLiteral("Please select your district.");
    if (adminName.isEmpty() || adminName.size() > kMaxTextLength)
        return QStringLiteral("Administrator name is required.");
    if (adminEmail.size() > 254 || !emailForm.match(adminEmail).hasMatch())
        return kInvalidEmail;
    if (password.size() < kMinPasswordLength)
        return kShortPassword;
    if (password.size() > kMaxPasswordLength)
        return QStringLiteral("Password is too long.");
    if (!kAcquisitionSources.contains(source))
        return QStringLiteral("Please tell us where you heard about Lorvane.");
    if (source == QLatin1String("other") && (detail.isEmpty() || detail.size() > kMaxTextLength))
        return QStringLiteral("Please specify how you heard about Lorvane.");
    return {};
}

QFuture<QJsonObject> RegistrationService::handle(const QJsonObject &request)
{
    const QString problem = validate(request);
    if (!problem.isEmpty())
        return QtFuture::makeReadyFuture(refusal(problem));
    const QString email = text(request, QStringLiteral("adminEmail")).trimmed();
    // Checked before hashing the password; the identity service checks again.
    if (identity_.accountByEmail(email))
        return QtFuture::makeReadyFuture(refusal(kEmailInUse));

    return identity_
        .createAccount(email, text(request, QStringLiteral("adminPassword")),
                       text(request, QStringLiteral("adminName")).trimmed())
        .then(context_.get(), [this, request](const QString &uid) { return createRecords(request, uid); })
        .unwrap()
        .onFailed(context_.get(), [](const lorvane::Error &error) {
            if (error.code() == QLatin1String(auth::errc::EmailAlreadyInUse))
                return refusal(kEmailInUse);
            if (error.code() == QLatin1String(auth::errc::WeakPassword))
                return refusal(kShortPassword);
            if (error.code() == QLatin1String(auth::errc::InvalidEmail))
                return refusal(kInvalidEmail);
            qCWarning(lcRegistration).noquote() << "Registration failed:" << error.code();
            return refusal(kFailed);
        })
        .onFailed(context_.get(), [] {
            qCWarning(lcRegistration) << "Registration failed unexpectedly.";
            return refusal(kFailed);
        });
}

QFuture<QJsonObject> RegistrationService::createRecords(const QJsonObject &request, const QString &uid)
{
    const QString source = text(request, QStringLiteral("acquisitionSource"));
    const QString sourceDetail = text(request, QStringLiteral("acquisitionSourceDetail")).trimmed();
    const cloud::Value now = cloud::Value::serverTimestamp();
    const QString schoolId = server_->newId();

    cloud::ValueMap school{
        {QStringLiteral("name"), text(request, QStringLiteral("schoolName")).trimmed()},
        {QStringLiteral("region"), text(request, QStringLiteral("region"))},
        {QStringLiteral("district"), text(request, QStringLiteral("district")).trimmed()},
        {QStringLiteral("status"), QStringLiteral("active")},
        {QStringLiteral("lockedAdminUid"), uid},
        {QStringLiteral("acquisitionSource"), source},
        {QStringLiteral("createdAt"), now},
        {QStringLiteral("updatedAt"), now},
    };
    if (source == QLatin1String("other"))
        school.insert(QStringLiteral("acquisitionSourceDetail"), sourceDetail);
    const cloud::ValueMap user{
        {QStringLiteral("email"), text(request, QStringLiteral("adminEmail")).trimmed()},
        {QStringLiteral("displayName"), text(request, QStringLiteral("adminName")).trimmed()},
        {QStringLiteral("role"), QStringLiteral("admin")},
        {QStringLiteral("schoolId"), schoolId},
        {QStringLiteral("active"), true},
        {QStringLiteral("createdAt"), now},
        {QStringLiteral("updatedAt"), now},
    };

    cloud::WriteBatch batch;
    batch.set(cloud::DocumentPath({QStringLiteral("schools"), schoolId}), school);
    batch.set(cloud::DocumentPath({QStringLiteral("users"), uid}), user);
    auto failure = std::make_shared<lorvane::Error>();
    return server_->commit(batch)
        .then([] { return true; })
        .onFailed([failure](const lorvane::Error &error) {
            *failure = error;
            return false;
        })
        .then(context_.get(), [this, uid, schoolId, failure](bool written) -> QFuture<QJsonObject> {
            if (written)
                return QtFuture::makeReadyFuture(
                    QJsonObject{{QStringLiteral("success"), true},
                                {QStringLiteral("message"), QStringLiteral("School registered successfully.")},
                                {QStringLiteral("schoolId"), schoolId}});
            // An account without its school would block the address for ever.
            qCWarning(lcRegistration).noquote() << "Registration records not written:" << failure->code();
            return identity_.deleteAccount(uid)
                .onFailed([](const lorvane::Error &cleanup) {
                    qCWarning(lcRegistration).noquote() << "New account could not be removed:" << cleanup.code();
                })
                .then([] { return refusal(kFailed); });
        })
        .unwrap();
}

}  // namespace lorvane::server
