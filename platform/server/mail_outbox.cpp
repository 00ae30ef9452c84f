#include "platform/server/mail_outbox.h"

#include "platform/core/clock.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSet>
#include <QThreadPool>
#include <algorithm>
#include <atomic>

namespace lorvane::server {

namespace {

Q_LOGGING_CATEGORY(lcMail, "lorvane.server.mail")

namespace m = mail_record;
const QString &kQueued = m::queued;
const QString &kSent = m::sent;
const QString &kFailed = m::failed;

// How long a message claimed for sending stays another server's: past it, a
// server that died while sending is taken to have failed, and the message is
// tried again.
constexpr qint64 kClaimMs = 10 * 60 * 1000;

// Sending waits on the mail server, for seconds when it is slow or gone, so
// it has threads of its own: on the work pool it would hold up the program's
// heavy work, and on Qt's global pool the window's paints, whose large fills
// the raster engine splits over that pool and waits for.
void waitForSending();

QThreadPool &sendingPool()
{
    static QThreadPool pool;
    // A message still being sent as the application object goes would reach
    // the store that goes with it.
    static const bool waited = [] {
        qAddPostRoutine(&waitForSending);
        return true;
    }();
    Q_UNUSED(waited);
    return pool;
}

void waitForSending()
{
    sendingPool().waitForDone();
}

cloud::CollectionPath outbox()
{
    return cloud::CollectionPath::root(QString::fromLatin1(kMailOutboxCollection));
}

cloud::ValueMap queuedRecord(const OutgoingMail &mail)
{
    const QString to = mail.to.trimmed();
    if (!isDeliverableAddress(to))
        throw lorvane::Error(errc::InvalidArgument, QStringLiteral("The recipient's e-mail address is not valid."));
    return {
        {m::to, to},
        {m::subject, mail.subject},
        {m::text, mail.text},
        {m::status, kQueued},
        {m::attempts, 0},
        {m::createdAt, cloud::Value::serverTimestamp()},
    };
}

}  // namespace

// What a delivery run needs, shared with the run so that the outbox can go
// while a run is under way.
struct MailOutbox::State {
    std::shared_ptr<cloud::Database> server;
    SmtpSettings settings;
    int maxAttempts = 5;
    std::atomic_bool running = false;
    std::atomic_bool again = false;
    QFuture<int> current;
};

namespace {

// Sends the queued messages of one look at the outbox (on a worker thread) and
// records each outcome as soon as it is known, so that a crash midway does not
// send the delivered ones again.
QFuture<int> deliverRound(const std::shared_ptr<MailOutbox::State> &state,
                          const std::shared_ptr<QSet<QString>> &attempted);

}  // namespace

MailOutbox::MailOutbox(std::shared_ptr<cloud::Database> server, SmtpSettings settings, int maxAttempts)
    : state_(std::make_shared<State>())
{
    state_->server = std::move(server);
    state_->settings = std::move(settings);
    state_->maxAttempts = std::max(1, maxAttempts);
}

MailOutbox::~MailOutbox() = default;

bool MailOutbox::isConfigured() const
{
    return state_->settings.isConfigured();
}

QFuture<QString> MailOutbox::enqueue(const OutgoingMail &mail)
{
    const cloud::ValueMap record = queuedRecord(mail);
    const QString id = state_->server->newId();
    return state_->server->set(outbox().doc(id), record).then([id] { return id; });
}

QString MailOutbox::enqueue(cloud::Transaction &tx, const OutgoingMail &mail)
{
    const cloud::ValueMap record = queuedRecord(mail);
    const QString id = state_->server->newId();
    tx.set(outbox().doc(id), record);
    return id;
}

MailSink MailOutbox::sink()
{
    return [this](const OutgoingMail &mail) {
        enqueue(mail).onFailed([](const lorvane::Error &error) {
            qCWarning(lcMail).noquote() << "A message could not be queued:" << error.code() << error.message();
            return QString();
        });
    };
}

QFuture<int> MailOutbox::deliverPending()
{
    if (!state_->settings.isConfigured())
        return QtFuture::makeReadyFuture(0);
    if (state_->running.exchange(true)) {
        state_->again.store(true);
        return state_->current;
    }
    state_->again.store(false);
    state_->current = deliverRound(state_, std::make_shared<QSet<QString>>());
    return state_->current;
}

namespace {

QFuture<int> deliverRound(const std::shared_ptr<MailOutbox::State> &state,
                          const std::shared_ptr<QSet<QString>> &attempted)
{
    using Outcomes = QList<QFuture<void>>;
    auto sent = std::make_shared<int>(0);
    auto claimed = std::make_shared<QList<cloud::DocumentSnapshot>>();
    // The messages to send are claimed first, in one transaction, so that
    // other servers on the same store leave them alone.
    return state->server
        ->runTransaction([attempted, claimed](cloud::Transaction &tx) {
            claimed->clear();
            const QDateTime now = lorvane::clock().now();
            const cloud::QuerySnapshot queued = tx.get(cloud::Query::collection(outbox()).whereEqualTo(m::status, kQueued));
            for (const cloud::DocumentSnapshot &message : queued.documents) {
                // A message is tried once per run, however often the run looks again.
                if (attempted->contains(message.id()))
                    continue;
                const cloud::Value until = message.data.value(m::claimedUntil);
                if (until.isTimestamp() && until.toTimestamp().toUtc() > now)
                    continue;
                tx.update(message.path, {{m::claimedUntil, cloud::Timestamp::fromDateTime(now.addMSecs(kClaimMs))}});
                claimed->append(message);
            }
        })
        .then(&sendingPool(),
              [state, sent, attempted, claimed] {
                  QList<cloud::DocumentSnapshot> messages = *claimed;
                  for (const cloud::DocumentSnapshot &message : std::as_const(messages))
                      attempted->insert(message.id());
                  std::stable_sort(messages.begin(), messages.end(), [](const auto &a, const auto &b) {
                      return a.data.value(m::createdAt).toTimestamp()
                             < b.data.value(m::createdAt).toTimestamp();
                  });
                  Outcomes outcomes;
                  for (const cloud::DocumentSnapshot &message : std::as_const(messages)) {
                      const OutgoingMail mail{message.data.value(m::to).toString(),
                                              message.data.value(m::subject).toString(),
                                              message.data.value(m::text).toString()};
                      const qint64 attempts = message.data.value(m::attempts).toInteger() + 1;
                      const QString messageId = message.id() + QStringLiteral("@lorvane.local");
                      const std::optional<QString> failure = sendMail(state->settings, mail, messageId);
                      cloud::ValueMap change{{m::attempts, attempts}, {m::claimedUntil, cloud::Value::deleteField()}};
                      if (!failure) {
                          change.insert(m::status, kSent);
                          change.insert(m::sentAt, cloud::Value::serverTimestamp());
                          change.insert(m::text, cloud::Value::deleteField());
                          change.insert(m::lastError, cloud::Value::deleteField());
                          ++*sent;
                      } else {
                          qCWarning(lcMail).noquote() << "Mail" << message.id() << "not delivered:" << *failure;
                          change.insert(m::lastError, *failure);
                          if (attempts >= state->maxAttempts)
                              change.insert(m::status, kFailed);
                      }
                      outcomes.append(state->server->update(message.path, change).onFailed([id = message.id()](
                                                                                              const lorvane::Error &error) {
                          qCWarning(lcMail).noquote() << "The outcome of mail" << id << "was not recorded:" << error.code();
                      }));
                  }
                  return QtFuture::whenAll(outcomes.begin(), outcomes.end());
              })
        .unwrap()
        .then([state, sent, attempted](const Outcomes &) -> QFuture<int> {
            if (!state->again.exchange(false))
                return QtFuture::makeReadyFuture(*sent);
            return deliverRound(state, attempted).then([sent](int more) { return *sent + more; });
        })
        .unwrap()
        .onFailed([state, sent](const lorvane::Error &error) {
            qCWarning(lcMail).noquote() << "Mail delivery stopped:" << error.code();
            return *sent;
        })
        .then([state](int delivered) -> QFuture<int> {
            state->running.store(false);
            // A request that came after the last look for more, but before the run
            // ended, found it still running and left the message to it: look again
            // rather than leave that message to the retry timer.
            if (!state->again.load() || state->running.exchange(true))
                return QtFuture::makeReadyFuture(delivered);
            state->again.store(false);
            return deliverRound(state, std::make_shared<QSet<QString>>()).then([delivered](int more) {
                return delivered + more;
            });
        })
        .unwrap();
}

}  // namespace

}  // namespace lorvane::server
