#include "server/event_dispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace lorvane::server_host {

namespace {

constexpr int kMaxEventsPerWait = 256;

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// What poll() reports to each kind of notifier, as Qt's own loop hands it on:
// a hang-up or an error wakes the reader, who finds the end of the stream.
constexpr std::uint32_t kReadReady = EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP;
constexpr std::uint32_t kWriteReady = EPOLLOUT | EPOLLERR;

}  // namespace

EpollEventDispatcher::EpollEventDispatcher(QObject *parent)
    : QAbstractEventDispatcher(parent)
{
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wakeFd_ < 0)
        qFatal("The event loop cannot start: epoll or eventfd refused (%s)", strerror(errno));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wakeFd_;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &event) != 0)
        qFatal("The event loop cannot watch its own wake-ups (%s)", strerror(errno));
}

EpollEventDispatcher::~EpollEventDispatcher()
{
    ::close(wakeFd_);
    ::close(epoll_);
}

void EpollEventDispatcher::wakeUp()
{
    // Posted by the loop's own thread, which is not waiting: the turn sends
    // it before it waits, or, posted after that, its wait does not block.
    if (loopThread_.load(std::memory_order_relaxed) == QThread::currentThreadId()) {
        postedHere_ = true;
        return;
    }
    // One wake-up written until the loop reads it: a burst of posted events
    // costs one write, not one each.
    if (!wakePending_.exchange(true, std::memory_order_acq_rel)) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    }
}

void EpollEventDispatcher::interrupt()
{
    interrupted_.store(true, std::memory_order_release);
    wakeUp();
}

void EpollEventDispatcher::drainWakeUps()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof count);
    // Events posted after this are followed by a write of their own; those
    // posted before it are sent by the next turn, which sends posted events
    // before it waits.
    wakePending_.store(false, std::memory_order_release);
}

// ---- sockets

void EpollEventDispatcher::registerSocketNotifier(QSocketNotifier *notifier)
{
    const int fd = int(notifier->socket());
    Watched &watched = watched_[fd];
    switch (notifier->type()) {
    case QSocketNotifier::Read: watched.read = notifier; break;
    case QSocketNotifier::Write: watched.write = notifier; break;
    case QSocketNotifier::Exception: watched.exception = notifier; break;
    }
    watch(fd, watched);
}

void EpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier *notifier)
{
    for (std::vector<QSocketNotifier *> *batch : undelivered_)
        std::replace(batch->begin(), batch->end(), notifier, static_cast<QSocketNotifier *>(nullptr));
    const int fd = int(notifier->socket());
    const auto it = watched_.find(fd);
    if (it == watched_.end())
        return;
    Watched &watched = it.value();
    if (watched.read == notifier)
        watched.read = nullptr;
    if (watched.write == notifier)
        watched.write = nullptr;
    if (watched.exception == notifier)
        watched.exception = nullptr;
    watch(fd, watched);
    if (!watched.read && !watched.write && !watched.exception) {
        alwaysReady_ -= watched.alwaysReady ? 1 : 0;
        watched_.erase(it);
    }
}

void EpollEventDispatcher::watch(int fd, Watched &watched)
{
    if (watched.alwaysReady)
        return;
    // A socket newly watched, or watched no longer (it may be closed next and
    // its number given to another), is told at once.
    const bool stillWatched = watched.read || watched.write || watched.exception;
    if (watched.events == 0 || !stillWatched) {
        tellEpoll(fd, watched);
        return;
    }
    if (!watched.changed) {
        watched.changed = true;
        changed_.push_back(fd);
    }
}

void EpollEventDispatcher::tellEpollWhatChanged()
{
    for (const int fd : std::exchange(changed_, {})) {
        const auto it = watched_.find(fd);
        if (it == watched_.end() || !it.value().changed)
            continue;
        it.value().changed = false;
        tellEpoll(fd, it.value());
    }
}

void EpollEventDispatcher::tellEpoll(int fd, Watched &watched)
{
    watched.changed = false;
    std::uint32_t events = 0;
    if (watched.read)
        events |= EPOLLIN | EPOLLRDHUP;
    if (watched.write)
        events |= EPOLLOUT;
    if (watched.exception)
        events |= EPOLLPRI;
    if (events == watched.events)
        return;
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    if (events == 0) {
        // The socket may be closed already, which took it out of the set.
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, &event);
        watched.events = 0;
        return;
    }
    // The set may still hold a socket of this number closed and opened again,
    // or have dropped one it held when it closed: either way, it learns anew.
    int done = epoll_ctl(epoll_, watched.events ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event);
    if (done != 0 && errno == ENOENT)
        done = epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    else if (done != 0 && errno == EEXIST)
        done = epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
    if (done != 0 && errno == EPERM) {
        // A regular file: poll() calls it always ready, and so does this loop.
        watched.alwaysReady = true;
        ++alwaysReady_;
        return;
    }
    if (done != 0) {
        qWarning("The event loop cannot watch socket %d: %s", fd, strerror(errno));
        return;
    }
    watched.events = events;
}

int EpollEventDispatcher::activateSockets(const std::vector<std::pair<int, std::uint32_t>> &ready)
{
    std::vector<QSocketNotifier *> batch;
    for (const auto &[fd, events] : ready) {
        const auto it = watched_.constFind(fd);
        if (it == watched_.cend())
            continue;
        const Watched &watched = it.value();
        if (watched.read && (events & kReadReady))
            batch.push_back(watched.read);
        // A hung-up socket watched only for writing would otherwise be
        // reported on every turn with nobody to hear it.
        if (watched.write && ((events & kWriteReady) || (!watched.read && (events & EPOLLHUP))))
            batch.push_back(watched.write);
        if (watched.exception && (events & EPOLLPRI))
            batch.push_back(watched.exception);
    }
    if (batch.empty())
        return 0;
    undelivered_.push_back(&batch);
    int delivered = 0;
    for (QSocketNotifier *&slot : batch) {
        QSocketNotifier *notifier = std::exchange(slot, nullptr);
        if (!notifier)
            continue;
        QEvent activation(QEvent::SockAct);
        QCoreApplication::sendEvent(notifier, &activation);
        ++delivered;
    }
    undelivered_.erase(std::find(undelivered_.begin(), undelivered_.end(), &batch));
    return delivered;
}

