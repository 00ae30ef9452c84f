#include "platform/remote/remote_database.h"

#include "platform/cloud/engine_core/store_thread.h"
#include "platform/core/futures.h"
#include "platform/remote/protocol.h"
#include "platform/remote/remote_connection.h"
#include "platform/remote/unsettled_writes.h"
#include "platform/remote/wire.h"

#include <QCborArray>
#include <QHash>
#include <QPromise>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace lorvane::remote {

using cloud::AggregateSnapshot;
using cloud::DocumentPath;
using cloud::DocumentSnapshot;
using cloud::Query;
using cloud::QuerySnapshot;
using cloud::WriteOperation;
// Finishes a write's future once every event holding it was handled or
// dropped, or when waiting ran out: the same hand-over as the embedded store's.
using cloud::engine_core::Completion;

namespace {

// How long a write's future waits for a listener's thread that does not run its
// event loop.
constexpr auto kCompletionWait = std::chrono::seconds(1);

// A write whose outcome is unknown (its answer was lost with the link, or the
// server's database went away while it committed) is sent again under its
// write id, which the server applies at most once, for this long before the
// person is told its outcome is not known yet: long enough for a database or
// a server to restart.
constexpr qint64 kRepeatUnknownForMicros = qint64(60) * 1000 * 1000;

std::chrono::milliseconds pauseBeforeRepeat(int sent)
{
    return std::min(std::chrono::milliseconds(100) * (1 << std::min(sent, 5)), std::chrono::milliseconds(2000));
}

// Whether a write that failed with `error` is to be sent again: its outcome is
// unknown (this failure, or an earlier one of the same write, left it so) and
// the server could not be asked. A definite answer (stored, or refused past the
// id) ends it.
bool sendAgain(const Error &error, bool &unknown, qint64 deadlineMicros, qint64 nowMicros)
{
    unknown = unknown || error.outcomeUnknown();
    return unknown && error.code() == QLatin1String(errc::Unavailable) && nowMicros < deadlineMicros;
}

// A write id: the program's own name for one write, random enough that no
// two writes of an account share one.
QString newWriteId()
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id(24, Qt::Uninitialized);
    for (QChar &c : id)
        c = QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(62)]);
    return id;
}

// The database whose transaction's function this thread is running, if any: a
// write around the transaction from inside it would commit apart from it, and
// again on every attempt.
thread_local const void *runningTransactionOf = nullptr;

class RunningTransaction {
public:
    explicit RunningTransaction(const void *database) : outer_(std::exchange(runningTransactionOf, database)) {}
    ~RunningTransaction() { runningTransactionOf = outer_; }
    RunningTransaction(const RunningTransaction &) = delete;
    RunningTransaction &operator=(const RunningTransaction &) = delete;

private:
    const void *outer_;
};

// Spreads out the next attempt of transactions that lost to one another, so
// that they do not meet again at once.
void pauseBeforeAttempt(int lost)
{
    const int ceilingMs = 1 << std::min(lost, 6);
    QThread::msleep(QRandomGenerator::global()->bounded(ceilingMs));
}

QString text(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

QCborMap pathArgs(const DocumentPath &path)
{
    return QCborMap{{QStringLiteral("path"), path.toString()}};
}

// A listener as the connection's thread and the context's thread share it.
struct Listener {
    bool isQuery = false;
    QString op;
    QCborMap args;  // carries the subscription number
    cloud::DocumentCallback onDocument;
    cloud::QueryCallback onQuery;
    cloud::ErrorCallback onError;

    // Held while posting and by the context's destruction when it clears
    // `target`, so nothing is posted to a context being destroyed.
    std::mutex postMutex;
    QObject *target = nullptr;
    QMetaObject::Connection contextWatch;
    // Cleared on reset or after an error; read on the context's thread before
    // every delivery, so nothing runs after the registration is gone.
    std::atomic<bool> active{true};

    // Posts `event` to the context's thread; false when the context is gone.
    bool post(std::function<void()> event)
    {
        std::lock_guard lock(postMutex);
        if (!target)
            return false;
        return QMetaObject::invokeMethod(target, std::move(event), Qt::QueuedConnection);
    }
};

// A request whose answer the calling (worker) thread waits for.
class BlockingAnswer {
public:
    RemoteConnection::Answer answer()
    {
        return [this](const QCborMap &ok, const std::optional<Error> &error) {
            std::lock_guard lock(m_);
            ok_ = ok;
            error_ = error;
            done_ = true;
            wake_.notify_all();
        };
    }
    // The "ok" map; throws the error.
    QCborMap wait()
    {
        std::unique_lock lock(m_);
        wake_.wait(lock, [this] { return done_; });
        if (error_)
            throw *error_;
        return ok_;
    }

private:
    std::mutex m_;
    std::condition_variable wake_;
    bool done_ = false;
    QCborMap ok_;
    std::optional<Error> error_;
};

}  // namespace

