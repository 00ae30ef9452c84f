#include "platform/cloud/engine_core/store_thread.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace lorvane::cloud::engine_core {

namespace {

thread_local PostedSnapshots *currentPosted = nullptr;

// How long a write's future waits for a thread that does not run its event loop.
constexpr auto kCompletionWait = std::chrono::seconds(1);

void finishExpired(std::deque<std::pair<std::chrono::steady_clock::time_point, std::weak_ptr<Completion>>> &waiting,
                   bool all)
{
    const auto now = std::chrono::steady_clock::now();
    while (!waiting.empty() && (all || waiting.front().first <= now)) {
        if (auto completion = waiting.front().second.lock())
            completion->run();
        waiting.pop_front();
    }
}

}  // namespace

PostedSnapshots *PostedSnapshots::current()
{
    return currentPosted;
}

PostedSnapshots *PostedSnapshots::exchangeCurrent(PostedSnapshots *next)
{
    return std::exchange(currentPosted, next);
}

void StoreThread::finishAfter(PostedSnapshots &posted, std::function<void()> finish)
{
    // The last holder often lets go on a receiving thread, and sometimes inside
    // a destructor (a widget dropping the events posted to it). Finishing there
    // would run the future's continuations into a half-destroyed object, so the
    // future is finished from the store's own thread, as every other one is.
    std::weak_ptr<Queue> weakQueue = queue_;
    const std::thread::id storeId = id_;
    auto handOver = [weakQueue, storeId, finish = std::move(finish)] {
        const std::shared_ptr<Queue> queue = weakQueue.lock();
        if (!queue || std::this_thread::get_id() == storeId) {
            finish();
            return;
        }
        enqueueTo(*queue, {finish, [finish](const Error &) { finish(); }});
    };
    auto completion = std::make_shared<Completion>(std::move(handOver));
    for (const PostedSnapshots::Poster &poster : std::as_const(posted.posters_))
        poster([completion] {});
    queue_->waiting.emplace_back(std::chrono::steady_clock::now() + kCompletionWait, completion);
    // Our own hold goes here: when every receiver was gone already, this finishes.
}

StoreThread::Queue::~Queue()
{
    if (wakeFd >= 0)
        ::close(wakeFd);
}

void StoreThread::start(std::chrono::milliseconds idleInterval, std::function<void()> idle,
                        std::function<int()> watched)
{
    if (watched) {
        queue_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // Without one the thread keeps to its interval.
        if (queue_->wakeFd < 0)
            watched = {};
    }
    thread_ = std::thread(&StoreThread::loop, queue_, idleInterval, std::move(idle), std::move(watched));
    if (!name_.empty())
        pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
    // Known before any job is posted: the store is not shared before start() returns.
    id_ = thread_.get_id();
}

void StoreThread::poke(const Queue &queue)
{
    const quint64 one = 1;
    // A full counter (never, in practice) still leaves the descriptor readable.
    [[maybe_unused]] const ssize_t written = ::write(queue.wakeFd, &one, sizeof one);
}

