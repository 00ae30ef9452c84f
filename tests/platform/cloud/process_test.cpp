#include "store_fixture.h"

#include <QProcess>
#include <QRandomGenerator>
#include <csignal>
#include <mutex>
#include <sqlite3.h>

namespace lorvane::cloud::testing {
namespace {

void startChild(QProcess &child, const QStringList &args)
{
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(LORVANE_CLOUD_CHILD), args);
    ASSERT_TRUE(child.waitForStarted(test::kHangDeadlineMs));
}

// Another process on the same data (killed at its worst moment, in some tests), on every engine.
class OtherProcessTest : public EngineTest {
protected:
    // Where the child finds the data (see store_child.cpp).
    QString where() const
    {
        return engine == Engine::Postgres ? QStringLiteral("postgres:") + schema : dir.filePath(QStringLiteral("store.db"));
    }
};

TEST_P(OtherProcessTest, BatchesInterruptedByACrashLeaveNothingHalfWritten)
{
    QRandomGenerator random = QRandomGenerator::securelySeeded();
    // The first document of every batch, as a listener here follows them.
    const Query firsts = Query::collection(CollectionPath::root("crash")).whereEqualTo("i", 0);
    for (int round = 0; round < 3; ++round) {
        QObject context;
        QStringList listened;
        bool failed = false;
        ListenerRegistration reg = db->listen(firsts, &context, [&](const QuerySnapshot &s) { listened = ids(s); },
                                              [&](const Error &) { failed = true; });
        QProcess child;
        startChild(child, {"batches", where()});
        // Let it commit a few batches, then kill it at an arbitrary moment.
        QByteArray output;
        ASSERT_TRUE(test::waitUntil([&] {
            child.waitForReadyRead(10);
            output += child.readAllStandardOutput();
            return output.count('\n') >= 2;
        }));
        QThread::usleep(random.bounded(100000));
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(test::kHangDeadlineMs);
        output += child.readAllStandardOutput();
        const int reported = output.count('\n');

        // The listener ends on what was committed, however the commits ended.
        const QStringList committed = ids(run(firsts));
        EXPECT_TRUE(test::waitUntil([&] { return listened == committed; }))
            << listened.size() << " listened, " << committed.size() << " committed";
        EXPECT_FALSE(failed);
        reg.reset();

        reopen();
        QMap<qint64, int> perBatch;
        for (const DocumentSnapshot &d : run(Query::collection(CollectionPath::root("crash"))).documents)
            ++perBatch[d.data.value("batch").toInteger()];
        // Ids repeat across rounds, so each round rewrites the same documents.
        for (auto it = perBatch.cbegin(); it != perBatch.cend(); ++it)
            EXPECT_EQ(it.value(), kMaxBatchOperations) << "batch " << it.key();
        // Every batch reported as committed is there.
        EXPECT_GE(perBatch.size(), reported);
        if (engine != Engine::Embedded)
            continue;
        close();
        db.reset();
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(where().toUtf8().constData(), &raw), SQLITE_OK);
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &s, nullptr);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)), "ok");
        sqlite3_finalize(s);
        sqlite3_close(raw);
        reopen();
    }
}

TEST_P(OtherProcessTest, TransactionsAreSerialisedAcrossProcesses)
{
    constexpr int times = 150;
    const DocumentPath counter = CollectionPath::root("counters").doc("shared");
    QProcess child;
    startChild(child, {"count", where(), QString::number(times)});
    for (int i = 0; i < times; ++i) {
        test::await(db->runTransaction([&](Transaction &t) {
            const qint64 n = t.get(counter).data.value("n").toInteger();
            t.set(counter, {{"n", n + 1}});
        }));
    }
    // Waiting for the transactions ran the event loop, which may have seen the child end.
    ASSERT_TRUE(child.state() == QProcess::NotRunning || child.waitForFinished(test::kHangDeadlineMs));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(get(counter).data.value("n"), Value(2 * times));
}

