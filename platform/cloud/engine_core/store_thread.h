#pragma once

#include "platform/core/error.h"
#include "platform/core/futures.h"

#include <QHash>
#include <QPromise>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QThread;

namespace lorvane::cloud::engine_core {

class StoreThread;

// The threads a running job posted listener snapshots to, with a way to post
// one more event behind them on each. A write's future finishes only once every
// such thread has handled what was posted before it: a continuation attached to
// the future on one of those threads then runs after the snapshots, even when it
// is attached after the future finished (Qt runs such a continuation at once).
class PostedSnapshots {
public:
    // Posts `event` to the thread behind what was posted before; false when the
    // receiver is gone (the event is then destroyed unrun).
    using Poster = std::function<bool(std::function<void()> event)>;

    // The record of the job running on this thread, or null.
    static PostedSnapshots *current();
    void note(QThread *thread, Poster poster) { posters_.insert(thread, std::move(poster)); }

private:
    friend class StoreThread;
    static PostedSnapshots *exchangeCurrent(PostedSnapshots *next);
    QHash<QThread *, Poster> posters_;
};

// Finishes a write's future once every event holding it was handled or dropped,
// or when the store's thread gives up waiting (a receiving thread that blocks
// instead of running its event loop must not hold the write for ever).
class Completion {
public:
    explicit Completion(std::function<void()> finish) : finish_(std::move(finish)) {}
    ~Completion() { run(); }
    Completion(const Completion &) = delete;
    Completion &operator=(const Completion &) = delete;
    void run()
    {
        if (!done_.exchange(true))
            finish_();
    }

private:
    std::function<void()> finish_;
    std::atomic<bool> done_{false};
};

// One job for the store's thread: `run` does it; `fail` is called
// instead when the store closes before it ran.
struct StoreJob {
    std::function<void()> run;
    std::function<void(const Error &)> fail;
};

// The store's own thread and its queue of jobs. Jobs run one at a time, in the
// order they were posted; a job posted from the thread itself runs at once, so
// code running on the thread (a commit observer, a feed handler) may use the store
// and wait on what it returns without deadlocking. Between jobs, and at least every
// `idleInterval` while idle, `idle` runs (the watch for other processes' commits).
class StoreThread {
public:
    StoreThread() = default;
    ~StoreThread() { stop(); }
    StoreThread(const StoreThread &) = delete;
    StoreThread &operator=(const StoreThread &) = delete;

    // With `watched`, `idle` also runs as soon as the descriptor it gives
    // becomes readable (a database connection that tells of others' commits),
    // rather than at the next interval. `watched` runs on the thread and gives
    // -1 when there is nothing to watch just now, or kIdleNow when what `idle`
    // is for has arrived already (`watched` may read the descriptor itself).
    static constexpr int kIdleNow = -2;
    // The name the system shows for the thread (at most 15 bytes), so that a
    // profile tells the store's threads apart; before start().
    void setName(std::string name) { name_ = std::move(name); }
    void start(std::chrono::milliseconds idleInterval, std::function<void()> idle,
               std::function<int()> watched = {});
    // Lets the job in progress finish, runs `last` on the thread, then fails every
    // job still waiting (and every job posted from now on) with "unavailable".
    // Called from the thread itself (the last owner let go from a job) it runs
    // `last` at once and leaves the thread to end on its own.
    void stop(std::function<void()> last = {});

    bool isCurrent() const { return std::this_thread::get_id() == id_; }
    void post(StoreJob job);
    // Queues `job` behind the others even when called from the thread itself.
    void enqueue(StoreJob job);

    // Runs `work` on the thread; the future finishes with its result or failure,
    // after the listener snapshots the work posted have been handled on their
    // threads (see PostedSnapshots).
    template <typename T, typename F>
    QFuture<T> submit(F work)
    {
        auto promise = std::make_shared<HomePromise<T>>();
        promise->start();
        QFuture<T> future = promise->future();
        post(job<T>(promise, std::move(work)));
        return future;
    }

    // The job that runs `work` on this thread and finishes `promise` with its
    // result or failure once the snapshots it posted were handled; for work
    // that another thread began and this one ends.
    template <typename T, typename F>
    StoreJob job(std::shared_ptr<HomePromise<T>> promise, F work)
    {
        StoreJob job;
        // Work running inline on the store's thread (trusted server code) finishes
        // at once: whoever waits there must not wait on another thread's loop.
        job.run = [this, promise, work = std::move(work), inlineCall = isCurrent()]() mutable {
            PostedSnapshots posted;
            PostedSnapshots *outer = PostedSnapshots::exchangeCurrent(&posted);
            try {
                if constexpr (std::is_void_v<T>)
                    work();
                else
                    promise->addResult(work());
            } catch (const Error &e) {
                promise->setException(e);
            } catch (const std::exception &e) {
                promise->setException(Error(QStringLiteral("internal"), QString::fromUtf8(e.what())));
            }
            PostedSnapshots::exchangeCurrent(outer);
            if (outer) {
                // The enclosing job's future waits for these snapshots too.
                for (auto it = posted.posters_.begin(); it != posted.posters_.end(); ++it)
                    outer->posters_.insert(it.key(), it.value());
            }
            if (inlineCall || posted.posters_.isEmpty()) {
                promise->finish();
                return;
            }
            finishAfter(posted, [promise] { promise->finish(); });
        };
        job.fail = [promise](const Error &e) {
            promise->setException(e);
            promise->finish();
        };
        return job;
    }

private:
    // Posts an event holding the completion behind the snapshots on each thread;
    // the last one handled (or dropped) finishes the future.
    void finishAfter(PostedSnapshots &posted, std::function<void()> finish);

    struct Queue {
        std::mutex m;
        std::condition_variable wake;
        std::deque<StoreJob> jobs;
        std::atomic<int> queued{0};  // jobs.size(), readable without the lock
        bool stopping = false;
        std::function<void()> last;  // run by the thread as it ends
        // With a watched descriptor the idle thread waits in poll(), which a
        // condition variable cannot end: a job then also writes to this eventfd.
        int wakeFd = -1;
        bool polling = false;  // the thread waits in poll() (under `m`)
        ~Queue();
        // Completions still waiting for their threads, with when to stop waiting.
        // Touched by the store's thread only.
        std::deque<std::pair<std::chrono::steady_clock::time_point, std::weak_ptr<Completion>>> waiting;
    };
    static void loop(std::shared_ptr<Queue> queue, std::chrono::milliseconds idleInterval, std::function<void()> idle,
                     std::function<int()> watched);
    static void enqueueTo(Queue &queue, StoreJob job);
    // Ends a poll() the thread may be waiting in.
    static void poke(const Queue &queue);

    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
    std::thread thread_;
    std::thread::id id_;
    std::string name_;
};

}  // namespace lorvane::cloud::engine_core
