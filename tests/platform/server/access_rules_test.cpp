/*
 * Tests which reads, queries, listeners and writes the server's access rules admit, and how the
 * engine beneath judges them. The rule tests seed schools and accounts, act through a client made
 * for a uid, and compare the failure code, empty on success, with permission-denied. The query
 * tests bring a small rule set of their own, so that each verdict can be traced to one rule.
 * Several tests walk a table; where its rows change records they run in order on the same data, so
 * a row can depend on those above it. The last test checks the path patterns that tie a rule to
 * its documents.
 */
#include "school_server/server_fixture.h"

#include "platform/server/path_pattern.h"
#include "school_server/rules.h"

namespace lorvane::server::test {
namespace {

using lorvane::test::await;
using lorvane::test::waitUntil;

// Two schools, a suspended one, an organisation, and one account of every kind
// that the rules tell apart.
class ServerAccessRulesTest : public ServerFixture {
protected:
    // The records leave out fields on purpose: adminA and teacherA carry no active field and are
    // still admitted, so a missing one counts as active. Only disabledA sets it to false. A new
    // account or school here changes the result counts expected further down.
    void SetUp() override
    {
        ServerFixture::SetUp();
        // Two fields here decide later cases: lockedAdminUid protects adminA's role from admin2A,
        // a fellow administrator, and organizationId is what lets central read this school.
        seed(schoolDoc("A"), {{"name", "Alpha"}, {"status", "active"}, {"lockedAdminUid", "adminA"}, {"organizationId", "org1"}});
        seed(schoolDoc("B"), {{"name", "Beta"}});
        seed(schoolDoc("C"), {{"name", "Gamma"}, {"status", "suspended"}});
        seed(userDoc("adminA"), {{"role", "admin"}, {"schoolId", "A"}, {"displayName", "Ama"}});
        seed(userDoc("admin2A"), {{"role", "admin"}, {"schoolId", "A"}});
        seed(userDoc("teacherA"), {{"role", "teacher"}, {"schoolId", "A"}});
        seed(userDoc("studentA"), {{"role", "student"}, {"schoolId", "A"}, {"displayName", "Kofi"}});
        seed(userDoc("disabledA"), {{"role", "admin"}, {"schoolId", "A"}, {"active", false}});
        seed(userDoc("adminB"), {{"role", "admin"}, {"schoolId", "B"}});
        seed(userDoc("teacherC"), {{"role", "teacher"}, {"schoolId", "C"}});
        // Its own school is B while A carries the same org1, so when it reads A the permission can
        // come only from the organisation, not from membership.
        seed(userDoc("central"), {{"role", "central_admin"}, {"schoolId", "B"}, {"organizationId", "org1"}});
        seed(userDoc("operator"), {{"role", "super_admin"}});
        // The record exists, so a refused read of it is due to the rules and not to an empty path.
        seed(DocumentPath({"mailOutbox", "m1"}), {{"to", "a@b.co"}, {"status", "queued"}});
    }

