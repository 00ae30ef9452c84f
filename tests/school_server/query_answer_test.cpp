/*
 * Checks that a query is allowed or refused by what it asks and not by what it would find.
 * QueryAnswerTest seeds two schools, and its ask method puts one query to the database as a get, a
 * count, an aggregate and a listener, reducing each outcome to a short string. The tests compare
 * these four strings as one value, so a form that answers differently from the others fails the
 * comparison. One test sends probes that must be refused, one sends queries that must be answered,
 * and the last changes a caller's role while its listener is running.
 */
#include "server_fixture.h"

#include <QObject>

namespace lorvane::server::test {
namespace {

using cloud::CollectionPath;
using cloud::FilterOp;
using cloud::Query;
using lorvane::test::await;
using lorvane::test::waitUntil;

// What a caller learns from one query, in every form a client can ask it.
struct QueryAnswers {
    QString get;
    QString count;
    QString sum;
    QString listen;

    // Equality covers all four answers, which lets a single EXPECT_EQ compare the whole set.
    bool operator==(const QueryAnswers &) const = default;
};

// googletest uses this to print the four answers when a comparison fails; without it the message
// would show raw bytes.
std::ostream &operator<<(std::ostream &out, const QueryAnswers &a)
{
    return out << "get=" << a.get.toStdString() << " count=" << a.count.toStdString()
               << " sum=" << a.sum.toStdString() << " listen=" << a.listen.toStdString();
}

// School A with its people and records, and a stranger from school B. The
// probes below are what a hostile client asked to learn whether a record
// exists: the answer must not depend on it.
class QueryAnswerTest : public EngineFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        seed(schoolDoc("A"), {{"name", "Alpha"}, {"status", "active"}});
        seed(schoolDoc("B"), {{"name", "Beta"}, {"status", "active"}});
        // The ids are plain words, so the user documents can be seeded directly and a test can
        // name its caller by role. Six of the seven belong to school A, a number that a count
        // below depends on.
        const QList<std::pair<QString, ValueMap>> accounts = {
            {"admin", {{"role", "admin"}, {"schoolId", "A"}, {"email", "admin@alpha.edu.gh"}}},
            {"teacher", {{"role", "teacher"}, {"schoolId", "A"}, {"email", "teacher@alpha.edu.gh"}}},
            {"accountant", {{"role", "accountant"}, {"schoolId", "A"}, {"email", "cash@alpha.edu.gh"}}},
            {"student", {{"role", "student"}, {"schoolId", "A"}, {"email", "esi@alpha.edu.gh"}}},
            {"parent", {{"role", "parent"}, {"schoolId", "A"}, {"email", "ama@mail.com"}}},
            {"parent2", {{"role", "parent"}, {"schoolId", "A"}, {"email", "yaw@mail.com"}}},
            {"adminB", {{"role", "admin"}, {"schoolId", "B"}, {"email", "head@beta.edu.gh"}}},
        };
        for (const auto &[uid, profile] : accounts)
            seed(userDoc(uid), profile);
        // The one student with a medical note, linked to both the "student" and the "parent"
        // account. The probes about Asthma, Primary 4 or the child's payments turn on this record.
        seed(record("students", "s1"), {{"firstName", "Esi"}, {"className", "Primary 4"}, {"active", true},
                                        {"userId", "student"}, {"parentUserId", "parent"},
                                        {"medicalNote", "Asthma"}});
        seed(record("students", "s2"), {{"firstName", "Kofi"}, {"className", "Primary 5"}, {"active", true},
                                        {"parentUserId", "parent2"}});
        // The amounts lie on either side of the 299 used in the queries: 350 matches and 40 does
        // not.
        seed(record("payments", "p1"), {{"studentId", "s1"}, {"amount", 350.0}, {"status", "verified"}});
        seed(record("payments", "p2"), {{"studentId", "s2"}, {"amount", 40.0}, {"status", "verified"}});
    }

    static DocumentPath record(const QString &collection, const QString &id, const QString &school = "A")
    {
        return DocumentPath({"schools", school, collection, id});
    }

