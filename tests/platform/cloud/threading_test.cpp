// The store's own thread as callers meet it: the ordering of snapshots and
// continuations, no callback inside a write, retried transactions, closing.
#include "store_fixture.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <mutex>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace lorvane::cloud::testing {
namespace {

using ThreadingTest = StoreTest;

// A listener and the continuations of writes, both living on one thread (this
// one, or a worker thread with its own event loop), record what the listener had
// seen when each continuation ran: never older than the write it continues.
TEST_F(ThreadingTest, ContinuationsSeeTheListenerAtLeastAsNewAsTheirWrite)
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

TEST_F(ThreadingTest, NoCallbackRunsInsideAWriteCall)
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

TEST_F(ThreadingTest, ARetriedTransactionRunsAgainAndCommitsOnce)
{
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
    store->faults().failNextTransactionAttempts(2);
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
    store->faults().failNextTransactionAttempts(100);
    EXPECT_EQ(failure(db->runTransaction([&](Transaction &t) { t.update(counter, {{"next", 99}}); })), QStringLiteral("aborted"));
    store->faults().clear();
    EXPECT_EQ(get(counter).data.value("next"), Value(2));
}

TEST_F(ThreadingTest, ClosingWithWorkPendingFinishesOrFailsEveryFuture)
{
    QObject context;
    int snapshots = 0;
    ListenerRegistration reg = db->listen(Query::collection(CollectionPath::root("pending")), &context,
                                          [&](const QuerySnapshot &) { ++snapshots; });
    QList<QFuture<void>> writes;
    for (int i = 0; i < 200; ++i)
        writes.append(db->set(doc("pending", QString::number(i)), {{"i", i}}));
    QFuture<QuerySnapshot> read = db->get(Query::collection(CollectionPath::root("pending")));
    db.reset();
    store.reset();  // the last owners: the store closes once the job in progress is done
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
TEST_F(ThreadingTest, TheFilesAreOnlyForTheirOwner)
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
#endif

}  // namespace
}  // namespace lorvane::cloud::testing