struct RemoteDatabase::Private : std::enable_shared_from_this<RemoteDatabase::Private> {
    std::shared_ptr<RemoteConnection> connection;
    std::mutex m;
    QHash<qint64, std::shared_ptr<Listener>> listeners;
    std::atomic<qint64> nextSub{1};
    // One transaction at a time, in the order asked, as the stores run theirs
    // on their one thread: this program's transactions never send one another
    // round again, which left to chance starves one of them now and then; only
    // other computers' commits can.
    QThreadPool transactions;
    // Set as the database goes: a commit is no longer sent again.
    std::atomic<bool> closing{false};
    UnsettledWrites unsettled;

    // One listener per thread that has any, to post a write's completion behind
    // the snapshots the server pushed before its answer.
    QList<std::shared_ptr<Listener>> onePerThread()
    {
        std::lock_guard lock(m);
        QSet<QThread *> seen;
        QList<std::shared_ptr<Listener>> result;
        for (const auto &l : std::as_const(listeners)) {
            std::lock_guard postLock(l->postMutex);
            if (l->target && !seen.contains(l->target->thread())) {
                seen.insert(l->target->thread());
                result.append(l);
            }
        }
        return result;
    }

    // Called on the connection's thread as a write's answer arrives: the
    // snapshots of the write are queued to their threads already (the server
    // pushes them first), so the future finishes once those threads handled
    // what was queued before this moment.
    void finishAfterSnapshots(std::function<void()> finish)
    {
        const QList<std::shared_ptr<Listener>> targets = onePerThread();
        if (targets.isEmpty()) {
            finish();
            return;
        }
        // The last holder may let go on a listener's thread, even inside a
        // widget's destructor: the future is finished from the connection's
        // thread instead.
        std::weak_ptr<RemoteConnection> weakConnection = connection;
        auto completion = std::make_shared<Completion>([weakConnection, finish] {
            const auto c = weakConnection.lock();
            if (!c || !c->post(finish))
                finish();
        });
        for (const auto &l : targets)
            l->post([completion] {});
        connection->postAfter(std::chrono::duration_cast<std::chrono::milliseconds>(kCompletionWait),
                              [weak = std::weak_ptr<Completion>(completion)] {
                                  if (auto c = weak.lock())
                                      c->run();
                              });
    }

    void deliverPush(const QCborMap &message)
    {
        const QString kind = message.value(QStringLiteral("push")).toString();
        if (kind != text(protocol::Snapshot) && kind != text(protocol::ListenError))
            return;
        std::shared_ptr<Listener> l;
        {
            std::lock_guard lock(m);
            l = listeners.value(message.value(QStringLiteral("sub")).toInteger(-1));
        }
        if (!l || !l->active.load())
            return;
        if (kind == text(protocol::ListenError)) {
            end(l, wire::decodeError(message.value(QStringLiteral("error"))));
            return;
        }
        if (l->isQuery) {
            QuerySnapshot snapshot{wire::decodeDocuments(message.value(QStringLiteral("docs")))};
            l->post([l, snapshot] {
                if (l->active.load())
                    l->onQuery(snapshot);
            });
        } else {
            DocumentSnapshot snapshot = wire::decodeDocument(message.value(QStringLiteral("doc")));
            l->post([l, snapshot] {
                if (l->active.load())
                    l->onDocument(snapshot);
            });
        }
    }

