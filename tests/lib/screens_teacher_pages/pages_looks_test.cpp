// Every teacher page reads in both themes, wide and narrow. With
// LORVANE_LOOKS_DIR set, pictures of them are kept there to be looked at.

#include "lib/screens/teacher/pages/student_evaluator_sheet.h"
#include "lib/screens/teacher/pages/roster_sheet.h"
#include "lib/screens/teacher/pages/teacher_classes_screen.h"
#include "lib/screens/teacher/pages/teacher_dashboard_screen.h"
#include "lib/screens/teacher/pages/teacher_report_cards_screen.h"
#include "lib/screens/teacher/pages/teacher_settings_screen.h"
#include "lib/screens/teacher/pages/teacher_student_evaluator_screen.h"
#include "lib/screens/teacher/pages/teacher_timetable_screen.h"
#include "lib/screens/teacher/pages/leave_section.h"
#include "lib/widgets/bottom_sheet.h"
#include "readable_text.h"
#include "teacher_fixture.h"

#include <QDir>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>

namespace lorvane::test {
namespace {

using cloud::ValueMap;

// Opens each teacher page over one seeded school and checks that its text can be read, in the
// light and dark themes at widths of 1280 and 800. The test stops the clock, signs in and seeds
// once; look() then builds a new page for each theme and width, waits until its data shows and
// hands it to save(). A page may also bring a follow-up step, such as opening a sheet, after which
// it is saved a second time. Pictures are written when the directory named here is not empty; the
// reading check runs either way.
QString looksDir() { return qEnvironmentVariable("LORVANE_LOOKS_DIR"); }

class PagesLooks : public TeacherFixture {
protected:
    // The picture is of the whole of w, while checked narrows the reading check to one widget,
    // such as a sheet lying over the page. A null checked means w itself is read.
    void save(QWidget &w, const QString &name, QWidget *checked = nullptr)
    {
        processEvents();
        // Text caught halfway through a slide would be judged at the wrong place, so the check
        // waits for the animations to end. A failed ASSERT leaves this function only, and look()
        // goes on.
        ASSERT_TRUE(waitForAnimations());  // sheets slide in
        expectReadableText(checked ? checked : &w, name);
        if (!looksDir().isEmpty()) {
            // mkpath creates missing parent directories too and succeeds if the directory is
            // already there.
            QDir().mkpath(looksDir());
            w.grab().save(QDir(looksDir()).filePath(name + QStringLiteral(".png")));
        }
    }

    // The ready conditions in the test count on these numbers: two assigned classes give two class
    // cards, and three pupils in JHS 2 give three entries. Whoever changes the seed must change
    // those counts as well.
    void seed(const QString &uid)
    {
        addProfile(uid, {"JHS 2", "Basic 5"}, {"Mathematics", "Science"});
        const QString kofi = addStudent("Kofi", "Mensah", "JHS 2", {{"gender", QStringLiteral("male")},
                                                                   {"admissionNumber", QStringLiteral("ADM-001")}});
        const QString ama = addStudent("Ama", "Asante", "JHS 2", {{"gender", QStringLiteral("female")}});
        addStudent("Yaw", "Owusu", "JHS 2", {{"gender", QStringLiteral("male")}});
        const QDateTime t(QDate(2025, 10, 1), QTime(9, 0));
        // Each score is the two raw marks weighed 60 to 40: 72.5 * 0.6 + 60 * 0.4 = 43.5 + 24 =
        // 67.5.
        publish("JHS 2", "Mathematics", "1",
                {{kofi, QStringLiteral("72.5"), QStringLiteral("60"), QStringLiteral("67.5")},
                 {ama, QStringLiteral("90"), QStringLiteral("88"), QStringLiteral("89.2")}},
                t);
        publish("JHS 2", "English Language", "1",
                {{kofi, QStringLiteral("80"), QStringLiteral("70"), QStringLiteral("76")}}, t.addDays(1));
        // Added directly because publish() writes neither teacherId nor submittedAt. This
        // submission is pending and the next published, so both states are in the store.
        await(db_->add(collection("grades"), {{"teacherId", uid}, {"className", "JHS 2"}, {"subject", "Mathematics"},
                                              {"term", "1"}, {"status", "pending"},
                                              {"submittedAt", cloud::Timestamp::fromDateTime(t)}}));
        await(db_->add(collection("grades"), {{"teacherId", uid}, {"className", "Basic 5"}, {"subject", "Science"},
                                              {"term", "1"}, {"status", "published"},
                                              {"submittedAt", cloud::Timestamp::fromDateTime(t.addDays(1))}}));
        // One request is pending and one confirmed, both for 2026-03-04, the day at which the test
        // stops the clock.
        await(db_->add(collection("substitutes"), {{"substituteId", uid}, {"className", "Basic 3"},
                                                   {"date", "2026-03-04"}, {"status", "pending"}}));
        await(db_->add(collection("substitutes"), {{"substituteId", uid}, {"className", "KG 1"},
                                                   {"date", "2026-03-04"}, {"status", "confirmed"}}));
        // A rejected request with a note from the office, so the leave list has its longest kind
        // of entry to show.
        await(db_->add(collection("leaveRequests"),
                       {{"teacherId", uid}, {"type", "sick"}, {"startDate", "2026-02-10"}, {"endDate", "2026-02-11"},
                        {"status", "rejected"}, {"adminNote", "Exams week"},
                        {"createdAt", cloud::Timestamp::fromDateTime(t)}}));
        // The schedule nests day, period, class and then subject: Monday's period 1 holds a lesson
        // for both classes, and period 4 one for JHS 2 alone.
        await(db_->set(cloud::DocumentPath({"schools", kSchool, "timetable", "current"}),
                       {{"schedule", ValueMap{{"Monday", ValueMap{{"1", ValueMap{{"JHS 2", ValueMap{{"subject", "Mathematics"}}},
                                                                                 {"Basic 5", ValueMap{{"subject", "Science"}}}}},
                                                                  {"4", ValueMap{{"JHS 2", ValueMap{{"subject", "English Language"}}}}}}},
                                              {"Tuesday", ValueMap{{"2", ValueMap{{"Basic 5", ValueMap{{"subject", "Creative Arts"}}}}}}}}}}));
    }

