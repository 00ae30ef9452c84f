#pragma once

#include "platform/core/error.h"

#include <QFuture>
#include <QList>
#include <QPromise>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

namespace lorvane {

// Where a future made on one thread and finished on another is finished.
//
// Qt 6.4 can run a continuation twice when `then()` is called on one thread
// while another thread is finishing the future: `then()` finds it finished,
// runs the continuation and keeps it, and the finishing thread then runs what
// it finds kept, on a promise already used up (a crash, or an answer given
// twice). So a future is finished on the thread that asked for it whenever
// that thread takes events (the program's own thread, or one running its
// event loop): there nothing else can attach while it finishes. A thread
// that takes no events (a pool worker, the store's own thread) gets its
// futures finished where the work ends, as before.
class FinishingThread {
public:
    FinishingThread() = default;

    // The calling thread, when it takes events.
    static FinishingThread calling();

    // Runs `finish` on that thread, later, or here and now when there is no
    // such thread, it is this one, or it is gone. A thread that leaves it
    // waiting for a second (blocked on that very future) has it run on a
    // thread of ours instead, and so has one that ends first.
    void run(std::function<void()> finish) const;

    struct Mailbox;

private:
    explicit FinishingThread(std::shared_ptr<Mailbox> mailbox) : mailbox_(std::move(mailbox)) {}
    std::shared_ptr<Mailbox> mailbox_;
};

// A promise whose future is finished on the thread that made it (see
// FinishingThread). Results and failures are reported where the work runs.
template <typename T>
class HomePromise {
public:
    HomePromise() : promise_(std::make_shared<QPromise<T>>()), home_(FinishingThread::calling()) {}

    void start() { promise_->start(); }
    QFuture<T> future() { return promise_->future(); }
    template <typename V>
    void addResult(V &&value)
    {
        promise_->addResult(std::forward<V>(value));
    }
    void setException(const QException &e) { promise_->setException(e); }
    void setException(std::exception_ptr e) { promise_->setException(std::move(e)); }
    void finish()
    {
        home_.run([promise = promise_] { promise->finish(); });
    }

private:
    std::shared_ptr<QPromise<T>> promise_;
    FinishingThread home_;
};

// The pool the program's own long work runs on (runInPool, startInPool). It is
// kept apart from Qt's global pool: Qt 6.4's raster engine splits a large fill
// of the UI thread's painting over the global pool and waits for the parts,
// so a long job there would hold the window, most of all on a computer with
// two processors, where that pool has two threads. It is waited for as the
// application object goes, as Qt's global pool is.
QThreadPool &workPool();

// Runs `job` on the work pool.
void startInPool(std::function<void()> job);

// Runs `work` on the work pool, like QtConcurrent::run, with the future
// finished on the calling thread (see FinishingThread). Whatever `work`
// throws fails the future as it was thrown.
template <typename F>
auto runInPool(F work) -> QFuture<std::invoke_result_t<F>>
{
    using T = std::invoke_result_t<F>;
    auto promise = std::make_shared<HomePromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    startInPool([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

// A future that has already failed with `error`. Ready values come from Qt's
// QtFuture::makeReadyFuture; Qt 6.4 has no counterpart for failures.
template <typename T>
QFuture<T> failedFuture(const Error &error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

// The values of `futures`, in their order, once every one has finished; the
// first failure fails the whole. Nothing waits: each future hands its value
// over from wherever it finishes.
template <typename T>
QFuture<QList<T>> allOf(const QList<QFuture<T>> &futures)
{
    struct State {
        std::mutex m;
        QPromise<QList<T>> promise;
        QList<T> values;
        qsizetype remaining = 0;
        bool settled = false;
    };
    auto state = std::make_shared<State>();
    state->promise.start();
    QFuture<QList<T>> result = state->promise.future();
    state->values.resize(futures.size());
    state->remaining = futures.size();
    if (futures.isEmpty()) {
        state->promise.addResult(QList<T>{});
        state->promise.finish();
        return result;
    }
    for (qsizetype i = 0; i < futures.size(); ++i) {
        QFuture<T>(futures.at(i))
            .then([state, i](T value) {
                std::lock_guard lock(state->m);
                state->values[i] = std::move(value);
                if (--state->remaining == 0 && !state->settled) {
                    state->settled = true;
                    state->promise.addResult(state->values);
                    state->promise.finish();
                }
            })
            .onFailed([state](const Error &error) {
                std::lock_guard lock(state->m);
                if (state->settled)
                    return;
                state->settled = true;
                state->promise.setException(error);
                state->promise.finish();
            })
            .onFailed([state] {
                std::lock_guard lock(state->m);
                if (state->settled)
                    return;
                state->settled = true;
                state->promise.setException(Error(QStringLiteral("internal"), QStringLiteral("A read failed.")));
                state->promise.finish();
            });
    }
    return result;
}

}  // namespace lorvane
