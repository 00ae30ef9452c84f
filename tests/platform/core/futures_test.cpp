#include "platform/core/futures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QPromise>
#include <QThread>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace lorvane::test {
namespace {

// Values come back in the order of the futures, whatever order they finish in,
// and the first failure fails the whole.
TEST(AllOf, KeepsTheOrderAndFailsWithTheFirstFailure)
{
    QPromise<int> a, b, c;
    a.start();
    b.start();
    c.start();
    QFuture<QList<int>> all = allOf(QList<QFuture<int>>{a.future(), b.future(), c.future()});
    c.addResult(3);
    c.finish();
    a.addResult(1);
    a.finish();
    EXPECT_FALSE(all.isFinished());
    b.addResult(2);
    b.finish();
    EXPECT_EQ(await(all), (QList<int>{1, 2, 3}));

    QPromise<int> ok, bad;
    ok.start();
    bad.start();
    QFuture<QList<int>> failing = allOf(QList<QFuture<int>>{ok.future(), bad.future()});
    bad.setException(Error(QStringLiteral("unavailable"), QStringLiteral("gone")));
    bad.finish();
    ok.addResult(1);
    ok.finish();
    try {
        await(failing);
        ADD_FAILURE() << "a failed read was not reported";
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
    }

    EXPECT_TRUE(await(allOf(QList<QFuture<int>>{})).isEmpty());
}

// Work in the pool finishes its future on the thread that asked, where a
// continuation runs; a thread that takes no events gets its answer where the
// work ended; failures arrive as thrown.
TEST(RunInPool, FinishesOnTheAskingThreadAndKeepsTheFailure)
{
    QThread *ranOn = nullptr;
    QThread *workedOn = nullptr;
    QFuture<void> done = runInPool([&] {
                             workedOn = QThread::currentThread();
                             return 7;
                         }).then([&](int value) {
        EXPECT_EQ(value, 7);
        ranOn = QThread::currentThread();
    });
    await(done);
    EXPECT_NE(workedOn, QThread::currentThread());
    EXPECT_EQ(ranOn, QThread::currentThread());

    QThread worker;
    worker.start();
    QObject onWorker;
    onWorker.moveToThread(&worker);
    std::atomic<QThread *> ranOnWorker = nullptr;
    QMetaObject::invokeMethod(&onWorker, [&] {
        runInPool([] { return 1; }).then([&](int) { ranOnWorker = QThread::currentThread(); });
    });
    EXPECT_TRUE(waitUntil([&] { return ranOnWorker.load() != nullptr; }));
    EXPECT_EQ(ranOnWorker.load(), &worker);
    worker.quit();
    worker.wait();

    int fromPlainThread = 0;
    std::thread plain([&] { fromPlainThread = runInPool([] { return 3; }).result(); });
    plain.join();
    EXPECT_EQ(fromPlainThread, 3);

    const QFuture<int> failing = runInPool([]() -> int {
        throw Error(QStringLiteral("not-found"), QStringLiteral("gone"));
    });
    try {
        await(failing);
        ADD_FAILURE() << "the failure was lost";
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), QStringLiteral("not-found"));
    }
}

// A thread that takes events but blocks on its own future still gets it,
// a moment later, rather than waiting for ever.
TEST(RunInPool, AThreadBlockedOnItsOwnFutureIsNotLeftWaiting)
{
    QFuture<int> answer = runInPool([] { return 5; });
    EXPECT_EQ(answer.result(), 5);
}

// A thread that ends with a finished answer still queued to it finishes the
// future as it goes, with the answer, rather than leaving it cancelled.
TEST(HomePromise, AThreadEndingWithTheFinishQueuedStillFinishesTheFuture)
{
    QThread worker;
    worker.start();
    QObject onWorker;
    onWorker.moveToThread(&worker);
    QFuture<int> answer;
    QMetaObject::invokeMethod(
        &onWorker,
        [&] {
            auto promise = std::make_shared<HomePromise<int>>();
            promise->start();
            answer = promise->future();
            // Finished from elsewhere: queued to this thread, which quits
            // before it takes the event.
            std::thread([promise] {
                promise->addResult(5);
                promise->finish();
            }).join();
            QThread::currentThread()->quit();
        },
        Qt::BlockingQueuedConnection);
    worker.wait();
    ASSERT_TRUE(waitUntil([&] { return answer.isFinished(); }));
    EXPECT_FALSE(answer.isCanceled());
    EXPECT_EQ(answer.result(), 5);
}

}  // namespace
}  // namespace lorvane::test