    // Takes make as a factory, not a page, because four pages are needed, one for each theme and
    // width. The optional then acts on the open page and returns the widget whose text is to be
    // read.
    void look(const QString &name, const std::function<QWidget *()> &make, const std::function<bool(QWidget *)> &ready,
              const std::function<QWidget *(QWidget *, TestWindow &)> &then = {})
    {
        // The theme is applied before make() runs, so the page is built under it and not restyled
        // afterwards.
        for (const bool dark : {false, true}) {
            (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
            for (const int width : {1280, 800}) {
                QWidget *page = make();
                TestWindow window(page, width, 720);
                ASSERT_TRUE(waitUntil([&] { return ready(page); })) << name.toStdString();
                // Theme and width go into the name so that the pictures do not overwrite each
                // other, as in teacher_dashboard_1280_dark.
                const QString suffix = QStringLiteral("_%1_%2").arg(width).arg(dark ? "dark" : "light");
                save(window.window, name + suffix);
                if (then) {
                    // The first picture is already taken by now, so the step is free to change the
                    // page.
                    QWidget *checked = then(page, window);
                    save(window.window, name + QStringLiteral("_sheet") + suffix, checked);
                }
            }
        }
    }
};

TEST_F(PagesLooks, TeacherPagesReadInBothThemes)
{
    // Stopped before any page is built, so that what depends on today is the same on every run.
    setNow(QDateTime(QDate(2026, 3, 4), QTime(9, 30)));
    const QString uid = signInTeacher();
    seed(uid);

    // The seeded request arrives from the store some time after the page opens, so its widget is
    // the sign that the data is in.
    look("teacher_dashboard", [] { return new TeacherDashboardScreen; },
         [](QWidget *p) { return p->findChild<QWidget *>("substitutionRequest") != nullptr; },
         [](QWidget *p, TestWindow &) {
             auto *leave = static_cast<TeacherDashboardScreen *>(p)->leaveSection();
             QTest::mouseClick(leave->toggleButton(), Qt::LeftButton);
             leave->pickStartDate(QDate(2026, 3, 10));
             // The end lies one day before the start, so the form is submitted with a range that
             // runs backwards.
             leave->pickEndDate(QDate(2026, 3, 9));
             QTest::mouseClick(leave->submitButton(), Qt::LeftButton);
             return p;
         });
    look("teacher_classes", [this] { return new TeacherClassesScreen(container_->students()); },
         [](QWidget *p) { return p->findChildren<QWidget *>("classCard").size() == 2; },
         [](QWidget *p, TestWindow &w) {
             // Takes the first roster button found; the ready condition has already made sure that
             // the class cards exist.
             QTest::mouseClick(p->findChild<QPushButton *>("rosterButton"), Qt::LeftButton);
             // The sheet is looked up from the window, not from the page, and returned so that its
             // text is what gets read.
             return static_cast<QWidget *>(w.window.findChild<BottomSheet *>());
         });
    look("teacher_evaluator",
         [this] {
             return new TeacherStudentEvaluatorScreen(container_->academics(), kSchool, "JHS 2", "1", "2025/2026",
                                                      {"JHS 2", "Basic 5"});
         },
         [](QWidget *p) { return p->findChildren<QWidget *>("studentCard").size() == 3; },
         [](QWidget *p, TestWindow &w) {
             // Index 1 is the second pupil's card, which exists because the page counts as ready
             // only with three.
             QTest::mouseClick(p->findChildren<QWidget *>("studentCard").at(1), Qt::LeftButton);
             return static_cast<QWidget *>(w.window.findChild<BottomSheet *>());
         });
    // Without a follow-up step this page is saved once for each theme and width, as are the two
    // after it.
    look("teacher_report_cards",
         [this] {
             return new TeacherReportCardsScreen(container_->academics(), container_->schoolSettings(), kSchool,
                                                 {"JHS 2", "Basic 5"}, "JHS 2", "1", "2025/2026");
         },
         [](QWidget *p) { return p->findChildren<QWidget *>("entry").size() == 3; });
    look("teacher_settings", [] { return new TeacherSettingsScreen; },
         [](QWidget *p) { return p->findChild<QWidget *>("classesRow") != nullptr; });
    look("teacher_timetable", [] { return new TeacherTimetableScreen; },
         [](QWidget *p) { return p->findChild<QWidget *>("timetableGrid") != nullptr; });
}

}  // namespace
}  // namespace lorvane::test
