// The store's own thread as callers meet it: the ordering of snapshots and
// continuations, no callback inside a write, retried transactions, closing.
#include "store_fixture.h"

#include "platform/cloud/engine_core/store_thread.h"

#include <QFile>
#include <QPromise>
#include <QThread>
#include <algorithm>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest-spi.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lorvane::cloud::testing {
namespace {

using ThreadingTest = EngineTest;
// The embedded engine's files.
using EmbeddedThreadingTest = StoreTest;

// A listener and the continuations of writes, both living on one thread (this
// one, or a worker thread with its own event loop), record what the listener had
// seen when each continuation ran: never older than the write it continues.
TEST_P(ThreadingTest, ContinuationsSeeTheListenerAtLeastAsNewAsTheirWrite)
{
    for (const bool onWorker : {false, true}) {
        SCOPED_TRACE(onWorker ? "listener on a worker thread" : "listener on the test thread");
        const DocumentPath path = doc("classes", onWorker ? "worker" : "main");
        QThread worker;
        QObject context;
        if (onWorker) {
            worker.start();
            context.moveToThread(&worker);
        }
        std::mutex m;
        qint64 lastSeen = -1;
        QList<std::pair<qint64, qint64>> seenByContinuation;  // (write, listener's value then)
        ListenerRegistration reg = db->listen(path, &context, [&](const DocumentSnapshot &s) {
            std::lock_guard lock(m);
            lastSeen = s.exists ? s.data.value("n").toInteger() : 0;
        });
        ASSERT_TRUE(test::waitUntil([&] {
            std::lock_guard lock(m);
            return lastSeen == 0;
        }));
        const auto write = [&](qint64 n) {
            db->set(path, {{"n", n}}).then(&context, [&, n] {
                std::lock_guard lock(m);
                seenByContinuation.append({n, lastSeen});
            });
        };
        // Writes from this thread, then from a thread of their own.
        for (qint64 n = 1; n <= 20; ++n)
            write(n);
        QThread *writer = QThread::create([&] {
            for (qint64 n = 21; n <= 40; ++n)
                write(n);
        });
        writer->start();
        writer->wait();
        delete writer;
        ASSERT_TRUE(test::waitUntil([&] {
            std::lock_guard lock(m);
            return seenByContinuation.size() == 40;
        }));
        std::lock_guard lock(m);
        for (const auto &[n, seen] : std::as_const(seenByContinuation))
            EXPECT_GE(seen, n) << "continuation of write " << n;
        reg.reset();
        worker.quit();
        worker.wait();
    }
}

// A continuation attached late, after the store has long committed, still runs
// after the listener of its thread got the write's snapshot.
TEST_P(ThreadingTest, AContinuationAttachedLateStillFollowsTheSnapshot)
{
    const DocumentPath path = doc("classes", "late");
    QObject context;
    qint64 lastSeen = -1;
    ListenerRegistration reg = db->listen(path, &context, [&](const DocumentSnapshot &s) {
        lastSeen = s.exists ? s.data.value("n").toInteger() : 0;
    });
    ASSERT_TRUE(test::waitUntil([&] { return lastSeen == 0; }));
    for (qint64 n = 1; n <= 5; ++n) {
        QFuture<void> written = db->set(path, {{"n", n}});
        // The store commits and posts the snapshot while this thread is busy.
        QThread::msleep(30);
        qint64 seenThen = -1;
        bool ran = false;
        written.then(&context, [&] {
            seenThen = lastSeen;
            ran = true;
        });
        ASSERT_TRUE(test::waitUntil([&] { return ran; }));
        EXPECT_EQ(seenThen, n);
    }
}

// A thread that blocks on a write instead of running its loop still gets it.
// A continuation attached on a thread that takes events runs on that thread,
// whichever engine answers: its future is finished there, so attaching it can
// never overlap the finishing on the engine's own thread.
TEST_P(ThreadingTest, ContinuationsRunOnTheThreadThatAsked)
{
    const DocumentPath path = doc("classes", "asked");
    test::await(db->set(path, {{"n", 1}}));
    QThread *ranOn = nullptr;
    test::await(db->get(path).then([&](const DocumentSnapshot &) { ranOn = QThread::currentThread(); }));
    EXPECT_EQ(ranOn, QThread::currentThread());

    QThread worker;
    worker.start();
    QObject onWorker;
    onWorker.moveToThread(&worker);
    std::mutex m;
    QList<QThread *> ranOnWorker;
    constexpr int kReads = 200;
    QMetaObject::invokeMethod(&onWorker, [&] {
        for (int i = 0; i < kReads; ++i)
            db->get(path).then([&](const DocumentSnapshot &) {
                std::lock_guard lock(m);
                ranOnWorker.append(QThread::currentThread());
            });
    });
    EXPECT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(m);
        return ranOnWorker.size() == kReads;
    }));
    worker.quit();
    worker.wait();
    EXPECT_EQ(ranOnWorker.count(&worker), kReads);
}

