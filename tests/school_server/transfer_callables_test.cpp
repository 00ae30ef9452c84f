/*
 * Runs the transfer callables end to end, once for each engine the test parameter supplies.
 * Records are seeded or changed directly through the server, a callable is invoked as a chosen
 * account, and the stored documents are read back. initiateTransfer yields the id that
 * acceptTransfer, rejectTransfer and cancelTransfer take, and the status goes from pending to
 * completed, failed, rejected or cancelled. School A is the origin and school B the destination,
 * so adminA and adminB stand for the two sides of a move, while central acts above both. Every
 * test starts from the fixture's own records, above all student s1 of school A.
 */
#include "portal_fixture.h"

namespace lorvane::server::test {
namespace {

class TransferCallablesTest : public PortalFixture, public ::testing::WithParamInterface<Engine> {
protected:
    // GoogleTest has the parameter ready before it constructs the fixture, so the engine is
    // already chosen when SetUp runs.
    TransferCallablesTest() { engine = GetParam(); }

    // Builds a request that is valid as it stands, so a test can spoil one field and know what
    // caused the refusal. The note is padded with spaces on purpose: "  Family moved  " has to be
    // stored as "Family moved".
    ValueMap studentTransfer(const QString &entityId = QStringLiteral("s1")) const
    {
        return {{"entityType", "student"}, {"entityId", entityId}, {"fromSchoolId", "A"}, {"toSchoolId", "B"},
                {"reason", "Relocation"},  {"reasonNote", "  Family moved  "}};
    }
    // Starts each transfer as central, so tests about accepting, rejecting or cancelling vary just
    // the later caller. A test that depends on the id first asserts that it is not empty, or
    // relies on the later call to fail.
    QString start(const ValueMap &data)
    {
        return call("initiateTransfer", data, central).value("transferId").toString();
    }
    // Reads the document anew at each call. A ValueMap kept from before a later callable still
    // shows the old state.
    ValueMap transfer(const QString &id) const { return read(path({"transfers", id})); }
};

// Each row spoils the request or the caller in one respect and expects one error code. The rows
// share a store, and none of them may leave a transfer behind.
TEST_P(TransferCallablesTest, InitiateChecksCallerSchoolsAndEntity)
{
    seed(path({"schools", "A", "students", "gone"}),
         {{"firstName", "Old"}, {"active", false}, {"admissionNumber", "ADM/2019/4"}});
    // The twins have no active field and still count as enrolled. Were they taken as inactive,
    // their shared number would match nobody and give not-found, as ADM/2019/4 does, instead of
    // failed-precondition.
    seed(path({"schools", "A", "students", "twin1"}), {{"firstName", "Esi"}, {"admissionNumber", "ADM/2024/9"}});
    seed(path({"schools", "A", "students", "twin2"}), {{"firstName", "Efua"}, {"admissionNumber", "ADM/2024/9"}});
    // Starts from a fresh valid request for each row, so changes don't carry over. Inserting under
    // an existing key replaces its value: {"toSchoolId", "C"} turns the destination B into C and
    // leaves the other fields alone.
    const auto with = [this](std::initializer_list<std::pair<QString, Value>> changes) {
        ValueMap data = studentTransfer();
        for (const auto &[key, value] : changes)
            data.insert(key, value);
        return data;
    };
    // Staff and admin ids name an account directly, so path-like text is invalid-argument, and the
    // padded " .. " shows that surrounding spaces don't get it past the check. For a student the
    // same kind of text is merely looked up and not found, but a blank id is refused for students
    // too.
    const struct {
        const char *what;
        QString caller;
        ValueMap data;
        // The error code expected from the callable. School C, outside the organisation, and
        // school Z, which does not exist, share permission-denied, so the answer does not tell a
        // caller which of the two it was.
        const char *code;
    } cases[] = {
        {"a school administrator", adminA, studentTransfer(), "permission-denied"},
        {"another organisation's central administrator", otherCentral, studentTransfer(), "permission-denied"},
        {"a destination outside the organisation", central, with({{"toSchoolId", "C"}}), "permission-denied"},
        {"a destination that does not exist", central, with({{"toSchoolId", "Z"}}), "permission-denied"},
        {"the same school twice", central, with({{"toSchoolId", "A"}}), "invalid-argument"},
        {"an unknown entity type", central, with({{"entityType", "janitor"}}), "invalid-argument"},
        {"a blank entity id", central, with({{"entityId", "   "}}), "invalid-argument"},
        {"the entity id \"/\"", central, with({{"entityType", "staff"}, {"entityId", "/"}}), "invalid-argument"},
        {"the entity id \".\"", central, with({{"entityType", "staff"}, {"entityId", "."}}), "invalid-argument"},
        {"the entity id \"..\"", central, with({{"entityType", "admin"}, {"entityId", " .. "}}), "invalid-argument"},
        {"an entity id with a path", central, with({{"entityType", "admin"}, {"entityId", "s1/../x"}}),
         "invalid-argument"},
        // A student's text may be an admission number, never a path to a record.
        {"a student text with a path", central, with({{"entityId", "s1/../s1"}}), "not-found"},
        {"a student text \"..\"", central, with({{"entityId", ".."}}), "not-found"},
        {"the admission number of a student who left", central, with({{"entityId", "ADM/2019/4"}}), "not-found"},
        {"an admission number two students share", central, with({{"entityId", "ADM/2024/9"}}), "failed-precondition"},
        {"a student not in the school", central, with({{"entityId", "nobody"}}), "not-found"},
        {"a student no longer enrolled", central, with({{"entityId", "gone"}}), "not-found"},
        {"a teacher as an administrator", central, with({{"entityType", "admin"}, {"entityId", teacherA}}), "not-found"},
        {"an administrator of another school", central, with({{"entityType", "admin"}, {"entityId", adminB}}), "not-found"},
        {"an effective date that is no date", central, with({{"effectiveDate", "soon"}}), "invalid-argument"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the label tells
    // which row failed.
    for (const auto &c : cases)
        EXPECT_EQ(callCode("initiateTransfer", c.data, c.caller), QLatin1String(c.code)) << c.what;
    // One check after the loop is enough: a transfer written by any refused request would still be
    // in the collection.
    EXPECT_TRUE(all(kTransfersCollection).isEmpty());
}

TEST_P(TransferCallablesTest, AStudentIsFoundByTheAdmissionNumberInTheOriginSchool)
{
    // Three records carry this number: s7 at A, b7 at B and the inactive old7 at A. Leaving out
    // the other school and the former student leaves exactly one match, so the lookup is not
    // ambiguous as it is for the twins above.
    seed(path({"schools", "A", "students", "s7"}),
         {{"firstName", "Kwame"}, {"lastName", "Asare"}, {"admissionNumber", "ADM/2024/007"}, {"active", true}});
    // The same number at the destination and a former student's number do not stand in the way.
    seed(path({"schools", "B", "students", "b7"}), {{"firstName", "Yaw"}, {"admissionNumber", "ADM/2024/007"}});
    seed(path({"schools", "A", "students", "old7"}),
         {{"firstName", "Kofi"}, {"admissionNumber", "ADM/2024/007"}, {"active", false}});
    // The number is sent with spaces around it and must match once trimmed. Its slashes mean it
    // can't serve as a document id, so the student has to be found by the field.
    const QString id = start(studentTransfer(QStringLiteral(" ADM/2024/007 ")));
    ASSERT_FALSE(id.isEmpty());
    // The transfer stores the id of the record found, not the text that was typed, and the
    // acceptance below moves the record with that id.
    EXPECT_EQ(transfer(id).value("entityId"), Value("s7"));
    EXPECT_EQ(transfer(id).value("entityName"), Value("Kwame Asare"));

    // Accepting it moves that student.
    call("acceptTransfer", {{"transferId", id}}, central);
    EXPECT_EQ(transfer(id).value("status"), Value("completed"));
    // The record keeps its id s7 at the destination. That b7 already holds the same admission
    // number there does not stop the move.
    EXPECT_EQ(read(path({"schools", "B", "students", "s7"})).value("firstName"), Value("Kwame"));
    EXPECT_EQ(read(path({"schools", "A", "students", "s7"})).value("active"), Value(false));
}

TEST_P(TransferCallablesTest, InitiateRecordsAPendingTransfer)
{
    ValueMap data = studentTransfer(QStringLiteral("  s1 "));
    // The date carries no time zone, which matters for the comparison further down.
    data.insert("effectiveDate", "2025-09-01T08:30:00.000");
    const QString id = start(data);
    ASSERT_FALSE(id.isEmpty());
    const ValueMap t = transfer(id);
    EXPECT_EQ(t.value("status"), Value("pending"));
    // The request held only ids. The organisation, the names of the student and schools, and the
    // initiator are filled in by the callable, so a transfer can be shown without looking up other
    // records.
    EXPECT_EQ(t.value("organizationId"), Value("O"));
    EXPECT_EQ(t.value("entityId"), Value("s1"));
    EXPECT_EQ(t.value("entityName"), Value("Ama Owusu"));
    EXPECT_EQ(t.value("fromSchoolName"), Value("Alpha"));
    EXPECT_EQ(t.value("toSchoolName"), Value("Beta"));
    EXPECT_EQ(t.value("reasonNote"), Value("Family moved"));
    EXPECT_EQ(t.value("initiatedBy"), Value(central));
    EXPECT_EQ(t.value("initiatedByName"), Value("Kofi Central"));
    // Asserted first, since converting a value of another type would make the comparison below
    // meaningless.
    ASSERT_TRUE(t.value("effectiveDate").isTimestamp());
    // Text without a zone is taken as local time: 08:30 sent must be 08:30 local when read back.
    // Reading it as UTC would shift the hour wherever the local offset is not zero.
    EXPECT_EQ(t.value("effectiveDate").toTimestamp().toLocalDateTime(),
              QDateTime(QDate(2025, 9, 1), QTime(8, 30)));
    EXPECT_TRUE(t.value("createdAt").isTimestamp());
}

TEST_P(TransferCallablesTest, AcceptingMovesTheStudentAndKeepsTheOldRecordInactive)
{
    // The two refused calls use the same transfer that adminB then accepts, which also shows that
    // a refusal leaves it pending.
    const QString id = start(studentTransfer());
    EXPECT_EQ(callCode("acceptTransfer", {{"transferId", id}}, adminA), "permission-denied");
    EXPECT_EQ(callCode("acceptTransfer", {{"transferId", id}}, otherCentral), "permission-denied");
    EXPECT_EQ(call("acceptTransfer", {{"transferId", id}}, adminB).value("status"), Value("completed"));

    const ValueMap t = transfer(id);
    EXPECT_EQ(t.value("status"), Value("completed"));
    EXPECT_EQ(t.value("acceptedBy"), Value(adminB));
    // The new record has the id of the old one, s1, and is active, while its link to the parent's
    // account is kept because that account moves too.
    const ValueMap moved = read(path({"schools", "B", "students", "s1"}));
    EXPECT_EQ(moved.value("firstName"), Value("Ama"));
    EXPECT_EQ(moved.value("active"), Value(true));
    EXPECT_EQ(moved.value("parentUserId"), Value(parent));
    // The old record is not deleted. It stays at A as inactive, with the reason and time of
    // leaving, so the school keeps its history.
    const ValueMap old = read(path({"schools", "A", "students", "s1"}));
    EXPECT_EQ(old.value("active"), Value(false));
    EXPECT_EQ(old.value("deactivationReason"), Value("transferred"));
    EXPECT_TRUE(old.value("deactivatedAt").isTimestamp());
    // The student's own account follows the record; otherwise its schoolId would point to a school
    // where the pupil is inactive.
    EXPECT_EQ(read(userDoc(studentUser)).value("schoolId"), Value("B"));

    // A finished transfer moves no further.
    for (const char *name : {"acceptTransfer", "rejectTransfer", "cancelTransfer"})
        EXPECT_EQ(callCode(name, {{"transferId", id}}, central), "failed-precondition") << name;
}

// The parent's account belongs to the school whose children its portal shows:
// it goes with a child who moves, unless a brother or sister stays enrolled.
TEST_P(TransferCallablesTest, AParentFollowsAChildWhoMovesUnlessAnotherChildStays)
{
    // The first parent's address is typed with capitals. The link document below has the same
    // spelling as its id, and the move has to find it under exactly that id.
    await(server().update(path({"schools", "A", "students", "s1"}),
                          {{"parent1", ValueMap{{"name", "Kojo Owusu"}, {"email", "Parent@Home.gh"}}},
                           {"parent2", ValueMap{{"name", "Akua Owusu"}, {"email", "akua@home.gh"}}}}));
    // The mother has an account of her own, under another name than the one the school typed.
    const QString akua = createUser("akua@home.gh", kPassword, {{"role", "parent"}, {"schoolId", "A"}});
    seed(path({"parentSchoolLinks", "Parent@Home.gh"}), {{"schoolId", "A"}});
    seed(path({"parentSchoolLinks", "akua@home.gh"}), {{"schoolId", "A"}});
    // Another family: two children at A, one of whom moves.
    const QString mother = createUser("esi@home.gh", kPassword, {{"role", "parent"}, {"schoolId", "A"}});
    // Of this mother's children k1 moves and k2 stays. k2 has no active field, which counts as
    // enrolled, so her account must remain at A.
    seed(path({"schools", "A", "students", "k1"}), {{"firstName", "Kofi"}, {"active", true}, {"parentUserId", mother}});
    seed(path({"schools", "A", "students", "k2"}), {{"firstName", "Kwesi"}, {"parentUserId", mother}});
    // A third whose only other child at A has left.
    const QString father = createUser("yaw@home.gh", kPassword, {{"role", "parent"}, {"schoolId", "A"}});
    // Here y1 moves and y0 is already inactive. A child who has left does not hold the account
    // back, so the father goes to B.
    seed(path({"schools", "A", "students", "y1"}), {{"firstName", "Yaa"}, {"active", true}, {"parentUserId", father}});
    seed(path({"schools", "A", "students", "y0"}), {{"firstName", "Yao"}, {"active", false}, {"parentUserId", father}});

    // Called between the seeding and the moves. The assertion after it confirms that s1 still
    // names the parent's account; without that link the checks on this account would prove
    // nothing.
    settleDuties();
    ASSERT_EQ(read(path({"schools", "A", "students", "s1"})).value("parentUserId"), Value(parent));
    // The moves are made one after the other, each started by central and accepted by the
    // destination's administrator.
    for (const char *student : {"s1", "k1", "y1"})
        call("acceptTransfer", {{"transferId", start(studentTransfer(QString::fromLatin1(student)))}}, adminB);

    const ValueMap moved = read(userDoc(parent));
    EXPECT_EQ(moved.value("schoolId"), Value("B"));
    // The account that moved carries the id of a transfer, which ties the change of school to what
    // caused it.
    EXPECT_FALSE(moved.value("transferId").toString().isEmpty());
    EXPECT_EQ(read(path({"parentSchoolLinks", "Parent@Home.gh"})).value("schoolId"), Value("B"));
    // The mother's address is hers, not the account's that moved.
    EXPECT_EQ(read(path({"parentSchoolLinks", "akua@home.gh"})).value("schoolId"), Value("A"));
    EXPECT_EQ(read(userDoc(akua)).value("schoolId"), Value("A"));
    EXPECT_EQ(read(userDoc(mother)).value("schoolId"), Value("A")) << "Kwesi is still enrolled at A";
    EXPECT_EQ(read(userDoc(father)).value("schoolId"), Value("B"));
}

// The origin school may have given the accounts a record names any role of
// the school; a move carries the pupil and their family, nobody else.
TEST_P(TransferCallablesTest, AStudentTransferMovesOnlyTheStudentAndTheParentAccounts)
{
    // The roles given to the two accounts vary independently, so each account is shown to be
    // judged by its own role and not by that of the other.
    const struct {
        const char *what;
        QString studentRole;
        QString parentRole;
        // True when the pupil's account goes to B and the new record keeps its userId. It holds
        // just for the role student.
        bool studentMoves;
        // The same for the parent's account and parentUserId, which hold just for the role parent.
        bool parentTied;
    } cases[] = {
        {"a student and a parent account", "student", "parent", true, true},
        {"a student account made an administrator", "admin", "parent", false, true},
        {"a parent account made an administrator", "student", "admin", true, false},
        {"both made teachers", "teacher", "teacher", false, false},
    };
    for (const auto &c : cases) {
        // The label doubles as record id and as the start of both addresses, "both made teachers"
        // becoming "both-made-teachers". Each row thus has records of its own, and the rows can
        // share one store.
        const QString tag = QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString pupil = createUser(tag + "@pupil.gh", kPassword, {{"role", c.studentRole}, {"schoolId", "A"}});
        const QString mum = createUser(tag + "@mum.gh", kPassword, {{"role", c.parentRole}, {"schoolId", "A"}});
        seed(path({"schools", "A", "students", tag}),
             {{"firstName", "Yaw"}, {"active", true}, {"userId", pupil}, {"parentUserId", mum}});
        const QString id = start(studentTransfer(tag));
        // An account that may not move does not make the transfer fail: the pupil's record moves
        // in every row.
        EXPECT_EQ(call("acceptTransfer", {{"transferId", id}}, adminB).value("status"), Value("completed")) << c.what;

        EXPECT_EQ(read(userDoc(pupil)).value("schoolId"), Value(c.studentMoves ? "B" : "A")) << c.what;
        // The role must come through unchanged, whether or not the account moves.
        EXPECT_EQ(read(userDoc(pupil)).value("role"), Value(c.studentRole)) << c.what;
        EXPECT_EQ(read(userDoc(mum)).value("schoolId"), Value(c.parentTied ? "B" : "A")) << c.what;
        const ValueMap moved = read(path({"schools", "B", "students", tag}));
        // An account left at A is also dropped from the new record, so the value read is empty.
        // Otherwise a record at B would name an account of another school.
        EXPECT_EQ(moved.value("userId"), c.studentMoves ? Value(pupil) : Value()) << c.what;
        EXPECT_EQ(moved.value("parentUserId"), c.parentTied ? Value(mum) : Value()) << c.what;
        // The two records point at each other, the new one back to A and the old one on to B, so a
        // pupil can be followed in either direction.
        EXPECT_EQ(moved.value("movedFromSchoolId"), Value("A")) << c.what;
        EXPECT_EQ(moved.value("movedFromStudentId"), Value(tag)) << c.what;
        const ValueMap old = read(path({"schools", "A", "students", tag}));
        EXPECT_EQ(old.value("movedToSchoolId"), Value("B")) << c.what;
        EXPECT_EQ(old.value("movedToStudentId"), Value(tag)) << c.what;
    }
}

TEST_P(TransferCallablesTest, TheAuditLogNamesWhoAcceptedTheMoves)
{
    // The two moves are accepted by different people, adminB and central, so a log that named the
    // initiator, who is central for both, would fail the student's rows.
    const QString student = start(studentTransfer());
    call("acceptTransfer", {{"transferId", student}}, adminB);
    const QString staff = start({{"entityType", "staff"}, {"entityId", teacherA}, {"fromSchoolId", "A"},
                                 {"toSchoolId", "B"}, {"reason", "Posting"}});
    call("acceptTransfer", {{"transferId", staff}}, central);
    // Has to come before the log is read: entries still to be written would be missing from the
    // list.
    settleDuties();

    // The administrator's users record has no name: the sign-in account's stands in.
    const QString adminBName = runtime->identity().accountByUid(adminB)->displayName;
    // An empty name would equal the text of an entry without performedBy, and the comparison would
    // then pass for the wrong reason.
    ASSERT_FALSE(adminBName.isEmpty());
    const struct {
        const char *what;
        QString resource;
        QString target;
        // The school the entry is filed under. A moved account is logged at B, where it now
        // belongs, while the student has one entry at each school.
        QString schoolId;
        QString action;
        QString by;
    } cases[] = {
        {"the student's new record", "student", "s1", "B", "create", adminBName},
        {"the student's old record", "student", "s1", "A", "update", adminBName},
        {"the student's account", "user", studentUser, "B", "update", adminBName},
        {"the teacher's account", "user", teacherA, "B", "update", "Kofi Central"},
    };
    const auto entries = all("auditLogs");
    for (const auto &c : cases) {
        // Every matching name is collected, not just the first. Comparing with a list of one fails
        // when the entry is missing, when it is doubled and when it names someone else.
        QStringList by;
        for (const auto &e : entries) {
            if (e.data.value("resource") == Value(c.resource) && e.data.value("targetId") == Value(c.target)
                && e.data.value("schoolId") == Value(c.schoolId) && e.data.value("action") == Value(c.action))
                by << e.data.value("performedBy").toString();
        }
        EXPECT_EQ(by, QStringList{c.by}) << c.what;
    }
}

TEST_P(TransferCallablesTest, AcceptingRunsAgainWhenTheStoreRetriesAndMovesOnce)
{
    // The transfer is started before the fault is set up; the other way round, the discarded
    // attempt could be the one that creates it.
    const QString id = start(studentTransfer());
    // The first attempt is thrown away after it ran, as a backend asking for a retry does.
    runtime->store()->faults().failNextTransactionAttempts(1);
    EXPECT_EQ(call("acceptTransfer", {{"transferId", id}}, adminB).value("status"), Value("completed"));
    EXPECT_EQ(transfer(id).value("status"), Value("completed"));
    // The whole collection is read, not just s1, so that a second copy written under another id by
    // the repeated attempt would show as a size of 2.
    const auto moved =
        await(server().get(cloud::Query::collection(cloud::CollectionPath({"schools", "B", "students"})))).documents;
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved.first().id(), QStringLiteral("s1"));
    EXPECT_EQ(read(path({"schools", "A", "students", "s1"})).value("active"), Value(false));
}

TEST_P(TransferCallablesTest, AcceptingMovesAStaffMembersAccountAndProfile)
{
    // The profile has an id of its own, p1, and is tied to the account by its userId. The
    // privileges document, by contrast, uses the account's uid as its id.
    seed(path({"schools", "A", "staffProfiles", "p1"}),
         {{"userId", teacherA}, {"firstName", "Efua"}, {"assignedClasses", cloud::ValueList{"JHS 1"}}});
    seed(path({"schools", "A", "userPrivileges", teacherA}), {{"allowedTabs", cloud::ValueList{"grades"}}});
    // No reason is given, and the transfer still completes, so that field is optional for staff.
    const QString id = start({{"entityType", "staff"}, {"entityId", teacherA}, {"fromSchoolId", "A"}, {"toSchoolId", "B"}});
    call("acceptTransfer", {{"transferId", id}}, central);

    EXPECT_EQ(transfer(id).value("status"), Value("completed"));
    EXPECT_EQ(read(userDoc(teacherA)).value("schoolId"), Value("B"));
    // Unlike a student's record, the profile does not stay behind: it disappears from A and
    // appears at B under the same id.
    EXPECT_FALSE(exists(path({"schools", "A", "staffProfiles", "p1"})));
    const ValueMap profile = read(path({"schools", "B", "staffProfiles", "p1"}));
    EXPECT_EQ(profile.value("firstName"), Value("Efua"));
    // The classes belonged to the old school, so {"JHS 1"} becomes an empty list, while personal
    // fields such as the first name are kept.
    EXPECT_EQ(profile.value("assignedClasses"), Value(cloud::ValueList{}));
    // Rights granted at A must not outlast the move, or the account would keep them in a school it
    // has left.
    EXPECT_FALSE(exists(path({"schools", "A", "userPrivileges", teacherA})));
}

TEST_P(TransferCallablesTest, AMoveThatCannotBeMadeEndsFailedWithTheReason)
{
    // The record is removed after the transfer is started. Earlier, initiateTransfer itself would
    // answer not-found and acceptance would not be reached.
    const QString studentGone = start(studentTransfer());
    await(server().remove(path({"schools", "A", "students", "s1"})));
    EXPECT_EQ(callCode("acceptTransfer", {{"transferId", studentGone}}, adminB), "failed-precondition");
    // The caller gets an error, yet the new status and the reason are stored. The failure must
    // therefore be saved even though nothing of the move is.
    EXPECT_EQ(transfer(studentGone).value("status"), Value("failed"));
    EXPECT_FALSE(transfer(studentGone).value("failureReason").toString().isEmpty());
    EXPECT_FALSE(exists(path({"schools", "B", "students", "s1"})));

    // The founding administrator keeps the school.
    await(server().update(schoolDoc("A"), {{"lockedAdminUid", adminA}}));
    // Starting a founder's transfer succeeds. The lock is enforced on acceptance, which is where
    // the refusal is expected.
    const QString founder = start({{"entityType", "admin"}, {"entityId", adminA}, {"fromSchoolId", "A"}, {"toSchoolId", "B"}});
    // The message is a fixed opening followed by the particular reason, compared in full because
    // the error code alone would not tell this case from the missing student.
    EXPECT_EQ(callMessage("acceptTransfer", {{"transferId", founder}}, central),
              "The transfer could not be completed: The school's founding administrator cannot be transferred.");
    EXPECT_EQ(transfer(founder).value("status"), Value("failed"));
    EXPECT_EQ(read(userDoc(adminA)).value("schoolId"), Value("A"));
}

TEST_P(TransferCallablesTest, RejectAndCancelFollowTheStateMachine)
{
    const QString rejected = start(studentTransfer());
    // Rejecting belongs to the destination and cancelling to the origin, so adminA is refused here
    // and adminB is refused for the cancellation below.
    EXPECT_EQ(callCode("rejectTransfer", {{"transferId", rejected}}, adminA), "permission-denied");
    call("rejectTransfer", {{"transferId", rejected}, {"rejectReason", " Class is full "}}, adminB);
    EXPECT_EQ(transfer(rejected).value("status"), Value("rejected"));
    EXPECT_EQ(transfer(rejected).value("rejectReason"), Value("Class is full"));
    // adminA may cancel in general, so it is the state that stands in the way, and the message
    // names that state.
    EXPECT_EQ(callMessage("cancelTransfer", {{"transferId", rejected}}, adminA),
              "Only a pending transfer can be cancelled; this one is rejected.");

    // A rejected transfer does not block a new one for the same student.
    const QString cancelled = start(studentTransfer());
    EXPECT_EQ(callCode("cancelTransfer", {{"transferId", cancelled}}, adminB), "permission-denied");
    call("cancelTransfer", {{"transferId", cancelled}}, adminA);
    EXPECT_EQ(transfer(cancelled).value("status"), Value("cancelled"));
    EXPECT_EQ(callCode("acceptTransfer", {{"transferId", cancelled}}, adminB), "failed-precondition");
    // Neither the rejection nor the cancellation may touch the student's record.
    EXPECT_TRUE(read(path({"schools", "A", "students", "s1"})).value("active").toBool());

    // A well-formed id that matches nothing is not-found, while one with a slash is refused as
    // invalid-argument before it can form a path.
    EXPECT_EQ(callCode("acceptTransfer", {{"transferId", "no-such-transfer"}}, central), "not-found");
    EXPECT_EQ(callCode("cancelTransfer", {{"transferId", "../x"}}, central), "invalid-argument");
}

// A TEST_P suite runs only once it is instantiated with parameters, so this has to name the suite
// above.
LORVANE_SERVER_ON_EVERY_ENGINE(TransferCallablesTest);

}  // namespace
}  // namespace lorvane::server::test
