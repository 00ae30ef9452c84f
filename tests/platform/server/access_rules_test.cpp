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
    void SetUp() override
    {
        ServerFixture::SetUp();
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
        seed(userDoc("central"), {{"role", "central_admin"}, {"schoolId", "B"}, {"organizationId", "org1"}});
        seed(userDoc("operator"), {{"role", "super_admin"}});
        seed(DocumentPath({"mailOutbox", "m1"}), {{"to", "a@b.co"}, {"status", "queued"}});
    }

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
        SCOPED_TRACE(QStringLiteral("%1 reads %2").arg(c.who, c.path.toString()).toStdString());
        EXPECT_EQ(getCode(c.who, c.path), c.allowed ? QString() : QStringLiteral("permission-denied"));
    }
}

TEST_F(ServerAccessRulesTest, QueriesAreAllowedOnlyWhenEveryResultIs)
{
    const auto usersOf = [](const QString &school) {
        return cloud::Query::collection(cloud::CollectionPath::root("users")).whereEqualTo("schoolId", school);
    };
    const auto allUsers = cloud::Query::collection(cloud::CollectionPath::root("users"));

    EXPECT_EQ(await(runtime->clientFor("adminA")->get(usersOf("A"))).size(), 5);
    EXPECT_EQ(failureCode(runtime->clientFor("adminA")->get(allUsers)), "permission-denied");
    EXPECT_EQ(failureCode(runtime->clientFor("adminA")->get(usersOf("B"))), "permission-denied");
    EXPECT_EQ(failureCode(runtime->clientFor("teacherA")->get(usersOf("A"))), "permission-denied");
    EXPECT_EQ(failureCode(runtime->clientFor("disabledA")->get(usersOf("A"))), "permission-denied");
    EXPECT_EQ(await(runtime->clientFor("operator")->get(allUsers)).size(), 9);
}

TEST_F(ServerAccessRulesTest, RefusedListenerReceivesPermissionDenied)
{
    QObject context;
    QString error;
    bool delivered = false;
    auto registration = runtime->clientFor("teacherA")->listen(
        schoolDoc("B"), &context, [&](const cloud::DocumentSnapshot &) { delivered = true; },
        [&](const lorvane::Error &e) { error = e.code(); });
    ASSERT_TRUE(waitUntil([&] { return !error.isEmpty() || delivered; }));
    EXPECT_FALSE(delivered);
    EXPECT_EQ(error, "permission-denied");
}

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
        const bool existed = exists(c.path);
        const ValueMap before = read(c.path);
        auto client = runtime->clientFor(c.who);
        QFuture<void> write = c.op == Op::Update ? client->update(c.path, c.data)
                              : c.op == Op::Set  ? client->set(c.path, c.data)
                                                 : client->remove(c.path);
        EXPECT_EQ(failureCode(write), c.allowed ? QString() : QStringLiteral("permission-denied"));
        if (!c.allowed) {
            EXPECT_EQ(exists(c.path), existed);
            EXPECT_EQ(read(c.path), before);
        }
    }
}

TEST_F(ServerAccessRulesTest, LoginSessionsAndPrivilegesBelongToTheirUserAndTheSchoolAdmins)
{
    const DocumentPath session({"schools", "A", "loginSessions", "s1"});
    const DocumentPath privileges({"schools", "A", "userPrivileges", "teacherA"});
    seed(session, {{"userId", "teacherA"}, {"schoolId", "A"}, {"active", true}});
    seed(privileges, {{"allowedTabs", cloud::ValueList{"home"}}});

    struct ReadCase {
        const char *who;
        DocumentPath path;
        bool allowed;
    };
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

    const auto code = [](const char *, QFuture<void> write) { return failureCode(write); };
    const QString denied = QStringLiteral("permission-denied");
    // A member records its own sign-in, never someone else's, and only in its school.
    EXPECT_EQ(code("studentA", runtime->clientFor("studentA")->set(DocumentPath({"schools", "A", "loginSessions", "s2"}),
                                                                   {{"userId", "studentA"}, {"schoolId", "A"}})),
              QString());
    EXPECT_EQ(code("studentA", runtime->clientFor("studentA")->set(DocumentPath({"schools", "A", "loginSessions", "s3"}),
                                                                   {{"userId", "teacherA"}, {"schoolId", "A"}})),
              denied);
    EXPECT_EQ(code("adminB", runtime->clientFor("adminB")->set(DocumentPath({"schools", "A", "loginSessions", "s4"}),
                                                               {{"userId", "adminB"}, {"schoolId", "A"}})),
              denied);
    // Closing a session changes only its closing fields.
    EXPECT_EQ(code("teacherA", runtime->clientFor("teacherA")->update(session, {{"active", false}, {"durationSeconds", 5}})),
              QString());
    EXPECT_EQ(code("teacherA", runtime->clientFor("teacherA")->update(session, {{"userId", "adminA"}})), denied);
    // Privileges are the administrators' to set.
    EXPECT_EQ(code("teacherA", runtime->clientFor("teacherA")->update(privileges, {{"allowedTabs", cloud::ValueList{}}})), denied);
    EXPECT_EQ(code("adminA", runtime->clientFor("adminA")->update(privileges, {{"allowedTabs", cloud::ValueList{}}})), QString());
    EXPECT_EQ(code("adminB", runtime->clientFor("adminB")->update(privileges, {{"allowedTabs", cloud::ValueList{}}})), denied);
}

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
    auto admin = runtime->clientFor("adminA");
    EXPECT_EQ(failureCode(admin->get(schoolDoc("A"))), QString());
    await(runtime->clientFor("operator")->update(schoolDoc("A"), {{"status", "suspended"}}));
    EXPECT_EQ(failureCode(admin->get(schoolDoc("A"))), "permission-denied");
    EXPECT_EQ(failureCode(admin->get(userDoc("adminA"))), "permission-denied");
    EXPECT_EQ(failureCode(runtime->clientFor("operator")->get(schoolDoc("A"))), QString());
}

TEST_F(ServerAccessRulesTest, ApplicationClientFollowsTheSignedInAccount)
{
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

TEST(ServerPathPatternTest, MatchesSegmentBySegment)
{
    const PathPattern pattern("schools/{schoolId}/students/{studentId}");
    const auto params = pattern.match(DocumentPath({"schools", "s/1", "students", "x"}));
    ASSERT_TRUE(params.has_value());
    EXPECT_EQ(params->value("schoolId"), "s/1");
    EXPECT_EQ(params->value("studentId"), "x");
    EXPECT_FALSE(pattern.match(DocumentPath({"schools", "s1", "staff", "x"})));
    EXPECT_FALSE(pattern.match(DocumentPath({"schools", "s1"})));
    for (const char *bad : {"", "schools", "schools/{a}/x", "a//b/c", "a/{x}/b/{x}"})
        EXPECT_THROW(PathPattern{QString::fromLatin1(bad)}, lorvane::Error) << bad;
}

}  // namespace
}  // namespace lorvane::server::test
