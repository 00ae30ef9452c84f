#include "store_fixture.h"

#include <QThread>
#include <algorithm>

namespace lorvane::cloud::testing {
namespace {

using ListenerTest = EngineTest;

TEST_P(ListenerTest, DocumentListenerSeesMissingThenEachChangeAndStopsWhenReleased)
{
    const DocumentPath path = doc("schools", "s1");
    QObject context;
    QList<DocumentSnapshot> seen;
    ListenerRegistration reg = db->listen(path, &context, [&](const DocumentSnapshot &s) { seen.append(s); });
    // Nothing before the event loop runs: "not yet delivered" differs from "missing".
    EXPECT_TRUE(seen.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));
    EXPECT_FALSE(seen[0].exists);

    test::await(db->set(path, {{"name", "A"}}));
    test::await(db->set(doc("schools", "other"), {{"name", "B"}}));
    test::await(db->set(path, {{"name", "A"}}));  // same data: the result does not change
    test::await(db->update(path, {{"name", "C"}}));
    test::processEvents();
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[1].data.value("name"), Value("A"));
    EXPECT_EQ(seen[2].data.value("name"), Value("C"));

    reg.reset();
    test::await(db->remove(path));
    test::processEvents();
    EXPECT_EQ(seen.size(), 3);
}

TEST_P(ListenerTest, QueryListenerGetsCompleteSnapshotsOnlyWhenItsResultChanges)
{
    const CollectionPath students({"schools", "s1", "students"});
    test::await(db->set(students.doc("a"), {{"classId", "B1"}, {"name", "Ama"}}));
    QObject context;
    QList<QStringList> seen;
    ListenerRegistration reg = db->listen(Query::collection(students).whereEqualTo("classId", "B1").orderBy("name"), &context,
                                          [&](const QuerySnapshot &s) { seen.append(ids(s)); });
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));

    test::await(db->set(students.doc("b"), {{"classId", "B1"}, {"name", "Abena"}}));
    test::await(db->set(students.doc("c"), {{"classId", "B2"}, {"name", "Kofi"}}));           // not in the result
    test::await(db->set(CollectionPath({"schools", "s2", "students"}).doc("d"), {{"classId", "B1"}}));  // other school
    test::await(db->update(students.doc("c"), {{"classId", "B1"}}));
    test::await(db->remove(students.doc("a")));
    test::processEvents();
    EXPECT_EQ(seen, (QList<QStringList>{{"a"}, {"b", "a"}, {"b", "a", "c"}, {"b", "c"}}));
}

TEST_P(ListenerTest, CallbacksMayWriteAndNeverSeeAnOlderSnapshotAfterANewerOne)
{
    const DocumentPath path = doc("chain", "a");
    QObject context;
    QList<qint64> first, second;
    // The first listener writes from its callback while the same write is still
    // being delivered to the second.
    ListenerRegistration a = db->listen(path, &context, [&](const DocumentSnapshot &s) {
        const qint64 n = s.data.value("n").toInteger();
        first.append(n);
        if (s.exists && n < 3)
            db->set(path, {{"n", n + 1}});
    });
    ListenerRegistration b = db->listen(path, &context, [&](const DocumentSnapshot &s) { second.append(s.data.value("n").toInteger()); });
    ASSERT_TRUE(test::waitUntil([&] { return first.size() == 1 && second.size() == 1; }));
    test::await(db->set(path, {{"n", 1}}));
    ASSERT_TRUE(test::waitUntil([&] { return first.size() == 4 && !second.isEmpty() && second.last() == 3; }));
    EXPECT_EQ(first, (QList<qint64>{0, 1, 2, 3}));
    EXPECT_TRUE(std::is_sorted(second.cbegin(), second.cend())) << second.size();
    EXPECT_EQ(second.last(), 3);
    EXPECT_EQ(get(path).data.value("n"), Value(3));
}

TEST_P(ListenerTest, NoCallbackRunsAfterReleaseOrAfterTheContextIsGone)
{
    const DocumentPath path = doc("a", "1");
    int calls = 0;
    {
        // Released before the first snapshot could be delivered.
        QObject context;
        ListenerRegistration reg = db->listen(path, &context, [&](const DocumentSnapshot &) { ++calls; });
    }
    auto *context = new QObject;
    ListenerRegistration reg = db->listen(path, context, [&](const DocumentSnapshot &) { ++calls; });
    delete context;
    test::await(db->set(path, {{"x", 1}}));
    test::processEvents();
    EXPECT_EQ(calls, 0);
    reg.reset();  // after its context: harmless
}

TEST_P(ListenerTest, ErrorsGoToTheErrorCallbackAndEndTheListener)
{
    QObject context;
    QStringList errors;
    int snapshots = 0;
    ListenerRegistration bad = db->listen(Query::collection(CollectionPath::root("x")).limit(-1), &context,
                                          [&](const QuerySnapshot &) { ++snapshots; },
                                          [&](const Error &e) { errors << e.code(); });
    faults().failNextReads(1);
    ListenerRegistration failing = db->listen(doc("x", "1"), &context, [&](const DocumentSnapshot &) { ++snapshots; },
                                              [&](const Error &e) { errors << e.code(); });
    ASSERT_TRUE(test::waitUntil([&] { return errors.size() == 2; }));
    EXPECT_EQ(errors, (QStringList{"invalid-argument", "unavailable"}));
    test::await(db->set(doc("x", "1"), {{"a", 1}}));
    test::processEvents();
    EXPECT_EQ(snapshots, 0);
}

TEST_P(ListenerTest, ListenerOnAnotherThreadReceivesOnItsOwnThread)
{
    QThread thread;
    thread.start();
    QObject context;
    context.moveToThread(&thread);
    std::atomic<int> calls{0};
    std::atomic<bool> onItsThread{true};
    ListenerRegistration reg = db->listen(doc("a", "1"), &context, [&](const DocumentSnapshot &) {
        onItsThread = onItsThread && QThread::currentThread() == &thread;
        ++calls;
    });
    ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }));
    test::await(db->set(doc("a", "1"), {{"x", 1}}));
    ASSERT_TRUE(test::waitUntil([&] { return calls == 2; }));
    EXPECT_TRUE(onItsThread);
    reg.reset();
    thread.quit();
    thread.wait();
}

LORVANE_ON_EVERY_ENGINE(ListenerTest);

}  // namespace
}  // namespace lorvane::cloud::testing
