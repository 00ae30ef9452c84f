/*
 * Checks the services for students, staff and privileges against the embedded store, from edits of
 * one record to imports of hundreds of rows. An import is written in several commits, so the tests
 * make a chosen commit fail and then look for students, parent links or profiles that the undo
 * should have taken back. Rows come from importRows(), whose addresses decide how many links an
 * import makes and thereby which commit fails. Some imports run as a signed-in administrator under
 * the server's access rules. Staff accounts involve the identity service and the store together,
 * so a failure in one must be undone in the other.
 */
#include "school_data_fixture.h"

#include "lib/services/people_service.h"

namespace lorvane::test {
namespace {

using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;
namespace f = records::field;
namespace c = records::collection;

using PeopleTest = SchoolDataTest;

// The e-mail is stored exactly as given, so callers can pass blanks around an address or none at
// all.
ValueMap parent(const QString &type, const QString &email)
{
    return {{f::name, type + QStringLiteral(" Name")}, {f::email, email}, {f::type, type}, {f::isDeceased, false}};
}

// Without fatherEmail each row gets its own address, dad0, dad1 and so on, so n rows lead to n
// parent links. A given address is shared by the rows. The mother's address is empty and adds no
// link.
QList<ValueMap> importRows(int count, const QString &fatherEmail = {})
{
    QList<ValueMap> rows;
    for (int i = 0; i < count; ++i)
        rows.append({{f::firstName, QStringLiteral("Kofi%1").arg(i)},
                     {f::lastName, "Mensah"},
                     {f::className, "JHS 1A"},
                     {f::gender, "Male"},
                     {f::parent1, parent("father", fatherEmail.isEmpty() ? QStringLiteral("dad%1@example.com").arg(i) : fatherEmail)},
                     {f::parent2, parent("mother", "")},
                     {f::primaryParent, "father"}});
    return rows;
}

TEST_F(PeopleTest, StudentDirectoryListsActiveStudentsByLastNameAndFollowsChanges)
{
    put(rec(c::students, "s1"), {{f::lastName, "adams"}, {f::className, "P4"}, {f::active, true}});
    put(rec(c::students, "s2"), {{f::lastName, "Zimmer"}, {f::className, "P4"}, {f::active, true}});
    put(rec(c::students, "s3"), {{f::lastName, "Boateng"}, {f::className, "P5"}, {f::active, true}});
    put(rec(c::students, "s4"), {{f::lastName, "Appiah"}, {f::className, "P4"}, {f::active, false}});
    put(rec(c::students, "s5"), {{f::lastName, "Asare"}, {f::className, "P4"}});  // no active field
    put(rec(c::students, "s6"), {{f::className, "P4"}, {f::active, true}});         // no last name

    DocsProbe everyone, p4, all;
    auto r1 = students_->students(kSchool, &context_, everyone.callback());
    auto r2 = students_->students(kSchool, &context_, p4.callback(), {}, "P4");
    auto r3 = students_->studentsAll(kSchool, &context_, all.callback());
    ASSERT_TRUE(waitUntil([&] { return everyone.deliveries && p4.deliveries && all.deliveries; }));

    // Names compare by character code, so capitals come before small letters: Boateng, Zimmer,
    // adams. s6 has no last name, which counts as empty and goes first. The inactive s4 and s5,
    // which has no active field, are left out.
    EXPECT_EQ(everyone.ids(), QStringList({"s6", "s3", "s2", "s1"}));
    EXPECT_EQ(p4.ids(), QStringList({"s6", "s2", "s1"}));
    // This list takes students whatever their active field says, but s6 drops out of it for want
    // of a last name. The two lists therefore treat a nameless student differently.
    EXPECT_EQ(all.ids(), QStringList({"s4", "s5", "s3", "s2", "s1"}));

    // Noted before the change, so that the wait needs a delivery newer than this one.
    const int seen = p4.deliveries;
    await(students_->deactivateStudent(kSchool, "s2", "transferred"));
    ASSERT_TRUE(p4.waitPast(seen));
    EXPECT_EQ(p4.ids(), QStringList({"s6", "s1"}));
}

TEST_F(PeopleTest, StudentRecordLifecycle)
{
    const cloud::DocumentPath path =
        await(students_->addStudent(kSchool, {{f::firstName, "Ama"}, {f::lastName, "Owusu"}}));
    ValueMap d = data(path);
    EXPECT_EQ(d.value(f::active), Value(true));
    EXPECT_TRUE(d.value(f::createdAt).isTimestamp());
    // Creation stamps createdAt alone; updatedAt appears with the first update.
    EXPECT_FALSE(d.contains(f::updatedAt));

    await(students_->updateStudent(kSchool, path.id(), {{f::className, "P4"}}));
    d = data(path);
    EXPECT_EQ(d.value(f::className).toString(), "P4");
    EXPECT_TRUE(d.value(f::updatedAt).isTimestamp());

    await(students_->deactivateStudent(kSchool, path.id(), "transferred"));
    d = data(path);
    EXPECT_EQ(d.value(f::active), Value(false));
    EXPECT_EQ(d.value(f::deactivationReason).toString(), "transferred");
    EXPECT_TRUE(d.value(f::deactivatedAt).isTimestamp());

    await(students_->reactivateStudent(kSchool, path.id()));
    d = data(path);
    EXPECT_EQ(d.value(f::active), Value(true));
    // Reactivation writes explicit nulls and does not remove the fields. value() is null for an
    // absent key too, hence the added contains().
    EXPECT_TRUE(d.value(f::deactivationReason).isNull() && d.contains(f::deactivationReason));
    EXPECT_TRUE(d.value(f::deactivatedAt).isNull() && d.contains(f::deactivatedAt));

    // Updating or deactivating an unknown student fails and does not create a half-filled record.
    EXPECT_EQ(failureCode(students_->updateStudent(kSchool, "missing", {{f::className, "P4"}})), "not-found");
    EXPECT_EQ(failureCode(students_->deactivateStudent(kSchool, "missing", "completed")), "not-found");
    // An empty school id is refused as an argument.
    EXPECT_EQ(failureCode(students_->addStudent(QString(), {})), "invalid-argument");
}

TEST_F(PeopleTest, StaffProfilesKeepDisplayNameAndDefaults)
{
    PeopleService people(*db_, *identity_);
    // The blank before the name and the absent last name must both disappear: the display name is
    // "Yaw", with no space on either side.
    const QString byForm = await(people.addStaffProfile(kSchool, {{f::firstName, " Yaw"}, {f::role, "teacher"}}));
    ValueMap d = data(rec(c::staffProfiles, byForm));
    EXPECT_EQ(d.value(f::displayName).toString(), "Yaw");
    EXPECT_EQ(d.value(f::inviteStatus).toString(), "none");
    // A profile without an account carries userId as a stored null, not as an absent field.
    EXPECT_TRUE(d.contains(f::userId) && d.value(f::userId).isNull());
    EXPECT_TRUE(d.value(f::createdAt).isTimestamp() && d.value(f::updatedAt).isTimestamp());

    // Values given by the caller win over the defaults: the account id and the status "active" are
    // kept as they are.
    const QString bySheet = await(people.addStaffProfile(
        kSchool, {{f::firstName, "Efua"}, {f::lastName, "Darko"}, {f::userId, "uid-7"}, {f::inviteStatus, "active"}}));
    d = data(rec(c::staffProfiles, bySheet));
    EXPECT_EQ(d.value(f::displayName).toString(), "Efua Darko");
    EXPECT_EQ(d.value(f::userId).toString(), "uid-7");
    EXPECT_EQ(d.value(f::inviteStatus).toString(), "active");

    // Only a change of name recomputes the display name; a missing one counts as empty.
    await(people.updateStaffProfile(kSchool, bySheet, {{f::phone, "0241234567"}}));
    EXPECT_EQ(data(rec(c::staffProfiles, bySheet)).value(f::displayName).toString(), "Efua Darko");
    // The name is built from the fields of this update and not from the stored record, so "Efua"
    // drops out. A caller that changes one part has to send both.
    await(people.updateStaffProfile(kSchool, bySheet, {{f::lastName, "Asante"}}));
    EXPECT_EQ(data(rec(c::staffProfiles, bySheet)).value(f::displayName).toString(), "Asante");

    DocsProbe profiles;
    auto r = people.staffProfiles(kSchool, &context_, profiles.callback());
    ASSERT_TRUE(waitUntil([&] { return profiles.deliveries > 0; }));
    EXPECT_EQ(profiles.docs.size(), 2);

    await(people.deleteStaffProfile(kSchool, byForm));
    EXPECT_FALSE(document(rec(c::staffProfiles, byForm)).exists);
}

TEST_F(PeopleTest, StaffListsTheSchoolsStaffAccountsByName)
{
    PeopleService people(*db_, *identity_);
    put({"users", "u1"}, {{f::schoolId, kSchool}, {f::role, "teacher"}, {f::displayName, "Yaw"}});
    put({"users", "u2"}, {{f::schoolId, kSchool}, {f::role, "admin"}, {f::displayName, "Abena"}});
    put({"users", "u3"}, {{f::schoolId, kSchool}, {f::role, "parent"}, {f::displayName, "Kojo"}});
    put({"users", "u4"}, {{f::schoolId, kSchool}, {f::role, "accountant"}});  // no display name
    put({"users", "u5"}, {{f::schoolId, "school-2"}, {f::role, "teacher"}, {f::displayName, "Esi"}});

    DocsProbe staff, everyone;
    auto r1 = people.staff(kSchool, &context_, staff.callback());
    auto r2 = people.allUsersInSchool(kSchool, &context_, everyone.callback());
    ASSERT_TRUE(waitUntil([&] { return staff.deliveries && everyone.deliveries; }));
    // u3 is a parent and u5 belongs to another school. u4 has a staff role but no display name,
    // the field this list is ordered by, so it is left out.
    EXPECT_EQ(staff.ids(), QStringList({"u2", "u1"}));
    QStringList ids = everyone.ids();
    // No order is expected from this list, so the ids are sorted before they are compared. u4 does
    // appear here.
    ids.sort();
    EXPECT_EQ(ids, QStringList({"u1", "u2", "u3", "u4"}));
}

TEST_F(PeopleTest, TabAndFinancePrivilegesKeepEachOther)
{
    PeopleService people(*db_, *identity_);
    // The finance privileges are stored first, so the tab privileges saved next have to be merged
    // into an existing document. Replacing it would lose the list checked below.
    await(people.saveAccountantPrivileges(kSchool, "acc", {"receive_payments", "view_reports"}));
    await(people.saveUserPrivileges(kSchool, "acc", {"home", "finance"}, "accountant", "admin-uid"));
    await(people.saveUserPrivileges(kSchool, "tch", {}, "teacher", ""));
    put(rec(c::userPrivileges, "bare"), {{f::role, "teacher"}});

    const ValueMap acc = data(rec(c::userPrivileges, "acc"));
    EXPECT_EQ(acc.value(f::accountantPrivileges), Value(ValueList{"receive_payments", "view_reports"}));
    EXPECT_EQ(acc.value(f::role).toString(), "accountant");
    EXPECT_EQ(acc.value(f::updatedBy).toString(), "admin-uid");
    EXPECT_TRUE(acc.value(f::updatedAt).isTimestamp());

    // The other direction: saving finance privileges again must leave the allowed tabs alone.
    await(people.saveAccountantPrivileges(kSchool, "acc", {"manage_billing"}));
    EXPECT_EQ(data(rec(c::userPrivileges, "acc")).value(f::allowedTabs), Value(ValueList{"home", "finance"}));

    const auto all = await(people.loadAllPrivileges(kSchool));
    EXPECT_EQ(all.value("acc"), QStringList({"home", "finance"}));
    EXPECT_EQ(all.value("tch"), QStringList());
    // value() would give an empty list for an unknown user as well, so contains() is needed to
    // show that a record without tabs is still reported.
    EXPECT_TRUE(all.contains("bare"));
    EXPECT_EQ(all.size(), 3);
}

TEST_F(PeopleTest, IdCountersHandOutConsecutiveNumbers)
{
    // The result is the first number of the reserved range and the school keeps the last: five
    // numbers give 1 to 5, the next three 6 to 8.
    EXPECT_EQ(await(students_->reserveStudentIds(kSchool, 5)), 1);
    EXPECT_EQ(data(records::schoolDoc(kSchool)).value(f::studentIdLastNumber), Value(5));
    EXPECT_EQ(await(students_->reserveStudentIds(kSchool, 3)), 6);
    EXPECT_EQ(data(records::schoolDoc(kSchool)).value(f::studentIdLastNumber), Value(8));

    // A counter stored with a fraction is cut down to 41, so two staff ids become 42 and 43.
    await(db_->merge(records::schoolDoc(kSchool), {{f::staffIdLastNumber, 41.9}}));
    EXPECT_EQ(await(PeopleService(*db_, *identity_).reserveStaffIds(kSchool, 2)), 42);
    EXPECT_EQ(data(records::schoolDoc(kSchool)).value(f::staffIdLastNumber), Value(43));

    EXPECT_EQ(failureCode(students_->reserveStudentIds("no-such-school", 1)), "not-found");
    // Reading an unknown school gives an empty map, whereas reserving ids for it fails.
    EXPECT_TRUE(await(students_->schoolData("no-such-school")).isEmpty());
    EXPECT_EQ(await(students_->schoolData(kSchool)).value(f::name).toString(), "Abc Academy");
}

TEST_F(PeopleTest, ARetriedReservationHandsOutEachNumberOnce)
{
    store_->faults().failNextTransactionAttempts(2);
    // Two attempts are discarded before the third holds. The counter must end at 5: if the
    // discarded attempts counted, numbers would be skipped.
    EXPECT_EQ(await(students_->reserveStudentIds(kSchool, 5)), 1);
    EXPECT_EQ(data(records::schoolDoc(kSchool)).value(f::studentIdLastNumber), Value(5));

    store_->faults().failNextTransactionAttempts(1);
    EXPECT_EQ(await(students_->reserveStudentIds(kSchool, 3)), 6);
    EXPECT_EQ(data(records::schoolDoc(kSchool)).value(f::studentIdLastNumber), Value(8));

    store_->faults().failNextTransactionAttempts(3);
    // Staff numbers have a counter of their own, so they start at 1 although students have reached
    // 8, and the student counter does not move.
    EXPECT_EQ(await(PeopleService(*db_, *identity_).reserveStaffIds(kSchool, 2)), 1);
    EXPECT_EQ(data(records::schoolDoc(kSchool)).value(f::staffIdLastNumber), Value(2));
    EXPECT_EQ(data(records::schoolDoc(kSchool)).value(f::studentIdLastNumber), Value(8));
}

TEST_F(PeopleTest, StudentImportWritesChunksAndOneLinkPerParentEmail)
{
    QList<ValueMap> rows = importRows(250);
    // Rows 0 and 1 now share a father, which leaves 249 different father addresses for 250
    // students.
    rows[1] = importRows(1, "dad0@example.com").first();  // same father as row 0
    rows[2].insert(f::parent3, parent("guardian", "  aunt@example.com "));

    const auto calls = checkCallThreads();
    // Counts from here on; the students take 100 + 100 + 50 and the 250 links fit in one further
    // commit.
    int *commits = countCommits();
    EXPECT_EQ(await(students_->bulkImportStudents(kSchool, rows)), 250);
    EXPECT_EQ(*commits, 4);  // students in chunks of 100, then the links
    EXPECT_EQ(calls->offThreadCalls(), QStringList());

    const auto students = all(coll(c::students));
    ASSERT_EQ(students.size(), 250);
    const ValueMap &s = students.first().data;
    EXPECT_EQ(s.value(f::active), Value(true));
    for (const QString &stamp : {f::enrollmentDate, f::createdAt, f::updatedAt})
        EXPECT_TRUE(s.value(stamp).isTimestamp()) << stamp.toStdString();

    EXPECT_EQ(all(coll(c::parentLinks)).size(), 250);  // 249 fathers + the guardian; no link for empty e-mails
    EXPECT_TRUE(data(rec(c::parentLinks, "aunt@example.com")).value(f::updatedAt).isTimestamp());

    *commits = 0;
    // An import without rows ends with 0 and commits nothing, not even an empty batch.
    EXPECT_EQ(await(students_->bulkImportStudents(kSchool, {})), 0);
    EXPECT_EQ(*commits, 0);
}

TEST_F(PeopleTest, FailedImportLeavesNoStudentsSoARetryDoesNotDuplicate)
{
    // The 250 rows are written as 100, 100 and 50, so 200 students are already stored when the
    // failure comes and have to be removed again.
    failAfterCommitsTo(c::students, 2);  // the third chunk fails
    EXPECT_EQ(failureCode(students_->bulkImportStudents(kSchool, importRows(250))), "unavailable");
    EXPECT_TRUE(all(coll(c::students)).isEmpty());

    observers_.clear();
    EXPECT_EQ(await(students_->bulkImportStudents(kSchool, importRows(250))), 250);
    // Had the first 200 stayed behind, the retry would have made this 450.
    EXPECT_EQ(all(coll(c::students)).size(), 250);
}

TEST_F(PeopleTest, AnImportCutOffByShutdownEndsCancelledWithoutRunningOn)
{
#ifndef QT_NO_DEBUG
    // Qt 6.4's debug headers assert when a continuation's context is gone before
    // its future finishes; its release build drops the continuation, which is
    // what this test checks.
    GTEST_SKIP() << "needs Qt's release behaviour for a context destroyed early";
#endif
    // The program closes while the batches are being made on a worker: the
    // step that would start writing them belongs to the service, which goes
    // before its store (the container lets its services go with the store),
    // so nothing is written.
    int *commits = countCommits();
    // The future is deliberately not awaited: the service has to go while the work is still under
    // way.
    QFuture<int> import = students_->bulkImportStudents(kSchool, importRows(250));
    students_.reset();
    CloudApp::shutdown();
    ASSERT_TRUE(waitUntil([&] { return import.isFinished(); }));
    EXPECT_TRUE(import.isCanceled());
    // Lets a continuation that is still queued run before the commits are counted; otherwise a
    // late write could go unnoticed.
    processEvents();
    EXPECT_EQ(*commits, 0);
}

TEST_F(PeopleTest, FailedLinksUndoTheImportAndPutEarlierLinksBack)
{
    const cloud::DocumentPath dad0 = rec(c::parentLinks, "dad0@example.com");
    // The import does not write the note, so finding it with the old time afterwards shows that
    // the earlier link was put back whole and not just deleted or stamped anew.
    const ValueMap before{{f::updatedAt, day(2024, 9, 2)}, {f::note, "kept"}};
    put(dad0, before);

    // 501 distinct e-mails make two chunks of links; the second fails.
    const auto calls = checkCallThreads();
    failAfterCommitsTo(c::parentLinks, 1);
    EXPECT_EQ(failureCode(students_->bulkImportStudents(kSchool, importRows(501))), "unavailable");
    // Every step of the import and of its undo reached the store from the UI thread.
    EXPECT_EQ(calls->offThreadCalls(), QStringList());
    EXPECT_TRUE(all(coll(c::students)).isEmpty());
    // The first chunk had stored 500 links. Those the import created are gone, and the one that
    // existed before is left.
    ASSERT_EQ(all(coll(c::parentLinks)).size(), 1);
    EXPECT_EQ(data(dad0), before);

    observers_.clear();
    // With three rows there is a single chunk of links, and it fails outright. No link has to be
    // put back then, but the students written before it still have to go.
    store_->faults().failWritesTo(c::parentLinks, 1);
    EXPECT_EQ(failureCode(students_->bulkImportStudents(kSchool, importRows(3))), "unavailable");
    EXPECT_TRUE(all(coll(c::students)).isEmpty());
}

// The import as the program makes it: an administrator of the school, judged
// by the server's access rules.
class StudentImportUnderRulesTest : public SchoolDataTest {
protected:
    void SetUp() override
    {
        // The store and the identity service come from the base fixture, so it runs before the
        // rules are switched on and the user is made.
        SchoolDataTest::SetUp();
        useServerAccessRules();
        createUser(QStringLiteral("head@abc.edu.gh"), userRecord(QStringLiteral("admin"), kSchool));
        // From here on the imports are judged as calls of this administrator of kSchool.
        await(identity_->signInWithEmailAndPassword(QStringLiteral("head@abc.edu.gh"), kPassword));
    }

