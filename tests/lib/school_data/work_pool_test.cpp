#include "lib/services/pool_disposal.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"
#include "support/test_support.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace lorvane::test {
namespace {

using namespace std::chrono_literals;

// Work that waited for a thread of Qt's global pool would wait as long as
// that pool stays full; past this it is taken as never coming.
constexpr auto kStuck = 20s;

// Holds every thread of Qt's global pool until it goes out of scope, as Qt's
// own painting can.
class GlobalPoolHeld {
public:
    GlobalPoolHeld() : threads_(QThreadPool::globalInstance()->maxThreadCount())
    {
        QSemaphore started;
        for (int i = 0; i < threads_; ++i)
            QThreadPool::globalInstance()->start([this, &started] {
                started.release();
                letGo_.acquire();
            });
        started.acquire(threads_);
    }
    ~GlobalPoolHeld()
    {
        letGo_.release(threads_);
        QThreadPool::globalInstance()->waitForDone();
    }

private:
    const int threads_;
    QSemaphore letGo_;
};

// Notes the thread its last copy is destroyed on.
struct FreedOn {
    std::shared_ptr<std::atomic<QThread *>> thread = std::make_shared<std::atomic<QThread *>>(nullptr);
    bool owner = true;

    FreedOn() = default;
    FreedOn(FreedOn &&other) noexcept : thread(other.thread) { other.owner = false; }
    ~FreedOn()
    {
        if (owner)
            thread->store(QThread::currentThread());
    }
};

TEST(WorkPool, RunsAndFinishesWhileEveryGlobalPoolThreadIsHeld)
{
    GlobalPoolHeld held;
    QThread *const ranOn = await(runInPool([] { return QThread::currentThread(); }), kStuck);
    EXPECT_NE(ranOn, QThread::currentThread());
    EXPECT_FALSE(QThreadPool::globalInstance()->contains(ranOn));
}

TEST(WorkPool, FailsTheFutureWithWhatTheWorkThrew)
{
    QFuture<int> failed = runInPool([]() -> int {
        throw Error(errc::InvalidArgument, QStringLiteral("The file has errors; fix them first."));
    });
    try {
        await(failed, kStuck);
        FAIL() << "the failure was lost";
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), QLatin1String(errc::InvalidArgument));
        EXPECT_EQ(e.message(), QStringLiteral("The file has errors; fix them first."));
    }
}

TEST(WorkPool, BigContainersAreFreedWhileEveryGlobalPoolThreadIsHeld)
{
    GlobalPoolHeld held;
    FreedOn note;
    const auto freedOn = note.thread;
    freedInPool(std::move(note)).reset();
    ASSERT_TRUE(waitUntil([&] { return freedOn->load() != nullptr; }, kStuck));
    EXPECT_NE(freedOn->load(), QThread::currentThread());
    EXPECT_FALSE(QThreadPool::globalInstance()->contains(freedOn->load()));
}

}  // namespace
}  // namespace lorvane::test
