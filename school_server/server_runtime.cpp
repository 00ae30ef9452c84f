#include "school_server/server_runtime.h"

#include "records/school_records.h"
#include "school_server/account_letters.h"
#include "school_server/family_ties.h"
#include "school_server/gateway_vault.h"
#include "school_server/portal_callables.h"
#include "school_server/rules.h"
#include "school_server/school_accounts.h"
#include "school_server/school_triggers.h"
#include "school_server/staff_account_mail.h"
#include "school_server/store_engines.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>

namespace lorvane::server {

namespace {

constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The data folder holds password hashes, queued mail with reset codes and the
// gateway keys: it is the user's alone. Created so, and repaired when an
// earlier version (or a hand-made folder) left it open to others.
void makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        throw lorvane::Error(errc::Unavailable, QStringLiteral("The data folder cannot be created: %1").arg(path));
    if (!QFile::setPermissions(path, kOwnerOnlyFolder))
        qWarning("The folder %s could not be made private to its user.", qPrintable(path));
}

// Lets every request through and records its commits as one account's: what a
// callable writes on its caller's behalf (after checking what the caller may
// do) is audited under the caller's name instead of the server's.
class CallerWrites final : public cloud::AccessPolicy {
public:
    explicit CallerWrites(QString uid) : uid_(std::move(uid)) {}
    std::optional<lorvane::Error> check(const cloud::AccessRequest &, const cloud::PrivilegedReader &) const override
    {
        return std::nullopt;
    }
    QString actor() const override { return uid_; }

private:
    const QString uid_;
};

}  // namespace

std::shared_ptr<cloud::Database> ServerRuntime::serverAs(const QString &actor) const
{
    return store_->client(std::make_shared<CallerWrites>(actor));
}

std::unique_ptr<ServerRuntime> ServerRuntime::open(const ServerOptions &options)
{
    const QDir dir(options.dataDir);
    if (options.dataDir.isEmpty())
        throw lorvane::Error(errc::Unavailable, QStringLiteral("No data folder is named."));
    makePrivateFolder(dir.absolutePath());
    // On PostgreSQL the uploaded files are kept in the database.
    if (options.postgres.isEmpty())
        makePrivateFolder(dir.absoluteFilePath(QString::fromLatin1(kStorageFolderName)));

    std::unique_ptr<ServerRuntime> runtime(new ServerRuntime);
    ServerRuntime &r = *runtime;
    r.dataDir_ = dir.absolutePath();

    r.store_ = openStoreEngine(options);
    r.server_ = r.store_->server();

    r.outbox_ = std::make_unique<MailOutbox>(r.server_, options.smtp, options.mailMaxAttempts);

    auth::IdentityOptions identityOptions;
    identityOptions.databaseFile = dir.absoluteFilePath(QString::fromLatin1(kIdentityFileName));
    // Replicas on other computers share the sign-ins only through the
    // database; a folder's own store is moved there on the first start.
    identityOptions.postgres = options.postgres;
    identityOptions.postgresSchema = options.postgresSchema;
    identityOptions.sessionFile = options.sessionFile;
    if (identityOptions.sessionFile.isEmpty())
        identityOptions.sessionFile = dir.absoluteFilePath(QString::fromLatin1(kSessionFileName));
    identityOptions.mailSink = r.outbox_->sink();
    identityOptions.mailQueuedOnly = !r.outbox_->isConfigured();
    identityOptions.resetMailPolicy = schoolResetMailPolicy(r.server_);
    identityOptions.hashLimits = options.hashLimits;
    identityOptions.google = options.google;
    identityOptions.openBrowser = options.openBrowser;
    QFile pageFile(dir.absoluteFilePath(QString::fromLatin1(kAccountPageFileName)));
    if (pageFile.open(QIODevice::ReadOnly))
        identityOptions.accountPageUrl = QUrl(QString::fromUtf8(pageFile.read(4096).trimmed()), QUrl::StrictMode);
    // Until a page is served on this folder, links name where the program
    // serves it on a one-computer installation.
    if (!identityOptions.accountPageUrl.isValid() || identityOptions.accountPageUrl.isEmpty())
        identityOptions.accountPageUrl = QUrl(QStringLiteral("http://127.0.0.1:7444/account/password"));
    r.identity_ = auth::IdentityService::open(identityOptions);

    r.rules_ = options.rules ? options.rules : applicationRules();
    auth::IdentityService *identity = r.identity_.get();
    r.client_ = r.store_->client(std::make_shared<AccessRules>(r.rules_, [identity] {
        const std::optional<auth::AccountInfo> user = identity->currentUser();
        return user && !user->disabled ? user->uid : QString();
    }));

    r.triggers_ = std::make_unique<TriggerRegistry>(r.store_);
    registerSchoolTriggers(*r.triggers_, r.store_, *r.identity_, *r.outbox_);
    registerStaffAccountMail(*r.triggers_, *r.identity_, *r.outbox_);
    r.triggers_->start();
    r.parentAccounts_ = std::make_unique<ParentAccountMaker>(r.server_, *r.identity_,
                                                             options.parentAccountsPerSchoolPerDay,
                                                             options.smsNeedsOperatorConfirmation);
    r.parentAccounts_->start();
    r.callables_ = std::make_unique<CallableRegistry>(r.server_, [identity](const QString &uid) -> std::optional<AccountState> {
        const std::optional<auth::AccountInfo> account = identity->accountByUid(uid);
        if (!account)
            return std::nullopt;
        return AccountState{account->email, account->disabled};
    }, schoolAccountSchema());
    r.smsOutbox_ = std::make_shared<SmsOutbox>(
        r.server_, options.sms ? *options.sms : SmsGatewaySettings::fromEnvironment(), options.smsMaxAttempts);
    r.callables_->setCallerDatabase([store = r.store_](const QString &uid) {
        return store->client(std::make_shared<CallerWrites>(uid));
    });
    registerPortalCallables(*r.callables_, r.smsOutbox_, options.smsPerSchoolPerDay, options.smsNeedsOperatorConfirmation);
    registerAccountLetterCallables(*r.callables_, *r.identity_,
                                   {options.parentAccountsPerSchoolPerDay, options.smsNeedsOperatorConfirmation});
    registerFamilyCallables(*r.callables_, *r.identity_, *r.outbox_);
    registerGatewayVault(*r.callables_, r.dataDir_, options.postgres, options.postgresSchema);
    r.registration_ = std::make_unique<RegistrationService>(r.server_, *r.identity_);

    // Mail goes out soon after it is queued, by whichever part of the server
    // queued it, and failed attempts are retried on the timer.
    if (r.outbox_->isConfigured()) {
        ServerRuntime *self = runtime.get();
        r.queuedMail_ = r.server_->listen(
            cloud::Query::collection(cloud::CollectionPath::root(QString::fromLatin1(kMailOutboxCollection)))
                .whereEqualTo(mail_record::status, mail_record::queued),
            self, [self](const cloud::QuerySnapshot &queued) {
                // A failed attempt changes a queued message too; only new ones
                // are tried at once, the rest wait for the timer.
                bool fresh = false;
                QSet<QString> ids;
                for (const cloud::DocumentSnapshot &message : queued.documents) {
                    ids.insert(message.id());
                    fresh = fresh || !self->knownMail_.contains(message.id());
                }
                self->knownMail_ = ids;
                if (fresh)
                    self->scheduleDelivery();
            });
        if (options.mailRetryIntervalMs > 0) {
            r.retryTimer_.setInterval(options.mailRetryIntervalMs);
            connect(&r.retryTimer_, &QTimer::timeout, self, [self] { self->outbox_->deliverPending(); });
            r.retryTimer_.start();
        }
    }
    // Texts are sent as they are queued; what failed, or waited while no
    // server ran or no gateway was set up, goes out on the timer.
    if (r.smsOutbox_->isConfigured()) {
        SmsOutbox *sms = r.smsOutbox_.get();
        QMetaObject::invokeMethod(sms, [sms] { sms->deliverPending(); }, Qt::QueuedConnection);
        if (options.smsRetryIntervalMs > 0) {
            r.smsRetryTimer_.setInterval(options.smsRetryIntervalMs);
            connect(&r.smsRetryTimer_, &QTimer::timeout, sms, [sms] { sms->deliverPending(); });
            r.smsRetryTimer_.start();
        }
    }
    return runtime;
}

