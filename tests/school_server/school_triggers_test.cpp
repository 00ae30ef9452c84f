/*
 * Checks the documents a school server writes on its own after other documents change: audit
 * entries, the teachers list, organisation ids, student counts, parents' phones and parent
 * accounts. A typical test seeds documents, makes one change through the admin client or as the
 * server, waits for the follow-up work, and reads the result back. The wait matters because a
 * finished write says nothing about the duties it sets off; settleDuties or waitUntil on an
 * expected field covers that gap. SetUp gives the tests a common school A and administrator, and
 * record and auditOf address that school's records and audit trail. The later restart tests close
 * the runtime, change its data directly and open it again.
 */
#include "server_fixture.h"

#include "school_server/parent_account_maker.h"
#include "school_server/store_engines.h"

#include <QUrlQuery>
#include <QRegularExpression>
#include <QRegularExpression>

namespace lorvane::server::test {
namespace {

using cloud::CollectionPath;
using cloud::Query;
using lorvane::test::await;
using lorvane::test::waitUntil;

class SchoolTriggersTest : public EngineFixture {
protected:
    // The school and the administrator have to be stored before the test body runs, since the
    // expected audit texts and names below are taken from these two documents.
    void SetUp() override
    {
        ServerFixture::SetUp();
        // A skip or fatal failure inside the base SetUp only returns from that function, so
        // without this check the seeding would go on without a usable runtime.
        if (IsSkipped() || HasFatalFailure())
            return;
        seed(schoolDoc("A"), {{"name", "Alpha"}, {"status", "active"}});
        // The display name and e-mail here are what audit entries must show as performedBy,
        // userName and userEmail, so changing them means changing those expectations too.
        seed(userDoc("admin"), {{"role", "admin"}, {"schoolId", "A"}, {"displayName", "Abena Owusu"},
                                {"email", "abena@alpha.edu.gh"}});
        // The client comes from the current runtime. Tests that reset the runtime go through
        // server() and read() afterwards, not through this client.
        admin = runtime->clientFor("admin");
    }

    // Gives schools/A/<collection>/<id>. The school is fixed, so tests with a second school spell
    // out that path in full.
    static DocumentPath record(const QString &collection, const QString &id)
    {
        return DocumentPath({"schools", "A", collection, id});
    }

    // Sorting by timestamp puts the newest entry last, which is why tests look at last() for the
    // change just made. The match is on the target's id alone, without its collection, so two
    // records sharing an id would have their entries mixed in one list.
    QList<ValueMap> auditOf(const QString &targetId) const
    {
        QList<ValueMap> entries;
        const auto snapshot = await(server().get(Query::collection(CollectionPath({"auditLogs"}))
                                                     .whereEqualTo("targetId", targetId)
                                                     .orderBy("timestamp")));
        for (const auto &doc : snapshot.documents)
            entries.append(doc.data);
        return entries;
    }

