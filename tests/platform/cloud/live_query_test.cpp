/*
 * Checks LiveQueryResult, which keeps a query's result current from lists of changed documents,
 * without any store behind it. A Model map stands for the database, and freshRun computes from it
 * the result that the kept one must equal. The tests reset a LiveQueryResult from a fresh run,
 * give the same changes to it and to the model, and compare the two. When apply answers
 * NeedsRequery, the kept result is not compared, and a new reset must come before it can be used
 * again. A table covers single situations, and a long random run covers their combinations.
 */
#include "platform/cloud/engine_core/live_query.h"
#include "platform/cloud/engine_core/query_eval.h"

#include <QMap>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace lorvane::cloud::testing {
namespace {

using engine_core::ChangedDocument;
using engine_core::LiveQueryResult;
using Outcome = LiveQueryResult::Outcome;

const CollectionPath kStudents{"schools", "s1", "students"};

// "a" is a student of school s1; a longer text is a whole path.
DocumentPath pathOf(const QString &key)
{
    // A bare id cannot hold a slash, so the slash alone tells the two forms apart.
    return key.contains(QLatin1Char('/')) ? DocumentPath::fromString(key) : kStudents.doc(key);
}

// Creation and update time are both set to the one value given. The default of 1 marks stored
// documents, and changesOf uses 2 for its changes.
DocumentSnapshot snapshotOf(const DocumentPath &path, const ValueMap &data, qint64 time = 1)
{
    return DocumentSnapshot{path, true, data, Timestamp{time}, Timestamp{time}};
}

// The documents of the database as the test sees them, by canonical path text.
using Model = QMap<QString, ValueMap>;

// What a fresh run of the query returns: written here from the query's
// definition, independently of the unit under test.
QList<DocumentSnapshot> freshRun(const Query &query, const Model &model)
{
    // Filters, sorts and cuts, in that order; cutting earlier would keep the wrong documents.
    // Covering, matching and field lookup come from engine_core helpers, while sorting and cutting
    // are done here. The expected lists in cases() are written by hand and depend on neither.
    QList<std::pair<QString, ValueMap>> rows;
    for (auto it = model.cbegin(); it != model.cend(); ++it) {
        const DocumentPath path = DocumentPath::fromString(it.key());
        if (engine_core::queryCovers(query, path.parent()) && engine_core::documentMatches(query, it.value()))
            rows.append({it.key(), it.value()});
    }
    std::sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) {
        for (const OrderBy &o : query.orders()) {
            // Both lookups are dereferenced unchecked. This relies on documentMatches having
            // turned away each document that lacks a field the query orders by.
            const auto c = Value::compare(*engine_core::lookupField(a.second, o.field), *engine_core::lookupField(b.second, o.field));
            if (c != 0)
                return o.direction == Direction::Ascending ? c < 0 : c > 0;
        }
        // Ties end in ascending path order, even when the orders before are descending. With the
        // name Kofi on b, a2 and b0 the result runs a2, b, b0.
        return a.first < b.first;
    });
    // The size check matters because resize would also lengthen a shorter list, filling it with
    // default rows.
    if (query.limitCount() && rows.size() > *query.limitCount())
        rows.resize(*query.limitCount());
    QList<DocumentSnapshot> out;
    for (const auto &[path, data] : rows)
        out.append(snapshotOf(DocumentPath::fromString(path), data));
    return out;
}

// The reverse of pathOf: a bare id for a student of s1 and the whole path for anything else, so
// equal ids from two schools stay distinct in the expected lists.
QStringList keysOf(const QList<DocumentSnapshot> &docs)
{
    QStringList out;
    for (const DocumentSnapshot &d : docs)
        out << (d.path.parent() == kStudents ? d.id() : d.path.toString());
    return out;
}

