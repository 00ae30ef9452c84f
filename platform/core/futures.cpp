#include "platform/core/futures.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

namespace lorvane {

struct FinishingThread::Mailbox {
    std::mutex m;
    // Lives on the thread; finishing work is posted to it. Null once the
    // thread is ending.
    QObject *receiver = nullptr;
};

namespace {

// The calling thread's mailbox, closed as the thread ends so that nobody
// posts to a receiver being deleted.
struct ThreadMailbox {
    std::shared_ptr<FinishingThread::Mailbox> box = std::make_shared<FinishingThread::Mailbox>();
    ~ThreadMailbox()
    {
        QObject *receiver = nullptr;
        {
            std::lock_guard lock(box->m);
            receiver = std::exchange(box->receiver, nullptr);
        }
        delete receiver;
    }
};

// Finishing work handed to a thread runs once, wherever it runs first. The
// work has reported its result or failure already; what is left is to say it
// is finished. When the thread ends with the handover still queued, it is
// finished on our own thread as it is dropped: a future left unfinished would
// be cancelled, and Qt 6.4's failure handlers read a cancelled future's
// missing value; the ending thread itself is no place to run continuations.
struct Handover {
    explicit Handover(std::function<void()> f) : finish(std::move(f)) {}
    ~Handover();
    std::atomic<bool> claimed{false};
    std::function<void()> finish;
    void run()
    {
        if (!claimed.exchange(true))
            std::exchange(finish, {})();
    }
};

// A thread that takes events can still block on a future of its own (a test,
// a tool waiting for its answer): what was handed to it and not run within a
// second is run here instead, where the work would have finished it anyway.
class LateFinisher {
public:
    static constexpr auto kGrace = std::chrono::seconds(1);

    static LateFinisher &instance()
    {
        static LateFinisher finisher;
        return finisher;
    }

    void watch(const std::shared_ptr<Handover> &handover)
    {
        std::lock_guard lock(m_);
        if (stopping_)
            return;
        if (!thread_.joinable())
            thread_ = std::thread([this] { loop(); });
        const bool wasEmpty = due_.empty();
        due_.emplace_back(std::chrono::steady_clock::now() + kGrace, handover);
        if (wasEmpty)
            wake_.notify_one();
    }

    // Runs `finish` on this thread as soon as it can; here and now once the
    // process is ending.
    void runSoon(std::function<void()> finish)
    {
        {
            std::lock_guard lock(m_);
            if (!stopping_ && thread_.joinable()) {
                soon_.push_back(std::move(finish));
                wake_.notify_one();
                return;
            }
        }
        finish();
    }

    ~LateFinisher()
    {
        {
            std::lock_guard lock(m_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }

private:
    void loop()
    {
        std::unique_lock lock(m_);
        while (!stopping_) {
            if (!soon_.empty()) {
                std::function<void()> finish = std::move(soon_.front());
                soon_.pop_front();
                lock.unlock();
                finish();
                lock.lock();
                continue;
            }
            if (due_.empty()) {
                wake_.wait(lock, [this] { return stopping_ || !due_.empty() || !soon_.empty(); });
                continue;
            }
            const auto when = due_.front().first;
            if (std::chrono::steady_clock::now() < when) {
                wake_.wait_until(lock, when);
                continue;
            }
            std::weak_ptr<Handover> next = std::move(due_.front().second);
            due_.pop_front();
            lock.unlock();
            if (const auto handover = next.lock())
                handover->run();
            lock.lock();
        }
        while (!soon_.empty()) {
            std::function<void()> finish = std::move(soon_.front());
            soon_.pop_front();
            lock.unlock();
            finish();
            lock.lock();
        }
    }

    std::mutex m_;
    std::condition_variable wake_;
    // Deadlines grow in the order watched: the grace is the same for all.
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::weak_ptr<Handover>>> due_;
    std::deque<std::function<void()>> soon_;
    std::thread thread_;
    bool stopping_ = false;
};

Handover::~Handover()
{
    if (!claimed.exchange(true) && finish)
        LateFinisher::instance().runSoon(std::exchange(finish, {}));
}

bool takesEvents(QThread *thread)
{
    if (!thread->eventDispatcher())
        return false;
    // The program's own thread takes events whenever it is idle, even while
    // no loop runs at this moment (a test between two waits); any other
    // thread only while it runs its loop.
    const QCoreApplication *app = QCoreApplication::instance();
    return (app && app->thread() == thread) || thread->loopLevel() > 0;
}

}  // namespace

FinishingThread FinishingThread::calling()
{
    QThread *thread = QThread::currentThread();
    if (!takesEvents(thread))
        return {};
    thread_local ThreadMailbox mailbox;
    {
        std::lock_guard lock(mailbox.box->m);
        if (!mailbox.box->receiver)
            mailbox.box->receiver = new QObject;
    }
    return FinishingThread(mailbox.box);
}

void FinishingThread::run(std::function<void()> finish) const
{
    if (mailbox_) {
        std::unique_lock lock(mailbox_->m);
        QObject *receiver = mailbox_->receiver;
        if (receiver && receiver->thread() != QThread::currentThread()) {
            auto handover = std::make_shared<Handover>(std::move(finish));
            // Posted under the lock: the receiver cannot be deleted meanwhile.
            QMetaObject::invokeMethod(receiver, [handover] { handover->run(); }, Qt::QueuedConnection);
            lock.unlock();
            LateFinisher::instance().watch(handover);
            return;
        }
    }
    finish();
}

namespace {

void waitForWorkPool()
{
    workPool().waitForDone();
}

}  // namespace

QThreadPool &workPool()
{
    static QThreadPool pool;
    // Work still running as the application object goes would reach what
    // goes with it; Qt's global pool is waited for at that point too.
    static const bool waited = [] {
        qAddPostRoutine(&waitForWorkPool);
        return true;
    }();
    Q_UNUSED(waited);
    return pool;
}

void startInPool(std::function<void()> job)
{
    workPool().start(std::move(job));
}

}  // namespace lorvane
