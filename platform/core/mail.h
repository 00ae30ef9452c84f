#pragma once

#include <QString>
#include <functional>

namespace lorvane {

// A message for a person's mailbox. Components that need to send mail (password
// resets, new parent accounts) hand it to a MailSink; the server side's outbox
// queues and delivers it.
struct OutgoingMail {
    QString to;
    QString subject;
    QString text;
};

// Queues one message; throws lorvane::Error when it cannot even be queued.
using MailSink = std::function<void(const OutgoingMail &)>;

}  // namespace lorvane