// Equal as listeners compare results: paths, data and order.
::testing::AssertionResult sameResult(const QList<DocumentSnapshot> &actual, const QList<DocumentSnapshot> &expected)
{
    // The loop tests same before it indexes, so lists of different length are never read past
    // their end. Times are left out of the comparison, as freshRun stamps 1 on documents whose
    // kept snapshots carry the time of their change.
    bool same = actual.size() == expected.size();
    for (qsizetype i = 0; same && i < actual.size(); ++i)
        same = actual[i].exists && actual[i].path == expected[i].path && actual[i].data == expected[i].data;
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got [" << keysOf(actual).join(", ").toStdString() << "], a fresh run gives ["
                                         << keysOf(expected).join(", ").toStdString() << "]";
}

using Change = std::pair<QString, std::optional<ValueMap>>;  // nullopt: deleted

// Builds what apply receives for one commit. A deleted document keeps its path and has no after,
// and a written one carries its whole new data.
QList<ChangedDocument> changesOf(const QList<Change> &changes, qint64 time = 2)
{
    QList<ChangedDocument> out;
    for (const auto &[key, data] : changes) {
        ChangedDocument c{pathOf(key), std::nullopt};
        if (data)
            c.after = snapshotOf(c.path, *data, time);
        out.append(c);
    }
    return out;
}

// The same commit applied to the map. Keys are turned into canonical paths, so "a" and
// "schools/s1/students/a" are one entry, and a write replaces the document's data instead of
// merging into it.
void applyToModel(Model &model, const QList<Change> &changes)
{
    for (const auto &[key, data] : changes) {
        if (data)
            model.insert(pathOf(key).toString(), *data);
        else
            model.remove(pathOf(key).toString());
    }
}

// One row of the table: the documents before, a single commit, and what apply must answer. The
// initial list is the whole database, not the result, so it can hold documents behind a limited
// window.
struct Case {
    const char *name;
    Query query;
    QList<Change> initial;
    QList<Change> changes;
    Outcome outcome;
    QStringList expected;  // the result afterwards; unused for NeedsRequery
};

// googletest finds this by argument lookup and prints the name for a failing case, in place of the
// raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

ValueMap n(const Value &name) { return {{"name", name}}; }
ValueMap nc(const Value &name, const Value &cls) { return {{"name", name}, {"cls", cls}}; }
ValueMap k(const Value &key) { return {{"k", key}}; }

// Keys one apart leave room to aim between two documents: 2.5 falls inside a window of three and
// 3.5 just past its end. The first two or three entries alone give a window that is short or
// exactly full.
const QList<Change> kFiveKeys = {{"a", k(1)}, {"b", k(2)}, {"c", k(3)}, {"d", k(4)}, {"e", k(5)}};

QList<Case> cases()
{
    // Ordering by a field also selects: a document without "name" is not in the result, while one
    // whose name is null is in it and sorts first.
    const Query byName = Query::collection(kStudents).orderBy("name");
    // Reads collections with the id "students" at any depth, the root one included, so its
    // expected lists mix bare ids with whole paths.
    const Query group = Query::collectionGroup("students").orderBy("name");
    // Over kFiveKeys the window holds a, b, c, and freshRun has cut off d and e before the reset.
    // The kept result knows only that it is full. If "b" leaves, the third place belongs to a
    // document it never saw, so it must ask for a requery. "c" moving to 2.5 stays inside the
    // known range, but at 3.5 an unseen document might come first.
    const Query top3 = Query::collection(kStudents).orderBy("k").limit(3);
    // Five documents in ten places: all matches are held, so a departure is settled without a
    // requery. With "b" deleted and "a" moved to 7, the result is c, d, e, a.
    const Query top10 = Query::collection(kStudents).orderBy("k").limit(10);
    // The gaps are used by the rows: Esi falls between Ama and Kofi, Abena before Ama and Zeta
    // after Yaw.
    const QList<Change> names = {{"a", n("Ama")}, {"b", n("Kofi")}, {"c", n("Yaw")}};
    // The last rows turn on what was seen being dropped. Starting from a=1 and b=2 with a limit of
    // 3, x=0 fills the window without pushing anything out, so deleting "b" still leaves the
    // complete result x, a. If y=9 arrives as well, it is the one pushed past the end; deleting
    // "a" then frees a place for a document that is no longer held, and only a requery can fill
    // it.
    return {
        // Entering and leaving an unlimited result.
        {"enters in order", byName, names, {{"d", n("Esi")}}, Outcome::Changed, {"a", "d", "b", "c"}},
        {"enters first", byName, names, {{"d", n("Abena")}}, Outcome::Changed, {"d", "a", "b", "c"}},
        {"enters last", byName, names, {{"d", n("Zeta")}}, Outcome::Changed, {"a", "b", "c", "d"}},
        {"lacking the order field stays out", byName, names, {{"d", ValueMap{{"other", 1}}}}, Outcome::Unchanged, {"a", "b", "c"}},
        {"a null order value is a value", byName, names, {{"d", n(Value())}}, Outcome::Changed, {"d", "a", "b", "c"}},
        {"leaves when deleted", byName, names, {{"b", std::nullopt}}, Outcome::Changed, {"a", "c"}},
        {"leaves when it loses the order field", byName, names, {{"b", ValueMap{{"x", 1}}}}, Outcome::Changed, {"a", "c"}},
        {"deleting what is not there", byName, names, {{"z", std::nullopt}}, Outcome::Unchanged, {"a", "b", "c"}},
        // Moving and changing in place.
        {"moves to the front", byName, names, {{"c", n("Aba")}}, Outcome::Changed, {"c", "a", "b"}},
        {"moves to the end", byName, names, {{"a", n("Zoe")}}, Outcome::Changed, {"b", "c", "a"}},
        {"moves one on", byName, names, {{"a", n("Lamptey")}}, Outcome::Changed, {"b", "a", "c"}},
        {"changes in place", byName, names, {{"b", nc("Kofi", "B1")}}, Outcome::Changed, {"a", "b", "c"}},
        {"same data again", byName, names, {{"b", n("Kofi")}}, Outcome::Unchanged, {"a", "b", "c"}},
        {"an integer is not the same data as a double", byName, {{"a", n(1)}}, {{"a", n(1.0)}}, Outcome::Changed, {"a"}},
        {"equal keys sort by path", byName, names, {{"a2", n("Kofi")}, {"b0", n("Kofi")}}, Outcome::Changed,
         {"a", "a2", "b", "b0", "c"}},
        {"equal numbers of two types sort by path", Query::collection(kStudents).orderBy("k"), {{"b", k(1.0)}, {"c", k(2)}},
         {{"a", k(1)}, {"d", k(2.0)}}, Outcome::Changed, {"a", "b", "c", "d"}},
        {"several changes in one commit", byName, names, {{"a", std::nullopt}, {"d", n("Adwoa")}, {"c", n("Afia")}},
         Outcome::Changed, {"d", "c", "b"}},
        // Which documents the query reads.
        {"another school's students are not this collection", byName, names,
         {{"schools/s2/students/a", n("Aba")}}, Outcome::Unchanged, {"a", "b", "c"}},
        {"another collection of the school", byName, names, {{"schools/s1/staff/x", n("Aba")}}, Outcome::Unchanged,
         {"a", "b", "c"}},
        {"a group reads every school's students", group, names,
         {{"schools/s2/students/a", n("Aba")}, {"schools/s1/staff/x", n("Abu")}, {"students/t", n("Zed")}},
         Outcome::Changed, {"schools/s2/students/a", "a", "b", "c", "students/t"}},
        {"a group leaves by full path", group, {{"a", n("Ama")}, {"schools/s2/students/a", n("Ama")}},
         {{"a", std::nullopt}}, Outcome::Changed, {"schools/s2/students/a"}},
        // Filters and orders of several fields.
        {"a filter admits and drops",
         Query::collection(kStudents).whereIn("cls", {"B1", "B2"}).orderBy("name"),
         {{"a", nc("Ama", "B1")}, {"b", nc("Kofi", "B2")}},
         {{"a", nc("Ama", "B3")}, {"c", nc("Esi", "B2")}, {"d", nc("Abu", 2)}}, Outcome::Changed, {"c", "b"}},
        {"a range keeps its type", Query::collection(kStudents).where("k", FilterOp::GreaterOrEqual, 2),
         {{"a", k(2)}}, {{"b", k("3")}, {"c", k(2.5)}, {"d", k(Value())}}, Outcome::Changed, {"a", "c"}},
        {"descending then ascending",
         Query::collection(kStudents).orderBy("cls", Direction::Descending).orderBy("name"),
         {{"a", nc("Ama", "B1")}, {"b", nc("Kofi", "B2")}, {"c", nc("Yaw", "B1")}},
         {{"d", nc("Esi", "B1")}, {"b", nc("Kofi", "B0")}}, Outcome::Changed, {"a", "d", "c", "b"}},
        {"a field inside a map", Query::collection(kStudents).orderBy("g.name"),
         {{"a", ValueMap{{"g", ValueMap{{"name", "Kojo"}}}}}},
         {{"b", ValueMap{{"g", ValueMap{{"name", "Efua"}}}}}, {"c", ValueMap{{"g", "Efua"}}}}, Outcome::Changed, {"b", "a"}},
        // A limited window with more documents behind it.
        {"enters a full window", top3, kFiveKeys, {{"x", k(1.5)}}, Outcome::Changed, {"a", "x", "b"}},
        {"enters in the last place of a full window", top3, kFiveKeys, {{"x", k(2.5)}}, Outcome::Changed,
         {"a", "b", "x"}},
        {"past the end of a full window", top3, kFiveKeys, {{"x", k(3.5)}}, Outcome::Unchanged, {"a", "b", "c"}},
        {"one behind the window moves into it", top3, kFiveKeys, {{"e", k(0)}}, Outcome::Changed, {"e", "a", "b"}},
        {"one behind the window leaves", top3, kFiveKeys, {{"d", std::nullopt}}, Outcome::Unchanged, {"a", "b", "c"}},
        {"leaves a full window", top3, kFiveKeys, {{"b", std::nullopt}}, Outcome::NeedsRequery, {}},
        {"moves out of a full window", top3, kFiveKeys, {{"a", k(9)}}, Outcome::NeedsRequery, {}},
        {"the last one moves on", top3, kFiveKeys, {{"c", k(3.5)}}, Outcome::NeedsRequery, {}},
        {"the last one moves back", top3, kFiveKeys, {{"c", k(2.5)}}, Outcome::Changed, {"a", "b", "c"}},
        {"moves within a full window", top3, kFiveKeys, {{"c", k(0)}}, Outcome::Changed, {"c", "a", "b"}},
        {"changes in place in a full window", top3, kFiveKeys, {{"c", ValueMap{{"k", 3}, {"x", 1}}}}, Outcome::Changed,
         {"a", "b", "c"}},
        {"a window filled to exactly its limit may have more behind it", top3, kFiveKeys.mid(0, 3),
         {{"a", std::nullopt}}, Outcome::NeedsRequery, {}},
        // A window holding every match.
        {"leaves a window that is not full", top10, kFiveKeys, {{"b", std::nullopt}, {"a", k(7)}}, Outcome::Changed,
         {"c", "d", "e", "a"}},
        {"fills a window then pushes past it", Query::collection(kStudents).orderBy("k").limit(3), kFiveKeys.mid(0, 2),
         {{"x", k(0)}, {"y", k(9)}, {"z", k(1.5)}}, Outcome::Changed, {"x", "a", "z"}},
        {"a window filled here knows nothing lies behind it", Query::collection(kStudents).orderBy("k").limit(3),
         kFiveKeys.mid(0, 2), {{"x", k(0)}, {"b", std::nullopt}}, Outcome::Changed, {"x", "a"}},
        {"a document pushed past the window cannot come back unseen",
         Query::collection(kStudents).orderBy("k").limit(3), kFiveKeys.mid(0, 2),
         {{"x", k(0)}, {"y", k(9)}, {"a", std::nullopt}}, Outcome::NeedsRequery, {}},
    };
}

class LiveQueryCaseTest : public ::testing::TestWithParam<Case> {};

TEST_P(LiveQueryCaseTest, EqualsAFreshRun)
{
    const Case &c = GetParam();
    Model model;
    // The model holds the state before the commit until the result has been reset from it.
    // Applying the changes earlier would hand the answer to the reset.
    applyToModel(model, c.initial);
    LiveQueryResult live(c.query);
    live.reset(freshRun(c.query, model));

    EXPECT_EQ(live.apply(changesOf(c.changes)), c.outcome);
    // After this outcome the documents have no agreed content, so there is nothing to compare.
    if (c.outcome == Outcome::NeedsRequery)
        return;
    applyToModel(model, c.changes);
    // Two separate checks: the hand-written list fixes the order, and the fresh run also compares
    // the data of each document.
    EXPECT_EQ(keysOf(live.documents()), c.expected);
    EXPECT_TRUE(sameResult(live.documents(), freshRun(c.query, model)));
}

// googletest accepts only letters, digits and underscores in these names and needs them to be
// unique, so two case names must not differ in punctuation or spaces alone.
INSTANTIATE_TEST_SUITE_P(Changes, LiveQueryCaseTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             std::string name = info.param.name;
                             // The cast is needed because isalnum is undefined for negative
                             // values, which a plain char can hold.
                             std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(uchar(ch)); }, '_');
                             return name;
                         });