    // This school's links by address. The map sorts its keys, so keys() can be compared with a
    // fixed list whatever order the store answers in.
    QMap<QString, ValueMap> links()
    {
        QMap<QString, ValueMap> byEmail;
        for (const auto &link : all(coll(c::parentLinks)))
            byEmail.insert(link.id(), link.data);
        return byEmail;
    }

    // After the first chunk of links is stored, the commits that touch each
    // collection fail that many times.
    void failAfterFirstLinks(const QMap<QString, int> &failures)
    {
        // Shared with the observer, which outlives this call. It makes the faults be set once;
        // without it a later commit of links, such as one made by the undo, would set them again.
        auto armed = std::make_shared<bool>(false);
        observers_.append(std::make_shared<cloud::ListenerRegistration>(
            store_->addCommitObserver([this, armed, failures](const cloud::CommitInfo &info) {
                // The first change is enough to recognise a commit of links. Commits of students
                // pass by without arming anything.
                if (*armed || info.changes.isEmpty()
                    || info.changes.first().path.parent().collectionId() != c::parentLinks)
                    return;
                *armed = true;
                // Set once the first chunk has been committed, so that chunk stays stored and the
                // faults meet the commits after it.
                for (auto it = failures.cbegin(); it != failures.cend(); ++it)
                    store_->faults().failWritesTo(it.key(), it.value());
            })));
    }

