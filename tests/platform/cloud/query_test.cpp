/*
 * Checks that queries return the right documents in the right order, by running them against a
 * small seeded collection of students. SetUp writes the seed before each test, and the expected id
 * lists are worked out by hand from it, so changing one seeded document can alter expectations in
 * several tests. Filter cases compare sorted ids because only membership matters there, while the
 * ordering cases compare the sequence itself. The later tests change the data and query again, and
 * the last one also follows a live listener.
 */
#include "store_fixture.h"

namespace lorvane::cloud::testing {
namespace {

// Every case runs on a store without indexes and on one whose indexes serve it,
// so the results never depend on which path the store takes.
class QueryTest : public VariantTest {
protected:
    void SetUp() override
    {
        // A skip raised inside the base SetUp only returns from that function, so IsSkipped has to
        // be checked before anything below touches the store.
        StoreTest::SetUp();
        if (IsSkipped())
            return;
        // The indexes are declared while the collection is still empty, so the writes below have
        // to fill them. An index added after the data is covered by
        // IndexesFollowUpdatesAndDeletes.
        if (indexed()) {
            reopen({
                {"students", {{"classId"}, {"lastName"}}},
                {"students", {{"classId"}, {"age", Direction::Descending}}},
                {"students", {{"age"}}},
                {"students", {{"joined"}}},
                {"students", {{"lastName"}}, IndexScope::CollectionGroup},
                {"students", {{"classId"}, {"age"}}, IndexScope::CollectionGroup},
            });
        }
        WriteBatch batch;
        // Only queues the write: no document exists until the batch is committed below.
        const auto add = [&](const QString &id, ValueMap data) { batch.set(students.doc(id), std::move(data)); };
        add("s01", {{"lastName", "Mensah"}, {"classId", "B1"}, {"age", 6}, {"joined", "2024-09-02"}, {"active", true}});
        // A double here and the integer 7 in s03 must compare as equal, so the two tie on age and
        // only their ids separate them.
        add("s02", {{"lastName", "Asante"}, {"classId", "B1"}, {"age", 7.0}, {"joined", "2023-09-04"}, {"active", true}});
        add("s03", {{"lastName", "Boateng"}, {"classId", "B2"}, {"age", 7}, {"joined", "2024-01-10"}, {"active", false}});
        // Holds text where the others hold a number and a boolean, has no joined field, and has a
        // lower-case name that sorts after every capitalised one.
        add("s04", {{"lastName", "asante"}, {"classId", "B1"}, {"age", "7"}, {"active", "true"}});
        // The age is an explicit null, which an equality filter on null finds and an order on age
        // puts first. The active field is missing altogether, which is a different case.
        add("s05", {{"lastName", "Owusu"}, {"classId", "B2"}, {"age", Value()}, {"joined", "2025-01-06"}});
        // Without a lastName this document must drop out of any order on that field, yet still
        // match filters on classId.
        add("s06", {{"classId", "B1"}, {"age", 6.5}, {"joined", "2024-09-02"}, {"active", true}});
        add("s07", {{"lastName", "Mensah"}, {"classId", "B1"}, {"age", 8}, {"joined", "2022-09-05"}, {"active", true}});
        // A list containing B1 is not the text B1, so this document matches only a filter on the
        // whole list.
        add("s08", {{"lastName", "Mensah"}, {"classId", ValueList{"B1"}}, {"age", 9}});
        // The slash in the id checks that it is kept as part of one path segment and not read as a
        // separator.
        add("a/b", {{"lastName", "Darko"}, {"classId", "B1"}, {"age", 6}, {"active", true}});
        test::await(db->commit(batch));
        // The same collection id under another school, and a different collection.
        test::await(db->set(CollectionPath({"schools", "two", "students"}).doc("t1"),
                            {{"lastName", "Adjei"}, {"classId", "B1"}, {"age", 6}}));
        // Aaron would sort ahead of every student, so a collection group query that let staff in
        // would show it in first place.
        test::await(db->set(CollectionPath({"schools", "one", "staff"}).doc("x1"), {{"lastName", "Aaron"}, {"classId", "B1"}}));
    }

    Query q() const { return Query::collection(students); }