// ---- timers

void EpollEventDispatcher::schedule(int timerId, Timer &timer, qint64 deadlineNs)
{
    byDeadline_.erase({timer.deadlineNs, timerId});
    timer.deadlineNs = deadlineNs;
    byDeadline_.insert({deadlineNs, timerId});
}

void EpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object)
{
    Timer timer;
    timer.object = object;
    timer.intervalMs = std::max<qint64>(0, interval);
    timer.type = timerType;
    timer.deadlineNs = monotonicNs() + timer.intervalMs * 1000000;
    byDeadline_.insert({timer.deadlineNs, timerId});
    timers_[timerId] = timer;
}

bool EpollEventDispatcher::unregisterTimer(int timerId)
{
    const auto it = timers_.find(timerId);
    if (it == timers_.end())
        return false;
    byDeadline_.erase({it->second.deadlineNs, timerId});
    timers_.erase(it);
    return true;
}

bool EpollEventDispatcher::unregisterTimers(QObject *object)
{
    bool any = false;
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.object != object) {
            ++it;
            continue;
        }
        byDeadline_.erase({it->second.deadlineNs, it->first});
        it = timers_.erase(it);
        any = true;
    }
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo> EpollEventDispatcher::registeredTimers(QObject *object) const
{
    QList<TimerInfo> found;
    for (const auto &[id, timer] : timers_) {
        if (timer.object == object)
            found.append(TimerInfo(id, int(std::min<qint64>(timer.intervalMs, INT_MAX)), timer.type));
    }
    return found;
}

int EpollEventDispatcher::remainingTime(int timerId)
{
    const auto it = timers_.find(timerId);
    if (it == timers_.end())
        return -1;
    const qint64 left = it->second.deadlineNs - monotonicNs();
    return left <= 0 ? 0 : int(std::min<qint64>((left + 999999) / 1000000, INT_MAX));
}

int EpollEventDispatcher::fireTimers()
{
    if (byDeadline_.empty())
        return 0;
    const qint64 now = monotonicNs();
    // Each timer due now fires once this turn, a timer of no interval too;
    // those made or moved by the timers fired wait for the next turn.
    std::vector<std::pair<qint64, int>> due;
    for (auto it = byDeadline_.begin(); it != byDeadline_.end() && it->first <= now; ++it)
        due.push_back(*it);
    int fired = 0;
    for (const auto &[deadline, id] : due) {
        const auto it = timers_.find(id);
        if (it == timers_.end() || it->second.deadlineNs != deadline)
            continue;  // killed, or started again, by a timer fired before it
        Timer &timer = it->second;
        // The next time keeps to the timer's own beat, unless it has fallen a
        // whole interval behind: it does not fire twice to catch up.
        qint64 next = deadline + timer.intervalMs * 1000000;
        if (next <= now)
            next = now + timer.intervalMs * 1000000;
        schedule(id, timer, next);
        QObject *object = timer.object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        ++fired;
    }
    return fired;
}

int EpollEventDispatcher::waitMs(qint64 nowNs) const
{
    if (alwaysReady_ > 0)
        return 0;
    if (byDeadline_.empty())
        return -1;
    const qint64 left = byDeadline_.begin()->first - nowNs;
    if (left <= 0)
        return 0;
    // Rounded up: a wait that ends early only turns the loop for nothing.
    return int(std::min<qint64>((left + 999999) / 1000000, INT_MAX));
}

// ---- the loop

bool EpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    loopThread_.store(QThread::currentThreadId(), std::memory_order_relaxed);
    interrupted_.store(false, std::memory_order_relaxed);
    emit awake();
    postedHere_ = false;
    QCoreApplication::sendPostedEvents();

    const bool mayWait = (flags & QEventLoop::WaitForMoreEvents) && !interrupted_.load(std::memory_order_acquire)
        && !postedHere_;
    tellEpollWhatChanged();
    const int timeout = mayWait ? waitMs(monotonicNs()) : 0;
    if (mayWait)
        emit aboutToBlock();
    epoll_event events[kMaxEventsPerWait];
    int count = epoll_wait(epoll_, events, kMaxEventsPerWait, timeout);
    if (count < 0)
        count = 0;  // a signal: the next turn waits again
    if (mayWait)
        emit awake();

    int handled = 0;
    std::vector<std::pair<int, std::uint32_t>> ready;
    ready.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // Copied out: the kernel's structure is packed.
        const int fd = events[i].data.fd;
        const std::uint32_t happened = events[i].events;
        if (fd == wakeFd_) {
            drainWakeUps();
            ++handled;
        } else {
            ready.emplace_back(fd, happened);
        }
    }
    if (!(flags & QEventLoop::ExcludeSocketNotifiers)) {
        if (alwaysReady_ > 0) {
            for (auto it = watched_.cbegin(); it != watched_.cend(); ++it) {
                if (it.value().alwaysReady)
                    ready.emplace_back(it.key(), EPOLLIN | EPOLLOUT);
            }
        }
        handled += activateSockets(ready);
    }
    handled += fireTimers();
    return handled > 0;
}

}  // namespace lorvane::server_host