    // Another school's link of an address, and the server's note that it linked it first.
    const cloud::DocumentPath otherSchools_ = records::schoolRecord("school-9", c::parentLinks, "dad0@example.com");
    const cloud::DocumentPath firstLink_{"parentSchoolLinks", "dad0@example.com"};
    // A link this school had before the import. The undo has to restore it, whereas links made by
    // the import are deleted.
    const cloud::DocumentPath ours_ = rec(c::parentLinks, "dad1@example.com");
    const ValueMap oursBefore_{{f::updatedAt, day(2024, 9, 2)}, {f::note, "kept"}};
};

TEST_F(StudentImportUnderRulesTest, AFailedImportTakesBackItsLinksAndNeverAnotherSchools)
{
    const ValueMap othersLink{{f::updatedAt, day(2024, 9, 1)}};
    put(otherSchools_, othersLink);
    put(firstLink_, {{f::schoolId, "school-9"}});
    put(ours_, oursBefore_);

    // 501 distinct e-mails make two chunks of links; the second fails.
    failAfterCommitsTo(c::parentLinks, 1);
    // The failure has to be the injected one. Were the undo to touch the other school's link, the
    // access rules would be in its way.
    EXPECT_EQ(failureCode(students_->bulkImportStudents(kSchool, importRows(501))), "unavailable");
    EXPECT_TRUE(all(coll(c::students)).isEmpty());
    const QMap<QString, ValueMap> afterFailure = links();
    // Of the 500 links in the first chunk just the earlier one is left, with its old content.
    EXPECT_EQ(afterFailure.keys(), QStringList({"dad1@example.com"}));
    EXPECT_EQ(afterFailure.value("dad1@example.com"), oursBefore_);

    // A successful import links its parents, the one another school linked
    // first too, and leaves the other school's records as they were.
    observers_.clear();
    EXPECT_EQ(await(students_->bulkImportStudents(kSchool, importRows(3))), 3);
    const QMap<QString, ValueMap> afterSuccess = links();
    EXPECT_EQ(afterSuccess.keys(), QStringList({"dad0@example.com", "dad1@example.com", "dad2@example.com"}));
    // The time is renewed while the note survives: linking merges into an existing document and
    // does not replace it.
    EXPECT_NE(afterSuccess.value("dad1@example.com").value(f::updatedAt), oursBefore_.value(f::updatedAt));
    EXPECT_EQ(afterSuccess.value("dad1@example.com").value(f::note), Value("kept"));
    EXPECT_EQ(data(otherSchools_), othersLink);
    EXPECT_EQ(data(firstLink_), ValueMap({{f::schoolId, "school-9"}}));
}

TEST_F(StudentImportUnderRulesTest, AnUndoThatCannotFinishSaysWhatIsStillStored)
{
    put(ours_, oursBefore_);
    // The second chunk of links fails, then putting the first back, and the
    // first of the two batches that remove the 501 students.
    failAfterFirstLinks({{c::parentLinks, 2}, {c::students, 1}});
    // The first chunk of links is tried three times: what it replaced is noted once.
    store_->faults().failNextTransactionAttempts(2);
    try {
        await(students_->bulkImportStudents(kSchool, importRows(501)));
        // Reached when await did not throw, so a wrongly successful import does not pass unseen.
        ADD_FAILURE() << "the import succeeded";
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), "unavailable");
        // The first chunk held 500 links: three are named and 500 - 3 = 497 are counted. The text
        // also gives the original failure first, so the cause is not lost behind the report on the
        // undo.
        EXPECT_EQ(e.message(), "Injected failure. The import could not be fully undone: 500 imported students and the "
                               "parent links of dad0@example.com, dad1@example.com, dad2@example.com and 497 more are "
                               "still stored.");
    }
    // The failed batch kept its 500 students, while the second batch of the undo still ran and
    // removed the last one of the 501.
    EXPECT_EQ(all(coll(c::students)).size(), 500);
    EXPECT_EQ(links().size(), 500);

