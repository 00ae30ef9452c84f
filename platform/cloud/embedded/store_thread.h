#pragma once

#include "platform/core/error.h"

#include <QPromise>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace lorvane::cloud::embedded {

// One piece of work for the store's thread: `run` does it; `fail` is called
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

    void start(std::chrono::milliseconds idleInterval, std::function<void()> idle);
    // Lets the job in progress finish, runs `last` on the thread, then fails every
    // job still waiting (and every job posted from now on) with "unavailable".
    // Called from the thread itself (the last owner let go from a job) it runs
    // `last` at once and leaves the thread to end on its own.
    void stop(std::function<void()> last = {});

    bool isCurrent() const { return std::this_thread::get_id() == id_; }
    void post(StoreJob job);
    // Queues `job` behind the others even when called from the thread itself.
    void enqueue(StoreJob job);

    // Runs `work` on the thread; the future finishes with its result or failure.
    template <typename T, typename F>
    QFuture<T> submit(F work)
    {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        QFuture<T> future = promise->future();
        StoreJob job;
        job.run = [promise, work = std::move(work)]() mutable {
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
            promise->finish();
        };
        job.fail = [promise](const Error &e) {
            promise->setException(e);
            promise->finish();
        };
        post(std::move(job));
        return future;
    }

private:
    struct Queue {
        std::mutex m;
        std::condition_variable wake;
        std::deque<StoreJob> jobs;
        std::atomic<int> queued{0};  // jobs.size(), readable without the lock
        bool stopping = false;
        std::function<void()> last;  // run by the thread as it ends
    };
    static void loop(std::shared_ptr<Queue> queue, std::chrono::milliseconds idleInterval, std::function<void()> idle);

    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
    std::thread thread_;
    std::thread::id id_;
};

}  // namespace lorvane::cloud::embedded
