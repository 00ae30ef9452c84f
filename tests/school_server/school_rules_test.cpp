/*
 * Checks the server's access rules by acting as one account after another and recording whether a
 * create, read, update or delete gets through. The fixture seeds two schools and accounts for the
 * roles; its four can... helpers turn the outcome of a client call into a bool. Most tests are
 * tables of allowed and refused accounts, or of single attempts with the expected result, run in a
 * loop. Seeds are written with the server's own access, so they can set up states that the tested
 * roles may not create themselves.
 */
#include "server_fixture.h"


namespace lorvane::server::test {
namespace {

using cloud::ValueList;
using lorvane::test::await;

// Accounts of school A (organisation "org1") and a few from elsewhere. The
// student and the parent are tied to student s1 of class "Primary 4".
class SchoolRulesTest : public EngineFixture {
protected:
    void SetUp() override
    {
        // Skipping or failing inside a called function only leaves that function, so the test
        // below it would carry on seeding a runtime that may not be open.
        ServerFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        seed(schoolDoc("A"), {{"name", "Alpha"}, {"status", "active"}, {"organizationId", "org1"}});
        seed(schoolDoc("B"), {{"name", "Beta"}, {"status", "active"}});
        // The near pairs matter. teacher2, student2 and parent2 have the same role in the same
        // school but no tie to the record under test; central2 belongs to another organisation and
        // adminB to another school. A refusal for them shows that the rule looks at the link and
        // not just at the role. The operator has no school at all.
        const QList<std::pair<QString, ValueMap>> accounts = {
            {"admin", {{"role", "admin"}, {"schoolId", "A"}}},
            {"teacher", {{"role", "teacher"}, {"schoolId", "A"}}},
            {"teacher2", {{"role", "teacher"}, {"schoolId", "A"}}},
            {"accountant", {{"role", "accountant"}, {"schoolId", "A"}}},
            {"cashier", {{"role", "accountant"}, {"schoolId", "A"}}},
            {"student", {{"role", "student"}, {"schoolId", "A"}}},
            {"student2", {{"role", "student"}, {"schoolId", "A"}}},
            {"parent", {{"role", "parent"}, {"schoolId", "A"}}},
            {"parent2", {{"role", "parent"}, {"schoolId", "A"}}},
            {"central", {{"role", "central_admin"}, {"organizationId", "org1"}}},
            {"central2", {{"role", "central_admin"}, {"organizationId", "org2"}}},
            {"adminB", {{"role", "admin"}, {"schoolId", "B"}}},
            {"operator", {{"role", "super_admin"}}},
        };
        for (const auto &[uid, profile] : accounts)
            seed(userDoc(uid), profile);
        // Sets the cashier apart from the accountant, who has the same role but no privileges
        // record and so is not limited.
        seed(record("userPrivileges", "cashier"), {{"accountantPrivileges", ValueList{"receive_payments"}}});
        seed(record("students", "s1"), {{"firstName", "Esi"}, {"className", "Primary 4"}, {"active", true},
                                        {"userId", "student"}, {"parentUserId", "parent"}});
        seed(record("students", "s2"), {{"firstName", "Kofi"}, {"className", "Primary 5"}, {"active", true},
                                        {"userId", "student2"}, {"parentUserId", "parent2"}});
        // What a student or parent may read follows the links the triggers
        // keep; on a busy machine they come after the seeds.
        settleDuties();
    }

    // The school defaults to A, where nearly all cases take place; the other school is named only
    // when a case is about crossing between schools.
    static DocumentPath record(const QString &collection, const QString &id, const QString &school = "A")
    {
        return DocumentPath({"schools", school, collection, id});
    }