    // Nothing left over: the plain failure.
    observers_.clear();
    // Clears away the 500 students left by the first half, so that the final check sees those of
    // the second import alone.
    await(db_->commit([&] {
        cloud::WriteBatch batch;
        for (const auto &student : all(coll(c::students)))
            batch.remove(student.path);
        return batch;
    }()));
    // This time the second chunk of links fails and the undo meets no fault, so the message must
    // carry no addition.
    failAfterFirstLinks({{c::parentLinks, 1}});
    try {
        await(students_->bulkImportStudents(kSchool, importRows(501)));
        ADD_FAILURE() << "the import succeeded";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), "Injected failure.");
    }
    EXPECT_TRUE(all(coll(c::students)).isEmpty());
}

TEST_F(PeopleTest, StaffImportIsPendingAndAllOrNothing)
{
    QList<ValueMap> rows;
    for (int i = 0; i < 600; ++i)
        rows.append({{f::firstName, "Yaw"}, {f::lastName, QStringLiteral("Boakye%1").arg(i)}, {f::inviteStatus, "active"},
                     {f::role, "Head Teacher"}});
    PeopleService people(*db_, *identity_);

    failAfterCommitsTo(c::staffProfiles, 1);
    // The 600 rows take two commits. The second fails, so the profiles of the first have to be
    // removed again.
    EXPECT_EQ(failureCode(people.bulkImportStaff(kSchool, rows)), "unavailable");
    EXPECT_TRUE(all(coll(c::staffProfiles)).isEmpty());
    observers_.clear();

    int *commits = countCommits();
    EXPECT_EQ(await(people.bulkImportStaff(kSchool, rows)), 600);
    EXPECT_EQ(*commits, 2);
    const auto profiles = all(coll(c::staffProfiles));
    ASSERT_EQ(profiles.size(), 600);
    // Which row comes first depends on the document ids, so the name is checked by its beginning.
    const FirestoreDoc d = FirestoreDoc::fromSnapshot(profiles.first());
    EXPECT_TRUE(d.strOr(f::displayName).startsWith("Yaw Boakye"));
    // The rows said "active", but an imported profile has no account yet and is stored as
    // "pending". The active flag checked next was not in the rows either; the import adds it.
    EXPECT_EQ(d.strOr(f::inviteStatus), "pending");
    EXPECT_TRUE(d.boolOr(f::active));
    EXPECT_TRUE(d.dateTime(f::createdAt) && d.dateTime(f::updatedAt));
}