    const CollectionPath students{"schools", "one", "students"};
};

TEST_P(QueryTest, FiltersAreStrictByTypeAndMissingFieldsNeverMatch)
{
    const QList<std::pair<Query, QStringList>> cases = {
        {q().whereEqualTo("classId", "B1"), {"a%2Fb", "s01", "s02", "s04", "s06", "s07"}},
        {q().whereEqualTo("active", true), {"a%2Fb", "s01", "s02", "s06", "s07"}},
        {q().whereEqualTo("active", "true"), {"s04"}},
        {q().whereEqualTo("age", 7), {"s02", "s03"}},  // 7 and 7.0, never "7"
        {q().whereEqualTo("age", Value()), {"s05"}},
        {q().whereEqualTo("nothing", Value()), {}},
        {q().whereEqualTo("classId", ValueList{"B1"}), {"s08"}},
        {q().whereIn("lastName", {"Mensah", "Darko"}), {"a%2Fb", "s01", "s07", "s08"}},
        {q().whereIn("lastName", {"Mensah", "Darko"}).whereIn("age", {6, 9}), {"a%2Fb", "s01", "s08"}},
        {q().where("age", FilterOp::Greater, 6), {"s02", "s03", "s06", "s07", "s08"}},
        {q().where("age", FilterOp::GreaterOrEqual, 7).where("age", FilterOp::Less, 9), {"s02", "s03", "s07"}},
        {q().where("age", FilterOp::LessOrEqual, 6.5), {"a%2Fb", "s01", "s06"}},
        {q().where("age", FilterOp::Less, "8"), {"s04"}},  // text range never meets numbers
        {q().where("joined", FilterOp::GreaterOrEqual, "2024-01-01").where("joined", FilterOp::Less, "2025-01-01"),
         {"s01", "s03", "s06"}},
        {q().whereEqualTo("classId", "B1").where("age", FilterOp::Greater, 6), {"s02", "s06", "s07"}},
    };
    // The ids are escaped before sorting, so a/b appears as a%2Fb in the expected lists.
    for (const auto &[query, expected] : cases) {
        QStringList got;
        for (const DocumentSnapshot &d : run(query).documents)
            got << escapePathSegment(d.id());
        got.sort();
        EXPECT_EQ(got, expected) << query.debugString().toStdString();
    }
}

TEST_P(QueryTest, OrdersExcludeDocumentsWithoutTheFieldAndBreakTiesById)
{
    // Ties stay in ascending id order even under a descending sort: the two Mensahs in B1 come
    // back as s01, s07 in both directions. Where a limit cuts through a tie, the lower id is kept:
    // a/b and s01 both have age 6, and the limit of 5 keeps only a/b.
    const QList<std::pair<Query, QStringList>> cases = {
        // Upper case before lower case: code units, not locale.
        {q().orderBy("lastName"), {"s02", "s03", "a/b", "s01", "s07", "s08", "s05", "s04"}},
        {q().whereEqualTo("classId", "B1").orderBy("lastName").limit(3), {"s02", "a/b", "s01"}},
        {q().whereEqualTo("classId", "B1").orderBy("lastName", Direction::Descending), {"s04", "s01", "s07", "a/b", "s02"}},
        {q().whereEqualTo("classId", "B1").orderBy("age", Direction::Descending).limit(4), {"s04", "s07", "s02", "s06"}},
        // null < numbers (by value, integers and doubles mixed) < text
        {q().orderBy("age"), {"s05", "a/b", "s01", "s06", "s02", "s03", "s07", "s08", "s04"}},
        {q().orderBy("classId").orderBy("age", Direction::Descending).limit(5), {"s04", "s07", "s02", "s06", "a/b"}},
        {q().where("age", FilterOp::Greater, 6).orderBy("age").limit(2), {"s06", "s02"}},
        {q().where("joined", FilterOp::Less, "2024-09-02").orderBy("joined", Direction::Descending), {"s03", "s02", "s07"}},
        {q().limit(2), {"a/b", "s01"}},
    };
    for (const auto &[query, expected] : cases)
        EXPECT_EQ(ids(run(query)), expected) << query.debugString().toStdString();
}

TEST_P(QueryTest, CollectionGroupsSpanEveryParentAndCarryFullPaths)
{
    // Three documents share the lowest age, 6, across two schools, so the limit of 3 ends just
    // before s06 with 6.5.
    const QuerySnapshot all = run(Query::collectionGroup("students").whereEqualTo("classId", "B1").orderBy("age").limit(3));
    ASSERT_EQ(all.size(), 3);
    QStringList parents;
    // Climbs from the student to its collection and then to the school document, whose id tells
    // the two parents apart.
    for (const DocumentSnapshot &d : all.documents)
        parents << d.path.parent().parent().id();
    EXPECT_EQ(ids(all), (QStringList{"a/b", "s01", "t1"}));
    EXPECT_EQ(parents, (QStringList{"one", "one", "two"}));

    const QuerySnapshot named = run(Query::collectionGroup("students").orderBy("lastName").limit(2));
    EXPECT_EQ(ids(named), (QStringList{"t1", "s02"}));
}

TEST_P(QueryTest, MalformedQueriesFailWithInvalidArgument)
{
    const QList<Query> bad = {
        q().whereIn("age", {}),
        q().whereIn("age", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
        q().where("age", FilterOp::In, 5),
        q().limit(0),
        q().whereEqualTo("age", Value::increment(1)),
        q().whereEqualTo("", 1),
        Query::collection(CollectionPath()),
        Query::collectionGroup("a/b"),
    };
    for (const Query &query : bad)
        EXPECT_EQ(failure(db->get(query)), QStringLiteral("invalid-argument")) << query.debugString().toStdString();
    // Ten values are accepted where eleven were refused above. The six matches are a/b, s01, s02,
    // s03, s07 and s08; 6.5, the text "7" and null equal none of the listed integers.
    EXPECT_EQ(run(q().whereIn("age", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})).size(), 6);
}

TEST_P(QueryTest, IndexesFollowUpdatesAndDeletes)
{
    test::await(db->update(students.doc("s01"), {{"lastName", "Zormelo"}}));
    test::await(db->update(students.doc("s02"), {{"classId", "B2"}}));
    test::await(db->remove(students.doc("s07")));
    // Gives s06 its first lastName, so it must now enter an order that left it out before.
    test::await(db->update(students.doc("s06"), {{"lastName", "Kuma"}}));
    EXPECT_EQ(ids(run(q().whereEqualTo("classId", "B1").orderBy("lastName"))), (QStringList{"a/b", "s06", "s01", "s04"}));
    EXPECT_EQ(ids(run(q().whereEqualTo("classId", "B2").orderBy("lastName"))), (QStringList{"s02", "s03", "s05"}));

    // An index declared after the data is filled from it.
    if (store)
        store->addIndex({"students", {{"active"}, {"age"}}});
    // Only s04 has the text "true", so it stays out, and s07 was removed above. The tie at age 6
    // puts a/b before s01.
    EXPECT_EQ(ids(run(q().whereEqualTo("active", true).orderBy("age"))), (QStringList{"a/b", "s01", "s06", "s02"}));
}

// Many documents that every order sees as equal, written out of id order: the
// id alone settles their order, on a plain read, a collection group and a
// listener's result as one of them changes.
TEST_P(QueryTest, ManyEqualDocumentsComeBackInIdOrder)
{
    QStringList written;
    WriteBatch batch;
    for (int i = 39; i >= 0; --i) {
        // Since 7 and 40 share no factor, i * 7 % 40 yields each number from 0 to 39 once, in
        // scattered order: 39 gives t33, 38 gives t26. Padding to two digits makes text order
        // match numeric order.
        const QString id = QStringLiteral("t%1").arg((i * 7) % 40, 2, 10, QLatin1Char('0'));
        written << id;
        batch.set(students.doc(id), {{"lastName", "Tetteh"}, {"classId", "B9"}, {"age", 10}});
    }
    test::await(db->commit(batch));
    QStringList sorted = written;
    sorted.sort();

    // No seeded document has class B9 or an age of 10 or more, so each query must return exactly
    // these forty.
    const QList<Query> cases = {
        q().whereEqualTo("classId", "B9"),
        q().whereEqualTo("classId", "B9").orderBy("lastName"),
        q().where("age", FilterOp::GreaterOrEqual, 10).orderBy("age", Direction::Descending),
        Query::collectionGroup("students").whereEqualTo("classId", "B9"),
    };
    for (const Query &query : cases) {
        const QuerySnapshot snap = run(query);
        EXPECT_EQ(ids(snap).join(' '), sorted.join(' ')) << query.debugString().toStdString();
        for (const DocumentSnapshot &d : snap.documents)
            EXPECT_EQ(d.path, students.doc(d.id())) << query.debugString().toStdString();
    }

    const Query watched = q().whereEqualTo("classId", "B9").orderBy("age");
    QObject context;
    QStringList seen;
    // The callback captures seen by reference, so seen is declared before reg and outlives it.
    ListenerRegistration reg = db->listen(watched, &context, [&](const QuerySnapshot &s) { seen.append(ids(s).join(' ')); });
    ASSERT_TRUE(test::waitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen.first(), sorted.join(' '));
    // The document still matches the filter, so it must move from eighteenth place to last without
    // leaving the result.
    test::await(db->update(students.doc("t17"), {{"age", 11}}));
    QStringList moved = sorted;
    moved.removeOne(QStringLiteral("t17"));
    moved.append(QStringLiteral("t17"));
    // A server's duties may stamp the documents while this runs: each stamp is a
    // snapshot of its own, in the same order.
    ASSERT_TRUE(test::waitUntil([&] { return seen.last() == moved.join(' '); }));
    // A snapshot that lacked t17, or held it twice, would match neither order and fail here.
    for (const QString &s : std::as_const(seen))
        EXPECT_TRUE(s == sorted.join(' ') || s == moved.join(' ')) << s.toStdString();
    EXPECT_EQ(seen.last(), ids(run(watched)).join(' '));
}

LORVANE_ON_EVERY_VARIANT(QueryTest);

}  // namespace
}  // namespace lorvane::cloud::testing
