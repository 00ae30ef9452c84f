/*
 * Keeps one TLS WebSocket to the school server open from a thread of its own, moving between the
 * configured addresses when one fails. request() and send() may be called from other threads: they
 * post to the Link, which sends, queues or fails the request by its state, and received() later
 * hands the reply to the answer kept under the same id. A new connection becomes usable only after
 * the server's hello and every open step. Shared holds what both threads need and outlives
 * whichever side goes first. Push handlers and open steps have to be registered before start(),
 * because the link reads them without a lock.
 */
#include "platform/remote/remote_connection.h"

#include "platform/core/stay_awake.h"
#include "platform/remote/protocol.h"
#include "platform/remote/wire.h"

#include <QNetworkRequest>
#include <QPromise>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QTimer>
#include <QAbstractSocket>
#include <QWebSocket>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace lorvane::remote {

namespace {

// A server that accepts the connection but never says hello is as good as gone.
constexpr auto kOpenTimeout = std::chrono::seconds(10);

// Only errors about who issued the certificate or which host it names can be waived by a pin.
// Anything else, such as an expired or revoked certificate, falls to the default and keeps the
// connection refused.
bool pinnable(QSslError::SslError kind)
{
    switch (kind) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::HostNameMismatch:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return true;
    default:
        return false;
    }
}

}  // namespace

Error RemoteConnection::unreachable()
{
    return Error(QString::fromLatin1(errc::Unavailable), QStringLiteral("Cannot reach the school server."));
}

// Held jointly by the connection and its link. The mutex guards link, thread and current; the
// atomics stand alone. The options, handlers and steps have no guard and must not change once
// start() has run.
struct RemoteConnection::Shared {
    ConnectionOptions options;
    std::vector<PushHandler> pushHandlers;
    std::vector<std::pair<int, OpenStep>> openSteps;
    std::atomic<bool> reachable{false};
    std::atomic<bool> storeReachable{true};
    std::atomic<int> unsettledWrites{0};
    std::atomic<bool> started{false};
    RemoteConnection *owner = nullptr;

    std::mutex m;
    Link *link = nullptr;  // null once the connection is closing
    QThread *thread = nullptr;
    QUrl current;          // the address in use or being tried

    // The main address comes first and repeats are dropped, so a main address A with others B and
    // A gives A, B. A repeat would otherwise count as a further address in the failure count of
    // lost().
    QList<QUrl> addresses() const
    {
        QList<QUrl> all{options.address};
        for (const QUrl &other : options.otherAddresses) {
            if (!all.contains(other))
                all.append(other);
        }
        return all;
    }
    void setCurrent(const QUrl &address)
    {
        std::lock_guard lock(m);
        current = address;
    }

    // Runs `work` on the link's thread with the link, unless it is closing.
    bool postToLink(std::function<void(Link *)> work);
};

// Lives on the link thread, and after start() its members are touched only there, which is why
// none of them is locked. Other threads reach it through postToLink().
class RemoteConnection::Link : public QObject {
public:
    // The link keeps what it shares: the connection may be let go from inside
    // one of the link's own callbacks.
    explicit Link(std::shared_ptr<Shared> shared) : shared_(std::move(shared))
    {
        retryDelay_ = shared_->options.firstRetry;
        // An unreadable file leaves the pinned list empty. The link still runs, but then only a
        // certificate that passes the ordinary checks is accepted.
        if (!shared_->options.pinnedCertificateFile.isEmpty()) {
            pinned_ = QSslCertificate::fromPath(shared_->options.pinnedCertificateFile, QSsl::Pem);
            if (pinned_.isEmpty())
                qWarning("The school server's certificate could not be read from %s.",
                         qPrintable(shared_->options.pinnedCertificateFile));
        }
    }

