// The client-facing database: each request becomes a job of the store, on
// the client's thread of the pool or the store's own thread.
#include "platform/cloud/postgres/pg_store.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QScopeGuard>

namespace lorvane::cloud::postgres {

namespace {

Error closedError()
{
    return Error(errc::Unavailable, QStringLiteral("The store is closed."));
}

// The thread of the pool a client's jobs go to, and how many of them are not
// done there yet. While one is, the next goes there too: what a client asks
// runs in the order asked. Once none is, the next goes to the pool's least
// busy thread, so that clients that write much do not queue up behind one
// connection while another idles.
struct LaneUse {
    std::mutex m;
    PoolLane *lane = nullptr;
    int unfinished = 0;
};

class DatabaseImpl final : public Database, public RepeatableWrites {
public:
    DatabaseImpl(std::weak_ptr<Store> store, std::shared_ptr<const AccessPolicy> policy, PoolLane *lane)
        : store_(std::move(store)), policy_(std::move(policy))
    {
        lanes_->lane = lane;
    }

    QString newId() override { return engine_core::newDocumentId(); }

    QFuture<DocumentSnapshot> get(const DocumentPath &path) override
    {
        return submit<DocumentSnapshot>([path, policy = policy_](Store &s) { return s.getJob(path, policy.get()); });
    }
    QFuture<QuerySnapshot> get(const Query &query) override
    {
        return submit<QuerySnapshot>([query, policy = policy_](Store &s) { return s.queryJob(query, policy.get()); });
    }
    QFuture<AggregateSnapshot> aggregate(const Query &query, const QStringList &sumFields) override
    {
        return submit<AggregateSnapshot>([query, sumFields, policy = policy_](Store &s) {
            return s.aggregateJob(query, sumFields, policy.get());
        });
    }
    QFuture<void> commit(const WriteBatch &batch) override { return commitOnce(QString(), batch, QByteArray()); }
    QFuture<void> runTransaction(std::function<void(Transaction &)> function) override
    {
        return runTransactionOnce(QString(), std::move(function), QByteArray());
    }
    QFuture<void> commitOnce(const QString &writeId, const WriteBatch &batch, const QByteArray &digest) override
    {
        Foreseen foreseen;
        foreseen.writeId = writeId;
        for (const WriteOperation &op : batch.operations())
            foreseen.writes.append(op.path.toString());
        if (policy_)
            for (const DocumentPath &path : policy_->readsEveryTime())
                if (path.isValid())
                    foreseen.reads.append(path.toString());
        return submitWrite([ops = batch.operations(), policy = policy_, writeId, digest](Store &s) {
            return s.commitAttempt(ops, writer(policy, writeId, digest));
        }, Isolation::WritesOnly, std::move(foreseen));
    }
    QFuture<void> runTransactionOnce(const QString &writeId, std::function<void(Transaction &)> function,
                                     const QByteArray &digest) override
    {
        return submitWrite([function = std::move(function), policy = policy_, writeId, digest](Store &s) {
            return s.transactionAttempt(function, writer(policy, writeId, digest));
        });
    }
    QFuture<bool> wasApplied(const QString &writeId) override
    {
        return submit<bool>([writeId](Store &s) { return s.writeIdKept(writeId); });
    }
    ListenerRegistration listen(const DocumentPath &path, QObject *context, DocumentCallback onSnapshot,
                                ErrorCallback onError) override
    {
        auto listener = std::make_shared<ListenerState>();
        listener->path = path;
        listener->onDocument = std::move(onSnapshot);
        listener->onError = std::move(onError);
        return open(std::move(listener), context);
    }
    ListenerRegistration listen(const Query &query, QObject *context, QueryCallback onSnapshot,
                                ErrorCallback onError) override
    {
        auto listener = std::make_shared<ListenerState>();
        listener->isQuery = true;
        listener->query = query;
        listener->onQuery = std::move(onSnapshot);
        listener->onError = std::move(onError);
        return open(std::move(listener), context);
    }

private:
    static Writer writer(const std::shared_ptr<const AccessPolicy> &policy, const QString &writeId,
                         const QByteArray &digest)
    {
        return Writer{policy.get(), policy ? policy->actor() : QString(), QString(), writeId, digest};
    }

