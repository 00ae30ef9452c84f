/*
 * Runs store jobs one at a time on a single thread, with an idle callback between them. enqueue
 * puts jobs in the queue under its mutex, and loop takes them out and runs them with the mutex
 * released. Once stopping is set the queue takes no more jobs, and what is left in it is failed
 * instead of run.
 */
#include "platform/cloud/embedded/store_thread.h"

#include <future>

namespace lorvane::cloud::embedded {

void StoreThread::start(std::chrono::milliseconds idleInterval, std::function<void()> idle)
{
    std::promise<std::thread::id> started;
    auto id = started.get_future();
    // The thread holds its own reference to the queue, so the queue stays alive even when the
    // thread is detached and the StoreThread is gone.
    thread_ = std::thread([queue = queue_, idleInterval, idle = std::move(idle), &started]() mutable {
        started.set_value(std::this_thread::get_id());
        loop(std::move(queue), idleInterval, std::move(idle));
    });
    id_ = id.get();
}

void StoreThread::loop(std::shared_ptr<Queue> queue, std::chrono::milliseconds idleInterval, std::function<void()> idle)
{
    using Clock = std::chrono::steady_clock;
    auto nextIdle = Clock::now() + idleInterval;
    std::unique_lock lock(queue->m);
    while (!queue->stopping) {
        if (queue->jobs.empty())
            queue->wake.wait_until(lock, nextIdle, [&] { return queue->stopping || !queue->jobs.empty(); });
        if (queue->stopping)
            break;
        if (!queue->jobs.empty()) {
            StoreJob job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
            lock.unlock();
            job.run();
            // The job's captures are destroyed before the lock is taken again, since a destructor
            // that enqueues a job would need the same mutex.
            job = {};
            lock.lock();
            if (queue->stopping)
                break;
        }
        // This is checked after each job too, so a busy queue cannot hold idle off.
        if (Clock::now() >= nextIdle) {
            lock.unlock();
            idle();
            lock.lock();
            nextIdle = Clock::now() + idleInterval;
        }
    }
}

void StoreThread::post(StoreJob job)
{
    if (isCurrent()) {
        job.run();
        return;
    }
    enqueue(std::move(job));
}

void StoreThread::enqueue(StoreJob job)
{
    {
        std::unique_lock lock(queue_->m);
        if (!queue_->stopping) {
            queue_->jobs.push_back(std::move(job));
            lock.unlock();
            queue_->wake.notify_one();
            return;
        }
    }
    if (job.fail)
        job.fail(Error(QStringLiteral("unavailable"), QStringLiteral("The store is closed.")));
}

void StoreThread::stop()
{
    std::deque<StoreJob> left;
    {
        std::lock_guard lock(queue_->m);
        queue_->stopping = true;
        left.swap(queue_->jobs);
    }
    queue_->wake.notify_all();
    if (thread_.joinable()) {
        if (isCurrent())
            thread_.detach();
        else
            thread_.join();
    }
    // Jobs posted while the last one finished.
    {
        std::lock_guard lock(queue_->m);
        for (StoreJob &job : queue_->jobs)
            left.push_back(std::move(job));
        queue_->jobs.clear();
    }
    const Error closed(QStringLiteral("unavailable"), QStringLiteral("The store is closed."));
    for (StoreJob &job : left)
        if (job.fail)
            job.fail(closed);
}

}  // namespace lorvane::cloud::embedded