namespace {

// Whether `fd` can be read now.
bool readable(int fd)
{
    pollfd watch{fd, POLLIN, 0};
    return ::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

}  // namespace

void StoreThread::loop(std::shared_ptr<Queue> queue, std::chrono::milliseconds idleInterval, std::function<void()> idle,
                       std::function<int()> watched)
{
    using Clock = std::chrono::steady_clock;
    // After a job the thread stays awake a moment before it sleeps: a caller
    // waiting for one answer often asks the next question at once, and waking a
    // sleeping thread costs more than most reads.
    constexpr auto kStayAwake = std::chrono::microseconds(50);
    // What the watched descriptor brings is taken at most this often: under
    // many commits one look serves several announcements.
    constexpr auto kWatchedIdleGap = std::chrono::milliseconds(5);
    // While busy, how often the watched descriptor is looked at between jobs.
    constexpr auto kWatchBetweenJobs = std::chrono::milliseconds(1);
    auto nextIdle = Clock::now() + idleInterval;
    auto lastIdle = Clock::now();
    auto nextWatch = Clock::now();
    bool idleDue = false;         // the descriptor spoke; `idle` runs at nextIdle
    bool afterWatchIdle = false;  // the last `idle` ran because it spoke
    // A descriptor left readable after `idle` ran (a connection that broke)
    // would wake the thread at once, again and again: it is then left alone
    // until `idle` runs on the interval.
    bool watchPaused = false;
    const auto spoke = [&] {
        idleDue = true;
        nextIdle = std::max(Clock::now(), lastIdle + kWatchedIdleGap);
    };
    std::unique_lock lock(queue->m);
    while (!queue->stopping) {
        if (queue->jobs.empty()) {
            int fd = -1;
            if (watched && !watchPaused && !idleDue) {
                lock.unlock();
                fd = watched();
                if (fd == kIdleNow) {
                    // Taken off the descriptor by `watched`: it cannot say so twice.
                    spoke();
                    fd = -1;
                } else if (fd >= 0 && afterWatchIdle && readable(fd)) {
                    watchPaused = true;
                    fd = -1;
                }
                lock.lock();
            }
            afterWatchIdle = false;
            if (fd < 0) {
                queue->wake.wait_until(lock, nextIdle, [&] { return queue->stopping || !queue->jobs.empty(); });
            } else if (!queue->stopping && queue->jobs.empty()) {
                queue->polling = true;
                lock.unlock();
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextIdle - Clock::now());
                pollfd fds[2] = {{queue->wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
                const int ready = ::poll(fds, 2, int(std::clamp<qint64>(left.count(), 0, 60 * 60 * 1000)));
                if (fds[0].revents & POLLIN) {
                    quint64 count = 0;
                    [[maybe_unused]] const ssize_t got = ::read(queue->wakeFd, &count, sizeof count);
                }
                if (ready > 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP)))
                    spoke();
                lock.lock();
                queue->polling = false;
            }
        }
        if (queue->stopping)
            break;
        if (!queue->jobs.empty()) {
            StoreJob job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
            --queue->queued;
            lock.unlock();
            job.run();
            job = {};
            const auto awakeUntil = Clock::now() + kStayAwake;
            while (queue->queued.load(std::memory_order_relaxed) == 0 && Clock::now() < awakeUntil)
                std::this_thread::yield();
            // A busy thread may not wait between jobs for a long time.
            if (watched && !watchPaused && !idleDue && Clock::now() >= nextWatch) {
                nextWatch = Clock::now() + kWatchBetweenJobs;
                const int fd = watched();
                if (fd == kIdleNow || (fd >= 0 && readable(fd)))
                    spoke();
            }
            lock.lock();
            if (queue->stopping)
                break;
        }
        if (!queue->waiting.empty()) {
            lock.unlock();
            finishExpired(queue->waiting, false);
            lock.lock();
        }
        if (Clock::now() >= nextIdle) {
            lock.unlock();
            idle();
            lock.lock();
            lastIdle = Clock::now();
            afterWatchIdle = idleDue;
            if (!idleDue)
                watchPaused = false;
            idleDue = false;
            nextIdle = lastIdle + idleInterval;
        }
    }
    lock.unlock();
    finishExpired(queue->waiting, true);
    lock.lock();
    if (auto last = std::exchange(queue->last, {})) {
        lock.unlock();
        last();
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
    enqueueTo(*queue_, std::move(job));
}

void StoreThread::enqueueTo(Queue &queue, StoreJob job)
{
    {
        std::unique_lock lock(queue.m);
        if (!queue.stopping) {
            queue.jobs.push_back(std::move(job));
            ++queue.queued;
            const bool polling = queue.polling;
            lock.unlock();
            queue.wake.notify_one();
            if (polling)
                poke(queue);
            return;
        }
    }
    if (job.fail)
        job.fail(Error(QStringLiteral("unavailable"), QStringLiteral("The store is closed.")));
}

void StoreThread::stop(std::function<void()> last)
{
    std::deque<StoreJob> left;
    const bool running = thread_.joinable();
    const bool current = running && isCurrent();
    {
        std::lock_guard lock(queue_->m);
        queue_->stopping = true;
        left.swap(queue_->jobs);
        if (running && !current)
            queue_->last = std::move(last);
    }
    queue_->wake.notify_all();
    if (queue_->wakeFd >= 0)
        poke(*queue_);
    if (current) {
        thread_.detach();
        if (last)
            last();
    } else if (running) {
        thread_.join();
    } else if (last) {
        last();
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

}  // namespace lorvane::cloud::engine_core