    // The timers are made here and not in the constructor, because the constructor runs on the
    // thread that called start() and a QTimer has to be started and stopped on the thread it
    // belongs to.
    void begin()
    {
        awake_ = new StayAwake(this);
        retryTimer_ = new QTimer(this);
        retryTimer_->setSingleShot(true);
        connect(retryTimer_, &QTimer::timeout, this, [this] { connectNow(); });
        keepAlive_ = new QTimer(this);
        // A server closes a connection that is not signed in and quiet for a
        // while; the program may wait at its sign-in page longer than that.
        keepAlive_->setInterval(shared_->options.keepAlive);
        connect(keepAlive_, &QTimer::timeout, this, [this] {
            if (state_ != State::Open)
                return;
            // The repeated hello keeps the connection from looking quiet and also refreshes the
            // store's state. Its failure is ignored here, since a lost socket is reported by the
            // socket's own signals.
            sendNow(QString::fromLatin1(protocol::Hello), QCborMap{{QStringLiteral("version"), protocol::kVersion}},
                    [this](const QCborMap &ok, const std::optional<Error> &error) {
                        if (!error)
                            setStoreReachable(ok.value(QStringLiteral("storeReachable")).toBool(true));
                    });
        });
        openTimer_ = new QTimer(this);
        openTimer_->setSingleShot(true);
        connect(openTimer_, &QTimer::timeout, this, [this] {
            if (state_ == State::Connecting || state_ == State::Opening)
                lost();
        });
        for (const QUrl &address : shared_->addresses()) {
            // Records never travel unencrypted: only a TLS address is used.
            if (address.scheme() == QLatin1String("wss"))
                addresses_.append(address);
            else
                qWarning("The school server's address must begin with wss://: %s is left out.",
                         qPrintable(address.toString()));
        }
        // With no usable address there is nothing to retry: no timer is started, and the Waiting
        // state makes later requests fail at once instead of queueing for a connection that cannot
        // come.
        if (addresses_.isEmpty()) {
            state_ = State::Waiting;
            return;
        }
        connectNow();
    }

    // Closed is set first, so that an answer failed below, including that of a hello under way,
    // cannot set off a reconnect. The owner is still set at this point, so the last change to
    // unreachable is announced.
    void shutdown()
    {
        state_ = State::Closed;
        retryTimer_->stop();
        openTimer_->stop();
        keepAlive_->stop();
        dropSocket();
        failAll();
        setReachable(false);
    }

    // Decides by state and mode. Queued requests wait while a connection is being made, DuringOpen
    // ones go out as soon as the socket is up because the open steps need them, and both fail at
    // once in Waiting or Closed. An IfOpen request is dropped outside Open without its answer ever
    // being called, so its caller must not wait for one.
    void submit(const QString &op, const QCborMap &args, Answer answer, Send mode)
    {
        switch (state_) {
        case State::Open:
            sendNow(op, args, std::move(answer));
            return;
        case State::Opening:
            if (mode == Send::DuringOpen)
                sendNow(op, args, std::move(answer));
            else if (mode == Send::Queued)
                waiting_.push_back({op, args, std::move(answer)});
            return;
        case State::Connecting:
            if (mode == Send::Queued)
                waiting_.push_back({op, args, std::move(answer)});
            else if (mode == Send::DuringOpen)
                answer({}, unreachable());
            return;
        case State::Waiting:
        case State::Closed:
            if (mode != Send::IfOpen)
                answer({}, unreachable());
            return;
        }
    }

private:
    // The usual path is Connecting, Opening (hello and open steps), Open. Waiting is the pause
    // after every address has failed, and Closed is final. A new link starts as Connecting, so
    // requests that arrive before begin() has run are queued.
    enum class State { Connecting, Opening, Open, Waiting, Closed };

    struct Waiting {
        QString op;
        QCborMap args;
        Answer answer;
    };