std::unique_ptr<ServerRuntime> ServerRuntime::open(const QString &dataDir)
{
    ServerOptions options;
    options.dataDir = dataDir;
    QSettings settings;
    options.smtp = SmtpSettings::fromSettings(settings);
    options.sms = SmsGatewaySettings::fromSettings(settings);
    return open(options);
}

ServerRuntime::~ServerRuntime()
{
    retryTimer_.stop();
    smsRetryTimer_.stop();
    queuedMail_.reset();
    // The triggers and the account maker stop before the identity service and
    // the store they use go; the outbox goes last, after the identity service
    // that sends through it. What they left unfinished is taken up on the next
    // start.
    registration_.reset();
    callables_.reset();
    parentAccounts_.reset();
    triggers_.reset();
}

std::shared_ptr<cloud::Database> ServerRuntime::clientFor(const QString &uid) const
{
    return store_->client(policyFor(uid));
}

std::shared_ptr<const cloud::AccessPolicy> ServerRuntime::policyFor(const QString &uid) const
{
    return AccessRules::forUid(rules_, uid);
}

void ServerRuntime::setAccountPageUrl(const QUrl &url)
{
    identity_->setAccountPageUrl(url);
    QSaveFile file(QDir(dataDir_).absoluteFilePath(QString::fromLatin1(kAccountPageFileName)));
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(url.toString(QUrl::FullyEncoded).toUtf8() + '\n') < 0 || !file.commit())
        qWarning("The account page's address could not be kept in the data folder: %s", qPrintable(file.errorString()));
}

QString ServerRuntime::storageDir() const
{
    return QDir(dataDir_).absoluteFilePath(QString::fromLatin1(kStorageFolderName));
}

QFuture<cloud::ValueMap> ServerRuntime::call(const QString &name, const cloud::ValueMap &data) const
{
    const std::optional<auth::AccountInfo> user = identity_->currentUser();
    return callables_->call(name, data, Principal{user ? user->uid : QString()});
}

void ServerRuntime::scheduleDelivery()
{
    if (deliveryScheduled_)
        return;
    deliveryScheduled_ = true;
    QMetaObject::invokeMethod(this, [this] {
        deliveryScheduled_ = false;
        outbox_->deliverPending();
    }, Qt::QueuedConnection);
}

}  // namespace lorvane::server
