#pragma once

#include "platform/cloud/database.h"
#include "platform/core/mail.h"
#include "platform/server/smtp_client.h"

#include <QFuture>
#include <atomic>
#include <functional>
#include <memory>

namespace lorvane::server {

// Server-only records: no access rule names this collection, so every client
// request on it is refused.
inline constexpr auto kMailOutboxCollection = "mailOutbox";

// Messages waiting for delivery, kept as server-only records in the store
// (collection kMailOutboxCollection) with the fields `to`, `subject`, `text`,
// `status` ("queued", "sent", "failed"), `attempts`, `lastError`, `createdAt`
// and `sentAt`. Queuing works without a mail server: the message waits until
// one is configured. A delivered message's text is removed, so the one-time
// links it carried do not stay on disk.
class MailOutbox {
public:
    MailOutbox(std::shared_ptr<cloud::Database> server, SmtpSettings settings, int maxAttempts = 5);
    MailOutbox(const MailOutbox &) = delete;
    MailOutbox &operator=(const MailOutbox &) = delete;
    // Waits for a delivery run that is under way.
    ~MailOutbox();

    // Stores the message as "queued" and returns its record id. Throws
    // lorvane::Error when the message cannot be stored or its address is not valid.
    QString enqueue(const OutgoingMail &mail);
    // enqueue() as a MailSink, for the components that send mail.
    MailSink sink();

    bool isConfigured() const { return settings_.isConfigured(); }

    // Hands every queued message to the SMTP server on a worker thread; the
    // future gives the number delivered. Without a configured server nothing is
    // tried. A failed attempt leaves the message queued with `lastError` until
    // `maxAttempts` attempts have failed, then marks it "failed". Runs do not
    // overlap: a call while one runs makes that run look for new messages once
    // more and gives its future. Call from the thread that owns the outbox.
    QFuture<int> deliverPending();

    // Called (on the queuing thread) after a message was queued.
    void setQueuedCallback(std::function<void()> callback) { onQueued_ = std::move(callback); }

private:
    int deliverNow();

    std::shared_ptr<cloud::Database> server_;
    SmtpSettings settings_;
    int maxAttempts_;
    std::function<void()> onQueued_;
    std::atomic_bool running_ = false;
    std::atomic_bool again_ = false;
    QFuture<int> current_;
};

}  // namespace lorvane::server