    // Where a job runs: on the store's thread or a thread of the pool when
    // asked there (trusted code inside a job: at once), else on this client's
    // thread of the pool.
    engine_core::StoreThread *inlineThread(Store &store)
    {
        if (store.thread().isCurrent())
            return &store.thread();
        if (PoolLane *current = store.currentPoolLane())
            return &current->thread;
        return nullptr;
    }

    // What the client's next job on the pool waits for: its own last job on
    // the store's thread, and the store's (a follower registered before).
    struct Barriers {
        std::shared_ptr<JobBarrier> client;
        std::shared_ptr<JobBarrier> store;
        void wait() const
        {
            if (client)
                client->wait();
            if (store)
                store->wait();
        }
    };
    Barriers barrier(Store &store)
    {
        std::lock_guard lock(barrierMutex_);
        return Barriers{barrier_, store.lastOwnJob()};
    }

    template <typename T, typename F>
    QFuture<T> submit(F work)
    {
        const std::shared_ptr<Store> store = store_.lock();
        if (!store)
            return failedFuture<T>(closedError());
        auto job = [weak = store_, work = std::move(work)]() mutable {
            const std::shared_ptr<Store> s = weak.lock();
            if (!s)
                throw closedError();
            return work(*s);
        };
        if (engine_core::StoreThread *here = inlineThread(*store))
            return here->template submit<T>(std::move(job));
        auto promise = std::make_shared<HomePromise<T>>();
        promise->start();
        QFuture<T> future = promise->future();
        const auto [lane, leave] = takeLane(*store);
        std::shared_ptr<WriteSettled> writeBefore;
        {
            std::lock_guard lock(barrierMutex_);
            writeBefore = lastWrite_;
        }
        engine_core::StoreJob read;
        read.run = [weak = store_, lane = lane, leave = leave, barrier = barrier(*store), job = std::move(job),
                    promise, writeBefore]() mutable {
            const auto left = qScopeGuard(leave);
            {
                std::lock_guard order(lane->orderMutex);
                lane->readsWaiting.pop_front();
            }
            barrier.wait();
            Store::enterLane(lane);
            for (int run = 1;; ++run) {
                try {
                    if constexpr (std::is_void_v<T>)
                        job();
                    else
                        promise->addResult(job());
                } catch (const Error &e) {
                    // A read that failed on a connection lost meanwhile changed
                    // nothing: it runs again once, on a fresh connection.
                    const std::shared_ptr<Store> s = weak.lock();
                    if (run == 1 && e.code() == QLatin1String(errc::Unavailable) && s && s->lostOutsideTransaction())
                        continue;
                    promise->setException(e);
                } catch (const std::exception &e) {
                    promise->setException(Error(errc::Internal, QString::fromUtf8(e.what())));
                }
                break;
            }
            // What the client asked before finishes first.
            if (writeBefore)
                writeBefore->whenSettled([promise] { promise->finish(); });
            else
                promise->finish();
        };
        read.fail = [promise, leave = leave](const Error &e) {
            promise->setException(e);
            promise->finish();
            leave();
        };
        std::lock_guard order(lane->orderMutex);
        lane->readsWaiting.push_back(lane->nextTicket++);
        lane->thread.post(std::move(read));
        return future;
    }

