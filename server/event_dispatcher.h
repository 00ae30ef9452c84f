#pragma once

// The server's event loop over epoll. Qt's own loops on Linux hand every
// socket of a thread to poll() on every turn, so a replica holding a thousand
// connections spent most of each request polling the nine hundred and
// ninety-nine that had nothing to say. Here a turn costs what is ready, not
// what is open. Everything a thread's loop offers is kept: posted events and
// wake-ups from other threads, socket notifiers, timers.

#include <QAbstractEventDispatcher>
#include <QHash>

#include <atomic>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lorvane::server_host {

class EpollEventDispatcher final : public QAbstractEventDispatcher {
    Q_OBJECT
public:
    explicit EpollEventDispatcher(QObject *parent = nullptr);
    ~EpollEventDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier *notifier) override;
    void unregisterSocketNotifier(QSocketNotifier *notifier) override;

    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject *object) override;
    QList<TimerInfo> registeredTimers(QObject *object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;

private:
    struct Watched {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
        QSocketNotifier *exception = nullptr;
        std::uint32_t events = 0;  // what epoll was last told to watch
        bool alwaysReady = false;  // a regular file, which epoll cannot watch
        bool changed = false;      // epoll hears of it before the next wait
    };
    struct Timer {
        QObject *object = nullptr;
        qint64 intervalMs = 0;
        Qt::TimerType type = Qt::CoarseTimer;
        qint64 deadlineNs = 0;
    };

    // Tells epoll what `watched` wants now, or, where the socket stays watched
    // for something, when the loop next waits: a write turns a socket's
    // watch for room on and off again within one turn, and epoll need not
    // hear of either.
    void watch(int fd, Watched &watched);
    void tellEpoll(int fd, Watched &watched);
    void tellEpollWhatChanged();
    void schedule(int timerId, Timer &timer, qint64 deadlineNs);
    int waitMs(qint64 nowNs) const;
    int activateSockets(const std::vector<std::pair<int, std::uint32_t>> &ready);
    int fireTimers();
    void drainWakeUps();

    int epoll_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> wakePending_{false};
    std::atomic<bool> interrupted_{false};
    // The thread whose loop this is, once it turns; a wake-up from that
    // thread only keeps the next wait from blocking.
    std::atomic<Qt::HANDLE> loopThread_{nullptr};
    bool postedHere_ = false;
    std::vector<int> changed_;

    QHash<int, Watched> watched_;
    int alwaysReady_ = 0;
    // Activations found by a wait and not yet delivered, one list for each
    // turn under way (a slot may run a loop of its own); an unregistered
    // notifier is taken out of them at once, so none is delivered once gone.
    std::vector<std::vector<QSocketNotifier *> *> undelivered_;

    std::unordered_map<int, Timer> timers_;
    std::set<std::pair<qint64, int>> byDeadline_;
};

}  // namespace lorvane::server_host
