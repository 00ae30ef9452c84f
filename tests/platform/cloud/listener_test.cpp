/*
 * Opens listeners through the client handle db, writes documents and compares what the callbacks
 * recorded with the snapshots that should have arrived. A write is awaited, the event loop then
 * runs the callback, and the callback stores into locals of the test. Those locals and the context
 * are declared before the registration, so the registration is released first and no callback can
 * reach a dead variable. Most tests wait for the first snapshot before they write, because
 * otherwise the starting state and the first write could arrive as one delivery.
 */
#include "store_fixture.h"

#include <QThread>
#include <algorithm>
#include <array>
#include <type_traits>
#include <vector>

namespace lorvane::cloud::testing {
namespace {

using ListenerTest = EngineTest;

// Three snapshots are due for four writes: the missing document, "A" and "C". The write to the
// other document and the repeated "A" must add none.
TEST_P(ListenerTest, DocumentListenerSeesMissingThenEachChangeAndStopsWhenReleased)
{
    const DocumentPath path = doc("schools", "s1");
    QObject context;
    QList<DocumentSnapshot> seen;
    ListenerRegistration reg = db->listen(path, &context, [&](const DocumentSnapshot &s) { seen.append(s); });
    // Nothing before the event loop runs: "not yet delivered" differs from "missing".
    EXPECT_TRUE(seen.isEmpty());
    // Without this wait the first snapshot could already hold "A", and the missing state would
    // never be seen.
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));
    EXPECT_FALSE(seen[0].exists);

    test::await(db->set(path, {{"name", "A"}}));
    test::await(db->set(doc("schools", "other"), {{"name", "B"}}));
    test::await(db->set(path, {{"name", "A"}}));  // same data: the result does not change
    test::await(db->update(path, {{"name", "C"}}));
    test::processEvents();
    // Checked straight after one run of the event loop, with no waiting: a delivery has to be
    // queued by the time the future of its write is done.
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[1].data.value("name"), Value("A"));
    EXPECT_EQ(seen[2].data.value("name"), Value("C"));

    // The removal changes the result, so a listener still alive would record a fourth snapshot
    // here.
    reg.reset();
    test::await(db->remove(path));
    test::processEvents();
    EXPECT_EQ(seen.size(), 3);
}

TEST_P(ListenerTest, QueryListenerGetsCompleteSnapshotsOnlyWhenItsResultChanges)
{
    SKIP_ACROSS_THE_WIRE("the school's duties answer writes to students with writes of their own, which the listener rightly sees");
    const CollectionPath students({"schools", "s1", "students"});
    // Written before the listener opens, so the first snapshot is already {"a"} and not an empty
    // result.
    test::await(db->set(students.doc("a"), {{"classId", "B1"}, {"name", "Ama"}}));
    QObject context;
    QList<QStringList> seen;
    ListenerRegistration reg = db->listen(Query::collection(students).whereEqualTo("classId", "B1").orderBy("name"), &context,
                                          [&](const QuerySnapshot &s) { seen.append(ids(s)); });
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));

    test::await(db->set(students.doc("b"), {{"classId", "B1"}, {"name", "Abena"}}));
    test::await(db->set(students.doc("c"), {{"classId", "B2"}, {"name", "Kofi"}}));           // not in the result
    test::await(db->set(CollectionPath({"schools", "s2", "students"}).doc("d"), {{"classId", "B1"}}));  // other school
    // Only classId changes, so "c" enters with the name it had, Kofi, and sorts after Ama.
    test::await(db->update(students.doc("c"), {{"classId", "B1"}}));
    test::await(db->remove(students.doc("a")));
    test::processEvents();
    // Names order the result, not ids: Abena (b) comes before Ama (a), and Kofi (c) is last. Five
    // writes and one initial result give four snapshots, because "c" in class B2 and the student
    // of school s2 are silent.
    EXPECT_EQ(seen, (QList<QStringList>{{"a"}, {"b", "a"}, {"b", "a", "c"}, {"b", "c"}}));
}