class StaffAccountTest : public SchoolDataTest {
protected:
    void SetUp() override
    {
        SchoolDataTest::SetUp();
        people_ = std::make_unique<PeopleService>(*db_, *identity_);
    }
    void TearDown() override
    {
        // The service was built on the store and the identity service, so it is dropped before the
        // base fixture ends them.
        people_.reset();
        SchoolDataTest::TearDown();
    }

    // Stores a profile that has no account yet and gives its id, to be passed to grant().
    QString profile(const QString &role)
    {
        return await(people_->addStaffProfile(kSchool, {{f::firstName, "Yaw"}, {f::lastName, "Boakye"}, {f::role, role}}));
    }
    // Hands back the future unawaited, so a test can either wait for the account id or ask for the
    // failure code. The default address is shared, so a second grant in one test needs another
    // one.
    QFuture<QString> grant(const QString &profileId, const QString &role, const QString &email = QStringLiteral("yaw@example.com"))
    {
        return people_->createStaffSystemAccount("Yaw Boakye", email, kPassword, role, kSchool, profileId);
    }

    std::unique_ptr<PeopleService> people_;
};

TEST_F(StaffAccountTest, CreatesTheAccountItsUserRecordAndTheProfileLink)
{
    const QString profileId = profile("accountant");
    const QString uid = await(grant(profileId, "accountant"));
    ASSERT_FALSE(uid.isEmpty());
    EXPECT_FALSE(signedIn());  // the administrator's session is not touched

    const auto account = identity_->accountByUid(uid);
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->email, "yaw@example.com");

    const ValueMap user = data({"users", uid});
    EXPECT_EQ(user.value(f::role).toString(), "accountant");
    EXPECT_EQ(user.value(f::schoolId).toString(), kSchool);
    EXPECT_EQ(user.value(f::staffProfileId).toString(), profileId);
    EXPECT_EQ(user.value(f::displayName).toString(), "Yaw Boakye");
    EXPECT_EQ(user.value(f::active), Value(true));
    EXPECT_TRUE(user.value(f::createdAt).isTimestamp());

    const ValueMap linked = data(rec(c::staffProfiles, profileId));
    EXPECT_EQ(linked.value(f::userId).toString(), uid);
    EXPECT_EQ(linked.value(f::inviteStatus).toString(), "active");

    // The same e-mail again: the identity service's own message, nothing written.
    const QString other = profile("teacher");
    try {
        await(grant(other, "teacher"));
        ADD_FAILURE() << "a second account with the same e-mail was created";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), "EMAIL_EXISTS");
    }
    // The refusal came before the profile was linked, so the second profile still has no account.
    EXPECT_TRUE(data(rec(c::staffProfiles, other)).value(f::userId).isNull());
}