    // The listener ends with `error`: it is not subscribed again.
    void end(const std::shared_ptr<Listener> &l, const Error &error)
    {
        {
            std::lock_guard lock(m);
            listeners.remove(l->args.value(QStringLiteral("sub")).toInteger());
        }
        l->post([l, error] {
            if (l->active.exchange(false) && l->onError)
                l->onError(error);
        });
    }

    void subscribe(const std::shared_ptr<Listener> &l, RemoteConnection::Send mode)
    {
        std::weak_ptr<Listener> weak = l;
        connection->send(l->op, l->args, [self = weak_from_this(), weak](const QCborMap &, const std::optional<Error> &error) {
            const auto d = self.lock();
            const auto listener = weak.lock();
            // A lost link is mended by the next subscription, once it is back.
            if (d && listener && error && error->code() != text(errc::Unavailable))
                d->end(listener, *error);
        }, mode);
    }

    void resubscribeAll()
    {
        QList<std::shared_ptr<Listener>> all;
        {
            std::lock_guard lock(m);
            all = listeners.values();
        }
        for (const auto &l : all)
            if (l->active.load())
                subscribe(l, RemoteConnection::Send::DuringOpen);
    }

    cloud::ListenerRegistration listen(std::shared_ptr<Listener> l, QObject *context, const std::shared_ptr<Private> &self)
    {
        const qint64 sub = nextSub++;
        l->args.insert(QStringLiteral("sub"), sub);
        l->target = context;
        l->contextWatch = QObject::connect(context, &QObject::destroyed, [weak = std::weak_ptr<Listener>(l)] {
            if (auto listener = weak.lock()) {
                std::lock_guard lock(listener->postMutex);
                listener->target = nullptr;
            }
        });
        {
            std::lock_guard lock(m);
            listeners.insert(sub, l);
        }
        // When the link is not open, the open step subscribes it: both run on
        // the connection's thread, after the listener was recorded above.
        subscribe(l, RemoteConnection::Send::IfOpen);
        std::weak_ptr<Private> weakSelf = self;
        return cloud::ListenerRegistration([weakSelf, l, sub] {
            l->active.store(false);
            QObject::disconnect(l->contextWatch);
            {
                std::lock_guard lock(l->postMutex);
                l->target = nullptr;
            }
            if (auto d = weakSelf.lock()) {
                bool known = false;
                {
                    std::lock_guard lock(d->m);
                    known = d->listeners.remove(sub) > 0;
                }
                if (known)
                    d->connection->send(text(protocol::Unlisten), QCborMap{{QStringLiteral("sub"), sub}},
                                        [](const QCborMap &, const std::optional<Error> &) {},
                                        RemoteConnection::Send::IfOpen);
            }
        });
    }

    // A write on its way, sent again while its outcome is unknown. Finished
    // at the latest when nothing holds it any more (the link closed for good).
    struct PendingWrite {
        QString op;
        QCborMap args;
        std::shared_ptr<HomePromise<void>> promise;
        qint64 firstSentMicros = 0;
        int sent = 0;
        bool unknown = false;
        bool finished = false;

        void fail(const Error &error)
        {
            finished = true;
            promise->setException(error);
            promise->finish();
        }
        ~PendingWrite()
        {
            if (!finished)
                fail(RemoteConnection::unreachable().withOutcomeUnknown());
        }
    };

    // Sends a write under a write id of its own and finishes `promise` after
    // its snapshots.
    void write(const QString &op, QCborMap args, std::shared_ptr<HomePromise<void>> promise)
    {
        args.insert(QStringLiteral("writeId"), newWriteId());
        auto pending = std::make_shared<PendingWrite>();
        pending->op = op;
        pending->args = std::move(args);
        pending->promise = std::move(promise);
        pending->firstSentMicros = connection->nowMicros();
        send(pending);
    }