    // A write runs on the pool; what it changed is then told on the store's
    // thread, and the future finishes once its snapshots were handled.
    template <typename F>
    QFuture<void> submitWrite(F work, Isolation isolation = Isolation::Serializable, Foreseen foreseen = {})
    {
        const std::shared_ptr<Store> store = store_.lock();
        if (!store)
            return failedFuture<void>(closedError());
        if (engine_core::StoreThread *here = inlineThread(*store)) {
            return here->template submit<void>([weak = store_, work = std::move(work), isolation]() mutable {
                const std::shared_ptr<Store> s = weak.lock();
                if (!s)
                    throw closedError();
                s->afterCommit(s->write(work(*s), isolation));
            });
        }
        auto write = std::make_shared<PendingWrite>();
        write->isolation = isolation;
        write->foreseen = std::move(foreseen);
        write->promise.start();
        QFuture<void> future = write->promise.future();
        write->barriers = {barrier(*store).client, barrier(*store).store};
        {
            std::lock_guard lock(barrierMutex_);
            lastWrite_ = write->settled;
        }
        write->attempt = [weak = store_, work = std::move(work)]() mutable -> std::function<Applied()> {
            const std::shared_ptr<Store> s = weak.lock();
            if (!s)
                throw closedError();
            return work(*s);
        };
        auto [lane, leave] = takeLane(*store);
        write->leftLane = std::move(leave);
        store->postWrite(*lane, std::move(write));
        return future;
    }

    ListenerRegistration open(std::shared_ptr<ListenerState> listener, QObject *context)
    {
        listener->policy = policy_;
        const std::shared_ptr<Store> store = store_.lock();
        if (!context)
            context = QCoreApplication::instance();
        if (!store || !context) {
            const Error error = !store ? closedError()
                                       : Error(errc::InvalidArgument, QStringLiteral("A listener needs a context object."));
            if (context && listener->onError) {
                QMetaObject::invokeMethod(context, [listener, error] { listener->deliver(error); }, Qt::QueuedConnection);
                return ListenerRegistration([listener] { listener->release(); });
            }
            return {};
        }
        // The receiver lives on the context's thread and goes with the context.
        auto *receiver = new QObject;
        receiver->moveToThread(context->thread());
        QObject::connect(context, &QObject::destroyed, receiver, [receiver] { delete receiver; }, Qt::DirectConnection);
        QObject::connect(receiver, &QObject::destroyed, [weak = std::weak_ptr<ListenerState>(listener)] {
            if (const auto l = weak.lock()) {
                std::lock_guard lock(l->postMutex);
                l->receiver = nullptr;
            }
        });
        listener->receiver = receiver;
        // The client's later reads and writes wait for the listener to be open.
        auto opened = std::make_shared<JobBarrier>();
        if (!inlineThread(*store)) {
            std::lock_guard lock(barrierMutex_);
            barrier_ = opened;
        }
        store->thread().post({[weak = store_, listener, opened] {
                                  const auto s = weak.lock();
                                  // Opened before the store may go with `s`: closing
                                  // waits for the pool, which may wait for this.
                                  const auto done = qScopeGuard([&opened] { opened->open(); });
                                  if (s)
                                      s->listen(listener);
                              },
                              [opened](const Error &) { opened->open(); }});
        return ListenerRegistration([listener] { listener->release(); });
    }

    // The thread of the pool for the next job, and what to call once that job
    // is done there.
    std::pair<PoolLane *, std::function<void()>> takeLane(Store &store)
    {
        std::lock_guard lock(lanes_->m);
        if (lanes_->unfinished == 0)
            lanes_->lane = &store.quietestLane(lanes_->lane);
        ++lanes_->unfinished;
        PoolLane *const lane = lanes_->lane;
        ++*lane->asked;
        return {lane, [use = lanes_, asked = lane->asked] {
                    --*asked;
                    std::lock_guard lock(use->m);
                    --use->unfinished;
                }};
    }

    std::weak_ptr<Store> store_;
    std::shared_ptr<const AccessPolicy> policy_;
    const std::shared_ptr<LaneUse> lanes_ = std::make_shared<LaneUse>();
    std::mutex barrierMutex_;
    std::shared_ptr<JobBarrier> barrier_;  // the last job this client gave the store's thread
    std::shared_ptr<WriteSettled> lastWrite_;  // the last write this client gave the pool
};

}  // namespace

std::shared_ptr<Database> Store::server()
{
    return std::make_shared<DatabaseImpl>(weak_from_this(), nullptr, &nextLane());
}

std::shared_ptr<Database> Store::client(std::shared_ptr<const AccessPolicy> policy)
{
    return std::make_shared<DatabaseImpl>(weak_from_this(), std::move(policy), &nextLane());
}

}  // namespace lorvane::cloud::postgres