    void connectNow()
    {
        // An answer failed inside lost() may let go of the last connection and so run shutdown()
        // in the middle of it; lost() then still starts the retry timer, and this check keeps that
        // from opening a new socket.
        if (state_ == State::Closed)
            return;
        dropSocket();
        state_ = State::Connecting;
        socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // Pinned certificates are added to the usual authorities and do not replace them: a server
        // with a normally signed certificate still passes, and so does one signed by a pinned
        // authority.
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!pinned_.isEmpty())
            config.addCaCertificates(pinned_);
        socket_->setSslConfiguration(config);
        socket_->setMaxAllowedIncomingMessageSize(quint64(wire::kMaxFrameBytes));
        // Each callback compares its own socket with the current one, so a late signal from a
        // socket already replaced cannot disturb its successor.
        QWebSocket *socket = socket_;
        connect(socket, &QWebSocket::sslErrors, this, [this, socket](const QList<QSslError> &errors) {
            if (acceptedByPin(socket, errors))
                socket->ignoreSslErrors();
        });
        connect(socket, &QWebSocket::connected, this, [this, socket] {
            // Requests are small and each waits for its answer: no waiting to
            // fill a packet. The WebSocket keeps its TCP socket as a child.
            for (QAbstractSocket *transport : socket->findChildren<QAbstractSocket *>())
                transport->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            if (socket == socket_)
                onConnected();
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            if (socket == socket_)
                lost();
        });
        // One failure can raise both this signal and disconnected. The first to arrive makes
        // lost() drop the socket, so the failure is counted once and no address is skipped.
        connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket](QAbstractSocket::SocketError) {
            if (socket == socket_)
                lost();
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &bytes) {
            if (socket == socket_)
                received(bytes);
        });
        // This one limit of ten seconds covers the TCP and TLS set-up, the hello and all open
        // steps together, as the timer is stopped only in becomeOpen() or when the attempt ends.
        openTimer_->start(kOpenTimeout);
        const QUrl address = addresses_.at(index_);
        shared_->setCurrent(address);
        socket->open(QNetworkRequest(address));
    }

    // A certificate we were told to trust is accepted for what it is: the
    // exact certificate, whatever names it carries or whoever signed it.
    // Nothing else is ever waived (an expired certificate stays refused).
    bool acceptedByPin(QWebSocket *socket, const QList<QSslError> &errors) const
    {
        if (pinned_.isEmpty() || errors.isEmpty())
            return false;
        const QSslCertificate peer = socket->sslConfiguration().peerCertificate();
        if (peer.isNull() || !pinned_.contains(peer))
            return false;
        // Every error has to be waivable and concern a pinned certificate or none in particular. A
        // pinned self-signed certificate reached under another name gives two such errors and
        // passes; one more error about an unpinned issuer refuses the whole connection.
        return std::all_of(errors.begin(), errors.end(), [&](const QSslError &error) {
            return pinnable(error.error()) && (error.certificate().isNull() || pinned_.contains(error.certificate()));
        });
    }

    void onConnected()
    {
        state_ = State::Opening;
        // The number marks this attempt. Answers and step callbacks that belong to an earlier
        // attempt find a different number and do nothing.
        const int generation = ++generation_;
        sendNow(QString::fromLatin1(protocol::Hello), QCborMap{{QStringLiteral("version"), protocol::kVersion}},
                [this, generation](const QCborMap &ok, const std::optional<Error> &error) {
                    if (generation != generation_ || state_ != State::Opening)
                        return;
                    if (error) {
                        qWarning("The school server refused this program: %s", error->what());
                        lost();
                        return;
                    }
                    setStoreReachable(ok.value(QStringLiteral("storeReachable")).toBool(true));
                    runStep(0, generation);
                });
    }

    // Runs the open steps one after another, each starting only when the one before has called its
    // callback. A step must call it exactly once: a second call would run the following steps
    // twice, and a step that never calls it holds the connection in Opening until the open timer
    // gives up on the address.
    void runStep(size_t index, int generation)
    {
        if (generation != generation_ || state_ != State::Opening)
            return;
        if (index >= shared_->openSteps.size()) {
            becomeOpen();
            return;
        }
        shared_->openSteps[index].second([this, index, generation] {
            // `done` may be called from inside the step or from a later answer.
            QMetaObject::invokeMethod(this, [this, index, generation] { runStep(index + 1, generation); },
                                      Qt::QueuedConnection);
        });
    }

    void becomeOpen()
    {
        state_ = State::Open;
        openTimer_->stop();
        keepAlive_->start();
        // The delay and the failure count start afresh only here, after hello and all steps. A
        // server that accepts connections but fails during opening therefore still counts as
        // failing, and the waits keep growing.
        retryDelay_ = shared_->options.firstRetry;
        failuresInRow_ = 0;
        // Waiting requests leave in the order they were submitted, and before the connection is
        // announced as reachable, so requests made in response to that signal come after them.
        auto waiting = std::exchange(waiting_, {});
        for (Waiting &request : waiting)
            sendNow(request.op, request.args, std::move(request.answer), Flush::Later);
        if (socket_)
            socket_->flush();
        setReachable(true);
    }

    void lost()
    {
        if (state_ == State::Waiting || state_ == State::Closed)
            return;
        // Raised before the pending answers are failed, so that a hello failed with them sees that
        // its attempt is over and does not call lost() a second time.
        ++generation_;
        openTimer_->stop();
        keepAlive_->stop();
        dropSocket();
        setReachable(false);
        // Another replica may be serving: the next address is tried at once,
        // and the requests not sent yet wait for it. Only when every address
        // has failed in a row is the server out of reach, and there is a wait.
        // The answers due from the server that went are lost with it.
        index_ = (index_ + 1) % addresses_.size();
        // The count goes on over the rounds. With two addresses, failure 1 leaves a remainder of 1
        // and the other address is tried at once, failure 2 leaves 0 and the link waits, and
        // failures 3 and 4 repeat this. With a single address every failure leads to a wait.
        if (++failuresInRow_ % addresses_.size() != 0) {
            state_ = State::Connecting;
            failPending();
            // Goes through the timer even without a delay, because lost() is often called from a
            // signal of the socket being dropped, and the new attempt should start outside it.
            retryTimer_->start(0);
            return;
        }
        state_ = State::Waiting;
        failAll();
        retryTimer_->start(retryDelay_);
        // With a first retry of 1 second and a longest of 30, the waits are 1, 2, 4, 8, 16 and
        // then 30 seconds.
        retryDelay_ = std::min(retryDelay_ * 2, shared_->options.longestRetry);
    }

    void dropSocket()
    {
        if (!socket_)
            return;
        // The member is cleared and the signals are cut before abort(), which may itself report a
        // disconnection and lead back into lost(). Deletion is deferred because the caller may be
        // inside one of this socket's signals.
        QWebSocket *socket = std::exchange(socket_, nullptr);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }

    void failPending()
    {
        const Error error = unreachable();
        // The table is emptied before any answer runs, so each answer is called once even if it
        // ends up back here through shutdown().
        auto pending = std::exchange(pending_, {});
        // A request sent and not answered may have been carried out.
        for (auto it = pending.begin(); it != pending.end(); ++it)
            deliver(it.value(), {}, error.withOutcomeUnknown());
    }

    void failAll()
    {
        failPending();
        // These requests never left the program, so they fail with the plain error and are not
        // marked as having an unknown outcome.
        const Error error = unreachable();
        auto waiting = std::exchange(waiting_, {});
        for (Waiting &request : waiting)
            deliver(request.answer, {}, error);
    }

    enum class Flush { Now, Later };

    // A request leaves at once (Flush::Now): the TLS socket would otherwise
    // hold it until this thread's next pass of its event loop, and the caller
    // waits for the answer. Requests sent together are flushed once, after
    // the last (Flush::Later).
    void sendNow(const QString &op, const QCborMap &args, Answer answer, Flush flush = Flush::Now)
    {
        // Ids go on counting across reconnections, so no two requests of one link share an id.
        const qint64 id = nextId_++;
        QByteArray frame;
        try {
            frame = wire::encodeFrame(QCborMap{{QStringLiteral("id"), id},
                                               {QStringLiteral("op"), op},
                                               {QStringLiteral("args"), args}});
        } catch (const Error &error) {
            deliver(answer, {}, error);
            return;
        }
        // A frame over the limit is refused here, failing this one request and leaving the
        // connection and the other requests alone. A frame of exactly the limit is sent.
        if (frame.size() > wire::kMaxFrameBytes) {
            deliver(answer, {}, Error(QString::fromLatin1(errc::ResourceExhausted),
                                      QStringLiteral("The request is too large to send.")));
            return;
        }
        pending_.insert(id, std::move(answer));
        socket_->sendBinaryMessage(frame);
        if (flush == Flush::Now)
            socket_->flush();
        awake_->extend(kAwaitAnswer);
    }

    void received(const QByteArray &bytes)
    {
        QCborMap message;
        try {
            message = wire::decodeFrame(bytes);
        } catch (const Error &error) {
            qWarning("The school server sent a message that cannot be read: %s", error.what());
            return;
        }
        if (message.contains(QStringLiteral("push"))) {
            if (message.value(QStringLiteral("push")).toString() == QLatin1String(protocol::StoreState))
                setStoreReachable(message.value(QStringLiteral("reachable")).toBool(true));
            for (const PushHandler &handler : shared_->pushHandlers) {
                try {
                    handler(message);
                } catch (const Error &error) {
                    qWarning("A message from the school server was refused: %s", error.what());
                }
            }
            return;
        }
        const QCborValue id = message.value(QStringLiteral("id"));
        if (!id.isInteger())
            return;
        // Taking the entry out means a second reply with the same id finds nothing. An unknown id
        // yields an empty answer and is ignored.
        Answer answer = pending_.take(id.toInteger());
        if (!answer)
            return;
        if (message.contains(QStringLiteral("error"))) {
            Error error;
            try {
                error = wire::decodeError(message.value(QStringLiteral("error")));
            } catch (const Error &bad) {
                // An error that cannot be decoded still ends the request: the caller gets the
                // decoding failure in its place and is not left waiting.
                error = bad;
            }
            deliver(answer, {}, error);
        } else {
            deliver(answer, message.value(QStringLiteral("ok")).toMap(), std::nullopt);
        }
        // The caller often asks again as soon as its answer reaches it.
        if (pending_.isEmpty())
            awake_->settle(kAwaitNextRequest);
    }

    // An Error thrown by an answer stops here, so the loops in failPending() and failAll() still
    // reach the remaining requests.
    static void deliver(const Answer &answer, const QCborMap &ok, const std::optional<Error> &error)
    {
        try {
            answer(ok, error);
        } catch (const Error &failure) {
            qWarning("An answer of the school server could not be used: %s", failure.what());
        }
    }

    void setReachable(bool reachable)
    {
        // The exchange lets the signal out only on a real change. It is emitted on the link's
        // thread, so a receiver connected directly runs there.
        if (shared_->reachable.exchange(reachable) != reachable && shared_->owner)
            emit shared_->owner->reachableChanged(reachable);
    }

    void setStoreReachable(bool reachable)
    {
        if (shared_->storeReachable.exchange(reachable) != reachable && shared_->owner)
            emit shared_->owner->storeReachableChanged(reachable);
    }

    std::shared_ptr<Shared> shared_;
    QList<QSslCertificate> pinned_;
    QWebSocket *socket_ = nullptr;
    QTimer *retryTimer_ = nullptr;
    QTimer *openTimer_ = nullptr;
    QTimer *keepAlive_ = nullptr;
    State state_ = State::Connecting;
    int generation_ = 0;
    qint64 nextId_ = 1;
    std::chrono::milliseconds retryDelay_;
    QList<QUrl> addresses_;  // the usable ones, in the order given
    qsizetype index_ = 0;    // of the address in use
    qsizetype failuresInRow_ = 0;
    QHash<qint64, Answer> pending_;
    // Awake while an answer is due (a quick one comes within this) and a
    // moment after the last one.
    static constexpr std::chrono::microseconds kAwaitAnswer{1000};
    static constexpr std::chrono::microseconds kAwaitNextRequest{50};
    StayAwake *awake_ = nullptr;
    std::vector<Waiting> waiting_;
};

