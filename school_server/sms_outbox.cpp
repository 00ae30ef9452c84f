#include "school_server/sms_outbox.h"

#include "platform/core/clock.h"
#include "records/school_records.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QSet>
#include <QSettings>
#include <algorithm>

namespace lorvane::server {

namespace {

Q_LOGGING_CATEGORY(lcSmsOutbox, "lorvane.server.sms")

namespace c = records::collection;
namespace f = records::field;
namespace v = records::value;

// How long a message claimed for sending stays one server's: past it, a
// server that died while sending is taken to have failed, and the message is
// tried again.
constexpr qint64 kSmsClaimMs = 10 * 60 * 1000;

cloud::CollectionPath smsOutboxCollection()
{
    return cloud::CollectionPath::root(c::smsOutbox);
}

// A queued message that no other server is sending at the moment.
bool isFreeToSend(const cloud::DocumentSnapshot &message, const QDateTime &now)
{
    if (!message.exists || message.data.value(f::status) != cloud::Value(v::smsQueued))
        return false;
    const cloud::Value until = message.data.value(f::claimedUntil);
    return !(until.isTimestamp() && until.toTimestamp().toUtc() > now);
}

cloud::ValueMap claim(const QDateTime &now)
{
    return {{f::claimedUntil, cloud::Timestamp::fromDateTime(now.addMSecs(kSmsClaimMs))}};
}

SmsOutcome outcomeOfStatus(const cloud::Value &status)
{
    if (status == cloud::Value(v::smsSent))
        return SmsOutcome::Sent;
    if (status == cloud::Value(v::smsFailed))
        return SmsOutcome::Failed;
    return SmsOutcome::Waiting;
}

// A gateway that refuses the request itself (bad key, bad number) refuses it
// again on every retry; a timeout, a throttle or a server fault may pass later.
// A step that cannot run because the outbox is going: the text stays queued.
// (A cancelled step is never handed on: Qt 6.4's unwrap() passes a cancelled
// outer future on as finished without a value.)
QFuture<SmsOutcome> leftWaiting()
{
    return QtFuture::makeReadyFuture(SmsOutcome::Waiting);
}

bool isRefusal(int httpStatus)
{
    return httpStatus >= 400 && httpStatus < 500 && httpStatus != 408 && httpStatus != 429;
}

}  // namespace

SmsGatewaySettings SmsGatewaySettings::fromEnvironment()
{
    SmsGatewaySettings settings;
    settings.endpoint = QUrl(qEnvironmentVariable("LORVANE_SMS_URL"));
    settings.senderId = qEnvironmentVariable("LORVANE_SMS_SENDER");
    settings.apiKey = qgetenv("LORVANE_SMS_API_KEY");
    return settings;
}

SmsGatewaySettings SmsGatewaySettings::fromSettings(QSettings &settings)
{
    SmsGatewaySettings sms = fromEnvironment();
    settings.beginGroup(QStringLiteral("sms"));
    const QString url = settings.value(QStringLiteral("url")).toString().trimmed();
    const QString sender = settings.value(QStringLiteral("sender")).toString().trimmed();
    settings.endGroup();
    if (!url.isEmpty())
        sms.endpoint = QUrl(url);
    if (!sender.isEmpty())
        sms.senderId = sender;
    return sms;
}

// One delivery run: the messages it tried, so that looking again does not try
// one twice, and how many it delivered.
struct SmsOutbox::Run {
    QSet<QString> attempted;
    int delivered = 0;
};

SmsOutbox::SmsOutbox(std::shared_ptr<cloud::Database> server, SmsGatewaySettings gateway, int maxAttempts,
                     QObject *parent)
    : QObject(parent),
      server_(std::move(server)),
      gateway_(std::move(gateway)),
      maxAttempts_(std::max(1, maxAttempts)),
      network_(new QNetworkAccessManager(this))
{
}

SmsOutbox::~SmsOutbox() = default;

QFuture<QString> SmsOutbox::enqueue(const QString &to, const QString &message, const QString &schoolId,
                                    const QString &sentBy)
{
    const QString id = server_->newId();
    return server_
        ->set(smsOutboxCollection().doc(id), {{f::to, to},
                                              {f::message, message},
                                              {f::schoolId, schoolId},
                                              {f::sentBy, sentBy},
                                              {f::status, v::smsQueued},
                                              {f::attempts, qint64(0)},
                                              {f::createdAt, cloud::Value::serverTimestamp()}})
        .then([id] { return id; });
}

QFuture<SmsOutcome> SmsOutbox::deliver(const QString &id)
{
    const cloud::DocumentPath path = smsOutboxCollection().doc(id);
    auto seen = std::make_shared<cloud::DocumentSnapshot>();
    auto claimed = std::make_shared<bool>(false);
    const bool configured = isConfigured();
    return server_
        ->runTransaction([path, seen, claimed, configured](cloud::Transaction &tx) {
            *seen = tx.get(path);
            *claimed = configured && isFreeToSend(*seen, lorvane::clock().now());
            if (*claimed)
                tx.update(path, claim(lorvane::clock().now()));
        })
        .then(this, [this, seen, claimed] {
            if (!*claimed)
                return QtFuture::makeReadyFuture(outcomeOfStatus(seen->data.value(f::status)));
            return send(*seen);
        })
        .onCanceled([] { return leftWaiting(); })
        .unwrap();
}

QFuture<int> SmsOutbox::deliverPending()
{
    if (!isConfigured())
        return QtFuture::makeReadyFuture(0);
    if (running_) {
        again_ = true;
        return current_;
    }
    running_ = true;
    again_ = false;
    current_ = deliverRound(std::make_shared<Run>())
                   .onFailed(this,
                             [this](const lorvane::Error &error) {
                                 qCWarning(lcSmsOutbox).noquote() << "SMS delivery stopped:" << error.code();
                                 running_ = false;
                                 return 0;
                             })
                   .onCanceled([] { return 0; });
    return current_;
}

QFuture<int> SmsOutbox::deliverRound(std::shared_ptr<Run> run)
{
    auto claimed = std::make_shared<QList<cloud::DocumentSnapshot>>();
    // The messages to send are claimed first, in one transaction, so that other
    // servers on the same store leave them alone.
    return server_
        ->runTransaction([run, claimed](cloud::Transaction &tx) {
            claimed->clear();
            const QDateTime now = lorvane::clock().now();
            const cloud::QuerySnapshot queued =
                tx.get(cloud::Query::collection(smsOutboxCollection()).whereEqualTo(f::status, v::smsQueued));
            for (const cloud::DocumentSnapshot &message : queued.documents) {
                if (run->attempted.contains(message.id()) || !isFreeToSend(message, now))
                    continue;
                tx.update(message.path, claim(now));
                claimed->append(message);
            }
        })
        .then(this,
              [this, run, claimed] {
                  QList<cloud::DocumentSnapshot> messages = *claimed;
                  std::stable_sort(messages.begin(), messages.end(), [](const auto &a, const auto &b) {
                      return a.data.value(f::createdAt).toTimestamp() < b.data.value(f::createdAt).toTimestamp();
                  });
                  QList<QFuture<SmsOutcome>> outcomes;
                  for (const cloud::DocumentSnapshot &message : std::as_const(messages)) {
                      run->attempted.insert(message.id());
                      outcomes.append(send(message).then(this, [run](SmsOutcome outcome) {
                          if (outcome == SmsOutcome::Sent)
                              ++run->delivered;
                          return outcome;
                      }));
                  }
                  return QtFuture::whenAll(outcomes.begin(), outcomes.end());
              })
        .onCanceled([] { return QtFuture::makeReadyFuture(QList<QFuture<SmsOutcome>>()); })
        .unwrap()
        .then(this,
              [this, run](const QList<QFuture<SmsOutcome>> &) {
                  // A message queued while this run was sending is sent by it too
                  // rather than waiting for the retry timer.
                  if (again_) {
                      again_ = false;
                      return deliverRound(run);
                  }
                  running_ = false;
                  return QtFuture::makeReadyFuture(run->delivered);
              })
        .onCanceled([run] { return QtFuture::makeReadyFuture(run->delivered); })
        .unwrap();
}

QFuture<SmsOutcome> SmsOutbox::send(const cloud::DocumentSnapshot &message)
{
    auto promise = std::make_shared<QPromise<SmsOutcome>>();
    promise->start();
    // An outbox that goes while the gateway answers leaves the text queued;
    // its claim runs out and another run sends it.
    QFuture<SmsOutcome> future = promise->future().onCanceled([] { return SmsOutcome::Waiting; });

    QNetworkRequest request(gateway_.endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + gateway_.apiKey);
    request.setTransferTimeout(gateway_.timeoutMs);
    // The gateway's own request shape, not a stored record.
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("from"), gateway_.senderId},
                                  {QStringLiteral("to"), message.data.value(f::to).toString()},
                                  {QStringLiteral("message"), message.data.value(f::message).toString()}})
            .toJson(QJsonDocument::Compact);

    const qint64 attempts = message.data.value(f::attempts).toInteger() + 1;
    const int maxAttempts = maxAttempts_;
    const std::shared_ptr<cloud::Database> server = server_;
    const cloud::DocumentPath path = message.path;
    QNetworkReply *reply = network_->post(request, body);
    connect(reply, &QNetworkReply::finished, this, [=] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool sent = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        reply->deleteLater();
        // Only the outcome is kept: the request carried the key.
        const QString failure = sent ? QString()
                                     : (status ? QStringLiteral("The gateway answered HTTP %1.").arg(status)
                                               : QStringLiteral("The gateway could not be reached."));
        SmsOutcome outcome = SmsOutcome::Sent;
        cloud::ValueMap change{{f::attempts, attempts},
                               {f::claimedUntil, cloud::Value::deleteField()},
                               {f::updatedAt, cloud::Value::serverTimestamp()}};
        if (sent) {
            change.insert(f::status, v::smsSent);
            change.insert(f::sentAt, cloud::Value::serverTimestamp());
            change.insert(f::lastError, cloud::Value::deleteField());
        } else {
            qCWarning(lcSmsOutbox).noquote() << "SMS" << path.id() << "not delivered:" << failure;
            change.insert(f::lastError, failure);
            outcome = (isRefusal(status) || attempts >= maxAttempts) ? SmsOutcome::Failed : SmsOutcome::Waiting;
            if (outcome == SmsOutcome::Failed)
                change.insert(f::status, v::smsFailed);
        }
        server->update(path, change)
            .onFailed([id = path.id()](const lorvane::Error &error) {
                qCWarning(lcSmsOutbox).noquote() << "The outcome of SMS" << id << "was not recorded:" << error.code();
            })
            .then([promise, outcome] {
                promise->addResult(outcome);
                promise->finish();
            });
    });
    return future;
}

}  // namespace lorvane::server
