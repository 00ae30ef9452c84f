/*
 * Checks what the student and parent portals derive and read. The plain tests pass hand-built
 * documents straight to static helpers, with no fixture. The fixture tests seed a store, open live
 * reads that report into Probe objects, and wait for a first delivery before looking at a value.
 * Probes are declared ahead of the read handles because their callbacks hold the probe's address:
 * locals are destroyed in reverse order, so the handles go first.
 */
#include "portal_services_fixture.h"

#include "lib/services/parent_data_service.h"
#include "lib/services/student_data_service.h"

namespace lorvane::test {
namespace {

using SDS = StudentDataService;
using PDS = ParentDataService;

// The date goes in twice, as the document's id and as a field. Entries take theirs from the field,
// as the document "nodate" shows below: it has an id but yields an empty date.
FirestoreDoc day(const QString &date, const ValueList &records)
{
    return FirestoreDoc(date, {{"date", date}, {"records", records}});
}

// A null note leaves the key out, so such a row tests a missing field and not a stored null.
// Status is stored whatever it is, null included.
ValueMap row(const QString &studentId, const Value &status, const Value &note = Value())
{
    ValueMap r{{"studentId", studentId}, {"status", status}};
    if (!note.isNull())
        r.insert("note", note);
    return r;
}

StudentAttendanceEntry entry(const QString &status)
{
    return {"2025-03-04", status, {}};
}

StudentGradeEntry grade(const QString &term, const Value &score)
{
    return {"Maths", term, "2024/2025", score, std::nullopt, {}, {}};
}

// Five documents give student b three entries, in input order. The second day has two rows for b
// and the first, late, wins. The third day and "odd" give nothing, while "nodate" skips the text
// "junk" and still yields an entry.
TEST(StudentDerivedViews, AttendanceEntriesComeFromTheStudentsFirstRow)
{
    const QList<FirestoreDoc> days{
        day("2025-03-03", {row("a", "present"), row("b", "absent", "sick")}),
        day("2025-03-04", {row("b", "late"), row("b", "absent")}),
        day("2025-03-05", {row("a", "absent")}),             // the student has no row
        FirestoreDoc("odd", {{"records", "not a list"}}),   // no records at all
        FirestoreDoc("nodate", {{"records", ValueList{"junk", row("b", Value())}}}),
    };
    const QList<StudentAttendanceEntry> mine = SDS::myAttendance(days, "b");
    ASSERT_EQ(mine.size(), 3);
    EXPECT_EQ(mine[0].date, "2025-03-03");
    EXPECT_EQ(mine[0].status, "absent");
    EXPECT_EQ(mine[0].note, "sick");
    EXPECT_EQ(mine[1].status, "late");
    EXPECT_EQ(mine[2].date, "");
    EXPECT_EQ(mine[2].status, "");

    // A status or note of another type than text counts as missing.
    const QList<StudentAttendanceEntry> odd = SDS::myAttendance(
        {day("2025-03-03", {row("b", qint64(1), "sick")}), day("2025-03-04", {row("b", "present", true)})}, "b");
    // Fields are judged one by one: the integer status reads as empty but its note "sick" stays,
    // and the boolean note is dropped without touching "present".
    ASSERT_EQ(odd.size(), 2);
    EXPECT_EQ(odd[0].status, "");
    EXPECT_EQ(odd[0].note, "sick");
    EXPECT_EQ(odd[1].status, "present");
    EXPECT_EQ(odd[1].note, "");
}

// Only g1 and g3 have a row for b, so mine[1] is g3, whose missing subject reads as empty text.
// Scores keep their stored type: "70.6" stays text.
TEST(StudentDerivedViews, GradeEntriesKeepStoredValuesAndCountOddGradesAsMissing)
{
    const QList<FirestoreDoc> submissions{
        FirestoreDoc("g1", {{"subject", "Maths"}, {"term", "1"}, {"academicYear", "2024/2025"},
                            {"records", ValueList{ValueMap{{"studentId", "b"}, {"score", "70.6"}, {"grade", "2"},
                                                           {"rawSba", "30"}, {"rawExam", qint64(80)}}}}}),
        FirestoreDoc("g2", {{"subject", qint64(5)}, {"records", ValueList{ValueMap{{"studentId", "a"}}}}}),
        FirestoreDoc("g3", {{"records", ValueList{ValueMap{{"studentId", "b"}, {"score", qint64(80)}}}}}),
    };
    const QList<StudentGradeEntry> mine = SDS::myGrades(submissions, "b");
    ASSERT_EQ(mine.size(), 2);
    EXPECT_EQ(mine[0].subject, "Maths");
    EXPECT_EQ(mine[0].score, Value("70.6"));
    EXPECT_EQ(mine[0].grade, QString("2"));
    EXPECT_EQ(mine[0].rawExam, Value(qint64(80)));
    EXPECT_EQ(mine[1].subject, "");
    EXPECT_EQ(mine[1].grade, std::nullopt);

    const FirestoreDoc oddGrade("g", {{"records", ValueList{ValueMap{{"studentId", "b"}, {"grade", qint64(1)}}}}});
    const FirestoreDoc oddRemark("g", {{"records", ValueList{ValueMap{{"studentId", "b"}, {"remarks", 1.5}}}}});
    const QList<StudentGradeEntry> odd = SDS::myGrades({oddGrade, oddRemark}, "b");
    ASSERT_EQ(odd.size(), 2);
    EXPECT_EQ(odd[0].grade, std::nullopt);
}

TEST(StudentFigures, AttendanceRateAndTermAverage)
{
    // No entries means no rate at all, which is different from a rate of 0.
    EXPECT_EQ(SDS::computeAttendanceRate({}), std::nullopt);
    // Late counts as attended: (3 + 1) / 5 = 80.
    EXPECT_EQ(SDS::computeAttendanceRate({entry("present"), entry("present"), entry("present"), entry("late"),
                                          entry("absent")}),
              80);
    // 2 / 3 = 66.67, rounded to the nearest whole percent.
    EXPECT_EQ(SDS::computeAttendanceRate({entry("present"), entry("present"), entry("absent")}), 67);
    EXPECT_EQ(SDS::computeAttendanceRate({entry("present"), entry("absent")}), 50);
    // Statuses match by exact case. "Present" and the empty status still count in the total, so
    // this is 0 of 2 and not a missing rate.
    EXPECT_EQ(SDS::computeAttendanceRate({entry("Present"), entry("")}), 0);

    const QList<StudentGradeEntry> grades{grade("1", "70.6"), grade("1", qint64(80)), grade("1", "absent"),
                                          grade("2", 50.0), grade("2", Value())};
    // The text "70.6" is read as a number while "absent" is left out of both sum and count: (70.6
    // + 80) / 2 = 75.3.
    EXPECT_EQ(SDS::computeTermAverage(grades, QString("1")), 75);
    EXPECT_EQ(SDS::computeTermAverage(grades), 67);  // (70.6 + 80 + 50) / 3 = 66.87
    EXPECT_EQ(SDS::computeTermAverage(grades, QString("3")), std::nullopt);
    EXPECT_EQ(SDS::computeTermAverage({grade("1", "n/a")}), std::nullopt);
    EXPECT_EQ(SDS::computeTermAverage({grade("1", 62.5), grade("1", qint64(63))}), 63);  // 62.75
    EXPECT_EQ(SDS::computeTermAverage({grade("1", 0.5)}), 1);  // halves away from zero
}

// The sign follows the currency symbol. 999.999 becomes 1,000.00, so rounding has to come before
// the thousands are grouped. 0.125 is exact in binary, a true tie, and rounding to even would give
// 0.12 here.
TEST(StudentFigures, CediFormat)
{
    const struct {
        double amount;
        const char *text;
    } cases[] = {
        {1234567.5, "₵1,234,567.50"}, {0, "₵0.00"},          {-123, "₵-123.00"},
        {-1234.5, "₵-1,234.50"},      {999.999, "₵1,000.00"}, {1234.5, "₵1,234.50"},
        {100, "₵100.00"},             {0.125, "₵0.13"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SDS::fmtGHS(c.amount), QString::fromUtf8(c.text)) << c.amount;
}

class StudentParentServiceTest : public PortalServicesFixture {};

TEST_F(StudentParentServiceTest, StudentReadsFollowTheirFiltersAndOrders)
{
    seed(docPath({"schools", "S", "students", "s1"}), {{"userId", "u1"}, {"firstName", "Ama"}});
    for (const auto &[id, cls, status] :
         {std::tuple{"g1", "JHS 1", "published"}, {"g2", "JHS 1", "pending"}, {"g3", "JHS 2", "published"}})
        seed(docPath({"schools", "S", "grades", id}),
             {{"className", cls}, {"status", status}, {"createdAt", QDateTime::currentDateTimeUtc()}});
    seed(docPath({"schools", "S", "timetable", "current"}), {{"schedule", ValueMap{}}});

    Probe<std::optional<FirestoreDoc>> student, timetable, nobody;
    Probe<QList<FirestoreDoc>> grades;
    auto r1 = SDS::studentByUserId("S", "u1", &context_, student.callback(), student.onError());
    auto r2 = SDS::studentByUserId("S", "u2", &context_, nobody.callback(), nobody.onError());
    auto r3 = SDS::classGrades("S", "JHS 1", &context_, grades.callback(), grades.onError());
    auto r4 = SDS::savedTimetable("S", &context_, timetable.callback(), timetable.onError());
    // next(0) also returns on an error, so this line proves that each read answered, not that it
    // succeeded.
    ASSERT_TRUE(student.next(0) && nobody.next(0) && grades.next(0) && timetable.next(0));
    // Two optionals are nested: the probe's says whether a delivery came, the inner one whether a
    // document was found. For u2 a delivery comes with the inner one empty.
    EXPECT_EQ((*student.value)->id(), "s1");
    EXPECT_FALSE(*nobody.value);
    ASSERT_EQ(grades.value->size(), 1);
    EXPECT_EQ(grades.value->first().id(), "g1");
    EXPECT_TRUE(*timetable.value);
}

// The documents carry no school field, so A and B can come only from the path. Esi is inactive and
// is still listed; the child of "someone else" is not.
TEST_F(StudentParentServiceTest, LinkedChildrenAcrossSchoolsCarryTheirSchoolFromThePath)
{
    seed(docPath({"schools", "A", "students", "k1"}), {{"parentUserId", "p"}, {"firstName", "Kojo"}});
    seed(docPath({"schools", "B", "students", "k2"}), {{"parentUserId", "p"}, {"firstName", "Esi"}, {"active", false}});
    seed(docPath({"schools", "B", "students", "x"}), {{"parentUserId", "someone else"}});

    Probe<QList<LinkedChild>> everywhere, inA;
    auto r1 = PDS::linkedStudents(std::nullopt, "p", &context_, everywhere.callback(), everywhere.onError());
    auto r2 = PDS::linkedStudents(QString("A"), "p", &context_, inA.callback(), inA.onError());
    ASSERT_TRUE(everywhere.next(0) && inA.next(0));
    ASSERT_EQ(everywhere.value->size(), 2);
    QMap<QString, QString> schoolOf;
    for (const LinkedChild &child : *everywhere.value)
        schoolOf.insert(child.studentId(), child.schoolId());
    EXPECT_EQ(schoolOf.value("k1"), "A");
    EXPECT_EQ(schoolOf.value("k2"), "B");
    ASSERT_EQ(inA.value->size(), 1);
    EXPECT_EQ(inA.value->first().firstName(), "Kojo");
    EXPECT_TRUE(inA.value->first().active());

    // With no children there is nothing to choose. Otherwise a missing or unknown selection falls
    // back to the first child, so a stale id such as "gone" still gives one.
    EXPECT_EQ(PDS::activeChild({}, QString("k1")), std::nullopt);
    EXPECT_EQ(PDS::activeChild(*everywhere.value, std::nullopt)->studentId(), everywhere.value->first().studentId());
    EXPECT_EQ(PDS::activeChild(*everywhere.value, QString("k2"))->studentId(), "k2");
    EXPECT_EQ(PDS::activeChild(*everywhere.value, QString("gone"))->studentId(), everywhere.value->first().studentId());
}

// The rules must admit a query across schools when it filters on the caller's own uid.
TEST_F(StudentParentServiceTest, ParentsOnlySeeTheirOwnChildrenThroughTheAccessRules)
{
    seed(docPath({"schools", "A", "students", "k1"}), {{"parentUserId", "p"}});
    const QString parent = createUser("parent@home.gh", userRecord("parent", QString()));
    seed(docPath({"schools", "B", "students", "k2"}), {{"parentUserId", parent}});
    useServerAccessRules();
    await(identity_->signInWithEmailAndPassword("parent@home.gh", kPassword));

    Probe<QList<LinkedChild>> mine;
    auto reg = PDS::linkedStudents(std::nullopt, parent, &context_, mine.callback(), mine.onError());
    ASSERT_TRUE(mine.next(0));
    EXPECT_EQ(mine.error, "");
    ASSERT_EQ(mine.value->size(), 1);
    EXPECT_EQ(mine.value->first().schoolId(), "B");

    Probe<QList<LinkedChild>> theirs;
    auto other = PDS::linkedStudents(std::nullopt, "p", &context_, theirs.callback(), theirs.onError());
    ASSERT_TRUE(theirs.next(0));
    // Asking for another parent's children is refused as a whole; it does not come back as an
    // empty list.
    EXPECT_EQ(theirs.error, "permission-denied");
}

TEST_F(StudentParentServiceTest, ReadOnlyWindowLastsNinetyDaysAfterDeactivation)
{
    const QDateTime now(QDate(2025, 6, 1), QTime(12, 0));
    setLocalNow(now);
    const auto child = [&](std::optional<qint64> minutesAgo, const Value &active = false) {
        ValueMap data{{"active", active}};
        if (minutesAgo)
            data.insert("deactivatedAt", now.addSecs(-60 * *minutesAgo));
        return LinkedChild("S", FirestoreDoc("c", data));
    };
    // Counted in minutes, as child() expects. Inside this test the name hides the day() helper
    // above.
    const qint64 day = 24 * 60;
    // Days left are rounded up: after 89 days and 23 hours one hour remains, reported as 1. At
    // exactly 90 days access is closed with 0 left. An enrolled child has no countdown, and a flag
    // that is not a boolean counts as enrolled.
    const struct {
        const char *what;
        LinkedChild child;
        bool accessible;
        std::optional<qint64> daysLeft;
    } cases[] = {
        {"enrolled", child(std::nullopt, true), true, std::nullopt},
        {"active flag not a boolean", child(std::nullopt, "no"), true, std::nullopt},
        {"inactive without a date", child(std::nullopt), false, 0},
        {"just deactivated", child(0), true, 90},
        {"89 days and 23 hours ago", child(89 * day + 23 * 60), true, 1},
        {"90 days ago", child(90 * day), false, 0},
        {"a year ago", child(365 * day), false, 0},
        {"one day ago", child(day), true, 89},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PDS::isChildAccessible(c.child), c.accessible) << c.what;
        EXPECT_EQ(PDS::accessDaysRemaining(c.child), c.daysLeft) << c.what;
    }
}

// Reasons match exactly: "Completed" with a capital gets the general wording, the same as an
// unknown reason or none.
TEST(ParentLabels, DeactivationReasons)
{
    EXPECT_EQ(deactivationLabel(QString("completed")), "has completed and is no longer enrolled");
    EXPECT_EQ(deactivationLabel(QString("withdrawn")), "has withdrawn and is no longer enrolled");
    EXPECT_EQ(deactivationLabel(QString("transferred")), "has transferred and is no longer enrolled");
    for (const std::optional<QString> &other : {std::optional<QString>("dismissed"), std::optional<QString>("Completed"),
                                                std::optional<QString>()})
        EXPECT_EQ(deactivationLabel(other), "is no longer enrolled");
}

}  // namespace
}  // namespace lorvane::test
