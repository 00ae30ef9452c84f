#pragma once

#include "platform/cloud/database.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;
class QSettings;

namespace lorvane::server {

// The HTTP SMS gateway: messages are posted as JSON {from, to, message} with the
// API key as a bearer token. The key is a secret: it is never logged, stored or
// put into an error.
struct SmsGatewaySettings {
    QUrl endpoint;
    QString senderId;
    QByteArray apiKey;
    int timeoutMs = 15000;

    bool isConfigured() const { return endpoint.isValid() && !endpoint.isEmpty() && !apiKey.isEmpty(); }
    // LORVANE_SMS_URL, LORVANE_SMS_SENDER and LORVANE_SMS_API_KEY.
    static SmsGatewaySettings fromEnvironment();
    // The `sms` group of the program's settings (url, sender); the key only
    // from LORVANE_SMS_API_KEY, never from a file. The environment's url and
    // sender stand in for missing entries.
    static SmsGatewaySettings fromSettings(QSettings &settings);
};

// How one message fared once its send was over.
enum class SmsOutcome {
    Sent,
    Waiting,  // queued: no gateway is set up, or a failed attempt waits for a retry
    Failed,   // the gateway refused it, or every attempt failed
};

// Absence texts waiting for the gateway, kept as server-only records in the
// `smsOutbox` collection with `to`, `message`, `schoolId`, `sentBy`, `status`
// ("queued", "sent", "failed"), `attempts`, `lastError`, `createdAt`, `sentAt`
// (and `claimedUntil` while a server is sending one: servers that share the
// store send each message once). A message that could not be delivered stays
// queued and is tried again until `maxAttempts` attempts failed; a request the
// gateway refuses outright (a 4xx other than 408 and 429) fails at once, since
// sending it again would be refused again. Lives on a thread with an event loop.
class SmsOutbox : public QObject {
    Q_OBJECT
public:
    SmsOutbox(std::shared_ptr<cloud::Database> server, SmsGatewaySettings gateway, int maxAttempts = 5,
              QObject *parent = nullptr);
    ~SmsOutbox() override;

    bool isConfigured() const { return gateway_.isConfigured(); }

    // Stores a queued message; gives its record id.
    QFuture<QString> enqueue(const QString &to, const QString &message, const QString &schoolId,
                             const QString &sentBy);
    // Sends one queued message now; gives what became of it. Without a gateway,
    // or when another server holds it, the message stays queued (Waiting).
    QFuture<SmsOutcome> deliver(const QString &id);
    // Sends every queued message that nobody holds; gives the number delivered.
    // Runs do not overlap: a call while one runs makes it look once more.
    QFuture<int> deliverPending();

private:
    struct Run;
    QFuture<SmsOutcome> send(const cloud::DocumentSnapshot &message);
    QFuture<int> deliverRound(std::shared_ptr<Run> run);

    std::shared_ptr<cloud::Database> server_;
    SmsGatewaySettings gateway_;
    int maxAttempts_;
    QNetworkAccessManager *network_;
    bool running_ = false;
    bool again_ = false;
    QFuture<int> current_;
};

}  // namespace lorvane::server
