#include "platform/server/mail_outbox.h"

#include "platform/server/futures.h"

#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace lorvane::server {

namespace {

Q_LOGGING_CATEGORY(lcMail, "lorvane.server.mail")

const QString kQueued = QStringLiteral("queued");
const QString kSent = QStringLiteral("sent");
const QString kFailed = QStringLiteral("failed");

cloud::CollectionPath outbox()
{
    return cloud::CollectionPath::root(QString::fromLatin1(kMailOutboxCollection));
}

}  // namespace

MailOutbox::MailOutbox(std::shared_ptr<cloud::Database> server, SmtpSettings settings, int maxAttempts)
    : server_(std::move(server)), settings_(std::move(settings)), maxAttempts_(std::max(1, maxAttempts))
{
}

MailOutbox::~MailOutbox()
{
    current_.waitForFinished();
}

QString MailOutbox::enqueue(const OutgoingMail &mail)
{
    const QString to = mail.to.trimmed();
    if (!isDeliverableAddress(to))
        throw lorvane::Error(errc::InvalidArgument, QStringLiteral("The recipient's e-mail address is not valid."));
    const QString id = detail::resultOf(server_->add(outbox(), cloud::ValueMap{
        {QStringLiteral("to"), to},
        {QStringLiteral("subject"), mail.subject},
        {QStringLiteral("text"), mail.text},
        {QStringLiteral("status"), kQueued},
        {QStringLiteral("attempts"), 0},
        {QStringLiteral("createdAt"), cloud::Value::serverTimestamp()},
    }));
    if (onQueued_)
        onQueued_();
    return id;
}

MailSink MailOutbox::sink()
{
    return [this](const OutgoingMail &mail) { enqueue(mail); };
}

QFuture<int> MailOutbox::deliverPending()
{
    if (!settings_.isConfigured())
        return detail::readyFuture(0);
    if (running_.exchange(true)) {
        again_.store(true);
        return current_;
    }
    again_.store(false);
    current_ = QtConcurrent::run([this] {
        int sent = 0;
        try {
            do {
                sent += deliverNow();
            } while (again_.exchange(false));
        } catch (const lorvane::Error &error) {
            qCWarning(lcMail).noquote() << "Mail delivery stopped:" << error.code();
        }
        running_.store(false);
        return sent;
    });
    return current_;
}

int MailOutbox::deliverNow()
{
    const cloud::QuerySnapshot queued = detail::resultOf(
        server_->get(cloud::Query::collection(outbox()).whereEqualTo(QStringLiteral("status"), kQueued)));
    QList<cloud::DocumentSnapshot> messages = queued.documents;
    std::stable_sort(messages.begin(), messages.end(), [](const auto &a, const auto &b) {
        return a.data.value(QStringLiteral("createdAt")).toTimestamp() < b.data.value(QStringLiteral("createdAt")).toTimestamp();
    });

    int sent = 0;
    for (const cloud::DocumentSnapshot &message : std::as_const(messages)) {
        const OutgoingMail mail{message.data.value(QStringLiteral("to")).toString(),
                                message.data.value(QStringLiteral("subject")).toString(),
                                message.data.value(QStringLiteral("text")).toString()};
        const qint64 attempts = message.data.value(QStringLiteral("attempts")).toInteger() + 1;
        const QString messageId = message.id() + QStringLiteral("@lorvane.local");
        const std::optional<QString> failure = sendMail(settings_, mail, messageId);
        cloud::ValueMap change{{QStringLiteral("attempts"), attempts}};
        if (!failure) {
            change.insert(QStringLiteral("status"), kSent);
            change.insert(QStringLiteral("sentAt"), cloud::Value::serverTimestamp());
            change.insert(QStringLiteral("text"), cloud::Value::deleteField());
            change.insert(QStringLiteral("lastError"), cloud::Value::deleteField());
            ++sent;
        } else {
            qCWarning(lcMail).noquote() << "Mail" << message.id() << "not delivered:" << *failure;
            change.insert(QStringLiteral("lastError"), *failure);
            if (attempts >= maxAttempts_)
                change.insert(QStringLiteral("status"), kFailed);
        }
        detail::resultOf(server_->update(message.path, change));
    }
    return sent;
}

}  // namespace lorvane::server