// A snapshot kept by the listener is the result as it was when delivered,
// whatever later commits did to the store's own result; and the store's result
// stays right whether or not the listener kept the earlier snapshots.
TEST_P(ListenerTest, SnapshotsStayAsDeliveredWhileTheResultMovesOn)
{
    // Not a school's students: a served store's duties answer those writes
    // with writes of their own, which would be deliveries of their own.
    const CollectionPath students({"campuses", "c1", "pupils"});
    // Copies a snapshot into plain text at the moment of delivery. The text shares nothing with
    // the snapshot, so a kept snapshot that changed later would no longer render to the same
    // strings.
    const auto render = [](const QuerySnapshot &s) {
        QStringList out;
        for (const DocumentSnapshot &d : s.documents)
            out << d.path.toString() + "=" + d.data.value("name").toString() + "/" + d.data.value("note").toString();
        return out;
    };
    struct Case {
        const char *name;
        Query query;
        // Whether the test holds on to each snapshot while later commits arrive, or drops it when
        // the callback returns.
        bool keep;
    };
    const Case cases[] = {
        {"all, kept", Query::collection(students).orderBy("name"), true},
        {"all, let go", Query::collection(students).orderBy("name"), false},
        {"first three, kept", Query::collection(students).orderBy("name").limit(3), true},
        {"first three, let go", Query::collection(students).orderBy("name").limit(3), false},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        // Puts the four documents back to names Na to Nd. The round before left "d" as "Aa" at the
        // front and a changed note on "c", and would otherwise shift this round's order.
        for (const QString &id : QStringList{"a", "b", "c", "d"})
            test::await(db->set(students.doc(id), {{"name", "N" + id}, {"note", "first"}}));
        QObject context;
        QList<QuerySnapshot> kept;
        QList<QStringList> asDelivered;
        // The callback captures c, kept and asDelivered by reference; all of them outlive reg,
        // which is destroyed at the end of each round.
        ListenerRegistration reg = db->listen(c.query, &context, [&](const QuerySnapshot &s) {
            if (c.keep)
                kept.append(s);
            asDelivered.append(render(s));
        });
        ASSERT_TRUE(test::waitUntil([&] { return asDelivered.size() == 1; }));
        const QString tag = QString::number(round);
        // A field the order does not read, a move to the front, a newcomer,
        // departures from the front and a return to it: each changes the result.
        test::await(db->update(students.doc("c"), {{"note", "changed " + tag}}));
        // In the window of three, round 1 goes from a, b, c to d, a, b here, as "A1" sorts before
        // "Na". The next steps give d, e1, a, then e1, a, b, then d, e1, a again, and last d, a,
        // b. The limited cases therefore also see a difference at every step.
        test::await(db->update(students.doc("d"), {{"name", "A" + tag}}));
        test::await(db->set(students.doc("e" + tag), {{"name", "B" + tag}, {"note", "new"}}));
        test::await(db->remove(students.doc("d")));
        test::await(db->set(students.doc("d"), {{"name", "Aa"}, {"note", "back"}}));
        test::await(db->remove(students.doc("e" + tag)));
        // One initial snapshot and one for each of the six writes.
        ASSERT_TRUE(test::waitUntil([&] { return asDelivered.size() == 7; }));
        test::processEvents();
        // Asked again after the event loop has run, to catch a surplus eighth delivery.
        EXPECT_EQ(asDelivered.size(), 7);
        // Does nothing in the "let go" cases, where kept stays empty.
        for (qsizetype i = 0; i < kept.size(); ++i)
            EXPECT_EQ(render(kept[i]), asDelivered[i]) << "snapshot " << i;
        EXPECT_EQ(asDelivered.last(), render(test::await(db->get(c.query))));
    }
}

