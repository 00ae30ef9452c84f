/*
 * Covers the teacher's side: which days may be edited, saving registers and grades, substitute
 * duty, leave requests and the absence message. Writes are awaited and then read back raw from the
 * store, while lists come through live reads into a Probe. A register's document id is built from
 * class and date, which is what makes a second save of the same day land on the first. Tests that
 * depend on today's date fix the clock first. The last test repeats the main calls as a signed-in
 * teacher under the server's access rules.
 */
#include "portal_services_fixture.h"

#include "lib/services/teacher_data_service.h"

namespace lorvane::test {
namespace {

using TDS = TeacherDataService;
using DocsProbe = Probe<QList<FirestoreDoc>>;
using DocProbe = Probe<std::optional<FirestoreDoc>>;

// Keeps the delivered order, so one comparison checks both which documents came and how they were
// sorted.
QStringList ids(const QList<FirestoreDoc> &docs)
{
    QStringList out;
    for (const FirestoreDoc &d : docs)
        out.append(d.id());
    return out;
}

// Returns a list of one row, so a larger register is made by adding two results together.
ValueList rosterRow(const QString &studentId, const QString &status)
{
    return {ValueMap{{"studentId", studentId}, {"studentName", "Pupil " + studentId}, {"status", status}, {"note", ""}}};
}

class TeacherDataServiceTest : public PortalServicesFixture {};

// Saturday, Sunday and Monday all lead back to the same Friday: one day back, then over the
// weekend.
TEST(TeacherSchoolDays, PreviousSchoolDaySkipsWeekends)
{
    const struct {
        const char *day;
        const char *previous;
    } cases[] = {
        {"2025-03-10", "2025-03-07"},  // Monday -> Friday
        {"2025-03-09", "2025-03-07"},  // Sunday
        {"2025-03-08", "2025-03-07"},  // Saturday
        {"2025-03-11", "2025-03-10"},  // Tuesday -> Monday
        {"2025-01-01", "2024-12-31"},  // across the year
    };
    for (const auto &c : cases)
        EXPECT_EQ(TDS::prevSchoolDay(c.day), QLatin1String(c.previous)) << c.day;
    // 2025-02-30 has the right form but is no day in the calendar, and it fails like plain text
    // does instead of rolling over into March.
    for (const char *bad : {"", "2025-02-30", "10/03/2025", "today"})
        EXPECT_THROW(TDS::prevSchoolDay(bad), Error) << bad;
}

TEST_F(TeacherDataServiceTest, OnAMondayTheTeacherMayEditThatDayAndTheFridayBefore)
{
    // On Monday 10 March the previous school day is Friday 7 March, so those two are open. The
    // weekend between them stays closed, and so do Thursday and tomorrow.
    setLocalNow(QDateTime(QDate(2025, 3, 10), QTime(7, 30)));
    const struct {
        const char *day;
        bool editable;
    } cases[] = {{"2025-03-10", true}, {"2025-03-07", true}, {"2025-03-08", false},
                 {"2025-03-09", false}, {"2025-03-06", false}, {"2025-03-11", false}};
    for (const auto &c : cases)
        EXPECT_EQ(TDS::isEditableDate(c.day), c.editable) << c.day;
    EXPECT_THROW(TDS::isEditableDate("not a day"), Error);
}

// Class names that differ only in the length of their gaps share an id; a tab followed by a blank
// also gives one underscore.
TEST(TeacherAttendanceIds, EachRunOfBlanksBecomesOneUnderscore)
{
    EXPECT_EQ(TDS::attendanceDocId("JHS  1 A", "2025-03-04"), "JHS_1_A_2025-03-04");
    EXPECT_EQ(TDS::attendanceDocId("Primary\t 3", "2025-03-04"), "Primary_3_2025-03-04");
    EXPECT_EQ(TDS::attendanceDocId("KG1", "2025-03-04"), "KG1_2025-03-04");
}

TEST_F(TeacherDataServiceTest, SavingTheSameDayTwiceKeepsOnlyTheSecondRegister)
{
    DocProbe probe;
    auto reg = TDS::attendanceRecord("S", "JHS  1", "2025-03-04", &context_, probe.callback(), probe.onError());
    ASSERT_TRUE(probe.next(0));
    EXPECT_FALSE(*probe.value);

    // Two rows are saved first and one row second. The result must be the second alone, so a save
    // replaces the records and does not merge them by student.
    await(TDS::submitAttendance("S", "JHS  1", "2025-03-04", rosterRow("a", "absent") + rosterRow("b", "present"), "t1", "Mr Mensah"));
    await(TDS::submitAttendance("S", "JHS  1", "2025-03-04", rosterRow("c", "late"), "t2", "Mrs Asante"));
    const ValueMap saved = stored(docPath({"schools", "S", "attendance", "JHS_1_2025-03-04"}));
    EXPECT_EQ(saved.value("records"), Value(rosterRow("c", "late")));
    EXPECT_EQ(saved.value("teacherId"), Value("t2"));
    // The id has one underscore for the two blanks, but the field keeps the name as typed.
    EXPECT_EQ(saved.value("className"), Value("JHS  1"));
    EXPECT_EQ(saved.value("date"), Value("2025-03-04"));
    EXPECT_TRUE(saved.value("submittedAt").isTimestamp());
    // The delivery for the first save may come on its own, so the wait is for t2 and not for a
    // number of deliveries.
    ASSERT_TRUE(waitUntil([&] { return probe.value && *probe.value && (*probe.value)->strOr("teacherId") == "t2"; }));
}

TEST_F(TeacherDataServiceTest, RegisterHistoryAndRangesAreOrderedAndBounded)
{
    for (const char *day : {"2025-03-03", "2025-03-04", "2025-03-05", "2025-03-06"})
        await(TDS::submitAttendance("S", "P1", day, rosterRow("a", "present"), "t1", "T"));
    await(TDS::submitAttendance("S", "P2", "2025-03-04", rosterRow("z", "present"), "t1", "T"));

    DocsProbe history, range;
    auto h = TDS::classAttendanceHistory("S", "P1", &context_, history.callback(), history.onError());
    // Both ends of the range are included, and it runs oldest first, while the history runs newest
    // first. P2 has a register on a day inside the range, to show that the class is filtered.
    auto r = TDS::attendanceDateRange("S", "P1", "2025-03-04", "2025-03-05", &context_, range.callback(), range.onError());
    ASSERT_TRUE(history.next(0) && range.next(0));
    EXPECT_EQ(ids(*history.value), QStringList({"P1_2025-03-06", "P1_2025-03-05", "P1_2025-03-04", "P1_2025-03-03"}));
    EXPECT_EQ(ids(*range.value), QStringList({"P1_2025-03-04", "P1_2025-03-05"}));
}

TEST_F(TeacherDataServiceTest, GradeSubmissionsArePublishedOnlyUnderTheDirectWorkflow)
{
    const ValueList records{ValueMap{{"studentId", "a"}, {"score", "70.6"}, {"grade", "2"}}};
    const QString pending = await(TDS::submitGrades("S", "2024/2025", "JHS 1", 60, "2step", records, 40, "Maths", "t1", "T", "1"));
    const QString direct = await(TDS::submitGrades("S", "2024/2025", "JHS 1", std::nullopt, "direct", records, std::nullopt, "Maths", "t1", "T", "1"));
    const QString oneStep = await(TDS::submitGrades("S", "2024/2025", "JHS 1", std::nullopt, "1step", records, std::nullopt, "Maths", "t1", "T", "1"));
    // Ids are new for each submission, so sending the same class, subject and term again adds a
    // document, unlike a register.
    EXPECT_NE(pending, direct);

    const ValueMap p = stored(docPath({"schools", "S", "grades", pending}));
    EXPECT_EQ(p.value("status"), Value("pending"));
    EXPECT_FALSE(p.contains("publishedAt"));
    EXPECT_EQ(p.value("sbaWeight"), Value(qint64(40)));
    EXPECT_EQ(p.value("examWeight"), Value(qint64(60)));
    EXPECT_EQ(p.value("records"), Value(records));
    EXPECT_EQ(p.value("academicYear"), Value("2024/2025"));
    EXPECT_TRUE(p.value("submittedAt").isTimestamp());
    const ValueMap d = stored(docPath({"schools", "S", "grades", direct}));
    EXPECT_EQ(d.value("status"), Value("published"));
    EXPECT_TRUE(d.value("publishedAt").isTimestamp());
    EXPECT_FALSE(d.contains("sbaWeight"));
    // Of the three workflows only direct publishes at once; 1step waits as pending like 2step.
    EXPECT_EQ(stored(docPath({"schools", "S", "grades", oneStep})).value("status"), Value("pending"));

    DocsProbe mine;
    auto reg = TDS::teacherGrades("S", "t1", &context_, mine.callback(), mine.onError());
    ASSERT_TRUE(mine.next(0));
    EXPECT_EQ(mine.value->size(), 3);
}

TEST_F(TeacherDataServiceTest, SubstitutesWindowRunsFromAWeekAgoToTomorrow)
{
    // With today at 12 March the window runs from the 5th to the 13th, both included, so the 4th
    // and the 14th drop out. The newest comes first.
    setLocalNow(QDateTime(QDate(2025, 3, 12), QTime(10, 0)));  // a Wednesday
    for (const char *day : {"2025-03-04", "2025-03-05", "2025-03-12", "2025-03-13", "2025-03-14"})
        seed(docPath({"schools", "S", "substitutes", QString("sub-") + day}), {{"substituteId", "t1"}, {"date", day}});
    seed(docPath({"schools", "S", "substitutes", "other"}), {{"substituteId", "t2"}, {"date", "2025-03-12"}});

    DocsProbe probe;
    auto reg = TDS::teacherSubstitutes("S", "t1", &context_, probe.callback(), probe.onError());
    ASSERT_TRUE(probe.next(0));
    EXPECT_EQ(ids(*probe.value), QStringList({"sub-2025-03-13", "sub-2025-03-12", "sub-2025-03-05"}));

    await(TDS::confirmSubstitute("S", "sub-2025-03-12"));
    const ValueMap confirmed = stored(docPath({"schools", "S", "substitutes", "sub-2025-03-12"}));
    EXPECT_EQ(confirmed.value("status"), Value("confirmed"));
    EXPECT_TRUE(confirmed.value("confirmedAt").isTimestamp());
    // Declining deletes the document instead of marking it, which is why the confirmation that
    // follows finds nothing.
    await(TDS::declineSubstitute("S", "sub-2025-03-13"));
    EXPECT_FALSE(exists(docPath({"schools", "S", "substitutes", "sub-2025-03-13"})));
    EXPECT_EQ(failureCode(TDS::confirmSubstitute("S", "sub-2025-03-13")), "not-found");
}

TEST_F(TeacherDataServiceTest, LeaveRequestsArePendingWhateverTheFormSays)
{
    // The service sets status and createdAt itself, over what the form sent; other fields such as
    // type pass through.
    const DocumentPath path = await(TDS::submitLeaveRequest(
        "S", {{"teacherId", "t1"}, {"type", "sick"}, {"status", "approved"}, {"createdAt", "yesterday"}}));
    const ValueMap saved = stored(path);
    EXPECT_EQ(saved.value("status"), Value("pending"));
    EXPECT_TRUE(saved.value("createdAt").isTimestamp());
    EXPECT_EQ(saved.value("type"), Value("sick"));

    Probe<QList<FirestoreDoc>> mine;
    auto reg = TDS::myLeaveRequests("S", "t1", &context_, mine.callback(), mine.onError());
    ASSERT_TRUE(mine.next(0));
    EXPECT_EQ(ids(*mine.value), QStringList({path.id()}));
}

TEST_F(TeacherDataServiceTest, AbsenceSmsGoesToTheCallableAndNeverFails)
{
    QList<std::pair<QString, ValueMap>> calls;
    bool fail = false;
    // The function captures locals by reference, so it must be uninstalled before they go out of
    // scope; this test does so itself, ahead of TearDown.
    CloudFunctions::setInvoker([&](const QString &region, const QString &name, const ValueMap &data) {
        EXPECT_EQ(region, "us-central1");
        calls.append({name, data});
        if (fail)
            return QtFuture::makeExceptionalFuture<ValueMap>(Error(errc::Unavailable, "offline"));
        return QtFuture::makeReadyFuture(ValueMap{});
    });

    // No number, whether nullopt or empty, means that no call is made.
    await(TDS::smsAbsent("Ama Owusu", "2025-03-04", std::nullopt));
    await(TDS::smsAbsent("Ama Owusu", "2025-03-04", QString()));
    EXPECT_TRUE(calls.isEmpty());

    await(TDS::smsAbsent("Ama Owusu", "2025-03-04", QString("0241234567")));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].first, "sendLorvaneSms");
    EXPECT_EQ(calls[0].second.value("to"), Value("0241234567"));
    EXPECT_EQ(calls[0].second.value("message"),
              Value("Lorvane: Ama Owusu was marked ABSENT on 2025-03-04. Please contact the school if you need assistance."));