bool RemoteConnection::Shared::postToLink(std::function<void(Link *)> work)
{
    // The lock is held until the event is posted, so the destructor cannot take the link away in
    // between, and work accepted here is queued ahead of its shutdown. The call is queued even
    // from the link's own thread, so work never runs inside the caller.
    std::lock_guard lock(m);
    if (!link)
        return false;
    // The event goes with the link: when it runs, the link is alive.
    Link *target = link;
    return QMetaObject::invokeMethod(
        target, [target, work = std::move(work)] { work(target); }, Qt::QueuedConnection);
}

RemoteConnection::RemoteConnection(ConnectionOptions options, QObject *parent)
    : QObject(parent), shared_(std::make_shared<Shared>())
{
    shared_->options = std::move(options);
    shared_->owner = this;
}

RemoteConnection::~RemoteConnection()
{
    Link *link = nullptr;
    QThread *thread = nullptr;
    {
        std::lock_guard lock(shared_->m);
        // From here on new work is refused. A null link means start() never ran, and there is no
        // thread to stop.
        link = std::exchange(shared_->link, nullptr);
        thread = shared_->thread;
    }
    if (!link)
        return;
    if (QThread::currentThread() == thread) {
        // The last holder let go inside an answer: the link's thread cannot
        // wait for itself, so it ends on its own once this event is done.
        link->shutdown();
        shared_->owner = nullptr;
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->quit();
        return;
    }
    // Unanswered requests fail now, while their owners still listen.
    QMetaObject::invokeMethod(link, [link] { link->shutdown(); }, Qt::BlockingQueuedConnection);
    shared_->owner = nullptr;
    thread->quit();
    thread->wait();
    delete thread;
}