TEST_F(StaffAccountTest, GrantsOnlyStaffRoles)
{
    const std::pair<const char *, const char *> cases[] = {{"admin", "admin"}, {"teacher", "teacher"}};
    int n = 0;
    for (const auto &[asked, granted] : cases) {
        // Each pass needs its own address, because a repeated one is refused before the role could
        // be compared.
        const QString uid = await(grant(profile(asked), asked, QStringLiteral("staff%1@example.com").arg(n++)));
        EXPECT_EQ(data({"users", uid}).value(f::role).toString(), granted) << asked;
    }
}

TEST_F(StaffAccountTest, ARoleWithoutAPortalIsRefusedAndNothingIsStored)
{
    for (const char *role : {"non-teaching", "super_admin", "central_admin", "Bursar", "parent"}) {
        const QString profileId = profile(role);
        // Built from the profile's id, which makes the address different in each pass.
        const QString email = QStringLiteral("%1@example.com").arg(profileId.toLower());
        try {
            await(grant(profileId, role, email));
            ADD_FAILURE() << role << " was granted an account";
        } catch (const Error &e) {
            EXPECT_EQ(e.code(), "failed-precondition") << role;
            // The message has to name the refused role, so that the administrator can see which
            // one has no portal.
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(role))) << e.message().toStdString();
        }
        EXPECT_FALSE(identity_->accountByEmail(email).has_value()) << role;
        const ValueMap stored = data(rec(c::staffProfiles, profileId));
        EXPECT_TRUE(stored.value(f::userId).isNull()) << role;
        // The refusal concerns the account; the profile keeps the role it was given.
        EXPECT_EQ(stored.value(f::role).toString(), QString::fromUtf8(role));
    }
    // Checked once after the loop: none of the five refused roles left a user record.
    EXPECT_TRUE(await(db_->get(cloud::Query::collection(cloud::CollectionPath::root(c::users)))).isEmpty());
}