    fail = true;
    // The call is still made and its future fails, but the failure is swallowed. Having no invoker
    // installed, as in the lines below, is no failure for the caller either.
    EXPECT_NO_THROW(await(TDS::smsAbsent("Ama", "2025-03-04", QString("0241234567"))));
    CloudFunctions::setInvoker({});
    EXPECT_NO_THROW(await(TDS::smsAbsent("Ama", "2025-03-04", QString("0241234567"))));
}

TEST_F(TeacherDataServiceTest, TheTeachersProfileIsTheFirstLinkedOne)
{
    DocProbe probe;
    auto reg = TDS::teacherProfile("S", "t1", &context_, probe.callback(), probe.onError());
    ASSERT_TRUE(probe.next(0));
    EXPECT_FALSE(*probe.value);
    seed(docPath({"schools", "S", "staffProfiles", "p1"}), {{"userId", "t1"}, {"firstName", "Kwame"}});
    ASSERT_TRUE(waitUntil([&] { return *probe.value && (*probe.value)->id() == "p1"; }));

    DocsProbe bad;
    auto badReg = TDS::classAttendanceHistory("", "P1", &context_, bad.callback(), bad.onError());
    // Checked without a wait: the error for an empty school id is reported before the call
    // returns.
    EXPECT_EQ(bad.error, "invalid-argument");
}