    // Writes through this client count as made by the user admin, while writes through server()
    // carry no account; the audit tests depend on that difference.
    std::shared_ptr<cloud::Database> admin;
};

// Covers a whole audit entry once: the change itself, the school, and the person, whose name and
// e-mail come from the account document and not from the written record.
TEST_P(SchoolTriggersTest, AuditEntryNamesTheChangeAndWhoMadeIt)
{
    await(admin->set(record("students", "s1"), {{"firstName", "Esi"}, {"lastName", "Boateng"}, {"active", true}}));

    // The server's own follow-up writes (admission date, count) add no entries.
    settleDuties();
    // The exact count of one also proves that the server's own later writes to s1 were not
    // audited, which only holds once those writes have been given time to happen.
    const QList<ValueMap> entries = auditOf("s1");
    ASSERT_EQ(entries.size(), 1);
    const ValueMap &entry = entries.first();
    EXPECT_EQ(entry.value("schoolId"), Value("A"));
    EXPECT_EQ(entry.value("action"), Value("create"));
    EXPECT_EQ(entry.value("resource"), Value("student"));
    EXPECT_EQ(entry.value("details"), Value("Student Esi Boateng"));
    EXPECT_EQ(entry.value("performedBy"), Value("Abena Owusu"));
    EXPECT_EQ(entry.value("userName"), Value("Abena Owusu"));
    EXPECT_EQ(entry.value("userEmail"), Value("abena@alpha.edu.gh"));
    EXPECT_TRUE(entry.value("timestamp").isTimestamp());

    // Changes made by server code carry no account.
    await(server().update(record("students", "s1"), {{"house", "Red"}}));
    settleDuties(1);
    // The list still holds the administrator's create entry first, so the server's update has to
    // be read from the end.
    EXPECT_EQ(auditOf("s1").last().value("performedBy"), Value("system"));
}

// Walks records through several states and checks the verb chosen for each change. The steps run
// in order against stored documents, so moving or removing one alters what the later ones start
// from.
TEST_P(SchoolTriggersTest, AuditActionsFollowTheRecordsStory)
{
    // The write is kept as a function of the path, so that the loop decides when it runs and can
    // await it before looking at the audit trail.
    struct Step {
        QString collection;
        std::function<QFuture<void>(const DocumentPath &)> write;
        QString action;
        QString resource;
    };
    // The inner lambda copies the data because it runs later, in the loop, when the argument of
    // this outer call is gone.
    const auto create = [this](ValueMap data) {
        return [this, data](const DocumentPath &p) { return admin->set(p, data); };
    };
    const auto update = [this](ValueMap data) {
        return [this, data](const DocumentPath &p) { return admin->update(p, data); };
    };
    // Needs no data, so it already has the shape Step::write expects and is put in the table
    // without being called.
    const auto remove = [this](const DocumentPath &p) { return admin->remove(p); };
    // All grades rows act on the one document grades1. Its last row changes only the subject while
    // the status is still rejected, and must give "update": the verb follows a change of status,
    // not the status the record happens to have. The delete rows likewise need the create row
    // before them.
    const QList<Step> steps = {
        {"grades", create({{"className", "P4"}, {"status", "pending"}}), "create", "grade"},
        {"grades", update({{"status", "approved"}}), "approve", "grade"},
        {"grades", update({{"status", "published"}}), "approve", "grade"},
        {"grades", update({{"status", "rejected"}}), "reject", "grade"},
        {"grades", update({{"subject", "Maths"}}), "update", "grade"},
        {"feeRecords", create({{"studentName", "Esi"}, {"amount", 50.0}}), "create", "fee"},
        {"feeRecords", remove, "delete", "fee"},
        {"payments", create({{"studentName", "Esi"}, {"amount", 20.0}}), "create", "fee"},
        {"attendance", create({{"className", "P4"}, {"date", "2026-01-12"}}), "create", "attendance"},
        {"attendance", remove, "delete", "attendance"},
    };
    for (const Step &step : steps) {
        // The id is built from the collection, for example schools/A/grades/grades1, which keeps
        // the entries of different collections apart in auditOf.
        const DocumentPath path = record(step.collection, step.collection + "1");
        await(step.write(path));
        // Settling after every step keeps the newest entry the one for this step, before the next
        // write to the same document adds another.
        settleDuties(1);
        const QList<ValueMap> entries = auditOf(path.id());
        // Stops the test here on an empty list, because last() below may not be called on one.
        ASSERT_FALSE(entries.isEmpty()) << step.collection.toStdString();
        EXPECT_EQ(entries.last().value("action"), Value(step.action)) << step.collection.toStdString();
        EXPECT_EQ(entries.last().value("resource"), Value(step.resource)) << step.collection.toStdString();
        EXPECT_EQ(entries.last().value("performedBy"), Value("Abena Owusu")) << step.collection.toStdString();
    }
    // The amount was stored as 20.0 and must appear with two decimals. The payment was written
    // once, so its first entry is the create entry.
    EXPECT_EQ(auditOf("payments1").first().value("details"), Value("Payment of 20.00 from Esi"));
    // The school record and accounts are audited too.
    await(admin->update(schoolDoc("A"), {{"motto", "Knowledge"}}));
    settleDuties(1);
    EXPECT_EQ(auditOf("A").last().value("resource"), Value("school"));
    await(admin->set(userDoc("t1"), {{"role", "teacher"}, {"schoolId", "A"}, {"email", "t@alpha.edu.gh"}}));
    settleDuties(1);
    EXPECT_EQ(auditOf("t1").last().value("resource"), Value("user"));
    // An account lives outside the school's own collections, so the school in its entry has to
    // come from the account's schoolId field.
    EXPECT_EQ(auditOf("t1").last().value("schoolId"), Value("A"));
}

// Runs one write per row and compares the resource and the wording of the details. Rows differ in
// which field supplies the name, so each guards one kind of record.
TEST_P(SchoolTriggersTest, EveryRecordAnAdministratorWritesIsAuditedUnderHerName)
{
    // The privileges written below hold only allowedTabs. The name in "Privileges of Kofi Mensah"
    // must therefore be found through the account with the same id, t1, which has to exist
    // beforehand.
    seed(userDoc("t1"), {{"role", "teacher"}, {"schoolId", "A"}, {"displayName", "Kofi Mensah"}});
    // The row for leave1 sends only the new status, so the teacher's name in its details has to
    // come from the stored request.
    seed(record("leaveRequests", "leave1"), {{"teacherName", "Kofi Mensah"}, {"status", "pending"}});
    // The update flag picks both the kind of write and the expected action; a row with update set
    // needs its document seeded first.
    const struct {
        DocumentPath path;
        ValueMap data;
        bool update;
        const char *resource;
        const char *details;
    } writes[] = {
        {record("staffProfiles", "p1"), {{"displayName", "Kwame Asante"}, {"role", "teacher"}}, false, "user",
         "Staff Kwame Asante (teacher)"},
        {record("userPrivileges", "t1"), {{"allowedTabs", cloud::ValueList{"home", "grades"}}}, false, "user",
         "Privileges of Kofi Mensah"},
        {record("announcements", "n1"), {{"title", "Sports Day"}}, false, "school", "Announcement Sports Day"},
        {record("timetable", "current"), {{"schedule", ValueMap{}}}, false, "school", "Timetable"},
        {record("substitutes", "sub1"), {{"substituteName", "Kofi Mensah"}, {"className", "P4"}, {"date", "2026-01-12"}},
         false, "school", "Substitute Kofi Mensah for P4 on 2026-01-12"},
        {record("subjects", "maths"), {{"name", "Mathematics"}}, false, "school", "Subject Mathematics"},
        {record("feeTemplates", "f1"), {{"name", "School Fees"}, {"amount", 350.0}}, false, "fee",
         "Fee template School Fees of 350.00"},
        {record("expenses", "e1"), {{"description", "Chalk"}, {"amount", 12.5}}, false, "fee", "Expense Chalk of 12.50"},
        {record("leaveRequests", "leave1"), {{"status", "approved"}}, true, "user",
         "Leave request of Kofi Mensah (approved)"},
        {record("parentLinks", "amoah@gmail.com"), {{"updatedAt", Value::serverTimestamp()}}, false, "user",
         "Parent account amoah@gmail.com"},
    };
    for (const auto &w : writes) {
        // Adds the record's path to any failure in this round, since the same expectations are
        // repeated for every row.
        SCOPED_TRACE(w.path.toString().toStdString());
        await(w.update ? admin->update(w.path, w.data) : admin->set(w.path, w.data));
        settleDuties(1);
        const QList<ValueMap> entries = auditOf(w.path.id());
        ASSERT_FALSE(entries.isEmpty());
        EXPECT_EQ(entries.last().value("schoolId"), Value("A"));
        EXPECT_EQ(entries.last().value("action"), Value(w.update ? "update" : "create"));
        EXPECT_EQ(entries.last().value("resource"), Value(w.resource));
        // Amounts are formatted here as well: 350.0 becomes "350.00" and 12.5 becomes "12.50".
        EXPECT_EQ(entries.last().value("details"), Value(w.details));
        EXPECT_EQ(entries.last().value("performedBy"), Value("Abena Owusu"));
    }
}

// The configuration is stored by server code on behalf of a caller. Unlike a plain server write,
// which is audited as "system", the entry must name the account that made the call.
TEST_P(SchoolTriggersTest, ThePaymentConfigurationSavedThroughTheServerIsAuditedUnderItsAuthor)
{
    // The author is a different administrator from the fixture's one, so a match on Efua's name
    // cannot come from the shared admin account.
    const QString uid = createUser("efua@alpha.edu.gh", "pass-word-1",
                                   {{"role", "admin"}, {"schoolId", "A"}, {"displayName", "Efua Sarpong"}});
    const ValueMap data{{"schoolId", "A"},
                        {"paymentConfig", ValueMap{{"mode", "online"},
                                                   {"gateway", "paystack"},
                                                   {"acceptedMethods", cloud::ValueList{"cash"}}}},
                        {"publicKey", "pk_test_1"}};
    await(runtime->callables().call("savePaymentConfig", data, Principal{uid}));
    settleDuties(1);
    // The entry is filed under the school's id, and its details use the school's name from SetUp,
    // Alpha.
    const QList<ValueMap> entries = auditOf("A");
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.last().value("details"), Value("Payment configuration of Alpha"));
    EXPECT_EQ(entries.last().value("performedBy"), Value("Efua Sarpong"));
    EXPECT_EQ(entries.last().value("userEmail"), Value("efua@alpha.edu.gh"));
}

// One address may stand in several children's parent maps. The account goes to the children whose
// parent has the account's name or whose map confirms the sharing; a different, unconfirmed name
// leaves the child unlinked.
TEST_P(SchoolTriggersTest, ParentsOfOtherNamesGivenOneAddressAreNotJoinedUnlessConfirmed)
{
    // Builds a parent map with the common address; the confirmation key is left out altogether
    // unless asked for.
    const auto father = [](const char *name, bool confirmed = false) {
        ValueMap map{{"name", name}, {"email", "amoah@gmail.com"}};
        if (confirmed)
            map.insert("sharedEmailConfirmed", true);
        return map;
    };
    // Four fathers typed with one address; documents are read in id order, so
    // the account takes the first one's name.
    seed(record("students", "s1"), {{"firstName", "Ama"}, {"parent1", father("Kwame Amoah")}});
    // Differs from the first name only in letter case and spacing, and must count as the same
    // person.
    seed(record("students", "s2"), {{"firstName", "Esi"}, {"parent1", father(" kwame  AMOAH ")}});
    // The case that must stay unlinked: another name, without the confirmation that lets s4
    // through with its own different name.
    seed(record("students", "s3"), {{"firstName", "Kojo"}, {"parent1", father("Kofi Amoah")}});
    seed(record("students", "s4"), {{"firstName", "Yaa"}, {"parent1", father("Yaw Amoah", true)}});
    await(admin->set(record("parentLinks", "amoah@gmail.com"), {{"updatedAt", Value::serverTimestamp()}}));
    // s4 is the last of the four in id order, so its link shows that the earlier ones have been
    // reached. The settling after it lets any late write to s3 appear before the check that there
    // is none.
    ASSERT_TRUE(waitUntil([&] { return read(record("students", "s4")).contains("parentUserId"); }));
    settleDuties();
    const auto account = runtime->identity().accountByEmail("amoah@gmail.com");
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(read(userDoc(account->uid)).value("displayName"), Value("Kwame Amoah"));
    for (const char *linked : {"s1", "s2", "s4"})
        EXPECT_EQ(read(record("students", linked)).value("parentUserId"), Value(account->uid)) << linked;
    EXPECT_FALSE(read(record("students", "s3")).contains("parentUserId"));

    // Children stored later meet the account as it is now.
    await(admin->set(record("students", "s5"), {{"firstName", "Kwesi"}, {"parent1", father("Kofi Amoah")}}));
    // s6 is stored after s5 and must be linked, so waiting for it gives the server a chance to
    // have dealt with s5, whose link is expected to be missing.
    await(admin->set(record("students", "s6"), {{"firstName", "Abena"}, {"parent1", father("Kwame Amoah")}}));
    ASSERT_TRUE(waitUntil([&] { return read(record("students", "s6")).contains("parentUserId"); }));
    settleDuties();
    EXPECT_FALSE(read(record("students", "s5")).contains("parentUserId"));
}

// The teachers list is derived from two documents, the account and the staff profile, and a change
// to either must reach it.
TEST_P(SchoolTriggersTest, TeachersListFollowsTeacherAccountsAndTheirProfiles)
{
    seed(record("staffProfiles", "p1"), {{"displayName", "Kwame Asante"}, {"userId", "t1"}});
    // The account's own name, "kwame", differs from the profile's on purpose: the list must show
    // the profile's name when there is one.
    seed(userDoc("t1"), {{"role", "teacher"}, {"schoolId", "A"}, {"displayName", "kwame"}, {"staffProfileId", "p1"}});
    seed(userDoc("acc"), {{"role", "accountant"}, {"schoolId", "A"}, {"displayName", "Ama"}});
    settleDuties(1);
    EXPECT_EQ(read(record("teachers", "t1")).value("name"), Value("Kwame Asante"));
    EXPECT_FALSE(exists(record("teachers", "acc")));

    // Only the profile changes here. The server has to find its way from p1 to the list entry t1
    // without any write to the account.
    await(server().update(record("staffProfiles", "p1"), {{"displayName", "Kwame O. Asante"}}));
    settleDuties(1);
    EXPECT_EQ(read(record("teachers", "t1")).value("name"), Value("Kwame O. Asante"));

    // A teacher without a profile is listed by the account's display name.
    seed(userDoc("t2"), {{"role", "teacher"}, {"schoolId", "A"}, {"displayName", "Efua Mensah"}});
    settleDuties(1);
    EXPECT_EQ(read(record("teachers", "t2")).value("name"), Value("Efua Mensah"));

    // Leaving the role, being disabled or being deleted takes the teacher off the list.
    await(server().update(userDoc("t1"), {{"role", "accountant"}}));
    await(server().update(userDoc("t2"), {{"active", false}}));
    settleDuties(1);
    EXPECT_FALSE(exists(record("teachers", "t1")));
    EXPECT_FALSE(exists(record("teachers", "t2")));
    // Taking up the role again must bring the entry back, which also gives the deletion below
    // something to remove.
    await(server().update(userDoc("t1"), {{"role", "teacher"}}));
    settleDuties(1);
    EXPECT_TRUE(exists(record("teachers", "t1")));
    await(server().remove(userDoc("t1")));
    settleDuties(1);
    EXPECT_FALSE(exists(record("teachers", "t1")));
}

// An administrator's organisationId mirrors that of the school, whichever of the two documents
// changes. Accountants and teachers carry none, and a central administrator keeps the one set on
// the account.
TEST_P(SchoolTriggersTest, AdministratorsBelongToTheirSchoolsOrganisation)
{
    const auto orgOf = [&](const char *uid) {
        const ValueMap user = read(userDoc(uid));
        return user.contains("organizationId") ? user.value("organizationId").toString() : QStringLiteral("<none>");
    };
    seed(schoolDoc("G"), {{"name", "Golden Accra"}, {"organizationId", "O"}});
    seed(userDoc("head"), {{"role", "admin"}, {"schoolId", "G"}});
    seed(userDoc("bursar"), {{"role", "accountant"}, {"schoolId", "G"}});
    // Carries P although school G belongs to O, so that an overwrite by the school's value would
    // show.
    seed(userDoc("group"), {{"role", "central_admin"}, {"schoolId", "G"}, {"organizationId", "P"}});
    seed(userDoc("stray"), {{"role", "admin"}, {"schoolId", "A"}, {"organizationId", ""}});
    settleDuties(1);
    EXPECT_EQ(orgOf("head"), "O");  // an administrator made after the school was linked
    EXPECT_EQ(orgOf("bursar"), "<none>");
    EXPECT_EQ(orgOf("group"), "P");
    EXPECT_EQ(orgOf("stray"), "<none>");  // school A belongs to no organisation
    EXPECT_EQ(orgOf("admin"), "<none>");

    // Given the role, then leaving it.
    await(server().update(userDoc("bursar"), {{"role", "admin"}}));
    settleDuties(1);
    EXPECT_EQ(orgOf("bursar"), "O");
    // Leaving the administrator role has to remove the organisation again, though school G still
    // belongs to O at this point.
    await(server().update(userDoc("bursar"), {{"role", "teacher"}}));
    settleDuties(1);
    EXPECT_EQ(orgOf("bursar"), "<none>");

    // The school joins or leaves an organisation, whoever wrote it.
    await(server().update(schoolDoc("A"), {{"organizationId", "O"}}));
    settleDuties(1);
    EXPECT_EQ(orgOf("admin"), "O");
    EXPECT_EQ(orgOf("stray"), "O");
    await(server().update(schoolDoc("G"), {{"organizationId", Value::deleteField()}}));
    settleDuties(1);
    EXPECT_EQ(orgOf("head"), "<none>");
    // G has left O, which clears head, but group still has P because its value never came from the
    // school.
    EXPECT_EQ(orgOf("group"), "P");
}

// The school document keeps figures derived from its students and payments, so they have to follow
// updates and removals as well as new records.
TEST_P(SchoolTriggersTest, StudentCountAndLastPaymentAreKept)
{
    for (const QString id : {"s1", "s2", "s3"})
        await(admin->set(record("students", id), {{"firstName", id}, {"active", true}}));
    // A student without `active` is not counted, as the active-students query leaves it out.
    await(admin->set(record("students", "s4"), {{"firstName", "s4"}}));
    settleDuties(1);
    EXPECT_EQ(read(schoolDoc("A")).value("studentCount"), Value(3));

    // Of the three counted students, s2 turns inactive and s3 is deleted, which leaves s1: 3 - 1 -
    // 1 = 1.
    await(admin->update(record("students", "s2"), {{"active", false}}));
    await(admin->remove(record("students", "s3")));
    settleDuties(1);
    EXPECT_EQ(read(schoolDoc("A")).value("studentCount"), Value(1));

    // Checked before the first payment, so that the value read afterwards can only stem from p1.
    EXPECT_FALSE(read(schoolDoc("A")).contains("lastPaymentAt"));
    await(admin->set(record("payments", "p1"), {{"studentId", "s1"}, {"amount", 10.0},
                                                {"createdAt", Value::serverTimestamp()}}));
    settleDuties(1);
    const ValueMap school = read(schoolDoc("A"));
    // Requiring a timestamp first keeps the comparison below from passing on two missing values.
    ASSERT_TRUE(school.value("lastPaymentAt").isTimestamp());
    // The school takes over the payment's own creation time, not the moment at which the server
    // handled it.
    EXPECT_EQ(school.value("lastPaymentAt"), read(record("payments", "p1")).value("createdAt"));
}

// parentPhone follows the parent named by primaryParent, guardianPhone follows the guardian, and
// admissionDate is filled from createdAt and then left alone.
TEST_P(SchoolTriggersTest, StudentGetsAdmissionDateAndParentPhones)
{
    // The three phones differ, so the stored parentPhone tells which parent was chosen.
    const ValueMap father{{"name", "Kojo"}, {"phone", "0241111111"}, {"type", "father"}};
    const ValueMap mother{{"name", "Akosua"}, {"phone", "0242222222"}, {"type", "mother"}};
    const ValueMap guardian{{"name", "Aunt Yaa"}, {"phone", "0243333333"}, {"type", "guardian"}};
    await(admin->set(record("students", "s1"), {{"firstName", "Esi"},
                                                {"parent1", father},
                                                {"parent2", mother},
                                                {"primaryParent", "mother"},
                                                {"createdAt", Value::serverTimestamp()}}));
    settleDuties(1);
    ValueMap student = read(record("students", "s1"));
    EXPECT_EQ(student.value("admissionDate"), student.value("createdAt"));
    EXPECT_EQ(student.value("parentPhone"), Value("0242222222"));
    EXPECT_FALSE(student.contains("guardianPhone"));

    // The phones follow the parents' maps; the admission date stays.
    const Value admitted = student.value("admissionDate");
    // The guardian is now both the primary parent and the guardian, so the same number is expected
    // in both fields.
    await(admin->update(record("students", "s1"), {{"parent3", guardian}, {"primaryParent", "guardian"}}));
    settleDuties(1);
    student = read(record("students", "s1"));
    EXPECT_EQ(student.value("parentPhone"), Value("0243333333"));
    EXPECT_EQ(student.value("guardianPhone"), Value("0243333333"));
    EXPECT_EQ(student.value("admissionDate"), admitted);

    // Removing the guardian's map must also clear guardianPhone, and the primary phone moves to
    // the father's.
    await(admin->update(record("students", "s1"), {{"parent3", Value::deleteField()}, {"primaryParent", "father"}}));
    settleDuties(1);
    student = read(record("students", "s1"));
    EXPECT_EQ(student.value("parentPhone"), Value("0241111111"));
    EXPECT_FALSE(student.contains("guardianPhone"));
}

// Follows one parent from the link through the account, the mail and the password to reading the
// children's records, and then checks which school holds the address when a second one links it.
TEST_P(SchoolTriggersTest, LinkedParentEmailGetsAnAccountAMailedCodeAndItsChildren)
{
    // The same mother is parent2 of s1 and parent1 of s2, so the search has to cover both places.
    // s3 has no parent and shows that other children stay out of reach.
    const ValueMap mother{{"name", "Akosua Boateng"}, {"email", "akosua@example.com"}, {"phone", "024"}};
    seed(record("students", "s1"), {{"firstName", "Esi"}, {"className", "P4"}, {"parent2", mother}, {"active", true}});
    seed(record("students", "s2"), {{"firstName", "Kofi"}, {"className", "P6"}, {"parent1", mother}, {"active", true}});
    seed(record("students", "s3"), {{"firstName", "Yaw"}, {"className", "P6"}, {"active", true}});
    // Carries class P6, the class of the linked child s2; the parent's read of it further down
    // depends on that tie.
    seed(record("grades", "g1"), {{"className", "P6"}, {"status", "published"}});

    await(admin->set(record("parentLinks", "akosua@example.com"), {{"updatedAt", Value::serverTimestamp()}}));
    ASSERT_TRUE(waitUntil([&] { return read(record("students", "s2")).contains("parentUserId"); }));

    const auto account = runtime->identity().accountByEmail("akosua@example.com");
    ASSERT_TRUE(account.has_value());
    const ValueMap user = read(userDoc(account->uid));
    EXPECT_EQ(user.value("role"), Value("parent"));
    EXPECT_EQ(user.value("schoolId"), Value("A"));
    EXPECT_EQ(user.value("displayName"), Value("Akosua Boateng"));
    EXPECT_EQ(read(record("students", "s1")).value("parentUserId"), Value(account->uid));
    EXPECT_EQ(read(record("students", "s2")).value("parentUserId"), Value(account->uid));
    EXPECT_FALSE(read(record("students", "s3")).contains("parentUserId"));

    // The mailed code sets the password, and the parent then sees the children.
    const auto mails = await(server().get(Query::collection(CollectionPath({"mailOutbox"}))));
    // Two children share the address, yet only one account is made and one mail queued.
    ASSERT_EQ(mails.documents.size(), 1);
    const ValueMap mail = mails.documents.first().data;
    EXPECT_EQ(mail.value("to"), Value("akosua@example.com"));
    // Takes the first unbroken run of characters beginning with http or https out of the mail
    // text; the code is then read from that link's query and decoded, as the identity service
    // expects it unescaped.
    const QUrl link(QRegularExpression("(https?://\\S+)").match(mail.value("text").toString()).captured(1));
    ASSERT_EQ(link.path(), "/account/password") << mail.value("text").toString().toStdString();
    await(runtime->identity().confirmPasswordReset(QUrlQuery(link).queryItemValue("code", QUrl::FullyDecoded),
                                                   "a-new-password"));
    // Signing in with the new password proves that the mailed code really changed it.
    await(runtime->identity().signInWithEmailAndPassword("akosua@example.com", "a-new-password"));
    // The account links follow the children's new parent.
    settleDuties();
    auto parent = runtime->clientFor(account->uid);
    EXPECT_TRUE(await(parent->get(record("students", "s2"))).exists);
    EXPECT_TRUE(await(parent->get(record("grades", "g1"))).exists);
    EXPECT_EQ(failureCode(parent->get(record("students", "s3"))), "permission-denied");

    // A second school linking the same e-mail makes no second account. The
    // address stays the first school's until that school unlinks it.
    const DocumentPath first({"parentSchoolLinks", "akosua@example.com"});
    EXPECT_EQ(read(first).value("schoolId"), Value("A"));
    seed(schoolDoc("B"), {{"name", "Beta"}});
    seed(DocumentPath({"schools", "B", "students", "b1"}), {{"firstName", "Ama"}, {"parent1", mother}});
    const DocumentPath linkOfB({"schools", "B", "parentLinks", "akosua@example.com"});
    await(server().set(linkOfB, {{"updatedAt", Value::serverTimestamp()}}));
    // Compares with the existing uid instead of only looking for the field, so a second account
    // for school B would never satisfy the wait.
    ASSERT_TRUE(waitUntil([&] {
        return read(DocumentPath({"schools", "B", "students", "b1"})).value("parentUserId") == Value(account->uid);
    }));
    EXPECT_EQ(await(server().get(Query::collection(CollectionPath({"mailOutbox"})))).documents.size(), 1);
    // B never held the address, so dropping its link must leave A's hold in place; only the
    // removal of A's link deletes the document.
    await(server().remove(linkOfB));
    settleDuties();
    EXPECT_EQ(read(first).value("schoolId"), Value("A"));
    await(admin->remove(record("parentLinks", "akosua@example.com")));
    settleDuties();
    EXPECT_FALSE(exists(first));
}

// Anyone may register a school and type any address: the accounts (each
// mailed to a stranger) a school the operator has not confirmed gets in a day
// are bounded, and a mail greets only a plain name.
TEST_P(SchoolTriggersTest, ParentAccountsAndTheirMailAreBoundedAndGreetAPlainName)
{
    // Noted before the first account is made, so that a change of day during the test can be
    // recognised later.
    const QString day = ParentAccountMaker::allowanceDay();
    seed(record("students", "bait"),
         {{"firstName", "Esi"}, {"parent1", ValueMap{{"name", "Visit http://claim.example now"}, {"email", "bait@mail.gh"}}}});
    await(admin->set(record("parentLinks", "bait@mail.gh"), {{"updatedAt", Value::serverTimestamp()}}));
    const auto mails = [&] { return await(server().get(Query::collection(CollectionPath({"mailOutbox"})))).documents; };
    // Waiting for this mail before the others are requested makes it the only one in the outbox,
    // so first() is certain to be the one with the odd name. It also uses up one place of the
    // day's allowance.
    ASSERT_TRUE(waitUntil([&] { return mails().size() == 1; }));
    const QString text = mails().first().data.value("text").toString();
    EXPECT_TRUE(text.startsWith("Hello,\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("claim.example")) << text.toStdString();

    // With the earlier address this asks for 34 accounts: 30 are mailed and 4 held back, which
    // leaves 29 made out of these 33.
    const int pupils = 33;
    QStringList emails;
    for (int i = 0; i < pupils; ++i) {
        const QString email = QStringLiteral("parent%1@mail.gh").arg(i);
        // Makes distinct names from letters only: 0 gives "Ama Aa", 25 gives "Ama Az", 26 gives
        // "Ama Ba" and 32 gives "Ama Bg".
        const QString name = QStringLiteral("Ama %1%2").arg(QChar('A' + i / 26)).arg(QChar('a' + i % 26));
        emails.append(email);
        seed(record("students", QStringLiteral("p%1").arg(i)),
             {{"firstName", "Kofi"}, {"parent1", ValueMap{{"name", name}, {"email", email}}}});
        await(admin->set(record("parentLinks", email), {{"updatedAt", Value::serverTimestamp()}}));
    }
    // A pending document counts as held only when it has heldOn; others may simply be waiting for
    // their turn.
    const auto held = [&] {
        int count = 0;
        for (const auto &doc : await(server().get(Query::collection(CollectionPath({kPendingParentAccountsCollection})))).documents)
            count += doc.data.contains("heldOn") ? 1 : 0;
        return count;
    };
    // The allowance renews at midnight UTC: a run across it makes the new
    // day's accounts too, and counts nothing this test can pin.
    ASSERT_TRUE(waitUntil([&] {
        return (mails().size() == 30 && held() == 4) || ParentAccountMaker::allowanceDay() != day;
    }));
    if (ParentAccountMaker::allowanceDay() != day)
        GTEST_SKIP() << "The test ran across midnight UTC, when the day's allowance renews.";
    // The wait ends as soon as the numbers fit, so this gives surplus mails time to turn up before
    // the count is checked again.
    settleDuties();
    EXPECT_EQ(mails().size(), 30);
    int made = 0;
    for (const QString &email : emails)
        made += runtime->identity().accountByEmail(email) ? 1 : 0;
    // The first address is not in this list, so one less than the 30 mails is expected.
    EXPECT_EQ(made, 29);
    cloud::ValueList asked;
    for (const QString &email : emails)
        asked.append(email);
    const QString boss = createUser("boss@alpha.edu.gh", "password1", {{"role", "admin"}, {"schoolId", "A"}});
    // Asks only about the 33 addresses of the loop. All 4 held ones are among them, since the
    // first address had its mail before the loop began.
    const ValueMap state = await(runtime->callables().call("accountMailState", {{"emails", asked}}, Principal{boss}));
    EXPECT_EQ(state.value("parentAccountsHeld"), Value(qint64(4)));
}

// Two schools claim an address that has no account yet. Whatever the order in which the work is
// done, both children must end up with the same uid.
TEST_P(SchoolTriggersTest, TwoSchoolsLinkingANewAddressAtOnceShareOneAccount)
{
    const ValueMap mother{{"name", "Akosua Boateng"}, {"email", "akosua@example.com"}};
    seed(schoolDoc("B"), {{"name", "Beta"}});
    seed(record("students", "s1"), {{"firstName", "Esi"}, {"parent1", mother}});
    seed(DocumentPath({"schools", "B", "students", "b1"}), {{"firstName", "Ama"}, {"parent1", mother}});
    // Neither write is awaited, so the second can arrive while the work for the first is still
    // under way; awaiting them would take the overlap out of the test.
    server().set(DocumentPath({"parentSchoolLinks", "akosua@example.com"}), {{"schoolId", "A"}});
    server().set(DocumentPath({"parentSchoolLinks", "akosua@example.com"}), {{"schoolId", "B"}});

    ASSERT_TRUE(waitUntil([&] {
        return read(record("students", "s1")).contains("parentUserId")
               && read(DocumentPath({"schools", "B", "students", "b1"})).contains("parentUserId");
    }));
    EXPECT_EQ(read(record("students", "s1")).value("parentUserId"),
              read(DocumentPath({"schools", "B", "students", "b1"})).value("parentUserId"));
    settleDuties();
    EXPECT_EQ(await(server().get(Query::collection(CollectionPath({"mailOutbox"})))).documents.size(), 1);
    // No pending work may be left behind either, as a leftover entry would mean one of the two
    // requests was never finished.
    EXPECT_TRUE(await(server().get(Query::collection(CollectionPath({kPendingParentAccountsCollection})))).documents.isEmpty());
}

// An address that already belongs to a teacher must not turn that account into a parent: the child
// stays unlinked and the role stays as it was.
TEST_P(SchoolTriggersTest, StaffAddressInAParentMapIsNotTiedToTheChild)
{
    const QString uid = createUser("teacher@alpha.edu.gh", "password1", {{"role", "teacher"}, {"schoolId", "A"}});
    seed(record("students", "s1"), {{"firstName", "Esi"}, {"parent1", ValueMap{{"email", "teacher@alpha.edu.gh"}}}});
    await(admin->set(record("parentLinks", "teacher@alpha.edu.gh"), {{"updatedAt", Value::serverTimestamp()}}));
    // A later change of the child lets the queued work finish first.
    seed(record("students", "s9"),
         {{"firstName", "Marker"}, {"parent1", ValueMap{{"name", "Ama Mensah"}, {"email", "new@example.com"}}}});
    // Requested after the teacher's address. Once s9 is linked, the missing link on s1 can be read
    // as a decision and not as work still waiting.
    await(admin->set(record("parentLinks", "new@example.com"), {{"updatedAt", Value::serverTimestamp()}}));
    ASSERT_TRUE(waitUntil([&] { return read(record("students", "s9")).contains("parentUserId"); }));
    EXPECT_FALSE(read(record("students", "s1")).contains("parentUserId"));
    EXPECT_EQ(read(userDoc(uid)).value("role"), Value("teacher"));
}

// Changes stored while no server is listening must still be acted on once one starts.
TEST_P(SchoolTriggersTest, ChangesMadeWhileNoServerRanGetTheirDutiesWhenOneStarts)
{
    // Finishes the duties from SetUp first, so that only the batch written below is left for the
    // next start.
    settleDuties();
    runtime.reset();
    {
        // Another program on the same data, without the server side.
        auto store = openStoreEngine(options());
        cloud::WriteBatch batch;
        for (const QString id : {"s1", "s2", "s3"})
            batch.set(record("students", id), {{"firstName", id}, {"active", true}});
        await(store->server()->commit(batch));
    }
    openRuntime();
    ASSERT_TRUE(waitUntil([&] { return read(schoolDoc("A")).value("studentCount") == Value(3); }));
    // Checks each student as well as the count, because the three were written in one batch and
    // each needs its own admission date.
    for (const QString id : {"s1", "s2", "s3"})
        EXPECT_TRUE(read(record("students", id)).value("admissionDate").isTimestamp()) << id.toStdString();
}

// Rebuilds by hand the state left when the program stops between making the account and recording
// its uid. The next start has to adopt that account, not fail on the address being taken.
TEST_P(SchoolTriggersTest, ParentAccountMadeJustBeforeACrashIsTakenUpOnTheNextStart)
{
    const ValueMap mother{{"name", "Akosua Boateng"}, {"email", "akosua@example.com"}};
    seed(record("students", "s1"), {{"firstName", "Esi"}, {"parent2", mother}, {"active", true}});
    settleDuties();
    runtime.reset();
    {
        // The maker had marked its work and made the identity account when the
        // program died, before it could hand the uid back.
        auto store = openStoreEngine(options());
        // These settings have to lead to the same identity data the runtime uses, or the restarted
        // server would not find the account made here.
        auth::IdentityOptions identityOptions;
        identityOptions.databaseFile = dir.filePath("data/identity.db");
        identityOptions.postgres = options().postgres;
        identityOptions.postgresSchema = options().postgresSchema;
        identityOptions.sessionFile = dir.filePath("config/session");
        identityOptions.hashLimits = std::make_pair(1ULL, size_t(8192));
        auto identity = auth::IdentityService::open(identityOptions);
        await(identity->createAccount("akosua@example.com", "unknown-secret-1", "Akosua Boateng"));
        // The creating mark says that the work had begun, so the existing account for this address
        // can be recognised as the result of this very entry.
        await(store->server()->set(DocumentPath({kPendingParentAccountsCollection, "p1"}),
                                   {{"schoolId", "A"},
                                    {"email", "akosua@example.com"},
                                    {"name", "Akosua Boateng"},
                                    {"studentIds", cloud::ValueList{"s1"}},
                                    {"createdAt", Value::serverTimestamp()},
                                    {"creating", true}}));
    }
    openRuntime();
    ASSERT_TRUE(waitUntil([&] { return read(record("students", "s1")).contains("parentUserId"); }));
    const auto account = runtime->identity().accountByEmail("akosua@example.com");
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(read(record("students", "s1")).value("parentUserId"), Value(account->uid));
    EXPECT_EQ(read(userDoc(account->uid)).value("role"), Value("parent"));
    // The finished entry must be gone, or a later start would take it up once more.
    EXPECT_FALSE(exists(DocumentPath({kPendingParentAccountsCollection, "p1"})));
    // The earlier attempt stopped before any mail was queued, so the resumed work has to send the
    // one that lets the parent set a password.
    EXPECT_EQ(await(server().get(Query::collection(CollectionPath({"mailOutbox"})))).documents.size(), 1);
}

// Tests written with TEST_P run only when the suite is instantiated with parameters, so this line
// has to stay for any of the tests above to run.
LORVANE_SERVER_ON_EVERY_ENGINE(SchoolTriggersTest);

}  // namespace
}  // namespace lorvane::server::test