void RemoteConnection::start()
{
    // Only the first call has an effect; later ones return at once.
    if (shared_->started.exchange(true))
        return;
    // Steps run by ascending order number. The sort is not stable, so steps that depend on each
    // other need different numbers.
    std::sort(shared_->openSteps.begin(), shared_->openSteps.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("school server link"));
    auto *link = new Link(shared_);
    link->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, link, &QObject::deleteLater);
    {
        std::lock_guard lock(shared_->m);
        shared_->link = link;
        shared_->thread = thread;
    }
    thread->start();
    QMetaObject::invokeMethod(link, [link] { link->begin(); }, Qt::QueuedConnection);
}

QUrl RemoteConnection::address() const
{
    std::lock_guard lock(shared_->m);
    // Before the first attempt this is the configured main address. Later it may be one that is
    // still being tried and has not answered yet.
    return shared_->current.isEmpty() ? shared_->options.address : shared_->current;
}

QList<QUrl> RemoteConnection::addresses() const
{
    return shared_->addresses();
}

bool RemoteConnection::isReachable() const
{
    return shared_->reachable.load();
}

bool RemoteConnection::isStoreReachable() const
{
    return shared_->storeReachable.load();
}

qint64 RemoteConnection::nowMicros() const
{
    return shared_->options.clock ? shared_->options.clock->nowMicros() : lorvane::clock().nowMicros();
}

