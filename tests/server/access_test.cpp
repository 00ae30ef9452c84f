/*
 * Sends hand-built wire requests to a served host and checks that the host itself decides who may
 * read and write, whatever the client leaves unchecked. Student b1 of school B is the forbidden
 * record and a1 of school A the permitted one, tried by a teacher or administrator of A and by a
 * connection that never signed in. The first tests expect refusals for a list of operations and
 * for listeners after sign-out. The later ones compare answers for records that exist and records
 * that don't, which must be the same. Requests are answered directly, but a refused listener is
 * reported later by a push, so tests must wait for it.
 */
#include "host_fixture.h"

#include "platform/remote/wire.h"
#include "support/test_support.h"

#include <QCborArray>

namespace lorvane::server_host::test {
namespace {

namespace wire = remote::wire;
using cloud::CollectionPath;
using cloud::Query;
using cloud::WriteKind;

// One request ready to send: op and args go out unchanged, and what labels it in a failed
// assertion.
struct Attempt {
    const char *what;
    QString op;
    QCborMap args;
};

// Everything a client could send to reach school B's records, built by hand
// as a client that skips its own checks would; with a uid, also the account
// making itself school B's administrator.
QList<Attempt> attemptsOnSchoolB(const QString &selfUid = {})
{
    const DocumentPath student = studentDoc("B", "b1");
    const Query students = Query::collection(CollectionPath({"schools", "B", "students"}));
    // A group query spans the students of all schools, including those of A that the teacher may
    // read. It is to be refused as a whole, not answered with the permitted part.
    const Query everyStudent = Query::collectionGroup(QStringLiteral("students"));
    // Wraps a single write in the argument map that commit and txCommit both take, so the same
    // write can be tried through either operation.
    const auto writes = [](WriteKind kind, const DocumentPath &path, const ValueMap &data) {
        return QCborMap{{QStringLiteral("writes"), wire::encodeWrites({{kind, path, data}})}};
    };
    // The write aims at school A and just the listed read touches school B, so this covers a
    // record of B being used as a precondition. The claimed updateTime is 0, and the answer must
    // still be about permission, not about a version that doesn't fit.
    QCborMap tx = writes(WriteKind::Set, studentDoc("A", "copy"), {{"firstName", "Kwame"}});
    tx.insert(QLatin1String("reads"), QCborArray{QCborMap{{QStringLiteral("path"), student.toString()},
                                                          {QStringLiteral("exists"), true},
                                                          {QStringLiteral("updateTime"), 0}}});
    QCborMap sums{{QStringLiteral("query"), wire::encodeQuery(students)}};
    // A sum returns no record but would still give away the content: with b1 alone in the school,
    // the total of balance is exactly its 120.
    sums.insert(QLatin1String("sums"), QCborArray{QStringLiteral("balance")});
    // The commits try each kind of write on the existing b1, and "planted" adds the case of a
    // record that isn't there yet.
    QList<Attempt> attempts = {
        {"get", QStringLiteral("get"), {{QStringLiteral("path"), student.toString()}}},
        {"query", QStringLiteral("query"), {{QStringLiteral("query"), wire::encodeQuery(students)}}},
        {"group query", QStringLiteral("query"), {{QStringLiteral("query"), wire::encodeQuery(everyStudent)}}},
        {"aggregate", QStringLiteral("aggregate"), sums},
        {"set", QStringLiteral("commit"), writes(WriteKind::Set, student, {{"firstName", "Changed"}})},
        {"merge", QStringLiteral("commit"), writes(WriteKind::Merge, student, {{"firstName", "Changed"}})},
        {"update", QStringLiteral("commit"), writes(WriteKind::Update, student, {{"firstName", "Changed"}})},
        {"delete", QStringLiteral("commit"), writes(WriteKind::Delete, student, {})},
        {"create", QStringLiteral("commit"), writes(WriteKind::Set, studentDoc("B", "planted"), {{"firstName", "X"}})},
        {"transaction read", QStringLiteral("txCommit"), tx},
        {"transaction write", QStringLiteral("txCommit"), writes(WriteKind::Set, student, {{"firstName", "Changed"}})},
    };
    // A connection without an account has no record of its own to change, so this attempt is added
    // just for a given uid.
    if (!selfUid.isEmpty())
        attempts.append({"own record's role", QStringLiteral("commit"),
                         writes(WriteKind::Update, DocumentPath({QStringLiteral("users"), selfUid}),
                                {{"role", "admin"}, {"schoolId", "B"}})});
    return attempts;
}

class AccessOverWire : public EngineHostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        // A skip in the base SetUp returns from that function only. Without this check the seeding
        // would go on in a test that is already skipped.
        if (IsSkipped())
            return;
        // One record in each school: the first must stay out of reach, and the second shows that a
        // refusal is not simply the answer to everything.
        seed(studentDoc("B", "b1"), {{"firstName", "Akosua"}, {"balance", 120.0}});
        seed(studentDoc("A", "a1"), {{"firstName", "Kojo"}, {"balance", 80.0}});
    }
};