TEST(LiveQueryResultTest, KeepsTheNewTimesOfADocumentWhoseDataIsTheSame)
{
    const Query query = Query::collection(kStudents).orderBy("name");
    LiveQueryResult live(query);
    live.reset({snapshotOf(kStudents.doc("a"), n("Ama"), 1)});
    // Listeners need not be told, yet the snapshot must take over the new time 7. sameResult
    // ignores times, so the test reads updateTime directly.
    EXPECT_EQ(live.apply(changesOf({{"a", n("Ama")}}, 7)), Outcome::Unchanged);
    EXPECT_EQ(live.documents().at(0).updateTime, Timestamp{7});
}

// Once a full window has lost a document, its content is incomplete, and no later change can
// repair it from what is held.
TEST(LiveQueryResultTest, AfterNeedsRequeryEveryApplyAsksAgainUntilReset)
{
    const Query query = Query::collection(kStudents).orderBy("k").limit(3);
    Model model;
    applyToModel(model, kFiveKeys);
    LiveQueryResult live(query);
    live.reset(freshRun(query, model));
    ASSERT_EQ(live.apply(changesOf({{"a", std::nullopt}})), Outcome::NeedsRequery);
    // x=0 would simply enter first in an intact window. Here the place "a" left is still open, so
    // the answer stays the same.
    EXPECT_EQ(live.apply(changesOf({{"x", k(0)}})), Outcome::NeedsRequery);

    // Both commits go into the model, including the one that apply could not use, so the reset
    // starts from the state after them: x=0, b=2, c=3.
    applyToModel(model, {{"a", std::nullopt}, {"x", k(0)}});
    live.reset(freshRun(query, model));
    EXPECT_EQ(keysOf(live.documents()), (QStringList{"x", "b", "c"}));
    // Shows that reset restores normal work: 0.5 enters between x and b and pushes c out, with no
    // requery.
    EXPECT_EQ(live.apply(changesOf({{"y", k(0.5)}})), Outcome::Changed);
    EXPECT_EQ(keysOf(live.documents()), (QStringList{"x", "y", "b"}));
}