TEST_F(TeacherDataServiceTest, TeachersWriteTheirSchoolsRegistersButNotAnotherSchools)
{
    setSchool("S", "active");
    // Both schools are active, so the refusals for X come from the teacher belonging to S and not
    // from the state of the school.
    setSchool("X", "active");
    const QString teacher = createUser("teacher@alpha.gh", userRecord("teacher", "S"));
    seed(docPath({"schools", "S", "substitutes", "mine"}), {{"substituteId", teacher}, {"date", "2025-03-12"}});
    seed(docPath({"schools", "S", "substitutes", "theirs"}), {{"substituteId", "someone"}, {"date", "2025-03-12"}});
    useServerAccessRules();
    await(identity_->signInWithEmailAndPassword("teacher@alpha.gh", kPassword));

    EXPECT_EQ(failureCode(TDS::submitAttendance("S", "P1", "2025-03-04", rosterRow("a", "absent"), teacher, "T")), "");
    EXPECT_EQ(failureCode(TDS::submitGrades("S", "2024/2025", "P1", 60, "2step", {}, 40, "Maths", teacher, "T", "1")), "");
    EXPECT_EQ(failureCode(TDS::submitLeaveRequest("S", {{"teacherId", teacher}, {"type", "sick"}})), "");
    EXPECT_EQ(failureCode(TDS::confirmSubstitute("S", "mine")), "");
    // The same call on two documents that differ only in substituteId: the teacher may confirm a
    // duty of their own and no one else's.
    EXPECT_EQ(failureCode(TDS::confirmSubstitute("S", "theirs")), "permission-denied");
    EXPECT_EQ(failureCode(TDS::submitLeaveRequest("S", {{"teacherId", "someone"}})), "permission-denied");
    EXPECT_EQ(failureCode(TDS::submitAttendance("X", "P1", "2025-03-04", rosterRow("a", "absent"), teacher, "T")),
              "permission-denied");
    EXPECT_EQ(failureCode(TDS::submitGrades("X", "2024/2025", "P1", 60, "direct", {}, 40, "Maths", teacher, "T", "1")),
              "permission-denied");

    DocsProbe leave, history;
    auto r1 = TDS::myLeaveRequests("S", teacher, &context_, leave.callback(), leave.onError());
    auto r2 = TDS::classAttendanceHistory("S", "P1", &context_, history.callback(), history.onError());
    ASSERT_TRUE(leave.next(0) && history.next(0));
    // The wait ends on an error too, so the empty code is what shows that the rules let the read
    // through.
    EXPECT_EQ(leave.error, "");
    EXPECT_EQ(leave.value->size(), 1);
    EXPECT_EQ(history.value->size(), 1);
}

}  // namespace
}  // namespace lorvane::test