TEST_P(ListenerTest, CallbacksMayWriteAndNeverSeeAnOlderSnapshotAfterANewerOne)
{
    const DocumentPath path = doc("chain", "a");
    QObject context;
    QList<qint64> first, second;
    // The first listener writes from its callback while the same write is still
    // being delivered to the second.
    ListenerRegistration a = db->listen(path, &context, [&](const DocumentSnapshot &s) {
        // A missing document has no "n" and reads as 0, which is why both lists can start with 0.
        const qint64 n = s.data.value("n").toInteger();
        first.append(n);
        // The exists check keeps the missing document's 0 from starting the chain by itself. The
        // test's own write of 1 leads to 2 and then 3, where the chain stops.
        if (s.exists && n < 3)
            db->set(path, {{"n", n + 1}});
    });
    ListenerRegistration b = db->listen(path, &context, [&](const DocumentSnapshot &s) { second.append(s.data.value("n").toInteger()); });
    ASSERT_TRUE(test::waitUntil([&] { return first.size() == 1 && second.size() == 1; }));
    test::await(db->set(path, {{"n", 1}}));
    ASSERT_TRUE(test::waitUntil([&] { return first.size() == 4 && !second.isEmpty() && second.last() == 3; }));
    // Exact for the first listener, since each next number is written only after the previous one
    // was delivered to it.
    EXPECT_EQ(first, (QList<qint64>{0, 1, 2, 3}));
    // Only the order is required of the second listener: it may pass over a number, but may not go
    // back to a smaller one.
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
        // Goes out of scope before the event loop has run, so even the pending first snapshot has
        // to be dropped.
        ListenerRegistration reg = db->listen(path, &context, [&](const DocumentSnapshot &) { ++calls; });
    }
    // On the heap, so that the context can go while its registration is still held.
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
    SKIP_ACROSS_THE_WIRE("injects its error into the server's own store");
    QObject context;
    QStringList errors;
    int snapshots = 0;
    ListenerRegistration bad = db->listen(Query::collection(CollectionPath::root("x")).limit(-1), &context,
                                          [&](const QuerySnapshot &) { ++snapshots; },
                                          [&](const Error &e) { errors << e.code(); });
    // Armed after the first listen, for a single read. The expected codes show that the query with
    // limit -1 does not use it up: it ends with invalid-argument and the document listener meets
    // the failure.
    faults().failNextReads(1);
    ListenerRegistration failing = db->listen(doc("x", "1"), &context, [&](const DocumentSnapshot &) { ++snapshots; },
                                              [&](const Error &e) { errors << e.code(); });
    ASSERT_TRUE(test::waitUntil([&] { return errors.size() == 2; }));
    EXPECT_EQ(errors, (QStringList{"invalid-argument", "unavailable"}));
    // A write both targets cover; an ended listener must not turn it into a late snapshot.
    test::await(db->set(doc("x", "1"), {{"a", 1}}));
    test::processEvents();
    EXPECT_EQ(snapshots, 0);
}

TEST_P(ListenerTest, ListenerOnAnotherThreadReceivesOnItsOwnThread)
{
    QThread thread;
    thread.start();
    QObject context;
    // Moved before listen is called, so that the first delivery already belongs to the other
    // thread.
    context.moveToThread(&thread);
    // Atomic because the callback writes them on the other thread while the test reads them on
    // this one.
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
    // Release first, then stop and join the thread. The context lives on that thread and is
    // destroyed here at the end of the test, and a QThread must not be destroyed while it runs.
    reg.reset();
    thread.quit();
    thread.wait();
}

LORVANE_ON_EVERY_ENGINE(ListenerTest);