// A client's group query holds only the documents its access policy speaks for;
// here, none whose id starts with "x".
bool listedForClient(const DocumentPath &path)
{
    return !path.id().startsWith(QLatin1Char('x'));
}

TEST(LiveQueryResultTest, PassesOverDocumentsItMayNotHoldAsAFullRunWould)
{
    const Query query = Query::collection(kStudents).orderBy("k").limit(3);
    struct Step {
        const char *name;
        QList<Change> changes;
        Outcome outcome;
    };
    // The first step leaves a, b, c as they were. In the second, "y" enters at the front and "x2"
    // is passed over, giving y, a, b. In the third, "a" leaves a full window and "x3" may not take
    // its place, so the third document is unknown.
    const QList<Step> steps = {
        {"entering first", {{"x", k(0)}}, Outcome::Unchanged},
        {"entering beside a listed one", {{"x2", k(0)}, {"y", k(0.5)}}, Outcome::Changed},
        {"taking a listed one's place", {{"x3", k(2)}, {"a", std::nullopt}}, Outcome::NeedsRequery},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        // Model and result are built anew for each step, so a step that ends in NeedsRequery does
        // not affect the next.
        Model model;
        applyToModel(model, kFiveKeys);
        LiveQueryResult live(query);
        live.reset(freshRun(query, model));
        EXPECT_EQ(live.apply(changesOf(s.changes), listedForClient), s.outcome);
        if (s.outcome == Outcome::NeedsRequery)
            continue;
        // freshRun knows no policy. Leaving the unlisted documents out of the model makes its
        // answer the one a client may hold.
        QList<Change> listed;
        for (const Change &c : s.changes)
            if (listedForClient(pathOf(c.first)))
                listed.append(c);
        applyToModel(model, listed);
        EXPECT_TRUE(sameResult(live.documents(), freshRun(query, model)));
    }
}