TEST_P(AccessOverWire, ATeacherOfOneSchoolCannotReachAnotherWhateverItSends)
{
    auto teacher = signedInClient(QStringLiteral("teacher@a.test"));
    // Passing the uid adds the attempt on the teacher's own record, making twelve in all. If that
    // one succeeded, the teacher would become administrator of B.
    for (const Attempt &attempt : attemptsOnSchoolB(teacherA))
        EXPECT_EQ(errorOf(teacher->request(attempt.op, attempt.args)), "permission-denied") << attempt.what;
    QCborMap listen{{QStringLiteral("sub"), 7}, {QStringLiteral("path"), studentDoc("B", "b1").toString()}};
    // The request itself is accepted, and the refusal comes as a listenError push. Checking just
    // this reply would miss it.
    okOf(teacher->request(QStringLiteral("listenDoc"), listen));
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return !teacher->pushes(QStringLiteral("listenError")).isEmpty(); }));
    // Looked at after the error has arrived, so a snapshot sent ahead of the refusal would be
    // caught.
    EXPECT_TRUE(teacher->snapshots(7).isEmpty());

    // Nothing was changed, and the school's own records stay in reach.
    EXPECT_EQ(read(studentDoc("B", "b1")).value("firstName"), Value(QStringLiteral("Akosua")));
    EXPECT_EQ(read(DocumentPath({QStringLiteral("users"), teacherA})).value("role"), Value(QStringLiteral("teacher")));
    // An empty code means success. This read shows that the connection is still working and signed
    // in after all the refusals.
    EXPECT_EQ(errorOf(teacher->request(QStringLiteral("get"), {{QStringLiteral("path"), studentDoc("A", "a1").toString()}})),
              "");
}

TEST_P(AccessOverWire, AConnectionThatNeverSignedInReadsNothingOfASchool)
{
    auto stranger = connectClient();
    // Without a uid the list has eleven attempts, and all are refused.
    for (const Attempt &attempt : attemptsOnSchoolB())
        EXPECT_EQ(errorOf(stranger->request(attempt.op, attempt.args)), "permission-denied") << attempt.what;
    // School A is closed too: the teacher's access comes from the account, not from merely being
    // connected.
    EXPECT_EQ(errorOf(stranger->request(QStringLiteral("get"), {{QStringLiteral("path"), studentDoc("A", "a1").toString()}})),
              "permission-denied");
}

// Listeners follow the account the connection is signed in as: signing out
// ends those the rules no longer allow.
TEST_P(AccessOverWire, SigningOutEndsTheListenersOfTheAccount)
{
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    okOf(admin->request(QStringLiteral("listenDoc"),
                        {{QStringLiteral("sub"), 1}, {QStringLiteral("path"), studentDoc("A", "a1").toString()}}));
    // The listener has to have delivered once before the sign-out; otherwise silence afterwards
    // could just mean that it had not started.
    ASSERT_TRUE(admin->waitSnapshots(1, 1));
    okOf(admin->request(QStringLiteral("signOut")));
    // The connection stays open after signing out, and the end of the listener is announced by a
    // push. The record is changed only after that, so a second snapshot could come only from a
    // listener still running.
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return !admin->pushes(QStringLiteral("listenError")).isEmpty(); }));
    seed(studentDoc("A", "a1"), {{"firstName", "Changed"}});
    lorvane::test::processEvents();
    // Still the one snapshot from before the sign-out: the change to a1 was not delivered.
    EXPECT_EQ(admin->snapshots(1).size(), 1);
}