int RemoteConnection::unsettledWrites() const
{
    return shared_->unsettledWrites.load();
}

// Each call has to be matched by one noteWriteSettled(), or the count never returns to zero.
void RemoteConnection::noteUnsettledWrite()
{
    emit unsettledWritesChanged(++shared_->unsettledWrites);
}

void RemoteConnection::noteWriteSettled(WriteOutcome outcome)
{
    // The count is kept from this very decrement, as another thread may change it before the
    // signal goes out. The outcome is announced before the new count.
    const int left = --shared_->unsettledWrites;
    emit writeSettled(int(outcome));
    emit unsettledWritesChanged(left);
}

QFuture<QCborMap> RemoteConnection::request(const QString &op, const QCborMap &args)
{
    auto promise = std::make_shared<HomePromise<QCborMap>>();
    promise->start();
    QFuture<QCborMap> future = promise->future();
    // The answer is a copyable function, so the promise is shared with it. An error reaches the
    // future as an exception.
    send(op, args, [promise](const QCborMap &ok, const std::optional<Error> &error) {
        if (error)
            promise->setException(*error);
        else
            promise->addResult(ok);
        promise->finish();
    });
    return future;
}

void RemoteConnection::send(const QString &op, const QCborMap &args, Answer answer, Send mode)
{
    // The answer outlives the posted work when the link is gone before it ran.
    auto holder = std::make_shared<Answer>(std::move(answer));
    const bool posted = shared_->postToLink([op, args, holder, mode](Link *link) {
        link->submit(op, args, std::move(*holder), mode);
    });
    // Reached before start() and once the connection is closing. The answer then runs on the
    // caller's thread, before send() returns.
    if (!posted && mode != Send::IfOpen)
        (*holder)({}, unreachable());
}

// Handlers run on the link's thread in the order they were added, and each sees every push, so a
// handler has to pick out its own kind.
void RemoteConnection::addPushHandler(PushHandler handler)
{
    shared_->pushHandlers.push_back(std::move(handler));
}

void RemoteConnection::addOpenStep(int order, OpenStep step)
{
    shared_->openSteps.emplace_back(order, std::move(step));
}

// True means only that the work was queued for the link's thread; false means that it will not
// run.
bool RemoteConnection::post(std::function<void()> work)
{
    return shared_->postToLink([work = std::move(work)](Link *) { work(); });
}

// The delay counts from when the link's thread takes up the request. The timer belongs to the
// link, so work still waiting when the link goes is dropped without notice.
void RemoteConnection::postAfter(std::chrono::milliseconds delay, std::function<void()> work)
{
    shared_->postToLink([delay, work = std::move(work)](Link *link) {
        QTimer::singleShot(delay, link, work);
    });
}

}  // namespace lorvane::remote