TEST_P(OtherProcessTest, ListenersSeeChangesCommittedByAnotherProcess)
{
    QObject context;
    QList<Value> docValues;
    QList<int> querySizes;
    ListenerRegistration a = db->listen(doc("notices", "n1"), &context,
                                        [&](const DocumentSnapshot &s) { docValues.append(s.data.value("value")); });
    ListenerRegistration b = db->listen(Query::collection(CollectionPath::root("notices")), &context,
                                        [&](const QuerySnapshot &s) { querySizes.append(s.size()); });
    ListenerRegistration c = db->listen(Query::collection(CollectionPath::root("other")), &context,
                                        [&](const QuerySnapshot &s) { querySizes.append(-s.size() - 100); });
    ASSERT_TRUE(test::waitUntil([&] { return docValues.size() == 1 && querySizes.size() == 2; }));

    QProcess child;
    startChild(child, {"set", where(), "notices", "n1", "Closed on Friday"});
    ASSERT_TRUE(child.waitForFinished(test::kHangDeadlineMs));
    ASSERT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(test::waitUntil([&] { return docValues.size() == 2; }));
    EXPECT_EQ(docValues.value(1), Value("Closed on Friday"));
    EXPECT_TRUE(test::waitUntil([&] { return querySizes.size() == 3; }));
    EXPECT_EQ(querySizes.value(2), 1);

    // A local write after the foreign one is seen once, not again by the poll.
    test::await(db->set(doc("notices", "n1"), {{"value", "Open"}}));
    EXPECT_TRUE(test::waitUntil([&] { return docValues.size() >= 3 && querySizes.size() >= 4; }));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(500));  // the poll finds nothing new meanwhile
    EXPECT_EQ(docValues.size(), 3);
    EXPECT_EQ(querySizes.size(), 4);
}

TEST_P(OtherProcessTest, ChangesCommittedBeforeACrashReachTheFeedOnReopen)
{
    constexpr int count = 50;
    close();
    db.reset();
    QProcess child;
    startChild(child, {"follow-crash", where(), QString::number(count)});
    ASSERT_TRUE(child.waitForFinished(test::kHangDeadlineMs));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);

    reopen();
    // The client's commit is there; the consumer's writes died with the child.
    EXPECT_EQ(run(Query::collection(CollectionPath::root("admissions"))).size(), count);
    EXPECT_TRUE(run(Query::collection(CollectionPath::root("handled"))).isEmpty());

    std::mutex m;
    QStringList seen;
    ListenerRegistration following = engineStore().followChanges("duties", [&](const QList<LoggedChange> &changes, Transaction &tx) {
        for (const LoggedChange &c : changes) {
            if (c.origin == QLatin1String("duties"))
                continue;
            tx.set(CollectionPath::root("handled").doc(c.path.id()), {{"by", "reopened"}});
            std::lock_guard lock(m);
            seen << c.path.id();
        }
    });
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(m);
        return seen.size() >= count;
    }));
    following.reset();
    std::lock_guard lock(m);
    QStringList expected;
    for (int i = 0; i < count; ++i)
        expected << QString::number(i);
    EXPECT_EQ(seen, expected);  // each once, in commit order
    // The last batch's writes commit after its handler returned.
    QuerySnapshot handled;
    EXPECT_TRUE(test::waitUntil([&] {
        handled = run(Query::collection(CollectionPath::root("handled")));
        return handled.size() >= count;
    }));
    EXPECT_EQ(handled.size(), count);
    for (const DocumentSnapshot &d : handled.documents)
        EXPECT_EQ(d.data.value("by"), Value("reopened"));
}

TEST_P(OtherProcessTest, AnIndexDeclaredByAnotherConnectionIsKeptByEveryWriter)
{
    // Two stores on one file behave as two processes: separate connections.
    auto other = openOther();
    const CollectionPath pupils{"schools", "one", "pupils"};
    test::await(db->set(pupils.doc("before"), {{"classId", "B1"}, {"name", "Yaa"}}));
    other->addIndex({"pupils", {{"classId"}, {"name"}}});
    // This connection learns of the index only from the file.
    test::await(db->set(pupils.doc("after"), {{"classId", "B1"}, {"name", "Abla"}}));
    test::await(db->update(pupils.doc("before"), {{"name", "Esi"}}));
    const QuerySnapshot snap = test::await(other->server()->get(Query::collection(pupils).whereEqualTo("classId", "B1").orderBy("name")));
    EXPECT_EQ(ids(snap), (QStringList{"after", "before"}));
    EXPECT_EQ(snap.documents.value(1).data.value("name"), Value("Esi"));
}

LORVANE_ON_EVERY_ENGINE(OtherProcessTest);

}  // namespace
}  // namespace lorvane::cloud::testing
