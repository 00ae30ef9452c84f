#pragma once

#include "platform/cloud/database.h"
#include "platform/core/mail.h"
#include "platform/server/smtp_client.h"

#include <QFuture>
#include <memory>

namespace lorvane::server {

// Server-only records: no access rule names this collection, so every client
// request on it is refused.
inline constexpr auto kMailOutboxCollection = "mailOutbox";

// The outbox's own record: its field names and status values.
namespace mail_record {
inline const QString to = QStringLiteral("to");
inline const QString subject = QStringLiteral("subject");
inline const QString text = QStringLiteral("text");
inline const QString status = QStringLiteral("status");
inline const QString attempts = QStringLiteral("attempts");
inline const QString lastError = QStringLiteral("lastError");
inline const QString createdAt = QStringLiteral("createdAt");
inline const QString sentAt = QStringLiteral("sentAt");
inline const QString claimedUntil = QStringLiteral("claimedUntil");

inline const QString queued = QStringLiteral("queued");
inline const QString sent = QStringLiteral("sent");
inline const QString failed = QStringLiteral("failed");
}  // namespace mail_record

// Messages waiting for delivery, kept as server-only records in the store
// (collection kMailOutboxCollection) with the fields `to`, `subject`, `text`,
// `status` ("queued", "sent", "failed"), `attempts`, `lastError`, `createdAt`
// and `sentAt` (and `claimedUntil` while a server is sending it: servers that
// share the store send each message once). Queuing works without a mail server: the message waits until
// one is configured. A delivered message's text is removed, so the one-time
// links it carried do not stay on disk.
class MailOutbox {
public:
    MailOutbox(std::shared_ptr<cloud::Database> server, SmtpSettings settings, int maxAttempts = 5);
    MailOutbox(const MailOutbox &) = delete;
    MailOutbox &operator=(const MailOutbox &) = delete;
    // A delivery run under way finishes on its own; it does not use the outbox.
    ~MailOutbox();

    // Stores the message as "queued"; the future gives its record id once it is
    // stored. Throws lorvane::Error at once when the address is not valid.
    QFuture<QString> enqueue(const OutgoingMail &mail);
    // The same as part of a larger change: the message is queued when `tx`
    // commits. Gives the record id.
    QString enqueue(cloud::Transaction &tx, const OutgoingMail &mail);
    // enqueue() as a MailSink, for the components that send mail; a message that
    // cannot be stored is logged.
    MailSink sink();

    bool isConfigured() const;

    // Hands every queued message to the SMTP server on a worker thread; the
    // future gives the number delivered. Without a configured server nothing is
    // tried. A failed attempt leaves the message queued with `lastError` until
    // `maxAttempts` attempts have failed, then marks it "failed". Runs do not
    // overlap: a call while one runs makes that run look for new messages once
    // more and gives its future. Call from the thread that owns the outbox.
    QFuture<int> deliverPending();

    // What the outbox shares with its delivery runs.
    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace lorvane::server