    void send(const std::shared_ptr<PendingWrite> &pending)
    {
        ++pending->sent;
        connection->send(pending->op, pending->args, [self = weak_from_this(), pending](const QCborMap &, const std::optional<Error> &error) {
            const auto d = self.lock();
            if (error) {
                if (d && sendAgain(*error, pending->unknown, pending->firstSentMicros + kRepeatUnknownForMicros,
                                   d->connection->nowMicros())) {
                    d->connection->postAfter(pauseBeforeRepeat(pending->sent), [self, pending] {
                        if (const auto again = self.lock())
                            again->send(pending);
                    });
                    return;
                }
                // Still unknown after the wait: the person is told so, and
                // the server is asked once the link is back.
                if (d && pending->unknown && error->code() == QLatin1String(errc::Unavailable)) {
                    d->unsettled.add(*d->connection, pending->args.value(QStringLiteral("writeId")).toString(),
                                     pending->firstSentMicros);
                    pending->fail(Error(QString::fromLatin1(errc::Unavailable), UnsettledWrites::notKnownYetMessage())
                                      .withOutcomeUnknown());
                    return;
                }
                pending->fail(*error);
                return;
            }
            pending->finished = true;
            const auto promise = pending->promise;
            if (d)
                d->finishAfterSnapshots([promise] { promise->finish(); });
            else
                promise->finish();
        });
    }
};

namespace {

// The transaction handed to the function: reads go to the server and are
// remembered with the version they saw; writes wait for the commit.
class RemoteTransaction final : public cloud::Transaction {
public:
    explicit RemoteTransaction(RemoteConnection &connection) : connection_(connection) {}

    DocumentSnapshot get(const DocumentPath &path) override
    {
        beforeRead();
        const QCborMap ok = ask(text(protocol::Get), pathArgs(path));
        DocumentSnapshot snapshot = wire::decodeDocument(ok.value(QStringLiteral("doc")));
        QCborMap seen{{QStringLiteral("path"), path.toString()},
                      {QStringLiteral("exists"), snapshot.exists},
                      {QStringLiteral("updateTime"), snapshot.exists ? snapshot.updateTime.micros : 0}};
        // The server compares the data too: an update time alone does not
        // tell apart two commits in one millisecond.
        if (snapshot.exists)
            seen.insert(QStringLiteral("data"), wire::encodeMap(snapshot.data));
        reads_.append(seen);
        return snapshot;
    }

    QuerySnapshot get(const Query &query) override
    {
        beforeRead();
        const QCborMap encoded = wire::encodeQuery(query);
        const QCborMap ok = ask(text(protocol::RunQuery), QCborMap{{QStringLiteral("query"), encoded}});
        QuerySnapshot snapshot{wire::decodeDocuments(ok.value(QStringLiteral("docs")))};
        QCborArray seen;
        for (const DocumentSnapshot &doc : std::as_const(snapshot.documents))
            seen.append(QCborMap{{QStringLiteral("path"), doc.path.toString()},
                                 {QStringLiteral("updateTime"), doc.updateTime.micros},
                                 {QStringLiteral("data"), wire::encodeMap(doc.data)}});
        queries_.append(QCborMap{{QStringLiteral("query"), encoded}, {QStringLiteral("docs"), seen}});
        return snapshot;
    }

    void set(const DocumentPath &path, cloud::ValueMap data) override { add(cloud::WriteKind::Set, path, std::move(data)); }
    void merge(const DocumentPath &path, cloud::ValueMap data) override { add(cloud::WriteKind::Merge, path, std::move(data)); }
    void update(const DocumentPath &path, cloud::ValueMap data) override { add(cloud::WriteKind::Update, path, std::move(data)); }
    void remove(const DocumentPath &path) override { add(cloud::WriteKind::Delete, path, {}); }

    QCborMap commitArgs() const
    {
        return QCborMap{{QStringLiteral("reads"), reads_},
                        {QStringLiteral("queries"), queries_},
                        {QStringLiteral("writes"), wire::encodeWrites(writes_)}};
    }

private:
    // The server checks only what was read against the writes' moment, and a
    // read would not see the writes kept here: reads come first, as in the stores.
    void beforeRead() const
    {
        if (!writes_.isEmpty())
            throw Error(text(errc::InvalidArgument), QStringLiteral("A transaction must read before it writes."));
    }

    QCborMap ask(const QString &op, const QCborMap &args)
    {
        BlockingAnswer answer;
        connection_.send(op, args, answer.answer());
        return answer.wait();
    }

    void add(cloud::WriteKind kind, const DocumentPath &path, cloud::ValueMap data)
    {
        writes_.append(WriteOperation{kind, path, std::move(data)});
    }