    // Every answer the caller gets for `query`: the error code, or "ok:<count>".
    QueryAnswers ask(const QString &uid, const Query &query, const QString &sumField) const
    {
        const auto client = runtime->clientFor(uid);
        QueryAnswers answers;
        // Turns a future into one string: describe formats the result when it succeeds, and a
        // thrown Error gives its code. All three one-time forms share it, so their answers can be
        // compared directly.
        const auto outcome = [](auto future, auto describe) -> QString {
            try {
                return describe(await(future));
            } catch (const lorvane::Error &e) {
                return e.code();
            }
        };
        answers.get = outcome(client->get(query), [](const cloud::QuerySnapshot &s) {
            return QStringLiteral("ok:%1").arg(s.size());
        });
        answers.count = outcome(client->count(query), [](qint64 n) { return QStringLiteral("ok:%1").arg(n); });
        // Reports the number of records rather than the sum, so that an allowed query gives the
        // same "ok:<count>" here as in the other forms.
        answers.sum = outcome(client->aggregate(query, {sumField}), [&](const cloud::AggregateSnapshot &a) {
            return QStringLiteral("ok:%1").arg(a.count);
        });
        // The callbacks write to heard, so it and the context stay in scope until the wait is
        // over. Either a first snapshot or an error ends that wait.
        QObject context;
        QString heard;
        auto registration = client->listen(
            query, &context, [&](const cloud::QuerySnapshot &s) { heard = QStringLiteral("ok:%1").arg(s.size()); },
            [&](const lorvane::Error &e) { heard = e.code(); });
        EXPECT_TRUE(waitUntil([&] { return !heard.isEmpty(); }));
        answers.listen = heard;
        return answers;
    }
};

TEST_P(QueryAnswerTest, AProbeGetsTheSameRefusalWhetherOrNotARecordMatches)
{
    const Query users = Query::collectionGroup("users");
    const auto emailsFrom = [&](const QString &prefix) {
        return users.where("email", FilterOp::GreaterOrEqual, prefix)
            .where("email", FilterOp::Less, prefix + QChar(0xffff))
            .limit(1);
    };
    const Query payments = Query::collection(CollectionPath({"schools", "A", "payments"}));
    const Query students = Query::collection(CollectionPath({"schools", "A", "students"}));
    struct Probe {
        const char *name;
        QStringList callers;  // "" is a connection that never signed in
        Query matching;
        Query missing;
        QString sumField;
    };
    // Each probe pairs a query that has a match with one that differs only in the value sought.
    // The child's own parent is among those refused the medical note, because the query does not
    // name the parent. The administrator is refused the search over every school, because it
    // reaches beyond school A.
    const QList<Probe> probes = {
        {"users by e-mail prefix", {"", "student", "parent", "teacher", "adminB"},
         emailsFrom("adm"), emailsFrom("zzz"), "email"},
        {"payments by amount", {"", "student", "parent", "teacher", "adminB"},
         payments.where("amount", FilterOp::GreaterOrEqual, 299.0),
         payments.where("amount", FilterOp::GreaterOrEqual, 9999.0), "amount"},
        {"a child's payments by amount", {"parent2"},
         payments.whereEqualTo("studentId", "s1").where("amount", FilterOp::GreaterOrEqual, 299.0),
         payments.whereEqualTo("studentId", "s1").where("amount", FilterOp::GreaterOrEqual, 9999.0), "amount"},
        {"students by medical note", {"", "student", "parent", "parent2", "adminB"},
         students.whereEqualTo("medicalNote", "Asthma"), students.whereEqualTo("medicalNote", "Epilepsy"),
         "firstName"},
        {"students of a class by medical note", {"parent2"},
         students.whereEqualTo("className", "Primary 4").whereEqualTo("medicalNote", "Asthma"),
         students.whereEqualTo("className", "Primary 4").whereEqualTo("medicalNote", "Epilepsy"), "firstName"},
        {"students of every school by medical note", {"parent", "admin"},
         Query::collectionGroup("students").whereEqualTo("medicalNote", "Asthma"),
         Query::collectionGroup("students").whereEqualTo("medicalNote", "Epilepsy"), "firstName"},
    };
    const QString refused = QStringLiteral("permission-denied");
    const QueryAnswers allRefused{refused, refused, refused, refused};
    for (const Probe &p : probes) {
        for (const QString &uid : p.callers) {
            SCOPED_TRACE(QStringLiteral("%1 by \"%2\"").arg(QString::fromLatin1(p.name), uid).toStdString());
            // The server itself finds a record for one and none for the other.
            ASSERT_GT(await(server().count(p.matching)), 0);
            ASSERT_EQ(await(server().count(p.missing)), 0);
            EXPECT_EQ(ask(uid, p.matching, p.sumField), allRefused);
            EXPECT_EQ(ask(uid, p.missing, p.sumField), allRefused);
        }
    }
}