TEST_F(StaffAccountTest, FailedLinkRemovesTheAccountSoARetryWorks)
{
    // The profile does not exist yet: the link fails after the account was made.
    EXPECT_EQ(failureCode(grant("missing-profile", "teacher")), "not-found");
    // The account had been made by then, so the failed link has to delete it, or the address would
    // stay taken.
    EXPECT_FALSE(identity_->accountByEmail("yaw@example.com").has_value());

    const QString profileId = profile("teacher");
    store_->faults().failNextWrites(1);
    EXPECT_EQ(failureCode(grant(profileId, "teacher")), "unavailable");
    EXPECT_FALSE(identity_->accountByEmail("yaw@example.com").has_value());
    // Neither failure left a user record, so the deleted account has no trace in the store.
    EXPECT_TRUE(await(db_->get(cloud::Query::collection(cloud::CollectionPath::root(c::users)))).isEmpty());

    // Same address as in both failed tries. It would end in EMAIL_EXISTS if either account were
    // still there.
    const QString uid = await(grant(profileId, "teacher"));
    EXPECT_EQ(data(rec(c::staffProfiles, profileId)).value(f::userId).toString(), uid);
}

// A parent e-mail typed in the student sheet takes the import's path: the
// address is linked to the school (which has the server make the parent's
// account and queue the mail), the same whether or not another school linked
// it first, whose records stay as they were.
TEST_F(StudentImportUnderRulesTest, ParentsSavedFromTheSheetLinkTheirEmailsAsTheImportDoes)
{
    const ValueMap othersLink{{f::updatedAt, day(2024, 9, 1)}};
    put(otherSchools_, othersLink);
    put(firstLink_, {{f::schoolId, "school-9"}});
    const QString student = await(students_->addStudent(kSchool, importRows(1).first())).id();
    const ValueMap fields{{f::parent1, parent("father", " papa@example.com ")},
                          {f::parent2, parent("mother", "dad0@example.com")},
                          {f::parent3, parent("guardian", "")}};
    const StudentsService::ParentLinks outcome =
        await(students_->saveStudentParents(kSchool, student, fields));
    // The result follows the order of the parents, with blanks trimmed and the guardian's empty
    // address passed over. An address another school linked first is reported like the other one.
    EXPECT_EQ(outcome.linked, (QStringList{"papa@example.com", "dad0@example.com"}));
    EXPECT_EQ(links().keys(), (QStringList{"dad0@example.com", "papa@example.com"}));
    EXPECT_EQ(data(otherSchools_), othersLink);
    EXPECT_EQ(data(firstLink_), ValueMap({{f::schoolId, "school-9"}}));
    // Trimming applies to the link alone: the student record keeps the address as it was typed,
    // blanks included.
    EXPECT_EQ(data(coll(c::students).doc(student)).value(f::parent1).toMap().value(f::email).toString(),
              " papa@example.com ");
}

}  // namespace
}  // namespace lorvane::test