// What a hostile client sent to learn whether a record exists, as raw
// requests: each must be refused alike whether or not something matches.
TEST_P(AccessOverWire, AProbeIsRefusedAlikeWhetherOrNotARecordMatches)
{
    seed(DocumentPath({QStringLiteral("users"), QStringLiteral("probeB")}),
         {{"email", "admissions@b.test"}, {"role", "parent"}, {"schoolId", "B"}});
    seed(DocumentPath({QStringLiteral("schools"), QStringLiteral("B"), QStringLiteral("payments"), QStringLiteral("p1")}),
         {{"studentId", "b1"}, {"amount", 350.0}});
    seed(studentDoc("B", "b2"), {{"firstName", "Adjoa"}, {"medicalNote", "Asthma"}});

    // The users are queried as a group, with no school in the path, so a prefix search would run
    // over the accounts of every school.
    const Query users = Query::collectionGroup(QStringLiteral("users"));
    const auto emailsFrom = [&](const QString &prefix) {
        return users.where(QStringLiteral("email"), cloud::FilterOp::GreaterOrEqual, prefix)
            .where(QStringLiteral("email"), cloud::FilterOp::Less, prefix + QChar(0xffff))
            .limit(1);
    };
    const Query payments = Query::collection(CollectionPath({"schools", "B", "payments"}));
    const Query students = Query::collection(CollectionPath({"schools", "B", "students"}));
    // Two queries of the same shape that differ in the value alone, one with a result and one
    // without. Any difference in the answers would tell the client which is which.
    struct Probe {
        const char *name;
        Query matching;
        Query missing;
    };
    const Probe probes[] = {
        {"users by e-mail prefix", emailsFrom(QStringLiteral("adm")), emailsFrom(QStringLiteral("zzz"))},
        {"payments by amount", payments.where(QStringLiteral("amount"), cloud::FilterOp::GreaterOrEqual, 299.0),
         payments.where(QStringLiteral("amount"), cloud::FilterOp::GreaterOrEqual, 9999.0)},
        {"students by medical note", students.whereEqualTo(QStringLiteral("medicalNote"), QStringLiteral("Asthma")),
         students.whereEqualTo(QStringLiteral("medicalNote"), QStringLiteral("Epilepsy"))},
    };
    auto teacher = signedInClient(QStringLiteral("teacher@a.test"));
    auto stranger = connectClient();
    // Raised before each use, so the first listener is 101. Both connections draw on it, and no
    // number is used twice, so snapshots found under a number belong to the current query.
    qint64 sub = 100;
    // The answers of one connection to one query: run, aggregate, listen.
    const auto answers = [&](WireClient &client, const Query &query) {
        const QCborMap args{{QStringLiteral("query"), wire::encodeQuery(query)}};
        QCborMap sums = args;
        sums.insert(QLatin1String("sums"), QCborArray{QStringLiteral("amount")});
        QCborMap listen = args;
        listen.insert(QLatin1String("sub"), ++sub);
        // Pushes pile up on a connection, so earlier refusals are still in the list. Only a count
        // above this one shows that the present listener was refused.
        const qsizetype errorsBefore = client.pushes(QStringLiteral("listenError")).size();
        // The elements of a braced list are evaluated from left to right, so the requests go out
        // in this order and the answers line up with the expected list.
        QStringList out{errorOf(client.request(QStringLiteral("query"), args)),
                        errorOf(client.request(QStringLiteral("aggregate"), sums)),
                        errorOf(client.request(QStringLiteral("listenQuery"), listen))};
        // Waits for either outcome, a new error or a snapshot, so a listener that is wrongly
        // answered ends the wait too and is then reported as answered.
        EXPECT_TRUE(lorvane::test::waitUntil(
            [&] { return client.pushes(QStringLiteral("listenError")).size() > errorsBefore || !client.snapshots(sub).isEmpty(); }));
        out << (client.snapshots(sub).isEmpty() ? QStringLiteral("listen refused") : QStringLiteral("listen answered"));
        return out;
    };
    // The third entry is empty because listenQuery is accepted as a request; its refusal shows in
    // the fourth.
    const QStringList refused{"permission-denied", "permission-denied", "", "listen refused"};
    for (const Probe &p : probes) {
        SCOPED_TRACE(p.name);
        // Checks the premise against the store itself: if both queries matched, or neither did,
        // equal answers would prove nothing.
        ASSERT_GT(lorvane::test::await(server().count(p.matching)), 0);
        ASSERT_EQ(lorvane::test::await(server().count(p.missing)), 0);
        // Each probe is made with an account of another school and without any, since the two
        // might be refused at different points.
        for (WireClient *client : {teacher.get(), stranger.get()}) {
            EXPECT_EQ(answers(*client, p.matching), refused);
            EXPECT_EQ(answers(*client, p.missing), refused);
        }
    }
    // What the teacher may ask is still answered.
    EXPECT_EQ(answers(*teacher, Query::collection(CollectionPath({"schools", "A", "students"}))),
              (QStringList{"", "", "", "listen answered"}));
}