TEST_P(QueryAnswerTest, QueriesThatAskOnlyForWhatTheCallerMaySeeAreAnswered)
{
    const Query payments = Query::collection(CollectionPath({"schools", "A", "payments"}));
    const Query students = Query::collection(CollectionPath({"schools", "A", "students"}));
    struct Allowed {
        const char *name;
        QString uid;
        Query query;
        QString sumField;
        int count;
    };
    // The last number is how many seeded records match. School A has six users because adminB
    // belongs to B, and amounts from 299 up leave one payment of the two.
    const QList<Allowed> cases = {
        {"the school's payments by its accountant", "accountant", payments, "amount", 2},
        {"payments by amount by the accountant", "accountant", payments.where("amount", FilterOp::GreaterOrEqual, 299.0),
         "amount", 1},
        {"the school's payments by its administrator", "admin", payments.orderBy("amount"), "amount", 2},
        {"a child's payments by its parent", "parent", payments.whereEqualTo("studentId", "s1"), "amount", 1},
        {"the school's users by its administrator",
         "admin", Query::collection(CollectionPath::root("users")).whereEqualTo("schoolId", "A"), "email", 6},
        {"the children of a parent in every school", "parent",
         Query::collectionGroup("students").whereEqualTo("parentUserId", "parent"), "firstName", 1},
        {"a student's own record", "student", students.whereEqualTo("userId", "student").limit(1), "firstName", 1},
        {"students by medical note by staff", "teacher", students.whereEqualTo("medicalNote", "Asthma"), "firstName", 1},
    };
    for (const Allowed &c : cases) {
        SCOPED_TRACE(c.name);
        const QString ok = QStringLiteral("ok:%1").arg(c.count);
        // All four forms must agree on the number, so a count or aggregate that included records
        // the get leaves out would show here.
        EXPECT_EQ(ask(c.uid, c.query, c.sumField), (QueryAnswers{ok, ok, ok, ok}));
    }
}

// A listener is judged again as things change: an account shut out after its
// query was allowed is refused from the next change on.
TEST_P(QueryAnswerTest, AListenerStopsOnceItsCallerMayNoLongerAsk)
{
    const Query payments = Query::collection(CollectionPath({"schools", "A", "payments"}));
    QObject context;
    int snapshots = 0;
    QString error;
    auto registration = runtime->clientFor("accountant")->listen(
        payments, &context, [&](const cloud::QuerySnapshot &) { ++snapshots; },
        [&](const lorvane::Error &e) { error = e.code(); });
    // The first snapshot has to arrive before the role changes; otherwise the refusal could come
    // from the initial check instead of a later one.
    ASSERT_TRUE(waitUntil([&] { return snapshots == 1; }));
    // Takes the accountant's role away; the payment added next is a change to the collection being
    // listened to.
    seed(userDoc("accountant"), {{"role", "student"}, {"schoolId", "A"}});
    seed(record("payments", "p3"), {{"studentId", "s2"}, {"amount", 10.0}});
    ASSERT_TRUE(waitUntil([&] { return !error.isEmpty(); }));
    EXPECT_EQ(error, "permission-denied");
    // Still one snapshot: the new payment was not delivered before the refusal.
    EXPECT_EQ(snapshots, 1);
}

LORVANE_SERVER_ON_EVERY_ENGINE(QueryAnswerTest);

}  // namespace
}  // namespace lorvane::server::test