TEST_P(ThreadingTest, BlockingOnAWriteWithAListenerOnTheSameThreadEnds)
{
    const DocumentPath path = doc("classes", "blocking");
    QObject context;
    int snapshots = 0;
    ListenerRegistration reg = db->listen(path, &context, [&](const DocumentSnapshot &) { ++snapshots; });
    ASSERT_TRUE(test::waitUntil([&] { return snapshots == 1; }));
    QFuture<void> written = db->set(path, {{"n", 1}});
    written.waitForFinished();
    EXPECT_TRUE(written.isFinished());
    EXPECT_TRUE(test::waitUntil([&] { return snapshots == 2; }));
}

// A test that waits for a future that never finishes fails with a message
// instead of hanging until the runner gives up.
TEST(AwaitTest, AWaitThatRunsOutFailsTheTestWithAMessage)
{
    static QPromise<int> never;
    never.start();
    EXPECT_NONFATAL_FAILURE(
        {
            try {
                test::await(never.future(), std::chrono::milliseconds(50));
            } catch (const std::runtime_error &) {
            }
        },
        "still unfinished after 50 ms");
    never.finish();
}

TEST_P(ThreadingTest, NoCallbackRunsInsideAWriteCall)
{
    QObject context;
    bool inCall = false;
    int insideCalls = 0, calls = 0;
    const auto note = [&] {
        ++calls;
        insideCalls += inCall;
    };
    ListenerRegistration a = db->listen(doc("a", "1"), &context, [&](const DocumentSnapshot &) { note(); });
    ListenerRegistration b = db->listen(Query::collection(CollectionPath::root("a")), &context,
                                        [&](const QuerySnapshot &) { note(); });
    ASSERT_TRUE(test::waitUntil([&] { return calls == 2; }));

    QList<QFuture<void>> writes;
    for (int i = 0; i < 20; ++i) {
        inCall = true;
        writes.append(db->set(doc("a", "1"), {{"i", i}}));
        inCall = false;
        // However long the write takes, nothing is called back until the event loop runs.
        QThread::usleep(200);
    }
    inCall = true;
    writes.append(db->runTransaction([](Transaction &t) { t.set(doc("a", "2"), {{"x", 1}}); }));
    inCall = false;
    for (const auto &w : writes)
        test::await(w);
    EXPECT_TRUE(test::waitUntil([&] { return calls >= 4; }));
    EXPECT_EQ(insideCalls, 0);
}

TEST_P(ThreadingTest, ARetriedTransactionRunsAgainAndCommitsOnce)
{
    SKIP_ACROSS_THE_WIRE("injects a conflict into the server's own store");
    const DocumentPath counter = doc("counters", "receipts");
    test::await(db->set(counter, {{"next", 1}}));
    QObject context;
    QList<qint64> seen;
    ListenerRegistration reg = db->listen(counter, &context, [&](const DocumentSnapshot &s) {
        seen.append(s.data.value("next").toInteger());
    });
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));

    std::atomic<int> runs{0};
    std::atomic<bool> onStoreThread{true};
    Qt::HANDLE caller = QThread::currentThreadId();
    faults().failNextTransactionAttempts(2);
    test::await(db->runTransaction([&](Transaction &t) {
        ++runs;
        onStoreThread = onStoreThread && QThread::currentThreadId() != caller;
        const qint64 next = t.get(counter).data.value("next").toInteger();
        t.set(doc("receipts", QString::number(next)), {{"no", next}});
        t.update(counter, {{"next", next + 1}});
    }));
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(onStoreThread);
    EXPECT_EQ(get(counter).data.value("next"), Value(2));
    EXPECT_EQ(run(Query::collection(CollectionPath::root("receipts"))).size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (QList<qint64>{1, 2}));  // the abandoned attempts were never seen

    // A transaction the backend keeps retrying gives up with "aborted", writing nothing.
    faults().failNextTransactionAttempts(100);
    EXPECT_EQ(failure(db->runTransaction([&](Transaction &t) { t.update(counter, {{"next", 99}}); })), QStringLiteral("aborted"));
    faults().clear();
    EXPECT_EQ(get(counter).data.value("next"), Value(2));
}