// Random writes against random queries: after every commit the kept result
// equals a fresh run, and a requery (a reset from a fresh run) is asked for only
// when a limited window lost a document.
TEST(LiveQueryResultTest, RandomCommitsKeepEveryResultEqualToAFreshRun)
{
    // A fixed seed repeats the same commits on each run, so the commit number in a failure message
    // leads back to the same state.
    QRandomGenerator random(20261214);
    const QList<CollectionPath> collections = {kStudents, CollectionPath({"schools", "s2", "students"}),
                                               CollectionPath({"schools", "s1", "staff"})};
    // Few distinct values on purpose: ties are frequent, integers and doubles can be equal as 1
    // and 1.0 are, and null, text, booleans and absent fields meet in one order.
    const auto randomValue = [&]() -> std::optional<Value> {
        switch (random.bounded(7)) {
        case 0: return std::nullopt;  // the field is missing
        case 1: return Value(qint64(random.bounded(5)));
        case 2: return Value(random.bounded(5) / 2.0);
        case 3: return Value(QStringLiteral("t%1").arg(random.bounded(4)));
        case 4: return Value();
        case 5: return Value(random.bounded(2) == 1);
        default: return Value(qint64(random.bounded(3)));
        }
    };
    const auto randomData = [&] {
        ValueMap data;
        for (const char *field : {"a", "b", "c"})
            if (auto v = randomValue())
                data.insert(QString::fromLatin1(field), *v);
        return data;
    };
    // The position in this list also identifies the query's entry in live and in requeries, so the
    // three must stay in step.
    const QList<Query> queries = {
        Query::collection(kStudents),
        Query::collection(kStudents).orderBy("a"),
        Query::collection(kStudents).orderBy("a", Direction::Descending).orderBy("b").limit(4),
        Query::collection(kStudents).whereEqualTo("c", 1).orderBy("a").limit(3),
        Query::collection(kStudents).whereIn("b", {0, 1, "t1"}).orderBy("b", Direction::Descending).limit(2),
        Query::collection(kStudents).where("a", FilterOp::Greater, 0.5).where("a", FilterOp::LessOrEqual, 3).limit(5),
        Query::collectionGroup("students").orderBy("c").orderBy("a", Direction::Descending).limit(6),
        Query::collectionGroup("students").where("b", FilterOp::Less, "t3").limit(1),
        Query::collectionGroup("students").orderBy("a"),
    };

    Model model;
    std::vector<LiveQueryResult> live;
    for (const Query &q : queries) {
        live.emplace_back(q);
        // The model is still empty, so each result starts out complete with no documents, and
        // windows fill only through apply.
        live.back().reset(freshRun(q, model));
    }
    QList<int> requeries(queries.size(), 0);
    for (int commit = 0; commit < 1500; ++commit) {
        // A commit names each document once.
        QMap<QString, std::optional<ValueMap>> written;
        // About one commit in ten draws one to four documents; the others draw exactly one.
        const int size = random.bounded(10) == 0 ? 1 + random.bounded(4) : 1;
        for (int i = 0; i < size; ++i) {
            // Three collections of 25 ids give 75 possible documents, few enough to be rewritten,
            // deleted and created again many times. No query reads the staff collection, so a
            // commit that writes only there must leave all results unchanged.
            const CollectionPath &collection = collections[random.bounded(int(collections.size()))];
            const QString path = collection.doc(QStringLiteral("d%1").arg(random.bounded(25))).toString();
            // One write in four is a deletion, which may also name a document that does not exist.
            written.insert(path, random.bounded(4) == 0 ? std::nullopt : std::optional<ValueMap>(randomData()));
        }
        QList<Change> changes;
        for (auto it = written.cbegin(); it != written.cend(); ++it)
            changes.append({it.key(), it.value()});
        applyToModel(model, changes);
        for (size_t q = 0; q < live.size(); ++q) {
            SCOPED_TRACE(queries[int(q)].debugString().toStdString() + " at commit " + std::to_string(commit));
            // Taken before apply, since the check on Unchanged below needs the earlier result.
            const QList<DocumentSnapshot> before = live[q].documents();
            const Outcome outcome = live[q].apply(changesOf(changes));
            const QList<DocumentSnapshot> expected = freshRun(queries[int(q)], model);
            if (outcome == Outcome::NeedsRequery) {
                // An unlimited result holds all its matches, so it never has a reason to ask.
                ASSERT_TRUE(queries[int(q)].limitCount().has_value());
                ++requeries[int(q)];
                // Continues from the right state, as the next commit is applied on top of it.
                // Comparing now would only compare expected with itself.
                live[q].reset(expected);
                continue;
            }
            ASSERT_TRUE(sameResult(live[q].documents(), expected));
            // Holds in both directions: a Changed without a difference would be a needless
            // delivery, and an Unchanged with one would be a lost update.
            EXPECT_EQ(outcome == Outcome::Unchanged, bool(sameResult(before, expected)));
        }
    }
    // The limited queries did meet windows losing documents, and did not requery every time.
    for (qsizetype q = 0; q < queries.size(); ++q) {
        if (queries[int(q)].limitCount()) {
            // 300 of 1500 commits is one in five; a result that asked at each departure from any
            // window, full or not, could stay correct and still fail here.
            EXPECT_LT(requeries[int(q)], 300) << queries[int(q)].debugString().toStdString();
        }
    }
    // At least one query must have asked, or the requery branch above would have passed without
    // being run.
    EXPECT_GT(*std::max_element(requeries.cbegin(), requeries.cend()), 0);
}

}  // namespace
}  // namespace lorvane::cloud::testing
