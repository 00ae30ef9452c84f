// The server's own event loop: sockets, timers and posted events on a thread
// that runs it, as the server's connections live on one.

#include "server/event_dispatcher.h"
#include "support/test_support.h"

#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lorvane::server_host::test {
namespace {

using lorvane::test::waitUntil;

// A thread turning the server's loop; `run` does a job there and returns.
class LoopThread {
public:
    LoopThread()
    {
        thread_.setEventDispatcher(new EpollEventDispatcher);
        context_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
        thread_.start();
    }
    ~LoopThread() { stop(); }

    void run(const std::function<void()> &job) { QMetaObject::invokeMethod(context_, job, Qt::BlockingQueuedConnection); }
    QObject *context() const { return context_; }
    bool stop()
    {
        thread_.quit();
        return thread_.wait(5000);
    }

private:
    QThread thread_;
    QObject *context_ = new QObject;
};

struct SocketPair {
    int ends[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0); }
    ~SocketPair()
    {
        for (int end : ends) {
            if (end >= 0)
                ::close(end);
        }
    }
    void send(int end, const char *text) const { ASSERT_GT(::write(ends[end], text, strlen(text)), 0); }
    void hangUp(int end) { ::close(std::exchange(ends[end], -1)); }
};

TEST(EpollEventDispatcher, SocketNotifiersHearDataRoomAndAHangUp)
{
    LoopThread loop;
    SocketPair pair;
    std::atomic<int> reads{0};
    std::atomic<int> endsSeen{0};
    std::atomic<int> writable{0};
    QByteArray received;
    QSocketNotifier *reader = nullptr;
    loop.run([&] {
        reader = new QSocketNotifier(pair.ends[0], QSocketNotifier::Read, loop.context());
        QObject::connect(reader, &QSocketNotifier::activated, [&] {
            char buffer[64];
            const ssize_t got = ::read(pair.ends[0], buffer, sizeof buffer);
            if (got > 0)
                received.append(buffer, got);
            else if (got == 0)
                endsSeen.fetch_add(1), reader->setEnabled(false);
            reads.fetch_add(1);
        });
        auto *writer = new QSocketNotifier(pair.ends[0], QSocketNotifier::Write, loop.context());
        QObject::connect(writer, &QSocketNotifier::activated, [&, writer] {
            writable.fetch_add(1);
            writer->setEnabled(false);  // room is always there: once is enough
        });
    });
    ASSERT_TRUE(waitUntil([&] { return writable.load() == 1; }));
    EXPECT_EQ(reads.load(), 0) << "nothing was sent yet";

    pair.send(1, "first ");
    ASSERT_TRUE(waitUntil([&] { return reads.load() >= 1; }));
    pair.send(1, "second");
    ASSERT_TRUE(waitUntil([&] { return reads.load() >= 2; }));
    loop.run([&] { EXPECT_EQ(received, QByteArray("first second")); });

    // A disabled notifier hears nothing; enabled again, it hears what waited.
    loop.run([&] { reader->setEnabled(false); });
    pair.send(1, "!");
    QThread::msleep(50);
    EXPECT_EQ(reads.load(), 2);
    loop.run([&] { reader->setEnabled(true); });
    ASSERT_TRUE(waitUntil([&] { return reads.load() == 3; }));

    pair.hangUp(1);
    ASSERT_TRUE(waitUntil([&] { return endsSeen.load() == 1; }));
    QThread::msleep(50);
    EXPECT_EQ(writable.load(), 1);
    loop.run([&] { EXPECT_EQ(received, QByteArray("first second!")); });
}