    // Returns an empty string when the read succeeds and the error code otherwise, which lets one
    // comparison cover both outcomes. An empty uid stands for a request without an account.
    QString getCode(const QString &uid, const DocumentPath &path) const
    {
        return failureCode(runtime->clientFor(uid)->get(path));
    }
};

TEST_F(ServerAccessRulesTest, ReadsFollowSchoolRoleAndAccountState)
{
    struct Case {
        const char *who;
        DocumentPath path;
        bool allowed;
    };
    // Refused rows are built to have one cause. disabledA is an administrator of an active school,
    // and teacherC is an enabled account of a suspended one. The documents under unknownThings and
    // secrets are not seeded, yet the expected code is permission-denied: the refusal does not
    // depend on whether the document exists.
    const Case cases[] = {
        {"adminA", schoolDoc("A"), true},
        {"teacherA", schoolDoc("A"), true},
        {"studentA", schoolDoc("A"), true},
        {"teacherA", schoolDoc("B"), false},
        {"adminA", schoolDoc("B"), false},
        {"adminA", userDoc("teacherA"), true},
        {"adminA", userDoc("adminB"), false},
        {"studentA", userDoc("studentA"), true},
        {"studentA", userDoc("teacherA"), false},
        {"teacherA", userDoc("studentA"), false},
        // A disabled account and a suspended school's member read nothing, not even themselves.
        {"disabledA", userDoc("disabledA"), false},
        {"disabledA", schoolDoc("A"), false},
        {"teacherC", userDoc("teacherC"), false},
        {"teacherC", schoolDoc("C"), false},
        // The central administrator sees the organisation's schools only.
        {"central", schoolDoc("A"), true},
        {"central", schoolDoc("C"), false},
        {"operator", schoolDoc("C"), true},
        {"operator", userDoc("adminB"), true},
        {"", schoolDoc("A"), false},
        {"", userDoc("adminA"), false},
        // Server-only and unknown collections are closed to everyone.
        {"operator", DocumentPath({"mailOutbox", "m1"}), false},
        {"adminA", DocumentPath({"mailOutbox", "m1"}), false},
        {"operator", DocumentPath({"unknownThings", "x"}), false},
        {"adminA", DocumentPath({"schools", "A", "secrets", "x"}), false},
    };
    for (const Case &c : cases) {
        // Names the account and path in a failure message, since all rows share the one assertion
        // below.
        SCOPED_TRACE(QStringLiteral("%1 reads %2").arg(c.who, c.path.toString()).toStdString());
        EXPECT_EQ(getCode(c.who, c.path), c.allowed ? QString() : QStringLiteral("permission-denied"));
    }
}

// A query is admitted or refused as a whole. It is not trimmed to the records the caller may read,
// so a caller has to narrow the query with filters until the rules can accept it.
TEST_F(ServerAccessRulesTest, QueriesAreAllowedOnlyWhenEveryResultIs)
{
    const auto usersOf = [](const QString &school) {
        return cloud::Query::collection(cloud::CollectionPath::root("users")).whereEqualTo("schoolId", school);
    };
    const auto allUsers = cloud::Query::collection(cloud::CollectionPath::root("users"));

    // The five are adminA, admin2A, teacherA, studentA and disabledA. A disabled account cannot
    // read, but administrators still see its record.
    EXPECT_EQ(await(runtime->clientFor("adminA")->get(usersOf("A"))).size(), 5);
    // Five of these records are open to adminA one by one, yet without the schoolId filter the
    // whole query fails rather than returning those five.
    EXPECT_EQ(failureCode(runtime->clientFor("adminA")->get(allUsers)), "permission-denied");
    EXPECT_EQ(failureCode(runtime->clientFor("adminA")->get(usersOf("B"))), "permission-denied");
    EXPECT_EQ(failureCode(runtime->clientFor("teacherA")->get(usersOf("A"))), "permission-denied");
    // Same query, role and school as adminA's admitted one; only the active flag differs.
    EXPECT_EQ(failureCode(runtime->clientFor("disabledA")->get(usersOf("A"))), "permission-denied");
    // Five accounts of school A plus adminB, teacherC, central and operator make nine. The
    // operator needs no filter because no school bounds its reads.
    EXPECT_EQ(await(runtime->clientFor("operator")->get(allUsers)).size(), 9);
}

TEST_F(ServerAccessRulesTest, RefusedListenerReceivesPermissionDenied)
{
    QObject context;
    // The callbacks write to these locals by reference, so they are declared before the
    // registration and outlive it when the test returns.
    QString error;
    bool delivered = false;
    auto registration = runtime->clientFor("teacherA")->listen(
        schoolDoc("B"), &context, [&](const cloud::DocumentSnapshot &) { delivered = true; },
        [&](const lorvane::Error &e) { error = e.code(); });
    // Waits for either outcome, so a snapshot that should not have come ends the wait at once and
    // fails on the next line instead of running into the timeout.
    ASSERT_TRUE(waitUntil([&] { return !error.isEmpty() || delivered; }));
    EXPECT_FALSE(delivered);
    EXPECT_EQ(error, "permission-denied");
}

// Each row is one write by one account. Both the target and the fields written matter: the same
// account may be admitted for one field of a record and refused for another.
TEST_F(ServerAccessRulesTest, WritesFollowOwnershipAndPrivilegedFields)
{
    enum class Op { Update, Set, Delete };
    struct Case {
        const char *who;
        Op op;
        DocumentPath path;
        ValueMap data;
        bool allowed;
    };
    // Rows run in order and admitted writes stay. teacherA becomes an accountant part way down,
    // and the operator reactivates school C only after teacherC was refused for its suspension, so
    // moving rows can change their meaning. studentA is refused active even with the value true:
    // naming the field is enough. The newStaff rows show that an administrator creates accounts
    // only inside the own school and not with the role super_admin.
    const Case cases[] = {
        // An account changes its own harmless fields, never what decides its rights.
        {"studentA", Op::Update, userDoc("studentA"), {{"displayName", "Kofi Mensah"}, {"photoUrl", "x"}}, true},
        {"studentA", Op::Update, userDoc("studentA"), {{"role", "admin"}}, false},
        {"studentA", Op::Update, userDoc("studentA"), {{"schoolId", "B"}}, false},
        {"studentA", Op::Update, userDoc("studentA"), {{"active", true}}, false},
        {"teacherA", Op::Update, userDoc("studentA"), {{"displayName", "Someone"}}, false},
        {"disabledA", Op::Update, userDoc("disabledA"), {{"displayName", "Back"}}, false},
        {"teacherC", Op::Update, userDoc("teacherC"), {{"displayName", "Back"}}, false},
        // The school's administrators change roles inside the school, except the founder's.
        {"adminA", Op::Update, userDoc("teacherA"), {{"role", "accountant"}}, true},
        {"adminA", Op::Update, userDoc("teacherA"), {{"role", "super_admin"}}, false},
        {"adminA", Op::Update, userDoc("teacherA"), {{"schoolId", "B"}}, false},
        {"adminA", Op::Update, userDoc("adminB"), {{"role", "teacher"}}, false},
        {"admin2A", Op::Update, userDoc("adminA"), {{"role", "teacher"}}, false},
        {"adminA", Op::Set, userDoc("newStaff"), {{"role", "teacher"}, {"schoolId", "A"}, {"active", true}}, true},
        {"adminA", Op::Set, userDoc("newStaff2"), {{"role", "teacher"}, {"schoolId", "B"}}, false},
        {"adminA", Op::Set, userDoc("newStaff3"), {{"role", "super_admin"}, {"schoolId", "A"}}, false},
        {"adminA", Op::Delete, userDoc("teacherA"), {}, false},
        // Schools: administrators edit their own school but not the server-written fields.
        {"adminA", Op::Update, schoolDoc("A"), {{"motto", "Knowledge is light"}}, true},
        {"adminA", Op::Update, schoolDoc("A"), {{"lockedAdminUid", "admin2A"}}, false},
        {"adminA", Op::Update, schoolDoc("A"), {{"status", "suspended"}}, false},
        {"adminA", Op::Update, schoolDoc("A"), {{"organizationId", "org2"}}, false},
        {"adminA", Op::Update, schoolDoc("B"), {{"motto", "x"}}, false},
        {"teacherA", Op::Update, schoolDoc("A"), {{"motto", "x"}}, false},
        {"adminA", Op::Set, schoolDoc("D"), {{"name", "Delta"}}, false},
        {"adminA", Op::Delete, schoolDoc("A"), {}, false},
        {"adminA", Op::Set, DocumentPath({"mailOutbox", "m2"}), {{"to", "x@y.co"}}, false},
        // The operator writes everything the rules cover.
        {"operator", Op::Update, schoolDoc("C"), {{"status", "active"}}, true},
        {"operator", Op::Set, schoolDoc("E"), {{"name", "Epsilon"}}, true},
        {"operator", Op::Update, userDoc("teacherA"), {{"role", "admin"}}, true},
        {"operator", Op::Delete, userDoc("adminB"), {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 writes %2").arg(c.who, c.path.toString()).toStdString());
        // The state is taken just before each write, not once for the table, because earlier
        // admitted rows have already changed some of the same records.
        const bool existed = exists(c.path);
        const ValueMap before = read(c.path);
        auto client = runtime->clientFor(c.who);
        // Whatever is neither Update nor Set falls through to remove, which ignores the row's
        // data. A new Op value needs its own branch here, or it would delete the document.
        QFuture<void> write = c.op == Op::Update ? client->update(c.path, c.data)
                              : c.op == Op::Set  ? client->set(c.path, c.data)
                                                 : client->remove(c.path);
        EXPECT_EQ(failureCode(write), c.allowed ? QString() : QStringLiteral("permission-denied"));
        // The error code alone would not show that the store was left untouched. For a refused
        // creation such as schools/D, existed is false, so the document must still be absent
        // afterwards.
        if (!c.allowed) {
            EXPECT_EQ(exists(c.path), existed);
            EXPECT_EQ(read(c.path), before);
        }
    }
}

// Ownership is found in two ways here. A session belongs to the account in its userId field, while
// a privileges record belongs to the account whose uid is its document id.
TEST_F(ServerAccessRulesTest, LoginSessionsAndPrivilegesBelongToTheirUserAndTheSchoolAdmins)
{
    const DocumentPath session({"schools", "A", "loginSessions", "s1"});
    const DocumentPath privileges({"schools", "A", "userPrivileges", "teacherA"});
    seed(session, {{"userId", "teacherA"}, {"schoolId", "A"}, {"active", true}});
    // The data names no account, so teacherA's right to read this record can come only from the
    // last segment of its path.
    seed(privileges, {{"allowedTabs", cloud::ValueList{"home"}}});

    struct ReadCase {
        const char *who;
        DocumentPath path;
        bool allowed;
    };
    // studentA is in the same school but neither owner nor administrator, and adminB is an
    // administrator but of another school. Together they show that neither membership nor the role
    // is enough alone.
    const ReadCase reads[] = {
        {"teacherA", session, true},
        {"adminA", session, true},
        {"studentA", session, false},
        {"adminB", session, false},
        {"teacherA", privileges, true},
        {"adminA", privileges, true},
        {"studentA", privileges, false},
        {"adminB", privileges, false},
    };
    for (const ReadCase &c : reads) {
        SCOPED_TRACE(QStringLiteral("%1 reads %2").arg(c.who, c.path.toString()).toStdString());
        EXPECT_EQ(getCode(c.who, c.path), c.allowed ? QString() : QStringLiteral("permission-denied"));
    }

    // The first argument only tells the reader who writes and is ignored. The account that really
    // acts is the one passed to clientFor, so the two have to be kept in step by hand.
    const auto code = [](const char *, QFuture<void> write) { return failureCode(write); };
    const QString denied = QStringLiteral("permission-denied");
    // A member records its own sign-in, never someone else's, and only in its school.
    EXPECT_EQ(code("studentA", runtime->clientFor("studentA")->set(DocumentPath({"schools", "A", "loginSessions", "s2"}),
                                                                   {{"userId", "studentA"}, {"schoolId", "A"}})),
              QString());
    // Differs from the admitted write above only in userId, apart from the new document id.
    EXPECT_EQ(code("studentA", runtime->clientFor("studentA")->set(DocumentPath({"schools", "A", "loginSessions", "s3"}),
                                                                   {{"userId", "teacherA"}, {"schoolId", "A"}})),
              denied);
    // Here userId does match the caller, so what refuses it is that adminB is no member of school
    // A.
    EXPECT_EQ(code("adminB", runtime->clientFor("adminB")->set(DocumentPath({"schools", "A", "loginSessions", "s4"}),
                                                               {{"userId", "adminB"}, {"schoolId", "A"}})),
              denied);
    // Closing a session changes only its closing fields.
    EXPECT_EQ(code("teacherA", runtime->clientFor("teacherA")->update(session, {{"active", false}, {"durationSeconds", 5}})),
              QString());
    // The owner may close the session but not hand it to another account, even though the record
    // is still the owner's own when the request is judged.
    EXPECT_EQ(code("teacherA", runtime->clientFor("teacherA")->update(session, {{"userId", "adminA"}})), denied);
    // Privileges are the administrators' to set.
    EXPECT_EQ(code("teacherA", runtime->clientFor("teacherA")->update(privileges, {{"allowedTabs", cloud::ValueList{}}})), denied);
    // The same change that teacherA was just refused on its own record, now made by an
    // administrator of the school.
    EXPECT_EQ(code("adminA", runtime->clientFor("adminA")->update(privileges, {{"allowedTabs", cloud::ValueList{}}})), QString());
    EXPECT_EQ(code("adminB", runtime->clientFor("adminB")->update(privileges, {{"allowedTabs", cloud::ValueList{}}})), denied);
}

// The first update would be admitted on its own and the second would not. Both names are read back
// because a batch that applied its writes one by one would leave the display name changed before
// it met the refusal.
TEST_F(ServerAccessRulesTest, BatchWithOneRefusedWriteWritesNothing)
{
    cloud::WriteBatch batch;
    batch.update(userDoc("studentA"), {{"displayName", "Allowed"}});
    batch.update(userDoc("studentA"), {{"role", "admin"}});
    EXPECT_EQ(failureCode(runtime->clientFor("studentA")->commit(batch)), "permission-denied");
    EXPECT_EQ(read(userDoc("studentA")).value("displayName"), Value("Kofi"));
    EXPECT_EQ(read(userDoc("studentA")).value("role"), Value("student"));
}

TEST_F(ServerAccessRulesTest, SuspendingASchoolShutsItsMembersOutAtOnce)
{
    // This client is made while the school is still active and kept across the change. Its later
    // refusals show that the status is looked up for each request and not fixed when the client is
    // made.
    auto admin = runtime->clientFor("adminA");
    EXPECT_EQ(failureCode(admin->get(schoolDoc("A"))), QString());
    // The wait matters: the next read must be judged after the suspension is stored.
    await(runtime->clientFor("operator")->update(schoolDoc("A"), {{"status", "suspended"}}));
    EXPECT_EQ(failureCode(admin->get(schoolDoc("A"))), "permission-denied");
    EXPECT_EQ(failureCode(admin->get(userDoc("adminA"))), "permission-denied");
    // The operator belongs to no school, so a suspension does not lock out the account that can
    // lift it.
    EXPECT_EQ(failureCode(runtime->clientFor("operator")->get(schoolDoc("A"))), QString());
}

// Unlike clientFor, which is bound to a uid, the client used here has no fixed account. The same
// object is refused, admitted and refused again as the sign-in state changes around it.
TEST_F(ServerAccessRulesTest, ApplicationClientFollowsTheSignedInAccount)
{
    // Creating the account does not sign it in, as the refusal just below shows.
    const QString uid = createUser("teacher@alpha.edu.gh", "secret-pass", {{"role", "teacher"}, {"schoolId", "A"}});
    auto client = runtime->client();
    EXPECT_EQ(failureCode(client->get(schoolDoc("A"))), "permission-denied");

    await(runtime->identity().signInWithEmailAndPassword("teacher@alpha.edu.gh", "secret-pass"));
    EXPECT_EQ(failureCode(client->get(schoolDoc("A"))), QString());
    EXPECT_EQ(failureCode(client->get(userDoc(uid))), QString());
    EXPECT_EQ(failureCode(client->get(schoolDoc("B"))), "permission-denied");

    runtime->identity().signOut();
    EXPECT_EQ(failureCode(client->get(schoolDoc("A"))), "permission-denied");
}

// Rules written for this test, to show how a query is judged: by the fields its
// equality filters fix and the path it names, never by the documents it finds.
std::shared_ptr<const RuleSet> queryJudgementRules()
{
    // Built as a mutable set and handed out as const, so the rules cannot be changed through the
    // returned pointer. Each collection gets a list rule only, as the tests send queries, counts
    // and query listeners.
    auto rules = std::make_shared<RuleSet>();
    // signedIn() stands first so that the account is not dereferenced for a request that has none.
    CollectionRules people;
    // Readable by the account a record names; the id of the record says nothing.
    people.list = [](const RuleRequest &r) { return r.signedIn() && r.resourceText("uid") == r.auth()->uid; };
    rules->add("people/{personId}", std::move(people));
    CollectionRules notes;
    // Allows every note but drafts: true for a note without a status too, so only
    // a query that fixes the status can be proved to leave drafts out.
    notes.list = [](const RuleRequest &r) { return r.resourceText("status") != "draft"; };
    rules->add("groups/{groupId}/notes/{noteId}", std::move(notes));
    CollectionRules marks;
    // Two grounds, the first reading a field the query may leave open.
    marks.list = [](const RuleRequest &r) {
        return r.resourceText("owner") == r.auth()->uid || r.param("groupId") == "open";
    };
    rules->add("groups/{groupId}/marks/{markId}", std::move(marks));
    CollectionRules scores;
    // Each ground is a function of its own, so one that reads an open field does not stop the
    // next. For groups/open/scores the owner is unknown, but groupId equals "open" and the second
    // ground holds. For a group query on owner "ama" the groupId is unknown and the first ground
    // holds.
    scores.list = anyOf({
        [](const RuleRequest &r) { return r.resourceText("owner") == r.auth()->uid; },
        [](const RuleRequest &r) { return r.param("groupId") == "open"; },
    });
    rules->add("groups/{groupId}/scores/{scoreId}", std::move(scores));
    return rules;
}

// The rule engine on its own rules, on every engine the server runs on.
class QueryJudgementTest : public EngineFixture {};

// The seeded data is chosen so that looking at the results would often give the other answer: the
// only note is final and nobody is called yaw, yet the unfiltered notes and yaw's records are
// refused.
TEST_P(QueryJudgementTest, AQueryIsJudgedByWhatItAsksNotByWhatItFinds)
{
    using cloud::CollectionPath;
    using cloud::FilterOp;
    using cloud::Query;
    seed(DocumentPath({"people", "p1"}), {{"uid", "ama"}, {"email", "ama@example.com"}});
    seed(DocumentPath({"people", "p2"}), {{"uid", "kofi"}, {"email", "kofi@example.com"}});
    seed(DocumentPath({"groups", "g", "notes", "n1"}), {{"status", "final"}, {"n", 1}});
    seed(DocumentPath({"groups", "g", "marks", "m1"}), {{"owner", "ama"}});
    seed(DocumentPath({"groups", "open", "marks", "m2"}), {{"owner", "kofi"}});
    seed(DocumentPath({"groups", "open", "scores", "s1"}), {{"owner", "kofi"}});
    // These rules look at the uid alone, so the test seeds no users record for ama.
    const auto ama = runtime->store()->client(AccessRules::forUid(queryJudgementRules(), "ama"));

    const CollectionPath notes({"groups", "g", "notes"});
    const CollectionPath openMarks({"groups", "open", "marks"});
    const CollectionPath openScores({"groups", "open", "scores"});
    struct Case {
        const char *name;
        Query query;
        bool allowed;
    };
    const Case cases[] = {
        {"own records of a group", Query::collectionGroup("people").whereEqualTo("uid", "ama"), true},
        {"own records of the collection", Query::collection(CollectionPath::root("people")).whereEqualTo("uid", "ama"), true},
        {"someone else's, none of which exist", Query::collectionGroup("people").whereEqualTo("uid", "yaw"), false},
        {"by e-mail prefix", Query::collectionGroup("people").where("email", FilterOp::GreaterOrEqual, "ama")
                                 .where("email", FilterOp::Less, QString("ama\uffff")), false},
        {"every note, though none is a draft", Query::collection(notes), false},
        {"notes by a range of status", Query::collection(notes).where("status", FilterOp::Greater, "draft"), false},
        {"final notes", Query::collection(notes).whereEqualTo("status", "final"), true},
        {"final notes by a range too", Query::collection(notes).whereEqualTo("status", "final").where("n", FilterOp::Greater, 0), true},
        {"notes in final or kept", Query::collection(notes).whereIn("status", {"final", "kept"}), true},
        {"notes in final or draft", Query::collection(notes).whereIn("status", {"final", "draft"}), false},
        {"notes of every group", Query::collectionGroup("notes").whereEqualTo("status", "final"), true},
        {"a path no rule names", Query::collection(CollectionPath({"groups", "g", "secrets"})), false},
        // A plain || reads the open owner first and cannot be proved; anyOf tries each ground.
        {"marks of the open group", Query::collection(openMarks), false},
        {"scores of the open group", Query::collection(openScores), true},
        {"own scores of every group", Query::collectionGroup("scores").whereEqualTo("owner", "ama"), true},
        {"scores of every group", Query::collectionGroup("scores"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureCode(ama->get(c.query)), c.allowed ? QString() : QStringLiteral("permission-denied"));
        // A count is held to the same verdict as the query itself, so a total is not given out
        // where the records would be refused.
        EXPECT_EQ(failureCode(ama->count(c.query)), c.allowed ? QString() : QStringLiteral("permission-denied"));
    }
    EXPECT_EQ(await(ama->get(Query::collectionGroup("people").whereEqualTo("uid", "ama"))).size(), 1);
    // The one score belongs to kofi; ama receives it through the open group and not through
    // ownership.
    EXPECT_EQ(await(ama->get(Query::collection(openScores))).size(), 1);
}

// A group reaches its collections at any depth; the documents that lie where no
// rule speaks are left out before the limit, as if they were not there.
TEST_P(QueryJudgementTest, AGroupQueryLeavesOutDocumentsNoRuleSpeaksFor)
{
    using cloud::Query;
    // n0 has the lower at value and sorts before n1. With a limit of 1, dropping n0 after the
    // limit would leave an empty result, so finding n1 proves that it was dropped before.
    seed(DocumentPath({"groups", "g", "notes", "n1"}), {{"status", "final"}, {"at", 2}});
    seed(DocumentPath({"archive", "x", "groups", "g", "notes", "n0"}), {{"status", "final"}, {"at", 1}});
    const auto ama = runtime->store()->client(AccessRules::forUid(queryJudgementRules(), "ama"));
    const Query finals = Query::collectionGroup("notes").whereEqualTo("status", "final").orderBy("at").limit(1);
    const cloud::QuerySnapshot found = await(ama->get(finals));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.documents.first().path.toString(), "groups/g/notes/n1");
    EXPECT_EQ(await(ama->count(finals)), 1);

    QObject context;
    QList<cloud::QuerySnapshot> seen;
    // limit(5) takes the place of the limit of 1, leaving room for further notes to appear in the
    // listener.
    auto registration = ama->listen(finals.limit(5), &context, [&](const cloud::QuerySnapshot &s) { seen.append(s); });
    // This has to be an ASSERT: the lines below call last() on the list, which needs at least one
    // snapshot.
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen.last().size(), 1);
    // n2 is written first and lies under archive, where no rule matches. If it were let in, the
    // listener would reach two records with n2 as the last, and the path check at the end would
    // fail; only n1 and n3 satisfy it.
    seed(DocumentPath({"archive", "y", "groups", "g", "notes", "n2"}), {{"status", "final"}, {"at", 3}});
    seed(DocumentPath({"groups", "h", "notes", "n3"}), {{"status", "final"}, {"at", 4}});
    ASSERT_TRUE(waitUntil([&] { return seen.last().size() == 2; }));
    EXPECT_EQ(seen.last().documents.last().path.toString(), "groups/h/notes/n3");
}

// The bodies of a TEST_P suite run only once the suite is instantiated, so each new suite of this
// kind needs a line like this.
LORVANE_SERVER_ON_EVERY_ENGINE(QueryJudgementTest);

// A member's every request is judged by their school as it is at that moment
// (suspended, reinstated, another school after a move), whichever school
// their last request was judged by.
class MembersSchoolTest : public EngineFixture {};

TEST_P(MembersSchoolTest, EachGetIsJudgedByTheMembersSchoolAsItIsNow)
{
    seed(schoolDoc("A"), {{"name", "Alpha"}, {"status", "active"}});
    seed(schoolDoc("B"), {{"name", "Beta"}, {"status", "active"}});
    seed(schoolDoc("C"), {{"name", "Gamma"}, {"status", "suspended"}});
    seed(userDoc("mover"), {{"role", "teacher"}, {"schoolId", "A"}});
    // One client serves every step, so anything it remembered about the member's school from an
    // earlier step would show up as a wrong verdict.
    const auto mover = runtime->clientFor("mover");
    // The steps build on one another and must keep their order. When the last one reads A, that
    // school has been reinstated, so the refusal can come only from the member having moved to B.
    // An empty change means the step tests the state left by the one before.
    const struct {
        const char *step;
        std::function<void()> change;
        DocumentPath read;
        bool allowed;
    } steps[] = {
        {"in school A", {}, schoolDoc("A"), true},
        {"A suspended", [&] { seed(schoolDoc("A"), {{"name", "Alpha"}, {"status", "suspended"}}); }, schoolDoc("A"), false},
        {"A reinstated", [&] { seed(schoolDoc("A"), {{"name", "Alpha"}, {"status", "active"}}); }, schoolDoc("A"), true},
        {"moved to suspended C", [&] { seed(userDoc("mover"), {{"role", "teacher"}, {"schoolId", "C"}}); },
         userDoc("mover"), false},
        {"moved on to B", [&] { seed(userDoc("mover"), {{"role", "teacher"}, {"schoolId", "B"}}); }, schoolDoc("B"), true},
        {"A, left behind", {}, schoolDoc("A"), false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.step);
        // Calling an empty std::function throws std::bad_function_call, so steps without a change
        // are skipped.
        if (step.change)
            step.change();
        EXPECT_EQ(failureCode(mover->get(step.read)), step.allowed ? QString() : QStringLiteral("permission-denied"));
    }
}

LORVANE_SERVER_ON_EVERY_ENGINE(MembersSchoolTest);

// Matching compares whole segments and not the joined text: the id "s/1" contains a slash and
// still fills the single place of schoolId. A differing literal or a shorter path gives no match.
TEST(ServerPathPatternTest, MatchesSegmentBySegment)
{
    const PathPattern pattern("schools/{schoolId}/students/{studentId}");
    const auto params = pattern.match(DocumentPath({"schools", "s/1", "students", "x"}));
    ASSERT_TRUE(params.has_value());
    EXPECT_EQ(params->value("schoolId"), "s/1");
    EXPECT_EQ(params->value("studentId"), "x");
    EXPECT_FALSE(pattern.match(DocumentPath({"schools", "s1", "staff", "x"})));
    EXPECT_FALSE(pattern.match(DocumentPath({"schools", "s1"})));
    // Each pattern breaks one rule: no text at all, a collection without a document, an odd number
    // of segments, an empty segment among four, and one parameter name used twice.
    for (const char *bad : {"", "schools", "schools/{a}/x", "a//b/c", "a/{x}/b/{x}"})
        EXPECT_THROW(PathPattern{QString::fromLatin1(bad)}, lorvane::Error) << bad;
}

}  // namespace
}  // namespace lorvane::server::test
