// The teacher's tabs read in both themes, wide and narrow. With
// LORVANE_LOOKS_DIR set, each view is also saved there as a picture.
#include "teacher_fixture.h"

#include "lib/screens/teacher/attendance_register.h"
#include "lib/screens/teacher/teacher_attendance_screen.h"
#include "lib/screens/teacher/teacher_grades_screen.h"
#include "lib/screens/teacher/teacher_layout.h"
#include "lib/widgets/shell/responsive_portal_shell.h"
#include "readable_text.h"

#include <QDir>
#include <QLineEdit>

namespace lorvane::test {
namespace {

// Empty when the variable is not set, which turns off the saving of pictures but not the check of
// the text.
QString looksDir() { return qEnvironmentVariable("LORVANE_LOOKS_DIR"); }

class TeacherLooks : public TeacherFixture {
protected:
    // The ASSERT inside ends only this function; the calling test records the failure and goes on
    // to its next view.
    void save(QWidget &w, const QString &name)
    {
        // Pending events and running animations are finished first, since a half-faded view would
        // give misleading colours to both the check and the picture.
        processEvents();
        ASSERT_TRUE(waitForAnimations());
        expectReadableText(&w, name);
        if (!looksDir().isEmpty()) {
            QDir().mkpath(looksDir());
            w.grab().save(QDir(looksDir()).filePath(name + QStringLiteral(".png")));
        }
    }
};

TEST_F(TeacherLooks, AttendanceAndGradesReadInBothThemes)
{
    signInTeacher({QStringLiteral("JHS 1")}, {QStringLiteral("Mathematics")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1");
    const QString kojo = addStudent("Kojo", "Mensah", "JHS 1");
    addStudent("Abena Serwaa", "Osei-Tutu", "JHS 1");
    // Five weekdays before the fixed Wednesday, 7 May. Ama is present and Kojo absent on each, the
    // third student has no marks, and the day itself has no register yet.
    for (const QString day : {"2025-04-28", "2025-04-29", "2025-04-30", "2025-05-05", "2025-05-06"})
        addDay(QStringLiteral("JHS 1"), day, {{ama, QStringLiteral("present")}, {kojo, QStringLiteral("absent")}});
    seed(record(QStringLiteral("grades"), QStringLiteral("g1")),
         {{"className", "JHS 1"}, {"subject", "Mathematics"}, {"term", "1"}, {"academicYear", "2024/2025"},
          {"teacherId", uid_}, {"status", "pending"}, {"submittedAt", QDateTime::currentDateTimeUtc()},
          {"records", cloud::ValueList{cloud::ValueMap{{"studentId", ama}}}}});

    // The seeded data serves all four passes, two themes by two widths. The theme is applied
    // before each layout is built, so its widgets start out in it.
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        for (const int width : {1280, 800}) {
            // Keeps the pictures of the passes apart, as in teacher_register_1280_dark.png.
            const QString suffix = QStringLiteral("_%1_%2").arg(width).arg(dark ? "dark" : "light");
            auto *layout = new TeacherLayout;
            TestWindow window(layout, width, 720);
            // The shell is not there at once, and the tabs can be selected only when it is.
            ASSERT_TRUE(waitUntil([&] { return layout->shell() != nullptr; }));

            layout->selectTab(2);
            auto *attendance = qobject_cast<TeacherAttendanceScreen *>(layout->currentScreen());
            ASSERT_TRUE(attendance);
            // The class is chosen some time after the screen opens, and the register summary is
            // waited for separately.
            ASSERT_TRUE(waitUntil([&] { return attendance->selectedClass().has_value(); }));
            ASSERT_TRUE(waitUntil([&] {
                return visibleChild<QWidget>(attendance, QStringLiteral("registerSummary")) != nullptr;
            }));
            save(window.window, QStringLiteral("teacher_register") + suffix);
            attendance->selectInnerTab(QStringLiteral("roll"));
            ASSERT_TRUE(waitUntil([&] { return visibleChild<QWidget>(attendance, QStringLiteral("saveAttendance")); }));
            save(window.window, QStringLiteral("teacher_roll") + suffix);

            layout->selectTab(3);
            auto *grades = qobject_cast<TeacherGradesScreen *>(layout->currentScreen());
            ASSERT_TRUE(grades);
            // One row for each of the three students added above; editing a score before the rows
            // have loaded would have no row to change.
            ASSERT_TRUE(waitUntil([&] { return grades->rows().size() == 3; }));
            processEvents();
            grades->editScore(ama, false, QStringLiteral("78"));
            grades->editScore(ama, true, QStringLiteral("64"));
            save(window.window, QStringLiteral("teacher_grades") + suffix);
        }
    }
}

}  // namespace
}  // namespace lorvane::test