// Two sockets ready in one wait, each one's slot deleting the other's
// notifier: the one deleted is not delivered (under the sanitizer, a
// delivery to it would be a use after free).
TEST(EpollEventDispatcher, ANotifierDeletedByAnotherInTheSameTurnIsNotDelivered)
{
    LoopThread loop;
    SocketPair first;
    SocketPair second;
    std::atomic<int> delivered{0};
    loop.run([&] {
        auto *a = new QSocketNotifier(first.ends[0], QSocketNotifier::Read, loop.context());
        auto *b = new QSocketNotifier(second.ends[0], QSocketNotifier::Read, loop.context());
        auto *aSlot = new QObject(loop.context());
        QObject::connect(a, &QSocketNotifier::activated, aSlot, [&, b, a] {
            delivered.fetch_add(1);
            delete b;
            a->setEnabled(false);
        });
        QObject::connect(b, &QSocketNotifier::activated, aSlot, [&, a, b] {
            delivered.fetch_add(1);
            delete a;
            b->setEnabled(false);
        });
        // Both ready before the loop next waits.
        first.send(1, "x");
        second.send(1, "y");
    });
    ASSERT_TRUE(waitUntil([&] { return delivered.load() >= 1; }));
    QThread::msleep(50);
    EXPECT_EQ(delivered.load(), 1);
}

// Room asked for and given up again within one turn is never told to
// epoll; asked for on a later turn, it is heard. A socket given up whole and
// closed is forgotten at once, so another socket opened under its number is
// heard too.
TEST(EpollEventDispatcher, ChangesOfWhatASocketWaitsForAreHeardWhenTheLoopNextWaits)
{
    LoopThread loop;
    SocketPair pair;
    std::atomic<int> writable{0};
    QSocketNotifier *writer = nullptr;
    loop.run([&] {
        // Watched for reading already, so asking for room changes its watch.
        new QSocketNotifier(pair.ends[0], QSocketNotifier::Read, loop.context());
        writer = new QSocketNotifier(pair.ends[0], QSocketNotifier::Write, loop.context());
        writer->setEnabled(false);
        QObject::connect(writer, &QSocketNotifier::activated, [&] {
            writable.fetch_add(1);
            writer->setEnabled(false);
        });
    });
    loop.run([&] {
        writer->setEnabled(true);
        writer->setEnabled(false);
    });
    QThread::msleep(50);
    EXPECT_EQ(writable.load(), 0);
    loop.run([&] { writer->setEnabled(true); });
    ASSERT_TRUE(waitUntil([&] { return writable.load() == 1; }));

    auto reused = std::make_unique<SocketPair>();
    const int number = reused->ends[0];
    std::atomic<int> reads{0};
    loop.run([&] {
        auto *reader = new QSocketNotifier(number, QSocketNotifier::Read, loop.context());
        delete reader;
        ::close(std::exchange(reused->ends[0], -1));
    });
    SocketPair again;
    ASSERT_TRUE(again.ends[0] == number || again.ends[1] == number) << "the closed socket's number was not given again";
    const int end = again.ends[0] == number ? 0 : 1;
    loop.run([&] {
        auto *reader = new QSocketNotifier(number, QSocketNotifier::Read, loop.context());
        QObject::connect(reader, &QSocketNotifier::activated, [&, reader] {
            reads.fetch_add(1);
            reader->setEnabled(false);
        });
    });
    again.send(1 - end, "x");
    EXPECT_TRUE(waitUntil([&] { return reads.load() == 1; }));
}

// A call the loop's own thread posts while it handles a socket has nothing to
// wake the loop but the loop itself: no timer runs, no other thread writes.
TEST(EpollEventDispatcher, ACallPostedByTheLoopsOwnThreadArrivesWithoutAWakeUp)
{
    LoopThread loop;
    SocketPair pair;
    std::atomic<int> arrived{0};
    loop.run([&] {
        auto *reader = new QSocketNotifier(pair.ends[0], QSocketNotifier::Read, loop.context());
        QObject::connect(reader, &QSocketNotifier::activated, [&, reader] {
            char buffer[8];
            [[maybe_unused]] const ssize_t got = ::read(pair.ends[0], buffer, sizeof buffer);
            QMetaObject::invokeMethod(reader, [&, reader] {
                arrived.fetch_add(1);
                // And one posted while the posted calls are sent.
                QMetaObject::invokeMethod(reader, [&] { arrived.fetch_add(1); }, Qt::QueuedConnection);
            }, Qt::QueuedConnection);
        });
    });
    pair.send(1, "x");
    EXPECT_TRUE(waitUntil([&] { return arrived.load() == 2; }));
}

