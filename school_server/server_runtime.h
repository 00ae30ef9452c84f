#pragma once

#include "platform/auth/identity_service.h"
#include "platform/cloud/store_engine.h"
#include "platform/server/access_rules.h"
#include "platform/server/callables.h"
#include "platform/server/mail_outbox.h"
#include "platform/server/triggers.h"
#include "school_server/registration_service.h"
#include "school_server/school_triggers.h"
#include "school_server/sms_outbox.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <memory>

namespace lorvane::server {

// File names inside the data folder.
inline constexpr auto kStoreFileName = "lorvane.db";
inline constexpr auto kIdentityFileName = "identity.db";
inline constexpr auto kStorageFolderName = "storage";
inline constexpr auto kSessionFileName = "session";
// The account page's address, as the last server or program on the folder
// served it; tools that mail links (lorvane-admin) read it.
inline constexpr auto kAccountPageFileName = "account-page.url";

struct ServerOptions {
    QString dataDir;       // (embedded) the store, the identity store and the storage folder live here (made 0700)
    // The documents, accounts and sessions on a PostgreSQL server (a libpq
    // connection string) in the named schema; empty = the embedded SQLite
    // stores in the data folder. Several servers may share one database, each
    // with a data folder of its own or one shared.
    QString postgres;
    QString postgresSchema = QStringLiteral("lorvane");
    QString sessionFile;   // the signed-in session; empty = kSessionFileName in the data folder
    SmtpSettings smtp;     // not configured = mail stays queued
    int mailRetryIntervalMs = 5 * 60 * 1000;  // 0 = deliver only when a message is queued
    int mailMaxAttempts = 5;
    // The gateway absence texts go through; absent = LORVANE_SMS_* from the
    // environment. Not configured = texts stay queued.
    std::optional<SmsGatewaySettings> sms;
    int smsRetryIntervalMs = 5 * 60 * 1000;  // 0 = send only when a text is queued
    int smsMaxAttempts = 5;
    // Texts a school may send in a day; 0 = one per active student (at least ten).
    int smsPerSchoolPerDay = 0;
    // Whether a school's texts wait for the operator's confirmation: so on a
    // server that anyone may register a school with; the program on one
    // computer, whose schools are its own, sets it off.
    bool smsNeedsOperatorConfirmation = true;
    // Parent accounts (each mailed) the server makes for a school in a day,
    // once the operator confirmed the school where that is asked; 0 = two per
    // active student (at least 30). Before the confirmation: 30.
    int parentAccountsPerSchoolPerDay = 0;
    auth::GoogleSignInSettings google;
    std::function<void(const QUrl &)> openBrowser;
    QList<cloud::IndexDefinition> indexes;
    // Tests only: cheaper password hashing; the program never sets it.
    std::optional<std::pair<unsigned long long, size_t>> hashLimits;
    // Tests only: the rules that judge clients instead of the application's
    // (the store's own behaviour checked over the wire on any path).
    std::shared_ptr<const RuleSet> rules;
};

// The project's server side, running in-process with server rights: the store,
// the identity service, the access rules that judge the application's database,
// triggers, callables, the mail outbox and the registration service. The
// application only ever sees client() and call(); the network server hosts
// the same parts unchanged, on either document engine. The triggers run on the store's thread and
// parent accounts are made on a thread of their own; nothing here waits on the
// thread that opens the runtime. Whatever committed while no runtime ran on the
// data folder (a crash, another process) gets its duties once one runs again.
class ServerRuntime : public QObject {
    Q_OBJECT
public:
    // Opens (creating if needed) everything in `options.dataDir` and the
    // documents' engine. Throws lorvane::Error when the folder or a store
    // cannot be opened.
    static std::unique_ptr<ServerRuntime> open(const ServerOptions &options);
    // The same with the SMTP settings read from the program's settings.
    static std::unique_ptr<ServerRuntime> open(const QString &dataDir);
    ~ServerRuntime() override;

    std::shared_ptr<cloud::StoreEngine> store() const { return store_; }
    // Full rights, for trusted code only.
    std::shared_ptr<cloud::Database> server() const { return server_; }
    // Full rights too, with every commit recorded as `actor`'s (the change
    // log's author): a tool's writes are audited under its name, not as the
    // server's own.
    std::shared_ptr<cloud::Database> serverAs(const QString &actor) const;
    // The application's database: every request is judged for the account
    // signed in to identity() at that moment.
    std::shared_ptr<cloud::Database> client() const { return client_; }
    // A database judged for one fixed account (tests, tools).
    std::shared_ptr<cloud::Database> clientFor(const QString &uid) const;
    // The rules a client of `uid` is judged by (nobody's, for an empty uid).
    std::shared_ptr<const cloud::AccessPolicy> policyFor(const QString &uid) const;

    auth::IdentityService &identity() const { return *identity_; }
    std::shared_ptr<const RuleSet> rules() const { return rules_; }
    TriggerRegistry &triggers() const { return *triggers_; }
    CallableRegistry &callables() const { return *callables_; }
    MailOutbox &mailOutbox() const { return *outbox_; }
    SmsOutbox &smsOutbox() const { return *smsOutbox_; }
    RegistrationService &registration() const { return *registration_; }
    // The uploaded files' folder on the embedded engine; on PostgreSQL, where
    // an earlier version kept them (moved into the database on a start).
    QString storageDir() const;

    // The account page's address, for the links in mails; kept in the data
    // folder so that tools working on it mail the same address.
    void setAccountPageUrl(const QUrl &url);

    // Calls a callable as the signed-in account.
    QFuture<cloud::ValueMap> call(const QString &name, const cloud::ValueMap &data) const;

private:
    ServerRuntime() = default;
    void scheduleDelivery();

    QString dataDir_;
    std::shared_ptr<cloud::StoreEngine> store_;
    std::shared_ptr<cloud::Database> server_;
    std::unique_ptr<MailOutbox> outbox_;
    std::unique_ptr<auth::IdentityService> identity_;
    std::shared_ptr<const RuleSet> rules_;
    std::shared_ptr<cloud::Database> client_;
    std::unique_ptr<TriggerRegistry> triggers_;
    std::unique_ptr<ParentAccountMaker> parentAccounts_;
    cloud::ListenerRegistration queuedMail_;
    QSet<QString> knownMail_;
    std::unique_ptr<CallableRegistry> callables_;
    std::unique_ptr<RegistrationService> registration_;
    QTimer retryTimer_;
    std::shared_ptr<SmsOutbox> smsOutbox_;
    QTimer smsRetryTimer_;
    bool deliveryScheduled_ = false;
};

}  // namespace lorvane::server
