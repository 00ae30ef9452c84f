// Every family screen, filled with a school's records, read in the light and
// the dark theme at a wide and a narrow width: each text stands out from what
// is drawn behind it.
#include "family_fixture.h"

#include "lib/screens/parent/parent_fees_screen.h"
#include "lib/screens/parent/parent_home_screen.h"
#include "lib/screens/parent/parent_layout.h"
#include "lib/screens/parent/parent_settings_screen.h"
#include "lib/screens/parent/parent_timetable_screen.h"
#include "lib/screens/student/student_attendance_screen.h"
#include "lib/screens/student/student_fees_screen.h"
#include "lib/screens/student/student_grades_screen.h"
#include "lib/screens/student/student_home_screen.h"
#include "lib/screens/student/student_timetable_screen.h"
#include "lib/screens/shared/family/fee_position.h"
#include "readable_text.h"

namespace lorvane::test {
namespace {

// One seeded school serves the student's and the parent's screens; each test then hands
// expectReadable a way to make a screen and a sign that it is filled.
class FamilyLooksTest : public FamilyFixture {
protected:
    // A student with grades, attendance, fees, a timetable and an announcement.
    void seedSchool(const QString &studentId)
    {
        // One score is a number and the next a text, so both stored forms are drawn.
        addGrade(studentId, "Mathematics", "1", Value(81), Value("A1"));
        addGrade(studentId, "Science", "2", Value("64"), Value("C4"));
        add("attendance", {{"className", "Basic 4"}, {"date", "2026-03-05"},
                           {"records", ValueList{ValueMap{{"studentId", studentId}, {"status", "present"}}}}});
        // The late day has a note, which gives the attendance page a text that the present day
        // lacks.
        add("attendance", {{"className", "Basic 4"}, {"date", "2026-03-06"},
                           {"records", ValueList{ValueMap{{"studentId", studentId}, {"status", "late"},
                                                          {"note", "Came after assembly"}}}}});
        // Of 800 due, 500 is verified; the pending 100 does not count, so 300 is still owed and
        // the grades start locked.
        addFee(studentId, 800.0, {{"status", "partial"}});
        addPayment(studentId, 500.0, "verified", {{"academicYear", "2025/2026"}, {"term", "1"}});
        addPayment(studentId, 100.0, "pending", {{"method", "mobile_money"}});
        // Nested by day, then by a numbered key, then by class. The Tuesday entry has no teacher,
        // so the page is also read with that field absent.
        seed(DocumentPath({"schools", "A", "timetable", "current"}),
             {{"schedule", ValueMap{{"Monday", ValueMap{{"1", ValueMap{{"Basic 4", ValueMap{{"subject", "Mathematics"},
                                                                                           {"teacherName", "Mr Owusu"}}}}}}},
                                    {"Tuesday", ValueMap{{"2", ValueMap{{"Basic 4", ValueMap{{"subject", "Science"}}}}}}}}}});
        add("announcements", {{"title", "Sports day on Friday"}, {"createdAt", Value::serverTimestamp()}});
    }

    // Reads a screen four times, light before dark and 1280 before 720 wide. It takes a maker
    // instead of a screen because each round needs one of its own, built after the theme is
    // applied.
    void expectReadable(const std::function<QWidget *()> &make, const std::function<bool(QWidget *)> &ready,
                        const QString &name)
    {
        for (const bool dark : {false, true}) {
            (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
            for (const int width : {1280, 720}) {
                QWidget *screen = make();
                TestWindow window(screen, width, 720);
                // Does not stop the test on failure, so the other themes and widths are still
                // read.
                EXPECT_TRUE(waitUntil([&] { return ready(screen); })) << name.toStdString();
                processEvents();
                // Names the round in a failure, for example "student fees dark 720".
                expectReadableText(&window.window,
                                   QStringLiteral("%1 %2 %3").arg(name, dark ? "dark" : "light").arg(width));
            }
        }
        AppTheme::light().apply(*qApp);
    }
};

// The cast is unchecked, so `View` must be the type of the made screen or a base of it. That lets
// HomeView serve both the student's and the parent's home.
template <typename View>
std::function<bool(QWidget *)> faceIs(typename View::Face face)
{
    return [face](QWidget *w) { return static_cast<View *>(w)->face() == face; };
}

TEST_F(FamilyLooksTest, StudentScreensReadWell)
{
    const QString uid = signIn(QStringLiteral("student"));
    const QString student = addStudent("Akua", {{"userId", uid}});
    seedSchool(student);
    expectReadable([] { return new StudentHomeScreen; }, faceIs<HomeView>(HomeView::Face::Content), "student home");
    // Has to come before the payment at the end of this test, which lifts the lock.
    expectReadable([] { return new StudentGradesScreen; }, faceIs<GradesView>(GradesView::Face::Locked),
                   "locked grades");
    expectReadable([] { return new StudentAttendanceScreen; }, faceIs<AttendanceView>(AttendanceView::Face::Days),
                   "attendance");
    expectReadable([] { return new StudentTimetableScreen; }, faceIs<TimetableView>(TimetableView::Face::Week),
                   "timetable");
    expectReadable([] { return new StudentFeesScreen; }, faceIs<FeesView>(FeesView::Face::Fees), "student fees");
    // 500 + 300 covers the 800 due, so the same page now opens on the grades.
    addPayment(student, 300.0, "verified");
    expectReadable([] { return new StudentGradesScreen; }, faceIs<GradesView>(GradesView::Face::Grades), "grades");
}

TEST_F(FamilyLooksTest, ParentScreensReadWell)
{
    const QString uid = signIn(QStringLiteral("parent"));
    // Esi has finished school, so the parent's pages are read for a child who is no longer active,
    // with an active brother beside her.
    const QString child = addStudent("Esi", {{"parentUserId", uid}, {"active", false},
                                             {"deactivationReason", "completed"},
                                             {"deactivatedAt", Value::serverTimestamp()}});
    addStudent("Kwame", {{"parentUserId", uid}});
    seedSchool(child);
    // Kwame has no fees or grades; without this choice the pages might open on him.
    selectedChildIdProvider().set(child);
    expectReadable([] { return new ParentHomeScreen; }, faceIs<HomeView>(HomeView::Face::Content), "parent home");
    expectReadable([] { return new ParentFeesScreen; }, faceIs<FeesView>(FeesView::Face::Fees), "parent fees");
    expectReadable([] { return new ParentTimetableScreen; }, faceIs<TimetableView>(TimetableView::Face::Week),
                   "parent timetable");
    // This page is given no face to wait for, so it counts as ready at once and has only the
    // pending events to fill it.
    expectReadable([] { return new ParentSettingsScreen; }, [](QWidget *) { return true; }, "parent settings");
}

TEST_F(FamilyLooksTest, BlockedPageReadsWell)
{
    // No student record names this parent, which is what brings up the blocked page.
    signIn(QStringLiteral("parent"));
    expectReadable([] { return new ParentLayout; }, faceIs<ParentLayout>(ParentLayout::Face::NoChildren),
                   "no children");
}

}  // namespace
}  // namespace lorvane::test