TEST(EpollEventDispatcher, TimersFireOnTimeRepeatAndStopWhenKilled)
{
    LoopThread loop;
    std::atomic<int> singleShots{0};
    std::atomic<int> repeats{0};
    std::atomic<int> zeroTurns{0};
    std::atomic<int> socketReads{0};
    SocketPair pair;
    QTimer *zero = nullptr;
    int remaining = -2;
    QList<QAbstractEventDispatcher::TimerInfo> listed;
    QElapsedTimer clock;
    std::atomic<qint64> singleShotAfterMs{0};
    loop.run([&] {
        clock.start();
        QTimer::singleShot(30, loop.context(), [&] {
            singleShotAfterMs = clock.elapsed();
            singleShots.fetch_add(1);
        });
        auto *repeating = new QTimer(loop.context());
        repeating->setInterval(5);
        QObject::connect(repeating, &QTimer::timeout, [&, repeating] {
            if (repeats.fetch_add(1) + 1 == 3)
                repeating->stop();
        });
        repeating->start();
        // A timer of no interval fires on every turn and still leaves the
        // sockets their turn.
        zero = new QTimer(loop.context());
        zero->setInterval(0);
        QObject::connect(zero, &QTimer::timeout, [&] { zeroTurns.fetch_add(1); });
        zero->start();
        auto *reader = new QSocketNotifier(pair.ends[0], QSocketNotifier::Read, loop.context());
        QObject::connect(reader, &QSocketNotifier::activated, [&] {
            char buffer[8];
            if (::read(pair.ends[0], buffer, sizeof buffer) > 0)
                socketReads.fetch_add(1);
        });
        auto *far = new QTimer(loop.context());
        far->start(60000);
        remaining = far->remainingTime();
        listed = QAbstractEventDispatcher::instance()->registeredTimers(far);
    });
    EXPECT_GT(remaining, 59000);
    EXPECT_LE(remaining, 60000);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().interval, 60000);

    pair.send(1, "z");
    ASSERT_TRUE(waitUntil([&] { return socketReads.load() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return singleShots.load() == 1 && repeats.load() == 3; }));
    EXPECT_GE(singleShotAfterMs.load(), 30);
    const int zeroSoFar = zeroTurns.load();
    EXPECT_GT(zeroSoFar, 10);
    loop.run([&] { zero->stop(); });
    QThread::msleep(60);
    EXPECT_EQ(singleShots.load(), 1);
    EXPECT_EQ(repeats.load(), 3) << "a timer stopped in its own timeout fires no more";
    const int zeroStopped = zeroTurns.load();
    QThread::msleep(20);
    EXPECT_EQ(zeroTurns.load(), zeroStopped);
}

TEST(EpollEventDispatcher, CallsPostedFromOtherThreadsAllArriveAndQuitEndsTheLoop)
{
    auto loop = std::make_unique<LoopThread>();
    constexpr int kPosters = 4;
    constexpr int kEach = 5000;
    std::atomic<int> arrived{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                QMetaObject::invokeMethod(loop->context(), [&] { arrived.fetch_add(1); }, Qt::QueuedConnection);
        });
    }
    for (std::thread &poster : posters)
        poster.join();
    ASSERT_TRUE(waitUntil([&] { return arrived.load() == kPosters * kEach; }));
    // A loop asleep with nothing to do, no timer to wake it, ends when asked.
    QThread::msleep(20);
    EXPECT_TRUE(loop->stop());
}

}  // namespace
}  // namespace lorvane::server_host::test