// A caller who may not write a record hears the same, code and words, whether
// or not the record is there: a refused write never tells who is a parent
// here, which accounts exist, or which pupils and payments a school has.
TEST_P(AccessOverWire, ARefusedWriteIsAnsweredAlikeWhetherOrNotTheRecordExists)
{
    // The link's id is the address itself, so learning that the document exists would tell that
    // this person is a parent at the school.
    seed(DocumentPath({QStringLiteral("parentSchoolLinks"), QStringLiteral("papa@b.test")}), {{"schoolId", "B"}});
    seed(DocumentPath({QStringLiteral("schools"), QStringLiteral("B"), QStringLiteral("payments"), QStringLiteral("p1")}),
         {{"studentId", "b1"}, {"amount", 350.0}});
    // Two paths in the same collection that differ in the last id alone, so the same rule applies
    // to both and existence is the only difference.
    struct Target {
        const char *what;
        DocumentPath there;
        DocumentPath missing;
    };
    const Target targets[] = {
        {"a parent's address", DocumentPath({QStringLiteral("parentSchoolLinks"), QStringLiteral("papa@b.test")}),
         DocumentPath({QStringLiteral("parentSchoolLinks"), QStringLiteral("nobody@b.test")})},
        {"an account", DocumentPath({QStringLiteral("users"), adminB}),
         DocumentPath({QStringLiteral("users"), QStringLiteral("noSuchAccount")})},
        {"a pupil", studentDoc("B", "b1"), studentDoc("B", "noSuchPupil")},
        {"a payment", DocumentPath({QStringLiteral("schools"), QStringLiteral("B"), QStringLiteral("payments"), QStringLiteral("p1")}),
         DocumentPath({QStringLiteral("schools"), QStringLiteral("B"), QStringLiteral("payments"), QStringLiteral("p9")})},
    };
    // An update needs a record to change, so a host that looked for the record before checking
    // rights could answer differently for a missing one. The whole error map is returned, so that
    // the words are compared as well as the code.
    const auto answer = [](WireClient &client, const QString &op, const DocumentPath &path) {
        const QCborMap args{{QStringLiteral("writes"),
                             wire::encodeWrites({{WriteKind::Update, path, {{"note", "probe"}}}})}};
        return client.request(op, args).value(QLatin1String("error")).toMap();
    };
    auto stranger = connectClient();
    auto teacher = signedInClient(QStringLiteral("teacher@a.test"));
    auto otherAdmin = signedInClient(QStringLiteral("admin@a.test"));
    const struct {
        const char *who;
        WireClient *client;
    } callers[] = {{"not signed in", stranger.get()}, {"another school's teacher", teacher.get()},
                   {"another school's administrator", otherAdmin.get()}};
    for (const auto &caller : callers) {
        // A plain commit and a transaction are separate operations, so both have to give the same
        // refusal.
        for (const QString &op : {QStringLiteral("commit"), QStringLiteral("txCommit")}) {
            for (const Target &target : targets) {
                SCOPED_TRACE(std::string(caller.who) + ", " + op.toStdString() + ", " + target.what);
                const QCborMap there = answer(*caller.client, op, target.there);
                // The code is checked before the two are compared: if both writes succeeded, both
                // error maps would be empty and would count as equal.
                EXPECT_EQ(there.value(QLatin1String("code")).toString(), QStringLiteral("permission-denied"));
                // The answer for the existing record is the reference, and any field that differs,
                // such as a message naming the path, fails the test.
                EXPECT_EQ(answer(*caller.client, op, target.missing), there);
            }
        }
    }
}

// Supplies the engines for the suite above; a TEST_P suite without an instantiation runs no tests.
LORVANE_SERVED_ON_EVERY_ENGINE(AccessOverWire);

}  // namespace
}  // namespace lorvane::server_host::test