// A commit reaches the listeners of its document, of its collection and of its
// collection id, and no other; released listeners stay silent, also once the
// store has swept them out after many jobs.
TEST_P(ListenerTest, EachCommitReachesTheListenersItConcernsOnly)
{
    const CollectionPath s1Students({"campuses", "s1", "pupils"});
    const CollectionPath s2Payments({"campuses", "s2", "fees"});
    QObject context;
    // The target's type selects the snapshot type of the callback, and if constexpr drops the
    // branch that would not compile. The counter is held by reference, so the arrays below must
    // outlive the registrations.
    const auto open = [&](int &count, auto target) {
        if constexpr (std::is_same_v<decltype(target), DocumentPath>)
            return db->listen(target, &context, [&count](const DocumentSnapshot &) { ++count; });
        else
            return db->listen(target, &context, [&count](const QuerySnapshot &) { ++count; });
    };
    // Indexes the counter arrays and the columns of the told table alike; kWatchers is their
    // length.
    enum Watcher { PupilA, S1Students, StudentsGroup, S2Payments, PaymentsGroup, kWatchers };
    const auto openAll = [&](std::array<int, kWatchers> &counts) {
        std::vector<ListenerRegistration> regs;
        regs.push_back(open(counts[PupilA], s1Students.doc("a")));
        regs.push_back(open(counts[S1Students], Query::collection(s1Students)));
        regs.push_back(open(counts[StudentsGroup], Query::collectionGroup("pupils")));
        regs.push_back(open(counts[S2Payments], Query::collection(s2Payments)));
        regs.push_back(open(counts[PaymentsGroup], Query::collectionGroup("fees")));
        return regs;
    };
    // The live set is opened between two groups of eight sets that are released later, so sweeping
    // has to remove entries on both sides of it without touching it.
    std::array<int, kWatchers> released{};
    std::array<int, kWatchers> live{};
    std::vector<std::vector<ListenerRegistration>> gone;
    for (int i = 0; i < 8; ++i)
        gone.push_back(openAll(released));
    auto regs = openAll(live);
    for (int i = 0; i < 8; ++i)
        gone.push_back(openAll(released));
    // Each listener first delivers its initial result: 1 for a live counter, 8 + 8 = 16 for one
    // shared by the released sets. Waiting for them here makes 16 the final value for the released
    // ones.
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(live.begin(), live.end(), [](int n) { return n == 1; })
            && std::all_of(released.begin(), released.end(), [](int n) { return n == 16; });
    }));
    gone.clear();
    // Enough jobs for the released listeners to be swept out.
    for (int i = 0; i < 100; ++i)
        test::await(db->set(doc("elsewhere", QString::number(i % 3)), {{"n", i}}));

    struct Case {
        DocumentPath written;
        std::array<int, kWatchers> told;
    };
    // The columns follow Watcher. A pupil of campus s3 reaches only the pupils group. A fee below
    // pupil "a" reaches only the fees group, not the listener on "a" itself. In the last row
    // "pupils" is merely an ancestor collection, and the written document's own collection is
    // "notes", so nobody is told.
    const Case cases[] = {
        {s1Students.doc("a"), {1, 1, 1, 0, 0}},
        {s1Students.doc("b"), {0, 1, 1, 0, 0}},
        {CollectionPath({"campuses", "s3", "pupils"}).doc("c"), {0, 0, 1, 0, 0}},
        {s2Payments.doc("p"), {0, 0, 0, 1, 1}},
        {CollectionPath({"campuses", "s1", "fees"}).doc("q"), {0, 0, 0, 0, 1}},
        {s1Students.doc("a").collection("fees").doc("r"), {0, 0, 0, 0, 1}},
        {doc("pupils", "z").collection("notes").doc("n"), {0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written.toString().toStdString());
        // Counts add up across the cases, so each one is judged by its difference.
        const std::array<int, kWatchers> before = live;
        test::await(db->set(c.written, {{"at", c.written.toString()}}));
        test::processEvents();
        for (int w = 0; w < kWatchers; ++w)
            EXPECT_EQ(live[w] - before[w], c.told[w]) << "watcher " << w;
    }
    EXPECT_TRUE(std::all_of(released.begin(), released.end(), [](int n) { return n == 16; }));
}

}  // namespace
}  // namespace lorvane::cloud::testing