    // Writes with set, so the path should be new if the case is about creating. A failure other
    // than permission-denied fails the test, so that a broken store or a malformed path cannot
    // pass for a refusal.
    bool canCreate(const QString &uid, const DocumentPath &path, const ValueMap &data) const
    {
        const QString code = failureCode(runtime->clientFor(uid)->set(path, data));
        EXPECT_TRUE(code.isEmpty() || code == "permission-denied") << code.toStdString();
        return code.isEmpty();
    }
    // Accepts the same two outcomes as canCreate: read, or permission-denied.
    bool canRead(const QString &uid, const DocumentPath &path) const
    {
        const QString code = failureCode(runtime->clientFor(uid)->get(path));
        EXPECT_TRUE(code.isEmpty() || code == "permission-denied") << code.toStdString();
        return code.isEmpty();
    }
    // True only when the update reports no failure code. The stored record stays changed
    // afterwards, so the order of calls on one path matters within a test.
    bool canUpdate(const QString &uid, const DocumentPath &path, const ValueMap &data) const
    {
        return failureCode(runtime->clientFor(uid)->update(path, data)).isEmpty();
    }
    // A successful delete removes the seeded record, so an allowed delete comes after the refused
    // ones on the same path.
    bool canDelete(const QString &uid, const DocumentPath &path) const
    {
        return failureCode(runtime->clientFor(uid)->remove(path)).isEmpty();
    }
};

// One kind of record with sample data, the accounts that may create it and those that may not. An
// account in neither list is simply not tested for that kind.
struct WriteCase {
    QString collection;
    ValueMap data;
    QStringList allowed;
    QStringList refused;
};

TEST_P(SchoolRulesTest, EachRoleCreatesOnlyTheRecordsItOwns)
{
    // Accounts that work in no school office of A. They are added to the refused list of each row
    // below except the gateway keys.
    const QStringList outsiders = {"student", "parent", "central", "adminB"};
    // The data is part of the case and not just filler. The leave request names teacher, so
    // teacher2 is refused although the role is the same, and the grade sheet is pending in that
    // teacher's own name, which is where the default workflow starts. The cashier may create
    // payments but not bills, fee templates or expenses.
    const QList<WriteCase> cases = {
        {"students", {{"firstName", "Ama"}, {"active", true}}, {"admin", "operator"},
         QStringList{"teacher", "accountant"} + outsiders},
        {"staffProfiles", {{"firstName", "Yaw"}}, {"admin"}, QStringList{"teacher", "accountant"} + outsiders},
        {"payments", {{"studentId", "s1"}, {"amount", 10.0}}, {"admin", "accountant", "cashier"},
         QStringList{"teacher"} + outsiders},
        {"feeRecords", {{"studentId", "s1"}, {"amount", 50.0}}, {"admin", "accountant"},
         QStringList{"cashier", "teacher"} + outsiders},
        {"feeTemplates", {{"name", "PTA"}, {"amount", 30.0}}, {"admin", "accountant"},
         QStringList{"cashier", "teacher"} + outsiders},
        {"expenses", {{"description", "Chalk"}, {"amount", 5.0}}, {"admin", "accountant"},
         QStringList{"cashier", "teacher"} + outsiders},
        {"attendance", {{"className", "Primary 4"}}, {"admin", "teacher"}, QStringList{"accountant"} + outsiders},
        {"grades", {{"className", "Primary 4"}, {"status", "pending"}, {"teacherId", "teacher"}}, {"admin", "teacher"},
         QStringList{"accountant"} + outsiders},
        {"reportCardMeta", {{"studentId", "s1"}, {"conduct", "Good"}}, {"admin", "teacher"},
         QStringList{"accountant"} + outsiders},
        {"leaveRequests", {{"teacherId", "teacher"}, {"status", "pending"}}, {"teacher", "admin"},
         QStringList{"teacher2", "accountant"} + outsiders},
        {"subjects", {{"name", "Science"}}, {"admin"}, QStringList{"teacher", "accountant"} + outsiders},
        {"timetable", {{"streamCount", 3}}, {"admin"}, QStringList{"teacher", "accountant"} + outsiders},
        {"announcements", {{"title", "Hi"}}, {"admin"}, QStringList{"teacher", "accountant"} + outsiders},
        {"substitutes", {{"substituteId", "teacher"}}, {"admin"}, QStringList{"teacher", "accountant"} + outsiders},
        {"teachers", {{"name", "Mr Mensah"}}, {"operator"}, QStringList{"admin", "teacher"} + outsiders},
        {"gatewayCredentials", {{"paystackSecretKey", "sk"}}, {}, {"admin"}},  // only keys/saved exist
    };
    // Runs across all rows and both lists, so each attempt gets an id of its own. With a shared
    // id, a later account would be overwriting the record of an earlier one, and the case would no
    // longer be about creating.
    int n = 0;
    for (const WriteCase &c : cases) {
        for (const QString &uid : c.allowed)
            EXPECT_TRUE(canCreate(uid, record(c.collection, QString("new%1").arg(++n)), c.data))
                << c.collection.toStdString() << " by " << uid.toStdString();
        for (const QString &uid : c.refused)
            EXPECT_FALSE(canCreate(uid, record(c.collection, QString("new%1").arg(++n)), c.data))
                << c.collection.toStdString() << " by " << uid.toStdString();
    }
    // Nobody but the server writes the audit log.
    for (const QString uid : {"admin", "operator", "teacher"})
        EXPECT_FALSE(canCreate(uid, DocumentPath({"auditLogs", "x"}), {{"schoolId", "A"}}));
}

// One seeded document with the accounts that may and may not read it; as with WriteCase, an
// account left out is not tested.
struct ReadCase {
    DocumentPath path;
    QStringList allowed;
    QStringList refused;
};

TEST_P(SchoolRulesTest, StudentsAndParentsReadOnlyTheirOwnRecords)
{
    // The seeds differ in whom they belong to: the payment is for s1, the fee record for s2. That
    // way the same two families are on the allowed side of one row and the refused side of the
    // other.
    seed(record("payments", "p1"), {{"studentId", "s1"}, {"amount", 20.0}});
    seed(record("feeRecords", "f2"), {{"studentId", "s2"}, {"amount", 20.0}});
    seed(record("grades", "g1"), {{"className", "Primary 4"}, {"status", "published"}});
    // Same class as g1 but not published, so any difference between the two rows below comes from
    // the status alone.
    seed(record("grades", "g2"), {{"className", "Primary 4"}, {"status", "pending"}});
    seed(record("attendance", "a1"), {{"className", "Primary 4"}});
    seed(record("reportCardMeta", "s1_2025-2026_T1"), {{"studentId", "s1"}});
    seed(record("leaveRequests", "l1"), {{"teacherId", "teacher"}});
    seed(record("announcements", "n1"), {{"title", "Hi"}});
    seed(record("gatewayCredentials", "keys"), {{"paystackSecretKey", "sk"}});
    seed(record("gatewayCredentials", "saved"), {{"paystackSecretKey", true}});
    seed(DocumentPath({"auditLogs", "e1"}), {{"schoolId", "A"}});
    seed(DocumentPath({"parentSchoolLinks", "ama@example.com"}), {{"schoolId", "A"}});
    seed(record("parentLinks", "ama@example.com"), {{"updatedAt", Value::serverTimestamp()}});

    // Class records such as grades and attendance reach a family through the class of its child:
    // s1 is in Primary 4, so student and parent see the published sheet, while student2 and
    // parent2, in Primary 5, do not.
    const QList<ReadCase> cases = {
        {record("students", "s1"), {"admin", "teacher", "accountant", "student", "parent", "central", "operator"},
         {"student2", "parent2", "central2", "adminB"}},
        {record("payments", "p1"), {"admin", "accountant", "parent", "student", "central"},
         {"teacher", "parent2", "adminB"}},
        {record("feeRecords", "f2"), {"accountant", "parent2"}, {"parent", "student", "teacher"}},
        {record("grades", "g1"), {"teacher", "student", "parent"}, {"student2", "parent2", "adminB"}},
        {record("grades", "g2"), {"teacher"}, {"student", "parent"}},
        {record("attendance", "a1"), {"teacher", "parent"}, {"parent2", "adminB"}},
        {record("reportCardMeta", "s1_2025-2026_T1"), {"teacher", "parent"}, {"parent2"}},
        {record("leaveRequests", "l1"), {"admin", "teacher"}, {"teacher2", "student"}},
        {record("announcements", "n1"), {"student", "parent", "teacher"}, {"adminB", "central2"}},
        // The gateway's secret keys are for server code alone.
        {record("gatewayCredentials", "keys"), {}, {"admin", "accountant", "operator"}},
        {record("gatewayCredentials", "saved"), {"admin", "accountant", "teacher"}, {"student", "parent"}},
        {DocumentPath({"auditLogs", "e1"}), {"admin", "central", "operator"}, {"teacher", "adminB", "central2"}},
        // The addresses a school links are its administrators' alone; which
        // school linked one first is the server's.
        {record("parentLinks", "ama@example.com"), {"admin", "operator"}, {"teacher", "parent", "central", "adminB"}},
        {DocumentPath({"parentSchoolLinks", "ama@example.com"}), {"operator"}, {"admin", "teacher", "parent", "adminB"}},
    };
    // Only single-document reads are tried here; list queries are judged separately in the next
    // test.
    for (const ReadCase &c : cases) {
        for (const QString &uid : c.allowed)
            EXPECT_TRUE(canRead(uid, c.path)) << c.path.toString().toStdString() << " by " << uid.toStdString();
        for (const QString &uid : c.refused)
            EXPECT_FALSE(canRead(uid, c.path)) << c.path.toString().toStdString() << " by " << uid.toStdString();
    }
}

TEST_P(SchoolRulesTest, ListQueriesPassOnlyForRecordsTheCallerMaySee)
{
    // The whole collection, with no filter. It holds the two students seeded by the fixture.
    const auto students = cloud::Query::collection(cloud::CollectionPath({"schools", "A", "students"}));
    // The parent portal asks for the children by parentUserId; everything else is refused.
    EXPECT_EQ(await(runtime->clientFor("parent")->get(students.whereEqualTo("parentUserId", "parent"))).documents.size(),
              1);
    // A list that could include other children is refused as a whole; it is not cut down to the
    // permitted ones. Code for parents therefore has to put the parentUserId condition in the
    // query.
    EXPECT_EQ(failureCode(runtime->clientFor("parent")->get(students)), "permission-denied");
    // The same unfiltered query passes for a teacher and returns both students.
    EXPECT_EQ(await(runtime->clientFor("teacher")->get(students)).documents.size(), 2);
}

TEST_P(SchoolRulesTest, NarrowWritesStayInsideTheirFields)
{
    seed(record("feeRecords", "f1"), {{"studentId", "s1"}, {"amount", 50.0}, {"paid", 0.0}, {"status", "unpaid"}});
    // A cashier allocates payments but does not change what was billed.
    EXPECT_TRUE(canUpdate("cashier", record("feeRecords", "f1"), {{"paid", 20.0}, {"status", "partial"}}));
    // The previous line shows that the cashier can write to this record, so this refusal is about
    // the field and not the document.
    EXPECT_FALSE(canUpdate("cashier", record("feeRecords", "f1"), {{"amount", 5.0}}));
    EXPECT_FALSE(canDelete("cashier", record("feeRecords", "f1")));
    // Payments stay as recorded.
    seed(record("payments", "p1"), {{"studentId", "s1"}, {"amount", 20.0}});
    // Even the administrator is refused, so a payment cannot be altered through a client once it
    // is recorded.
    EXPECT_FALSE(canUpdate("admin", record("payments", "p1"), {{"amount", 200.0}}));
    EXPECT_FALSE(canDelete("accountant", record("payments", "p1")));

    // The accounts tied to a student are the server's to set.
    EXPECT_FALSE(canUpdate("admin", record("students", "s1"), {{"parentUserId", "admin"}}));
    // The link is refused at creation too; otherwise an administrator could get round the update
    // rule by making the student with the account already set.
    EXPECT_FALSE(canCreate("admin", record("students", "s9"), {{"firstName", "X"}, {"userId", "admin"}}));
    // An ordinary field of the same student, to show that the refusals above are not a ban on the
    // whole record.
    EXPECT_TRUE(canUpdate("admin", record("students", "s1"), {{"className", "Primary 5"}}));

    // A teacher submits grades; approving them is the administrator's.
    seed(record("grades", "g1"), {{"className", "Primary 4"}, {"status", "pending"}, {"teacherId", "teacher"}});
    EXPECT_TRUE(canUpdate("teacher", record("grades", "g1"), {{"subject", "Maths"}}));
    // Follows an accepted change by the same teacher to the same sheet, so it is the move to
    // approved that is refused. The administrator then makes the identical change and passes.
    EXPECT_FALSE(canUpdate("teacher", record("grades", "g1"), {{"status", "approved"}, {"approvedAt", Value::serverTimestamp()}}));
    EXPECT_TRUE(canUpdate("admin", record("grades", "g1"), {{"status", "approved"}, {"approvedAt", Value::serverTimestamp()}}));

    // A teacher answers only their own cover: confirm or decline.
    seed(record("substitutes", "c1"), {{"substituteId", "teacher"}, {"status", "pending"}});
    // A second record, because the first is confirmed further down while the delete checks need
    // one that is still pending.
    seed(record("substitutes", "c2"), {{"substituteId", "teacher"}, {"status", "pending"}});
    EXPECT_FALSE(canUpdate("teacher2", record("substitutes", "c1"), {{"status", "confirmed"}}));
    // The teacher holding the cover may answer it but not pass it to a colleague.
    EXPECT_FALSE(canUpdate("teacher", record("substitutes", "c1"), {{"substituteId", "teacher2"}}));
    EXPECT_TRUE(canUpdate("teacher", record("substitutes", "c1"), {{"status", "confirmed"}, {"confirmedAt", Value::serverTimestamp()}}));
    // The refused delete comes first, since the allowed one removes the record.
    EXPECT_FALSE(canDelete("teacher2", record("substitutes", "c2")));
    EXPECT_TRUE(canDelete("teacher", record("substitutes", "c2")));

    // Leave is reviewed by administrators only.
    seed(record("leaveRequests", "l1"), {{"teacherId", "teacher"}, {"status", "pending"}});
    // The teacher is the one who asked for this leave, so owning the request does not give the
    // right to approve it.
    EXPECT_FALSE(canUpdate("teacher", record("leaveRequests", "l1"), {{"status", "approved"}}));
    EXPECT_TRUE(canUpdate("admin", record("leaveRequests", "l1"), {{"status", "approved"}}));

    // A school's import links parents to itself only; which school linked an
    // address first no school writes.
    const DocumentPath link = record("parentLinks", "ama@example.com");
    // The school in the path decides: the same data passes for A's administrator and is refused to
    // the administrator of B and to a teacher of A.
    EXPECT_TRUE(canCreate("admin", link, {{"updatedAt", Value::serverTimestamp()}}));
    EXPECT_FALSE(canCreate("adminB", link, {{"updatedAt", Value::serverTimestamp()}}));
    EXPECT_FALSE(canCreate("teacher", link, {{"updatedAt", Value::serverTimestamp()}}));
    const DocumentPath first({"parentSchoolLinks", "ama@example.com"});
    // Create, update and delete are each tried, for the school that the document would name and
    // for another one.
    for (const char *who : {"admin", "adminB"}) {
        EXPECT_FALSE(canCreate(who, first, {{"schoolId", "A"}})) << who;
        EXPECT_FALSE(canUpdate(who, first, {{"schoolId", "A"}})) << who;
        EXPECT_FALSE(canDelete(who, first)) << who;
    }

    // The gateway keys are sealed and written by the server's vault alone.
    EXPECT_FALSE(canCreate("admin", record("gatewayCredentials", "keys"), {{"paystackSecretKey", "sk_live"}}));
    EXPECT_FALSE(canCreate("accountant", record("gatewayCredentials", "keys"), {{"paystackSecretKey", "sk"}}));
    // Refused for reading as well as writing, so the administrator cannot get the keys back
    // through the store.
    EXPECT_FALSE(canRead("admin", record("gatewayCredentials", "keys")));
}

TEST_P(SchoolRulesTest, StaffAccountsGetOnlySchoolRoles)
{
    // What createStaffSystemAccount writes for a new sign-in account.
    const QList<std::pair<QString, bool>> roles = {
        {"teacher", true}, {"accountant", true}, {"admin", true}, {"super_admin", false}, {"central_admin", false}};
    int n = 0;
    for (const auto &[role, allowed] : roles) {
        // The profile is given the very role that the account asks for, so a refusal of
        // super_admin or central_admin comes from the role itself and not from a mismatch with the
        // profile.
        seed(record("staffProfiles", "p-" + role), {{"role", role}});
        const ValueMap user{{"role", role}, {"schoolId", "A"}, {"staffProfileId", "p-" + role}, {"active", true}};
        EXPECT_EQ(canCreate("admin", userDoc(QString("new%1").arg(++n)), user), allowed) << role.toStdString();
        // A teacher is refused for each role in the list, including another teacher, so creating
        // accounts depends on who writes as well as on what is written.
        EXPECT_FALSE(canCreate("teacher", userDoc(QString("new%1").arg(++n)), user)) << role.toStdString();
    }
    // The role is one that the administrator may give, but the school is not theirs.
    EXPECT_FALSE(canCreate("admin", userDoc("newB"), {{"role", "teacher"}, {"schoolId", "B"}}));
}

TEST_P(SchoolRulesTest, AStaffAccountTakesThePortalOfItsProfilesRole)
{
    seed(record("staffProfiles", "plain"), {{"firstName", "Kojo"}});
    seed(record("staffProfiles", "cleaner"), {{"role", "non-teaching"}});
    seed(record("staffProfiles", "bursar"), {{"role", "accountant"}});
    // Lives under school B, while the accounts below are created for school A, so the lookup by
    // this id must not find it.
    seed(DocumentPath({"schools", "B", "staffProfiles", "elsewhere"}), {{"role", "teacher"}});
    // Each row pairs a profile id with the role asked for. "missing" has no document and the last
    // row has an empty id; both must be refused and not treated like the profile without a role,
    // which counts as a teacher.
    const struct {
        const char *profile;
        const char *role;
        bool allowed;
    } cases[] = {
        {"plain", "teacher", true},        // a profile without a role counts as a teacher's
        {"plain", "admin", false},
        {"bursar", "accountant", true},
        {"bursar", "teacher", false},      // never another portal than the profile's
        {"cleaner", "teacher", false},     // no portal for a non-teaching role
        {"cleaner", "admin", false},
        {"missing", "teacher", false},
        {"elsewhere", "teacher", false},   // a profile of another school
        {"", "teacher", false},
    };
    int n = 0;
    for (const auto &c : cases) {
        // Only the role and the profile id vary. School, writer and active flag stay the same, so
        // the outcome rests on how those two fit together.
        const ValueMap user{{"role", c.role}, {"schoolId", "A"}, {"staffProfileId", c.profile}, {"active", true}};
        EXPECT_EQ(canCreate("admin", userDoc(QString("staff%1").arg(++n)), user), c.allowed)
            << c.profile << " as " << c.role;
    }
}

TEST_P(SchoolRulesTest, NoWriterStoresACredentialInTheSchoolDocument)
{
    // The fields lie at different depths: directly in paymentConfig, in a map inside it, in a map
    // inside a list, and at the top of the document. A check that looked only at the first level
    // of paymentConfig would let some of them through.
    const struct {
        const char *name;
        ValueMap data;
    } credentials[] = {
        {"gateway secret key", {{"paymentConfig", ValueMap{{"paystackSecretKey", "sk_live_1"}}}}},
        {"gateway public key", {{"paymentConfig", ValueMap{{"hubtelPublicKey", "pk_1"}}}}},
        {"nested secret", {{"paymentConfig", ValueMap{{"hubtel", ValueMap{{"clientSecret", "s"}}}}}}},
        {"api key in a list", {{"paymentConfig", ValueMap{{"gateways", ValueList{ValueMap{{"apiKey", "k"}}}}}}}},
        {"top-level password", {{"smsPassword", "hunter2"}}},
    };
    for (const auto &c : credentials) {
        SCOPED_TRACE(c.name);
        // Both accounts can write other fields of this document, as the end of the test shows, so
        // the refusal is caused by the credential.
        for (const QString writer : {"admin", "operator"})
            EXPECT_FALSE(canUpdate(writer, schoolDoc("A"), c.data)) << writer.toStdString();
        // Tries the same data in a brand-new school document, since a rule that covers updates
        // alone would leave creation open. The creation is expected to fail each time, so the id C
        // stays free for the next row.
        ValueMap school = c.data;
        school.insert("name", "Gamma");
        EXPECT_FALSE(canCreate("operator", schoolDoc("C"), school));
    }
    // A dotted field path is the same field.
    EXPECT_FALSE(canUpdate("admin", schoolDoc("A"), {{"paymentConfig.paystackSecretKey", "sk_live_1"}}));
    // Reads the stored document after all the refused writes, to show that none of them left a
    // part of its data behind.
    EXPECT_FALSE(read(schoolDoc("A")).contains("paymentConfig"));

    // What the settings keep in the school document is still theirs to write.
    EXPECT_TRUE(canUpdate("admin", schoolDoc("A"),
                          {{"paymentConfig", ValueMap{{"gateway", "paystack"}, {"enabled", true}}}}));
    // The operator's turn at an ordinary field, matching the administrator's allowed write above
    // it.
    EXPECT_TRUE(canUpdate("operator", schoolDoc("A"), {{"motto", "Knowledge is light"}}));
}

TEST_P(SchoolRulesTest, ServerKeptSchoolFieldsAreOutOfTheAdministratorsReach)
{
    // The count of pupils passes through 1 while the server counts the two
    // seeded: an update to the value already stored changes nothing.
    settleDuties();
    // With two students counted, the value 1 is a real change to studentCount. The settling above
    // is needed for that: while the count still stood at 1, the write would change nothing and
    // could pass.
    for (const QString field : {"studentCount", "lastPaymentAt"})
        EXPECT_FALSE(canUpdate("admin", schoolDoc("A"), {{field, 1}})) << field.toStdString();
    // The record that ties an account to its students is closed to the administrator for writing,
    // and the parent named by it cannot read it either.
    EXPECT_FALSE(canCreate("admin", record("accountLinks", "admin"), {{"studentIds", ValueList{"s1"}}}));
    EXPECT_FALSE(canRead("parent", record("accountLinks", "parent")));
}

// The grade workflow holds against a teacher who writes straight to the store:
// a sheet starts where the school's workflow starts it, and only the
// administrator moves it on.
TEST_P(SchoolRulesTest, TeachersKeepToTheGradeWorkflow)
{
    // A publication carries both the status and the stamp, so the cases below try the two
    // together; one case also puts the stamp on a pending sheet.
    const ValueMap published{{"status", "published"}, {"publishedAt", Value::serverTimestamp()}};
    const ValueMap pending{{"status", "pending"}};
    // Builds a full grade sheet for the named teacher and lays the status fields over it. The
    // teacher in the sheet is separate from the account that writes it, which lets a case put
    // another teacher's name, or none, on a sheet.
    const auto sheet = [](const QString &teacher, const ValueMap &status) {
        ValueMap data{{"className", "Primary 4"}, {"subject", "Maths"}, {"teacherId", teacher},
                      {"records", ValueList{ValueMap{{"studentId", "s1"}, {"score", "71"}}}}};
        for (auto it = status.cbegin(); it != status.cend(); ++it)
            data.insert(it.key(), it.value());
        return data;
    };
    // What one account tries to create under one school workflow. The starting status must fit the
    // workflow: pending for 1step and for a school without a setting, published for direct. That
    // is why a pending sheet is refused under direct.
    const struct {
        const char *what;
        QString workflow;  // empty: the school has none
        QString uid;
        ValueMap data;
        bool allowed;
    } creations[] = {
        {"pending sheet, default workflow", "", "teacher", sheet("teacher", pending), true},
        {"published sheet, default workflow", "", "teacher", sheet("teacher", published), false},
        {"published sheet, 1step", "1step", "teacher", sheet("teacher", published), false},
        {"published sheet, 2step", "2step", "teacher", sheet("teacher", published), false},
        {"approved sheet, 2step", "2step", "teacher", sheet("teacher", {{"status", "approved"}}), false},
        {"pending sheet, 1step", "1step", "teacher", sheet("teacher", pending), true},
        {"published sheet, direct", "direct", "teacher", sheet("teacher", published), true},
        {"pending sheet, direct", "direct", "teacher", sheet("teacher", pending), false},
        {"pending sheet with a publication stamp", "1step", "teacher",
         sheet("teacher", {{"status", "pending"}, {"publishedAt", Value::serverTimestamp()}}), false},
        {"sheet in another teacher's name", "1step", "teacher", sheet("teacher2", pending), false},
        {"sheet without a teacher", "1step", "teacher", sheet("", pending), false},
        {"administrator publishes, 1step", "1step", "admin", sheet("teacher", published), true},
    };
    int n = 0;
    for (const auto &c : creations) {
        // Writes the school document afresh before each case, so the workflow of the previous row
        // does not carry over. An empty workflow leaves the field out altogether and does not
        // store an empty text, since the default has to apply when nothing is set.
        seed(schoolDoc("A"), c.workflow.isEmpty()
                                 ? ValueMap{{"name", "Alpha"}, {"status", "active"}, {"organizationId", "org1"}}
                                 : ValueMap{{"name", "Alpha"}, {"status", "active"}, {"organizationId", "org1"},
                                            {"gradeWorkflow", c.workflow}});
        EXPECT_EQ(canCreate(c.uid, record("grades", QString("c%1").arg(++n)), c.data), c.allowed) << c.what;
    }

    // All the update cases below run under 1step, where a teacher submits and the administrator
    // publishes.
    seed(schoolDoc("A"), {{"name", "Alpha"}, {"status", "active"}, {"gradeWorkflow", "1step"}});
    // The sheet as stored, then the fields that the account tries to change. A teacher may edit
    // their own sheet while it is pending or rejected and may send a rejected one back as pending.
    // Approved and published sheets are closed to them, and so is a change of the teacher's name
    // in either direction.
    const struct {
        const char *what;
        QString uid;
        ValueMap stored;
        ValueMap change;
        bool allowed;
    } updates[] = {
        {"own pending sheet's scores", "teacher", sheet("teacher", pending), {{"subject", "English"}}, true},
        {"own rejected sheet resubmitted", "teacher", sheet("teacher", {{"status", "rejected"}}),
         {{"status", "pending"}, {"subject", "English"}}, true},
        {"own rejected sheet edited", "teacher", sheet("teacher", {{"status", "rejected"}}), {{"subject", "English"}},
         true},
        {"own pending sheet published", "teacher", sheet("teacher", pending), published, false},
        {"own pending sheet approved", "teacher", sheet("teacher", pending), {{"status", "approved"}}, false},
        {"own pending sheet rejected", "teacher", sheet("teacher", pending), {{"status", "rejected"}}, false},
        {"own rejected sheet published", "teacher", sheet("teacher", {{"status", "rejected"}}), published, false},
        {"own published sheet's scores", "teacher", sheet("teacher", published),
         {{"records", ValueList{ValueMap{{"studentId", "s1"}, {"score", "12"}}}}}, false},
        {"own approved sheet's scores", "teacher", sheet("teacher", {{"status", "approved"}}), {{"subject", "English"}},
         false},
        {"another teacher's published sheet", "teacher2", sheet("teacher", published),
         {{"records", ValueList{ValueMap{{"studentId", "s1"}, {"score", "12"}}}}}, false},
        {"another teacher's pending sheet", "teacher2", sheet("teacher", pending), {{"subject", "English"}}, false},
        {"own sheet handed to another teacher", "teacher", sheet("teacher", pending), {{"teacherId", "teacher2"}},
         false},
        {"another teacher's sheet taken over", "teacher2", sheet("teacher", pending), {{"teacherId", "teacher2"}},
         false},
        {"administrator publishes", "admin", sheet("teacher", pending), published, true},
        {"accountant edits", "accountant", sheet("teacher", pending), {{"subject", "English"}}, false},
    };
    // The counter goes on from the creation cases, so the first path here is u13. Each case has
    // its own sheet, and an allowed change cannot affect the row after it.
    for (const auto &c : updates) {
        const DocumentPath path = record("grades", QString("u%1").arg(++n));
        // Seeding puts the sheet straight into the wanted status, including those that a teacher
        // could not have given it.
        seed(path, c.stored);
        EXPECT_EQ(canUpdate(c.uid, path, c.change), c.allowed) << c.what;
    }
}

// What the accountant's finance tabs show is what the accountant may read:
// each kind of money record opens to the privileges of the tabs that show it.
TEST_P(SchoolRulesTest, AccountantsReadMoneyByTheirFinancePrivileges)
{
    // One privilege for each account, so a row in the table below shows what that privilege opens
    // by itself. The fixture's cashier adds the case of receive_payments.
    const QList<std::pair<QString, ValueList>> accountants = {
        {"billing", ValueList{"manage_billing"}},
        {"daily", ValueList{"view_daily_collections"}},
        {"history", ValueList{"view_full_history"}},
        {"reports", ValueList{"view_reports"}},
    };
    for (const auto &[uid, privileges] : accountants) {
        seed(userDoc(uid), {{"role", "accountant"}, {"schoolId", "A"}});
        seed(record("userPrivileges", uid), {{"accountantPrivileges", privileges}});
    }
    seed(userDoc("unlimited"), {{"role", "accountant"}, {"schoolId", "A"}});
    // A privileges record with empty lists must count the same as having no record: this account
    // is expected wherever the unrestricted accountant is.
    seed(record("userPrivileges", "unlimited"), {{"allowedTabs", ValueList{}}, {"accountantPrivileges", ValueList{}}});
    seed(record("payments", "p1"), {{"studentId", "s2"}, {"amount", 299.0}});
    seed(record("feeRecords", "f1"), {{"studentId", "s2"}, {"amount", 350.0}});
    seed(record("expenses", "e1"), {{"description", "Chalk"}, {"amount", 5.0}});

    // The lists follow the privileges one by one. Billing opens fee records and expenses but not
    // payments; the full history opens payments and fee records but not expenses; daily
    // collections and reports open all three.
    const struct {
        QString collection;
        QString id;
        QStringList allowed;
        QStringList refused;
    } cases[] = {
        {"payments", "p1", {"cashier", "daily", "history", "reports", "accountant", "unlimited", "admin"}, {"billing"}},
        {"feeRecords", "f1", {"cashier", "billing", "daily", "history", "reports", "accountant", "unlimited"}, {}},
        {"expenses", "e1", {"billing", "daily", "reports", "accountant", "unlimited", "admin"}, {"cashier", "history"}},
    };
    for (const auto &c : cases) {
        const auto all = cloud::Query::collection(cloud::CollectionPath({"schools", "A", c.collection}));
        for (const QString &uid : c.allowed) {
            SCOPED_TRACE((c.collection + " by " + uid).toStdString());
            EXPECT_TRUE(canRead(uid, record(c.collection, c.id)));
            // The tabs load whole lists, so reading one document is not enough: the unfiltered
            // query has to pass for the same accounts.
            EXPECT_EQ(failureCode(runtime->clientFor(uid)->get(all)), "");
        }
        for (const QString &uid : c.refused) {
            SCOPED_TRACE((c.collection + " refused to " + uid).toStdString());
            EXPECT_FALSE(canRead(uid, record(c.collection, c.id)));
            EXPECT_EQ(failureCode(runtime->clientFor(uid)->get(all)), "permission-denied");
            // A total would give away the amounts without showing a single record, so the sum has
            // to be refused along with the document and the list.
            EXPECT_EQ(failureCode(runtime->clientFor(uid)->aggregate(all, {QStringLiteral("amount")})), "permission-denied");
        }
    }
}

// Repeats the whole suite for the fixture's engines, so the rules have to give the same answers
// whichever store holds the documents.
LORVANE_SERVER_ON_EVERY_ENGINE(SchoolRulesTest);

}  // namespace
}  // namespace lorvane::server::test