TEST_P(ThreadingTest, ClosingWithWorkPendingFinishesOrFailsEveryFuture)
{
    SKIP_ACROSS_THE_WIRE("a write whose connection closes under it is reported unavailable, though the server may have applied it");
    QObject context;
    int snapshots = 0;
    ListenerRegistration reg = db->listen(Query::collection(CollectionPath::root("pending")), &context,
                                          [&](const QuerySnapshot &) { ++snapshots; });
    QList<QFuture<void>> writes;
    for (int i = 0; i < 200; ++i)
        writes.append(db->set(doc("pending", QString::number(i)), {{"i", i}}));
    QFuture<QuerySnapshot> read = db->get(Query::collection(CollectionPath::root("pending")));
    db.reset();
    close();  // the last owners: the store closes once the job in progress is done
    // Every future ends, one way or the other, without anything else happening.
    ASSERT_TRUE(test::waitUntil([&] {
        return read.isFinished() && std::all_of(writes.cbegin(), writes.cend(), [](const auto &w) { return w.isFinished(); });
    }));
    int failed = 0;
    for (auto &w : writes) {
        try {
            w.waitForFinished();
        } catch (const Error &e) {
            EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
            ++failed;
        }
    }
    test::processEvents();
    reg.reset();
    // What committed before the close is there; what failed is not.
    reopen();
    EXPECT_EQ(run(Query::collection(CollectionPath::root("pending"))).size(), 200 - failed);
}

#ifdef Q_OS_UNIX
TEST_F(EmbeddedThreadingTest, TheFilesAreOnlyForTheirOwner)
{
    const QString file = dir.filePath(QStringLiteral("private.db"));
    const auto modeOf = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    const mode_t old = ::umask(0);
    {
        auto own = EmbeddedStore::open({file, {}, clock});
        test::await(own->server()->set(doc("a", "1"), {{"x", 1}}));
        for (const char *suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(modeOf(file + QLatin1String(suffix)), 0600) << suffix;
    }
    // A file that was opened up is closed again on open.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    {
        auto own = EmbeddedStore::open({file, {}, clock});
        EXPECT_EQ(modeOf(file), 0600);
    }
    ::umask(old);
}

// A thread that watches a descriptor (the PostgreSQL store's, which hears of
// other replicas' commits) sleeps in poll(): what speaks there, and a job
// posted meanwhile, must both end the wait, however long the interval.
TEST(StoreThreadTest, AWatchedDescriptorAndAPostedJobBothWakeTheIdleThread)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::atomic<int> idles{0};
    std::atomic<int> jobs{0};
    {
        engine_core::StoreThread thread;
        thread.start(
            std::chrono::hours(1),
            [&] {
                char byte;
                while (::read(ends[0], &byte, 1) == 1) {
                }
                ++idles;
            },
            [&] { return ends[0]; });
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        for (int round = 1; round <= 3; ++round) {
            ASSERT_EQ(::write(ends[1], "x", 1), 1);
            ASSERT_TRUE(test::waitUntil([&] { return idles.load() >= round; })) << round;
            thread.post({[&] { ++jobs; }, {}});
            ASSERT_TRUE(test::waitUntil([&] { return jobs.load() == round; })) << round;
        }
    }
    ::close(ends[0]);
    ::close(ends[1]);
}

// A descriptor that stays readable whatever the idle work does (a broken
// connection) would otherwise have the thread run it every few milliseconds.
TEST(StoreThreadTest, ADescriptorLeftReadableDoesNotKeepTheThreadBusy)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "x", 1), 1);  // never read
    std::atomic<int> idles{0};
    {
        engine_core::StoreThread thread;
        thread.start(std::chrono::milliseconds(50), [&] { ++idles; }, [&] { return ends[0]; });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // About two a interval (the one the descriptor asked for, then the
    // interval's own); taking every call the descriptor asks for runs a hundred.
    EXPECT_LT(idles.load(), 40);
    EXPECT_GT(idles.load(), 0);
    ::close(ends[0]);
    ::close(ends[1]);
}
#endif

LORVANE_ON_EVERY_ENGINE(ThreadingTest);

}  // namespace
}  // namespace lorvane::cloud::testing
