/*
 * Exercises the store's writes through the shared fixture: sets, merges, updates, deletes,
 * batches, transactions and writes repeated under an id. A test typically writes through db, waits
 * with await or takes the error code from failure, then reads back with get or run, so that both
 * the answer and the stored state are checked. Time comes from the fixture's clock, which tests
 * move by hand. Tests that depend on that clock, on injected faults or on commit observers skip
 * themselves where the store is reached across the wire. Repeated writes go through the
 * RepeatableWrites interface of engineStore().server(), while db reads their outcome.
 */
#include "platform/cloud/embedded/embedded_store.h"
#include "store_fixture.h"

#include <QFile>
#include <QRegularExpression>
#include <thread>

namespace lorvane::cloud::testing {
namespace {

using WriteTest = EngineTest;
// What only the embedded engine offers: commit observers, its file.
using EmbeddedWriteTest = StoreTest;

TEST_P(WriteTest, SetReplacesAndValuesKeepTheirTypes)
{
    SKIP_ACROSS_THE_WIRE("compares server times with the test's clock, which the server does not share");
    const DocumentPath path = doc("students", "kofi@example.com");
    const QDateTime born(QDate(2015, 3, 6), QTime(10, 30), Qt::UTC);
    test::await(db->set(path, {{"fee", 350}, {"paid", 350.0}, {"note", Value()}, {"born", born},
                               {"flag", "true"}, {"tags", ValueList{"a", 1}}}));
    DocumentSnapshot snap = get(path);
    ASSERT_TRUE(snap.exists);
    EXPECT_TRUE(snap.data.value("fee").isInteger());
    EXPECT_TRUE(snap.data.value("paid").isDouble());
    // The null field must be stored rather than dropped, so its presence is checked apart from its
    // value.
    EXPECT_TRUE(snap.data.contains("note"));
    EXPECT_TRUE(snap.data.value("note").isNull());
    EXPECT_TRUE(snap.data.value("flag").isString());
    // The time was given in UTC and comes back as local time, so both sides are brought to local
    // time before they are compared.
    EXPECT_EQ(snap.data.value("born").toTimestamp().toLocalDateTime(), born.toLocalTime());
    EXPECT_EQ(snap.createTime, Timestamp::fromDateTime(clock->now()));

    // One second passes before the second set. Replacing the data must keep the first createTime
    // and move only updateTime; a store that recreated the document would make the two equal and
    // fail the last comparison.
    clock->advance(1000);
    test::await(db->set(path, {{"fee", 400}}));
    snap = get(path);
    EXPECT_EQ(snap.data, (ValueMap{{"fee", 400}}));
    EXPECT_LT(snap.createTime, snap.updateTime);

    EXPECT_FALSE(get(doc("students", "nobody")).exists);
}

TEST_P(WriteTest, MergeUpdateAndDeleteFollowTheirRules)
{
    const DocumentPath path = doc("schools", "s1");
    test::await(db->set(path, {{"name", "Lorvane"}, {"address", ValueMap{{"town", "Ho"}, {"box", 12}}}, {"keep", 1}}));

    // Merge: nested maps merged field by field; a delete marker removes a nested key.
    test::await(db->merge(path, {{"address", ValueMap{{"region", "Volta"}, {"box", Value::deleteField()}}}, {"new", true}}));
    // "town" survives because the merge did not name it, "box" goes through its marker, and "name"
    // and "keep" are untouched.
    EXPECT_EQ(get(path).data, (ValueMap{{"name", "Lorvane"}, {"address", ValueMap{{"town", "Ho"}, {"region", "Volta"}}},
                                        {"keep", 1}, {"new", true}}));

    // Update: a map replaces the stored map whole; a delete marker removes the field.
    test::await(db->update(path, {{"address", ValueMap{{"town", "Accra"}}}, {"new", Value::deleteField()}}));
    // "region" is gone although no marker named it, because update swaps the whole "address" map.
    // Fields the update leaves out, such as "keep", stay.
    EXPECT_EQ(get(path).data, (ValueMap{{"name", "Lorvane"}, {"address", ValueMap{{"town", "Accra"}}}, {"keep", 1}}));

    // Update needs an existing document, unlike set and merge, and its failure must not leave an
    // empty document behind.
    EXPECT_EQ(failure(db->update(doc("schools", "missing"), {{"a", 1}})), QStringLiteral("not-found"));
    EXPECT_FALSE(get(doc("schools", "missing")).exists);

    // Merge creates a missing document; delete of a missing one is no error.
    test::await(db->merge(doc("schools", "s2"), {{"a", ValueMap{{"b", 1}}}, {"gone", Value::deleteField()}}));
    // In a new document the marker for "gone" has nothing to remove, and must not itself be stored
    // as a field.
    EXPECT_EQ(get(doc("schools", "s2")).data, (ValueMap{{"a", ValueMap{{"b", 1}}}}));
    test::await(db->remove(path));
    test::await(db->remove(path));
    EXPECT_FALSE(get(path).exists);
}

TEST_P(WriteTest, SentinelsResolveWithOneCommitTime)
{
    SKIP_ACROSS_THE_WIRE("compares server times with the test's clock, which the server does not share");
    const DocumentPath a = doc("counters", "a"), b = doc("counters", "b");
    test::await(db->set(a, {{"n", 5}, {"d", 1.5}, {"text", "x"}, {"tags", ValueList{"x", "y", "x"}}}));
    clock->advance(5000);
    WriteBatch batch;
    // Increments work on what is stored: 5 + 2 gives the integer 7, and 1.5 + 1 gives the double
    // 2.5. A field that holds no number, like "text", or that is missing counts as nothing, so it
    // takes the increment itself: 3 and 2.5.
    batch.update(a, {{"n", Value::increment(2)},
                     {"d", Value::increment(1)},
                     {"text", Value::increment(3)},
                     {"missing", Value::increment(2.5)},
                     {"tags", Value::arrayRemove({"x"})},
                     {"more", Value::arrayUnion({1, 1, 1.0})},
                     {"at", Value::serverTimestamp()}});
    // A set has no earlier fields to build on, so the increment yields 1 and the union starts from
    // an empty list, where the repeated "p" is kept once. Delete markers leave no trace, at the
    // top or inside a map.
    batch.set(b, {{"at", Value::serverTimestamp()}, {"nested", ValueMap{{"at", Value::serverTimestamp()}, {"gone", Value::deleteField()}}},
                  {"gone", Value::deleteField()}, {"n", Value::increment(1)}, {"u", Value::arrayUnion({"p", "p"})}});
    test::await(db->commit(batch));

    const ValueMap da = get(a).data, dbb = get(b).data;
    EXPECT_EQ(da.value("n"), Value(7));
    EXPECT_EQ(da.value("d"), Value(2.5));
    EXPECT_EQ(da.value("text"), Value(3));
    EXPECT_EQ(da.value("missing"), Value(2.5));
    // arrayRemove takes out both copies of "x", not just the first.
    EXPECT_EQ(da.value("tags"), Value(ValueList{"y"}));
    // The union drops the second integer 1 but keeps 1.0, since its elements are compared by
    // strict equality, where an integer and a double differ.
    EXPECT_EQ(da.value("more"), Value(ValueList{1, 1.0}));
    // One stamp is expected in three places across two documents, as the whole batch shares a
    // single commit time.
    const Value stamp(Timestamp::fromDateTime(clock->now()));
    EXPECT_EQ(da.value("at"), stamp);
    EXPECT_EQ(dbb, (ValueMap{{"at", stamp}, {"nested", ValueMap{{"at", stamp}}}, {"n", 1}, {"u", ValueList{"p"}}}));

    // The field holds 7, so adding the largest qint64 would overflow. The sum must stop at the
    // maximum instead of wrapping to a negative number.
    test::await(db->update(a, {{"n", Value::increment(std::numeric_limits<qint64>::max())}}));
    EXPECT_EQ(get(a).data.value("n"), Value(std::numeric_limits<qint64>::max()));
}

TEST_P(WriteTest, BadWritesFailWithInvalidArgumentAndWriteNothing)
{
    const DocumentPath path = doc("x", "1");
    // In order: a server timestamp inside a list, an empty field name, an empty name inside a map,
    // an increment by a string, and a delete marker as a union element.
    const QList<ValueMap> bad = {
        {{"list", ValueList{Value::serverTimestamp()}}},
        {{"", 1}},
        {{"m", ValueMap{{"", 1}}}},
        {{"inc", Value::increment("1")}},
        {{"u", Value::arrayUnion({Value::deleteField()})}},
    };
    for (const ValueMap &data : bad) {
        EXPECT_EQ(failure(db->set(path, data)), QStringLiteral("invalid-argument")) << Value(data).debugString().toStdString();
        // The document never existed, so finding it here would mean that a refused write was
        // partly stored.
        EXPECT_FALSE(get(path).exists);
    }
    // Wraps the integer in 1000 nested maps. Such depth has to come back as an ordinary error
    // code, like the other bad data.
    Value deep = 1;
    for (int i = 0; i < 1000; ++i)
        deep = Value(ValueMap{{"d", deep}});
    EXPECT_EQ(failure(db->set(path, {{"deep", deep}})), QStringLiteral("invalid-argument"));
    // A default-constructed path names no document, and that is reported through the same code as
    // bad data.
    EXPECT_EQ(failure(db->set(DocumentPath(), {{"a", 1}})), QStringLiteral("invalid-argument"));
}

TEST_P(WriteTest, BatchesAreAllOrNothingAndAtMost500)
{
    // With 501 operations the batch is one over the limit. It must be refused whole, not cut down
    // to its first 500, which the empty collection below proves.
    WriteBatch tooLarge;
    for (int i = 0; i < 501; ++i)
        tooLarge.set(doc("many", QString::number(i)), {{"i", i}});
    EXPECT_EQ(failure(db->commit(tooLarge)), QStringLiteral("invalid-argument"));
    EXPECT_TRUE(run(Query::collection(CollectionPath::root("many"))).isEmpty());

    // Exactly 500 still fits. These documents also serve the next batch, which tries to remove
    // "many/0".
    WriteBatch full;
    for (int i = 0; i < 500; ++i)
        full.set(doc("many", QString::number(i)), {{"i", i}});
    test::await(db->commit(full));
    EXPECT_EQ(run(Query::collection(CollectionPath::root("many"))).size(), 500);

    // The last operation fails, so the earlier ones must not stay.
    WriteBatch failing;
    // The set and the remove are valid by themselves and come before the update that fails. Both
    // must be undone: "other/a" may not appear, and "many/0" must still be there.
    failing.set(doc("other", "a"), {{"x", 1}}).remove(doc("many", "0")).update(doc("other", "missing"), {{"x", 1}});
    EXPECT_EQ(failure(db->commit(failing)), QStringLiteral("not-found"));
    EXPECT_FALSE(get(doc("other", "a")).exists);
    EXPECT_TRUE(get(doc("many", "0")).exists);

    // Later operations of a batch see the earlier ones.
    WriteBatch chained;
    // The update finds a document that exists only within this batch. Checked against the state
    // before the batch it would fail with not-found; seen in order, 1 + 1 gives 2.
    chained.set(doc("other", "b"), {{"n", 1}}).update(doc("other", "b"), {{"n", Value::increment(1)}});
    test::await(db->commit(chained));
    EXPECT_EQ(get(doc("other", "b")).data.value("n"), Value(2));
}

TEST_P(WriteTest, AddGeneratesDistinctRandomIds)
{
    const CollectionPath students({"schools", "s1", "students"});
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = test::await(db->add(students, {{"i", i}}));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{20}$")).match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // A repeated id would show twice: the set would hold fewer than 200 ids, and the later add
    // would have overwritten a document, leaving fewer to query.
    EXPECT_EQ(seen.size(), 200);
    EXPECT_EQ(run(Query::collection(students)).size(), 200);
}

TEST_P(WriteTest, TransactionsReadThenWriteAndRollBackOnError)
{
    const DocumentPath counter = doc("counters", "receipts");
    test::await(db->set(counter, {{"next", 1}}));
    // Takes the next receipt number: it reads the counter, writes the receipt under that number
    // and moves the counter on. The get has to come first, because a read after a write is
    // refused. Starting from 1, two calls write receipts 1 and 2 and leave 3.
    const auto take = [&] {
        return db->runTransaction([&](Transaction &t) {
            const qint64 next = t.get(counter).data.value("next").toInteger();
            t.set(doc("receipts", QString::number(next)), {{"no", next}});
            t.update(counter, {{"next", next + 1}});
        });
    };
    test::await(take());
    test::await(take());
    EXPECT_EQ(get(counter).data.value("next"), Value(3));
    EXPECT_TRUE(get(doc("receipts", "2")).exists);

    // An error thrown by the function rolls back every write and is the failure.
    EXPECT_EQ(failure(db->runTransaction([&](Transaction &t) {
                  t.get(counter);
                  t.set(doc("receipts", "x"), {{"no", 0}});
                  throw Error("aborted", "Changed my mind.");
              })),
              QStringLiteral("aborted"));
    // The set alone would succeed; the get that follows it makes the transaction fail, and "y"
    // must be rolled back.
    EXPECT_EQ(failure(db->runTransaction([&](Transaction &t) {
                  t.set(doc("receipts", "y"), {{"no", 0}});
                  t.get(counter);  // a read after a write
              })),
              QStringLiteral("invalid-argument"));
    // An exception that is not an Error has no code of its own, so it reaches the caller as
    // "internal".
    EXPECT_EQ(failure(db->runTransaction([&](Transaction &) { throw std::runtime_error("boom"); })), QStringLiteral("internal"));
    EXPECT_EQ(failure(db->runTransaction([&](Transaction &t) { t.update(doc("receipts", "none"), {{"a", 1}}); })),
              QStringLiteral("not-found"));
    // Writing around the transaction from inside it is refused rather than deadlocking.
    EXPECT_EQ(failure(db->runTransaction([&](Transaction &) { test::await(db->set(doc("receipts", "z"), {{"a", 1}})); })),
              QStringLiteral("failed-precondition"));
    EXPECT_FALSE(get(doc("receipts", "x")).exists);
    EXPECT_FALSE(get(doc("receipts", "y")).exists);
    EXPECT_FALSE(get(doc("receipts", "z")).exists);
    // Still 3, as left by the two successful calls, so none of the failed transactions moved the
    // counter.
    EXPECT_EQ(get(counter).data.value("next"), Value(3));

    // The store still works after every failure.
    test::await(take());
    EXPECT_EQ(get(counter).data.value("next"), Value(4));
}

TEST_P(WriteTest, InjectedFaultsFailChosenOperations)
{
    SKIP_ACROSS_THE_WIRE("the server's own reads and writes would take the injected faults too");
    // Two faults are queued. The set uses up the first and the transaction the second, although it
    // writes nothing; the third write then succeeds.
    faults().failNextWrites(2, Error("unavailable", "Offline."));
    EXPECT_EQ(failure(db->set(doc("a", "1"), {{"x", 1}})), QStringLiteral("unavailable"));
    EXPECT_EQ(failure(db->runTransaction([](Transaction &) {})), QStringLiteral("unavailable"));
    test::await(db->set(doc("a", "1"), {{"x", 1}}));

    // This fault waits for a commit that touches "payments", so the set in "a" passes without
    // using it up. The batch takes it and fails whole, which also keeps "a/3" out; the last set
    // shows that it is spent.
    faults().failWritesTo("payments", 1, Error("permission-denied", "No."));
    test::await(db->set(doc("a", "2"), {{"x", 1}}));
    EXPECT_EQ(failure(db->commit(WriteBatch().set(doc("a", "3"), {}).set(doc("payments", "p"), {}))), QStringLiteral("permission-denied"));
    EXPECT_FALSE(get(doc("a", "3")).exists);
    test::await(db->set(doc("payments", "p"), {{"x", 1}}));

    faults().failNextWrites(1);
    EXPECT_EQ(failure(db->add(CollectionPath::root("a"), {{"x", 1}})), QStringLiteral("unavailable"));
    // Two documents, "a/1" and "a/2": neither the failed batch nor the failed add left anything in
    // the collection.
    EXPECT_EQ(run(Query::collection(CollectionPath::root("a"))).size(), 2);

    faults().failNextReads(1);
    EXPECT_EQ(failure(db->get(doc("a", "1"))), QStringLiteral("unavailable"));
    EXPECT_TRUE(get(doc("a", "1")).exists);

    // Five faults are pending when clear is called, so the set below succeeds only if clear drops
    // them.
    faults().failNextWrites(5);
    faults().clear();
    test::await(db->set(doc("a", "4"), {{"x", 1}}));
}

TEST_P(WriteTest, CommitObserversSeeEachChangeOnceWithOneTime)
{
    SKIP_ACROSS_THE_WIRE("commit observers are the server's, and see its clock");
    // Collects what the observer is told, in commit order, for comparison after the writes are
    // done.
    QList<CommitInfo> seen;
    ListenerRegistration reg = engineStore().addCommitObserver([&](const CommitInfo &info) { seen.append(info); });
    test::await(db->set(doc("a", "1"), {{"x", 1}}));
    test::await(db->commit(WriteBatch().update(doc("a", "1"), {{"x", 2}}).set(doc("a", "2"), {{"y", 1}}).remove(doc("a", "nope"))));
    test::await(db->remove(doc("a", "1")));
    EXPECT_EQ(failure(db->update(doc("a", "missing"), {{"x", 1}})), QStringLiteral("not-found"));

    // Four writes give three notices, since the failed update never became a commit.
    ASSERT_EQ(seen.size(), 3);
    // An absent "before" marks a created document, and an absent "after", as in the last commit, a
    // deleted one.
    EXPECT_FALSE(seen[0].changes[0].before.has_value());
    EXPECT_EQ(*seen[0].changes[0].after, (ValueMap{{"x", 1}}));
    ASSERT_EQ(seen[1].changes.size(), 2);  // deleting a missing document changes nothing
    EXPECT_EQ(*seen[1].changes[0].before, (ValueMap{{"x", 1}}));
    EXPECT_EQ(*seen[1].changes[0].after, (ValueMap{{"x", 2}}));
    EXPECT_EQ(seen[2].changes[0].path, doc("a", "1"));
    EXPECT_FALSE(seen[2].changes[0].after.has_value());

    // An observer's own write is a commit of its own, observed in turn.
    reg.reset();
    int calls = 0;
    ListenerRegistration trigger = engineStore().addCommitObserver([&](const CommitInfo &info) {
        ++calls;
        // The observer is also called for its own write to "audit". Without this check on the
        // collection, each audit entry would cause another without end.
        if (info.changes[0].path.parent().collectionId() == QLatin1String("a"))
            db->set(doc("audit", QString::number(calls)), {{"n", calls}});
    });
    test::await(db->set(doc("a", "3"), {{"x", 1}}));
    // One call for "a/3", which writes "audit/1", and one for that audit entry, which writes
    // nothing.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(get(doc("audit", "1")).exists);
    EXPECT_EQ(seen.size(), 3);
}

TEST_P(WriteTest, ConcurrentWritersFromSeveralThreadsLoseNothing)
{
    const DocumentPath counter = doc("counters", "threads");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // The loop variable t is captured by value, as it changes while the threads run; the
        // shared counters and the fixture are captured by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // waitForFinished rethrows a stored failure, so errors end up in the catch and are
                // counted. An exception leaving a thread's function would end the whole program.
                try {
                    db->runTransaction([&](Transaction &tx) {
                          // A missing counter reads as 0, so the first transaction needs no
                          // document set up. If two transactions could read the same n, one
                          // increment would be lost and the final count would fall below 4 x 50 =
                          // 200.
                          const qint64 n = tx.get(counter).data.value("n").toInteger();
                          tx.set(counter, {{"n", n + 1}});
                      })
                        .waitForFinished();
                    // Thread and round number together make the id unique, so the 200 log entries
                    // cannot overwrite one another.
                    db->set(doc("log", QStringLiteral("%1-%2").arg(t).arg(i)), {{"t", t}}).waitForFinished();
                    db->get(Query::collection(CollectionPath::root("log")).limit(5)).waitForFinished();
                } catch (const Error &) {
                    ++failures;
                }
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(get(counter).data.value("n"), Value(200));
    EXPECT_EQ(run(Query::collection(CollectionPath::root("log"))).size(), 200);
}

TEST_F(EmbeddedWriteTest, DataSurvivesReopeningAndForeignFilesAreRefused)
{
    // A double with a whole value is used on purpose: if it came back from the file as the integer
    // 1, strict equality would fail.
    test::await(db->set(doc("a", "1"), {{"x", 1.0}}));
    reopen();
    EXPECT_EQ(get(doc("a", "1")).data.value("x"), Value(1.0));

    const auto openCode = [&](const QString &file) {
        try {
            EmbeddedStore::open({file, {}, clock});
        } catch (const Error &e) {
            return e.code();
        }
        // No code means that the store opened, which fails the comparison with "unavailable".
        return QString();
    };
    QFile junk(dir.filePath("junk.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(8192, 'x'));
    // Closing flushes the bytes, so the store finds the full junk content when it opens the file.
    junk.close();
    EXPECT_EQ(openCode(junk.fileName()), QStringLiteral("unavailable"));
    EXPECT_EQ(openCode(dir.filePath("no/such/folder/store.db")), QStringLiteral("unavailable"));
}

// A write sent again under its write id, as a client does whose answer was
// lost, is applied once: a batch, and a transaction whose function is not even
// run again. Ids are an account's own names; a write that failed keeps none,
// so sent again once it can succeed, it does.
TEST_P(WriteTest, AWriteSentAgainUnderItsIdIsAppliedOnce)
{
    const std::shared_ptr<Database> client = engineStore().server();
    // The pointer is borrowed from client, which must stay in scope as long as it is used. An
    // engine without the interface gives null and stops the test at the assertion.
    auto *repeatable = dynamic_cast<RepeatableWrites *>(client.get());
    ASSERT_NE(repeatable, nullptr);
    const DocumentPath counter = doc("counters", "paid");
    test::await(db->set(counter, {{"n", 0}}));
    // An increment shows repetition, which a plain set would hide: applied twice, it would leave 2
    // instead of 1.
    WriteBatch bump;
    bump.update(counter, {{"n", Value::increment(1)}});
    test::await(repeatable->commitOnce(QStringLiteral("u1/batch"), bump));
    test::await(repeatable->commitOnce(QStringLiteral("u1/batch"), bump));
    EXPECT_EQ(get(counter).data.value("n"), Value(1));

    int runs = 0;
    const auto pay = [&](Transaction &t) {
        // Counts how often the function runs, so that a repeat that runs it and then discards its
        // writes is noticed too.
        ++runs;
        const qint64 n = t.get(counter).data.value("n").toInteger();
        t.set(doc("payments", QStringLiteral("p%1").arg(n)), {{"amount", 50}});
        t.update(counter, {{"n", n + 1}});
    };
    test::await(repeatable->runTransactionOnce(QStringLiteral("u1/pay"), pay));
    test::await(repeatable->runTransactionOnce(QStringLiteral("u1/pay"), pay));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(get(counter).data.value("n"), Value(2));
    EXPECT_EQ(run(Query::collection(CollectionPath::root("payments"))).documents.size(), 1);

    // Another id is another write; the same id of another account too.
    test::await(repeatable->commitOnce(QStringLiteral("u1/other"), bump));
    test::await(repeatable->commitOnce(QStringLiteral("u2/batch"), bump));
    EXPECT_EQ(get(counter).data.value("n"), Value(4));

    // The document is missing, so the first try fails. If the failed id were kept, the second try
    // would be taken for a repeat and "n" would stay 0.
    WriteBatch late;
    late.update(doc("counters", "late"), {{"n", Value::increment(1)}});
    EXPECT_EQ(failure(repeatable->commitOnce(QStringLiteral("u1/late"), late)), QStringLiteral("not-found"));
    test::await(db->set(doc("counters", "late"), {{"n", 0}}));
    test::await(repeatable->commitOnce(QStringLiteral("u1/late"), late));
    EXPECT_EQ(get(doc("counters", "late")).data.value("n"), Value(1));
}

// A write id stands for one write: what it held is kept beside it, and another
// write sent under it is refused and not stored, where an unchecked store would
// answer "ok" and drop it. Sent again as it was, it succeeds at once. A store
// asked whether a write under an id was applied says so only for a write that
// went through (not for one that failed, nor for an id never used).
TEST_P(WriteTest, AWriteIdStandsForTheWriteItWasKeptFor)
{
    const std::shared_ptr<Database> client = engineStore().server();
    // The cast to a reference throws std::bad_cast if the engine lacks the interface, so no null
    // check is needed.
    auto &repeatable = dynamic_cast<RepeatableWrites &>(*client);
    const DocumentPath counter = doc("counters", "paid");
    test::await(db->set(counter, {{"n", 0}}));
    WriteBatch bump;
    bump.update(counter, {{"n", Value::increment(1)}});
    WriteBatch bumpTen;
    bumpTen.update(counter, {{"n", Value::increment(10)}});
    // The digests are plain labels here; for this test it matters that they differ between the two
    // writes.
    const QByteArray one = QByteArrayLiteral("digest-of-bump");
    const QByteArray ten = QByteArrayLiteral("digest-of-bump-ten");

    EXPECT_FALSE(test::await(repeatable.wasApplied(QStringLiteral("u1/batch"))));
    test::await(repeatable.commitOnce(QStringLiteral("u1/batch"), bump, one));
    EXPECT_TRUE(test::await(repeatable.wasApplied(QStringLiteral("u1/batch"))));
    EXPECT_EQ(failure(repeatable.commitOnce(QStringLiteral("u1/batch"), bumpTen, ten)),
              QStringLiteral("failed-precondition"));
    test::await(repeatable.commitOnce(QStringLiteral("u1/batch"), bump, one));
    // Without a digest on either side, nothing is compared.
    test::await(repeatable.commitOnce(QStringLiteral("u1/batch"), bumpTen));
    test::await(repeatable.commitOnce(QStringLiteral("u1/plain"), bump));
    test::await(repeatable.commitOnce(QStringLiteral("u1/plain"), bumpTen, ten));
    // Two increments of 1 count: the first under "u1/batch" and the first under "u1/plain". Had a
    // repeat with bumpTen been applied, the value would be at least 12.
    EXPECT_EQ(get(counter).data.value("n"), Value(2));

    int runs = 0;
    const auto pay = [&](Transaction &t) {
        ++runs;
        const qint64 n = t.get(counter).data.value("n").toInteger();
        t.update(counter, {{"n", n + 100}});
    };
    // The first run raises the counter from 2 to 102. The refused call and the repeat must both
    // leave the function alone, so runs stays at 1.
    test::await(repeatable.runTransactionOnce(QStringLiteral("u1/pay"), pay, one));
    EXPECT_EQ(failure(repeatable.runTransactionOnce(QStringLiteral("u1/pay"), pay, ten)),
              QStringLiteral("failed-precondition"));
    // A batch under a transaction's id is another write too.
    EXPECT_EQ(failure(repeatable.commitOnce(QStringLiteral("u1/pay"), bump, ten)), QStringLiteral("failed-precondition"));
    test::await(repeatable.runTransactionOnce(QStringLiteral("u1/pay"), pay, one));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(get(counter).data.value("n"), Value(102));

    WriteBatch missing;
    missing.update(doc("counters", "missing"), {{"n", 1}});
    EXPECT_EQ(failure(repeatable.commitOnce(QStringLiteral("u1/missing"), missing, one)), QStringLiteral("not-found"));
    // The id was used, but its write failed, so it must read as not applied.
    EXPECT_FALSE(test::await(repeatable.wasApplied(QStringLiteral("u1/missing"))));
    EXPECT_TRUE(test::await(repeatable.wasApplied(QStringLiteral("u1/pay"))));
}

// Ids are kept ten minutes, long past any client's last try, and then let go, so
// that the store of them stays small.
TEST_P(WriteTest, WriteIdsAreLetGoAfterTenMinutes)
{
    if (isServed(engine))
        GTEST_SKIP() << "The server keeps its own time.";
    const std::shared_ptr<Database> client = engineStore().server();
    auto &repeatable = dynamic_cast<RepeatableWrites &>(*client);
    const DocumentPath counter = doc("counters", "paid");
    test::await(db->set(counter, {{"n", 0}}));
    WriteBatch bump;
    bump.update(counter, {{"n", Value::increment(1)}});
    test::await(repeatable.commitOnce(QStringLiteral("u1/old"), bump));
    // Eleven minutes pass, one more than ids are kept, so "u1/old" is now due to be let go.
    clock->advance(11 * 60 * 1000);
    // Letting go is done now and then, among the writes.
    for (int i = 0; i < 250; ++i)
        test::await(repeatable.commitOnce(QStringLiteral("u1/new%1").arg(i), bump));
    // "u1/new0" was kept after the clock moved, so it is still known and adds nothing: 1 + 250 =
    // 251.
    test::await(repeatable.commitOnce(QStringLiteral("u1/new0"), bump));
    EXPECT_EQ(get(counter).data.value("n"), Value(251));
    // This id has been forgotten by now, so the same batch counts as a new write and brings the
    // counter to 252.
    test::await(repeatable.commitOnce(QStringLiteral("u1/old"), bump));
    EXPECT_EQ(get(counter).data.value("n"), Value(252));
}

// Tests written with TEST_P need their suite instantiated with parameters before they run; the
// EmbeddedWriteTest case uses TEST_F and does without.
LORVANE_ON_EVERY_ENGINE(WriteTest);

}  // namespace
}  // namespace lorvane::cloud::testing