    RemoteConnection &connection_;
    QCborArray reads_;
    QCborArray queries_;
    QList<WriteOperation> writes_;
};

template <typename T>
std::shared_ptr<HomePromise<T>> startedPromise()
{
    auto promise = std::make_shared<HomePromise<T>>();
    promise->start();
    return promise;
}

}  // namespace

RemoteDatabase::RemoteDatabase(std::shared_ptr<RemoteConnection> connection) : d(std::make_shared<Private>())
{
    d->connection = std::move(connection);
    d->transactions.setMaxThreadCount(1);
    d->transactions.setExpiryTimeout(30000);
    std::weak_ptr<Private> weak = d;
    d->connection->addPushHandler([weak](const QCborMap &message) {
        if (auto self = weak.lock())
            self->deliverPush(message);
    });
    d->connection->addOpenStep(10, [weak](std::function<void()> done) {
        if (auto self = weak.lock()) {
            self->resubscribeAll();
            self->unsettled.askAll(self->connection);
        }
        done();
    });
}

RemoteDatabase::~RemoteDatabase()
{
    // Transactions still running end as their requests fail or finish.
    d->closing.store(true);
    d->transactions.waitForDone();
    std::lock_guard lock(d->m);
    for (const auto &l : std::as_const(d->listeners))
        l->active.store(false);
}

QString RemoteDatabase::newId()
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id(20, Qt::Uninitialized);
    for (QChar &c : id)
        c = QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(62)]);
    return id;
}

QFuture<DocumentSnapshot> RemoteDatabase::get(const DocumentPath &path)
{
    return ask<DocumentSnapshot>(*d->connection, text(protocol::Get), pathArgs(path), [](const QCborMap &ok) {
        return wire::decodeDocument(ok.value(QStringLiteral("doc")));
    });
}

QFuture<QuerySnapshot> RemoteDatabase::get(const Query &query)
{
    return ask<QuerySnapshot>(*d->connection, text(protocol::RunQuery),
                              QCborMap{{QStringLiteral("query"), wire::encodeQuery(query)}}, [](const QCborMap &ok) {
                                  return QuerySnapshot{wire::decodeDocuments(ok.value(QStringLiteral("docs")))};
                              });
}

QFuture<AggregateSnapshot> RemoteDatabase::aggregate(const Query &query, const QStringList &sumFields)
{
    QCborArray sums;
    for (const QString &field : sumFields)
        sums.append(field);
    const QCborMap args{{QStringLiteral("query"), wire::encodeQuery(query)}, {QStringLiteral("sums"), sums}};
    return ask<AggregateSnapshot>(*d->connection, text(protocol::Aggregate), args, [sumFields](const QCborMap &ok) {
        AggregateSnapshot snapshot;
        const QCborValue count = ok.value(QStringLiteral("count"));
        if (!count.isInteger())
            throw Error(text(errc::Internal), QStringLiteral("The school server's count cannot be read."));
        snapshot.count = count.toInteger();
        const QCborMap values = ok.value(QStringLiteral("sums")).toMap();
        for (const QString &field : sumFields) {
            const QCborValue value = values.value(field);
            snapshot.sums.insert(field, value.isInteger() ? double(value.toInteger()) : value.toDouble());
        }
        return snapshot;
    });
}

QFuture<void> RemoteDatabase::commit(const cloud::WriteBatch &batch)
{
    if (runningTransactionOf == d.get())
        return failedFuture<void>(Error(text(errc::FailedPrecondition),
                                        QStringLiteral("Write through the transaction while one is running.")));
    if (batch.size() > cloud::kMaxBatchOperations)
        return failedFuture<void>(Error(text(errc::InvalidArgument),
                                        QStringLiteral("A batch holds at most %1 writes.").arg(cloud::kMaxBatchOperations)));
    auto promise = startedPromise<void>();
    QFuture<void> future = promise->future();
    QCborValue writes;
    try {
        writes = wire::encodeWrites(batch.operations());
    } catch (const Error &error) {
        return failedFuture<void>(error);
    }
    d->write(text(protocol::Commit), QCborMap{{QStringLiteral("writes"), writes}}, promise);
    return future;
}

QFuture<void> RemoteDatabase::runTransaction(std::function<void(cloud::Transaction &)> function)
{
    if (runningTransactionOf == d.get())
        return failedFuture<void>(Error(text(errc::FailedPrecondition), QStringLiteral("Transactions cannot be nested.")));
    auto promise = startedPromise<void>();
    QFuture<void> future = promise->future();
    std::weak_ptr<Private> weak = d;
    d->transactions.start([weak, function = std::move(function), promise] {
        // One id for every run of the function: the server applies at most one.
        const QString writeId = newWriteId();
        qint64 firstSentMicros = 0;
        bool unknown = false;
        for (int attempt = 1;; ++attempt) {
            if (attempt > 1)
                pauseBeforeAttempt(attempt - 1);
            const auto self = weak.lock();
            if (!self) {
                promise->setException(RemoteConnection::unreachable());
                promise->finish();
                return;
            }
            RemoteTransaction transaction(*self->connection);
            try {
                RunningTransaction running(self.get());
                function(transaction);
            } catch (const Error &error) {
                promise->setException(error);
                promise->finish();
                return;
            } catch (const std::exception &error) {
                promise->setException(Error(text(errc::Internal),
                                            QStringLiteral("The transaction failed: %1").arg(QString::fromUtf8(error.what()))));
                promise->finish();
                return;
            } catch (...) {
                // Anything else thrown on this worker thread would end the program.
                promise->setException(Error(text(errc::Internal), QStringLiteral("The transaction failed.")));
                promise->finish();
                return;
            }
            QCborMap args = transaction.commitArgs();
            args.insert(QStringLiteral("writeId"), writeId);
            std::optional<Error> failure;
            if (firstSentMicros == 0)
                firstSentMicros = self->connection->nowMicros();
            for (int sent = 1;; ++sent) {
                BlockingAnswer answer;
                self->connection->send(text(protocol::TxCommit), args, answer.answer());
                try {
                    answer.wait();
                    failure.reset();
                    break;
                } catch (const Error &error) {
                    failure = error;
                    if (self->closing.load()
                        || !sendAgain(error, unknown, firstSentMicros + kRepeatUnknownForMicros,
                                      self->connection->nowMicros()))
                        break;
                }
                QThread::msleep(quint64(pauseBeforeRepeat(sent).count()));
            }
            if (failure) {
                if (failure->code() == text(errc::Aborted) && attempt < kTransactionAttempts)
                    continue;
                if (unknown && !self->closing.load() && failure->code() == text(errc::Unavailable)) {
                    self->unsettled.add(*self->connection, writeId, firstSentMicros);
                    failure = Error(text(errc::Unavailable), UnsettledWrites::notKnownYetMessage()).withOutcomeUnknown();
                }
                promise->setException(*failure);
                promise->finish();
                return;
            }
            // The server pushed the write's snapshots before its answer, so
            // they are queued to their threads already.
            self->finishAfterSnapshots([promise] { promise->finish(); });
            return;
        }
    });
    return future;
}

cloud::ListenerRegistration RemoteDatabase::listen(const DocumentPath &path, QObject *context,
                                                   cloud::DocumentCallback onSnapshot, cloud::ErrorCallback onError)
{
    auto l = std::make_shared<Listener>();
    l->op = text(protocol::ListenDoc);
    l->args = pathArgs(path);
    l->onDocument = std::move(onSnapshot);
    l->onError = std::move(onError);
    return d->listen(std::move(l), context, d);
}

cloud::ListenerRegistration RemoteDatabase::listen(const Query &query, QObject *context,
                                                   cloud::QueryCallback onSnapshot, cloud::ErrorCallback onError)
{
    auto l = std::make_shared<Listener>();
    l->isQuery = true;
    l->op = text(protocol::ListenQuery);
    try {
        l->args = QCborMap{{QStringLiteral("query"), wire::encodeQuery(query)}};
    } catch (const Error &error) {
        // A query that cannot even be written down fails like a refused one.
        l->args = {};
        l->onError = std::move(onError);
        l->target = context;
        l->post([l, error] {
            if (l->active.exchange(false) && l->onError)
                l->onError(error);
        });
        return cloud::ListenerRegistration([l] { l->active.store(false); });
    }
    l->onQuery = std::move(onSnapshot);
    l->onError = std::move(onError);
    return d->listen(std::move(l), context, d);
}

}  // namespace lorvane::remote
