// The grades tab as a teacher drives it: choosing the class, typing scores,
// submitting them, and the score sheet going out and coming back.
#include "teacher_fixture.h"

#include "lib/screens/teacher/grade_table_view.h"
#include "lib/screens/teacher/teacher_grades_screen.h"
#include "lib/services/teacher_data_service.h"
#include "platform/core/error.h"
#include "lib/utils/spreadsheet/spreadsheet_reader.h"
#include "lib/widgets/snack_bar.h"

#include <QAccessible>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPromise>
#include <QPushButton>

namespace lorvane::test {
namespace {

using Request = TeacherGradesScreen::ReportCardsRequest;

// Drives a real grades screen inside a test window against a test server and compares what the
// widgets show with what the store then holds. A test signs a teacher in, adds students and opens
// the screen, then acts through mouse clicks and key presses sent to the widgets. The helpers
// address a score by student id plus a suffix such as "_sba", which serves both as the object name
// of an open input and as the key to a table cell. Answers arrive through the event loop, so a
// check that depends on the store waits for a visible sign of it first. File services and the
// report cards page are static on the screen class and are cleared after each test.
class GradesScreenTest : public TeacherFixture {
protected:
    void TearDown() override
    {
        // These two are static and outlive the screen. Left in place, they would hand the next
        // test lambdas that refer to local variables of a test already finished.
        TeacherGradesScreen::setFileServices({});
        TeacherGradesScreen::setReportCardsPage({});
        TeacherFixture::TearDown();
    }

    // Four JHS 1 students; returns their ids in class-list order (by last name).
    QStringList addClass()
    {
        // A braced list is evaluated from left to right, so the students are added in this order
        // and ids[0] to ids[3] match table rows 0 to 3: Mensah, Owusu, Quaye, Tetteh.
        return {addStudent("Kojo", "Mensah", "JHS 1"), addStudent("Ama", "Owusu", "JHS 1"),
                addStudent("Yaw", "Quaye", "JHS 1"), addStudent("Esi", "Tetteh", "JHS 1")};
    }

    // The screen with one class and one subject, both chosen by themselves.
    TeacherGradesScreen *open(std::unique_ptr<TestWindow> &window, int students)
    {
        // The window is handed back through the parameter because it has to outlive this call; the
        // returned screen is of use while the caller holds that window.
        auto *screen = new TeacherGradesScreen(container_->schoolSettings(), container_->students());
        window = std::make_unique<TestWindow>(screen);
        // EXPECT is used and not ASSERT, since a failing ASSERT returns without a value and does
        // not compile in a function that returns a pointer. The waits cover the choice of subject
        // and the class list, not earlier scores, which may fill in later; tests that need those
        // wait for the entered count as well.
        EXPECT_TRUE(waitUntil([&] { return screen->selectedSubject().has_value(); }));
        EXPECT_TRUE(waitUntil([&] { return screen->rows().size() == students; }));
        processEvents();
        return screen;
    }

    // Looked up afresh on each call and null when no table is on show, so callers need not keep a
    // pointer across a change of class.
    static teacher::GradeTableView *table(const QWidget *root)
    {
        return visibleChild<teacher::GradeTableView>(root, QStringLiteral("gradeTable"));
    }

    // The cell "<studentId>_sba", "_exam", "_total", "_grade", "_rank" or "_name"
    // of the table on show; none when the student has no row.
    static QModelIndex cellIndex(const QWidget *root, const QString &name)
    {
        using M = teacher::GradeTableModel;
        // The suffix picks the column and whatever stands before it is the student id: "kwame_sba"
        // gives the row of "kwame" and SbaColumn.
        static const std::pair<QLatin1StringView, int> columns[] = {
            {QLatin1StringView("_sba"), M::SbaColumn},     {QLatin1StringView("_exam"), M::ExamColumn},
            {QLatin1StringView("_total"), M::TotalColumn}, {QLatin1StringView("_grade"), M::GradeColumn},
            {QLatin1StringView("_rank"), M::RankColumn},   {QLatin1StringView("_name"), M::NameColumn}};
        teacher::GradeTableView *view = table(root);
        if (!view)
            return {};
        for (const auto &[suffix, column] : columns) {
            if (!name.endsWith(suffix))
                continue;
            const int row = view->gradeModel()->rowOf(name.chopped(suffix.size()));
            // An id without a row must give an invalid index here, so that a test can tell that a
            // pupil has left the class.
            return row < 0 ? QModelIndex() : view->gradeModel()->index(row, column);
        }
        // Names with none of the suffixes, such as "enteredCount", end here; cell() relies on that
        // to go on and look for a label.
        return {};
    }

    // The input over a score cell, opened as a click on the cell opens it.
    static QLineEdit *input(const QWidget *root, const QString &name)
    {
        // An input already open is returned without a click, which leaves its cursor, selection
        // and focus as they were.
        if (QLineEdit *open = visibleChild<QLineEdit>(root, name))
            return open;
        const QModelIndex index = cellIndex(root, name);
        if (!index.isValid())
            return nullptr;
        teacher::GradeTableView *view = table(root);
        // visualRect() is given in viewport coordinates, so the click goes to the viewport and not
        // to the view around it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        return visibleChild<QLineEdit>(root, name);
    }

    // Replaces the score in a cell by key presses, so the input's own filtering applies to the
    // text. The input stays open afterwards. A failed ASSERT in here ends this helper but not the
    // test that called it.
    static void type(QWidget *root, const QString &name, const QString &text)
    {
        QLineEdit *edit = input(root, name);
        ASSERT_NE(edit, nullptr) << name.toStdString();
        // Selecting and deleting first empties the input whatever it held, so the outcome does not
        // hang on the first new key being accepted.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

    // What a cell of the table shows, else the text of the label named `name`.
    static QString cell(QWidget *root, const QString &name)
    {
        const QModelIndex index = cellIndex(root, name);
        // The text comes from the model and not from the input over the cell, so reading a score
        // just typed also proves that it has reached the table.
        if (index.isValid())
            return index.data().toString();
        QLabel *label = visibleChild<QLabel>(root, name);
        // "(none)" keeps a missing cell or label apart from one that is there but empty, which
        // reads as "".
        return label ? label->text() : QStringLiteral("(none)");
    }
};

// Covers the sum from raw scores to total, grade and rank, with a tie and an incomplete row among
// the four students.
TEST_F(GradesScreenTest, TypedScoresShowTotalsGradesAndRanks)
{
    signInTeacher({QStringLiteral("JHS 1")}, {QStringLiteral("Mathematics")});
    const QStringList ids = addClass();
    std::unique_ptr<TestWindow> window;
    TeacherGradesScreen *screen = open(window, 4);
    EXPECT_EQ(screen->selectedClass(), QStringLiteral("JHS 1"));
    EXPECT_EQ(screen->selectedTerm(), "1");
    // The badge states the weights that the totals below follow: 60% of the class score plus 40%
    // of the exam score.
    EXPECT_EQ(visibleChild<QLabel>(screen, QStringLiteral("clusterBadge"))->text(),
              "Grading: JHS — Numeric Scale (BECE-aligned)\nRecord raw scores out of 100. GES weights applied "
              "automatically: SBA 60% / Exam 40%.");
    EXPECT_EQ(cell(screen, "gradeTableTitle"), "JHS 1 — Mathematics — Term 1 — 2024/2025");

    type(screen, ids[0] + "_sba", "80");
    type(screen, ids[0] + "_exam", "80");
    type(screen, ids[1] + "_sba", "7a0");  // the letter is dropped
    type(screen, ids[1] + "_exam", "80");
    type(screen, ids[2] + "_sba", "70");
    type(screen, ids[2] + "_exam", "80");
    // The last student gets a class score and no exam score, to show what an incomplete row looks
    // like.
    type(screen, ids[3] + "_sba", "55");
    EXPECT_EQ(cell(screen, ids[1] + "_sba"), "70");

    // Row 0 is 0.6 × 80 + 0.4 × 80 = 80.0. Rows 1 and 2 are both 0.6 × 70 + 0.4 × 80 = 74.0 and
    // share rank #2. Row 3 lacks its exam score, so total, grade and rank stay a dash instead of
    // counting the gap as zero.
    const struct {
        int row;
        const char *total;
        const char *grade;
        const char *rank;
    } expected[] = {{0, "80.0", "2", "#1"}, {1, "74.0", "3", "#2"}, {2, "74.0", "3", "#2"}, {3, "—", "—", "—"}};
    for (const auto &e : expected) {
        SCOPED_TRACE(e.row);
        EXPECT_EQ(cell(screen, ids[e.row] + "_total"), e.total);
        EXPECT_EQ(cell(screen, ids[e.row] + "_grade"), e.grade);
        EXPECT_EQ(cell(screen, ids[e.row] + "_rank"), e.rank);
    }
    // A student counts as entered with both scores in, so the lone class score of the last row is
    // left out of the 3.
    EXPECT_EQ(cell(screen, "enteredCount"), "3/4 entered");

    // Another subject keeps the typed scores.
    screen->selectSubject(QStringLiteral("Science"));
    processEvents();
    EXPECT_EQ(cell(screen, ids[0] + "_sba"), "80");
    EXPECT_EQ(cell(screen, ids[0] + "_total"), "80.0");
}

// A profile change of the same account (a corrected display name) leaves the
// tab as it is: the input being typed in and its scores stay.
TEST_F(GradesScreenTest, ANewDisplayNameKeepsTheTableBeingTyped)
{
    const QString uid = signInTeacher({QStringLiteral("JHS 1")}, {QStringLiteral("Mathematics")});
    const QStringList ids = addClass();
    std::unique_ptr<TestWindow> window;
    TeacherGradesScreen *screen = open(window, 4);
    type(screen, ids[0] + "_sba", "80");
    // QPointer turns null when the widget is deleted. An input destroyed and made again under the
    // same name would therefore be noticed, which a second lookup by name alone would miss.
    QPointer<QLineEdit> typing = visibleChild<QLineEdit>(screen, ids[0] + "_sba");
    ASSERT_NE(typing, nullptr);

    await(runtime_->server()->update(cloud::DocumentPath({QStringLiteral("users"), uid}),
                                     {{QStringLiteral("displayName"), QStringLiteral("Kofi B. Boateng")}}));
    // Waits until the app itself holds the new name; before that, an unchanged table would prove
    // nothing.
    ASSERT_TRUE(waitUntil([] {
        const auto profile = shell::currentProfile();
        return profile && profile->displayName == QStringLiteral("Kofi B. Boateng");
    }));
    // Gives whatever the profile change has queued a chance to run before the input is checked.
    processEvents();
    ASSERT_FALSE(typing.isNull());
    // Compares the widgets themselves: the input on show has to be the very one that was being
    // typed in.
    EXPECT_EQ(visibleChild<QLineEdit>(screen, ids[0] + "_sba"), typing.data());
    EXPECT_EQ(typing->text(), "80");
    EXPECT_EQ(screen->selectedClass(), QStringLiteral("JHS 1"));
}

// Walks one sheet from two refusals to a stored record, then on to a second record for another
// term.
TEST_F(GradesScreenTest, SubmittingNeedsEveryScoreAndAddsASubmissionEachTime)
{
    signInTeacher({QStringLiteral("JHS 1")}, {QStringLiteral("Mathematics")});
    const QStringList ids = addClass();
    std::unique_ptr<TestWindow> window;
    TeacherGradesScreen *screen = open(window, 4);
    auto *submit = visibleChild<QPushButton>(screen, QStringLiteral("submitGrades"));

    // Three class scores and one exam score leave only the first student complete, so the first
    // refusal counts the other three.
    for (int i = 0; i < 3; ++i)
        type(screen, ids[i] + "_sba", "70");
    type(screen, ids[0] + "_exam", "80");
    QTest::mouseClick(submit, Qt::LeftButton);
    EXPECT_EQ(screen->errorText(), "3 students still need a score. Fill all scores or set 0 for absent students.");
    EXPECT_EQ(submit->accessibleDescription(), screen->errorText()) << "the refusal is said at the button";
    type(screen, ids[1] + "_exam", "80");
    type(screen, ids[2] + "_exam", "80");
    QTest::mouseClick(submit, Qt::LeftButton);
    EXPECT_EQ(screen->errorText(), "1 student still need a score. Fill all scores or set 0 for absent students.");
    // Neither refused click may have written anything.
    EXPECT_TRUE(all(QStringLiteral("grades")).isEmpty());

    // A lone point passes as a filled score and counts as zero: 0.6 × 0 + 0.4 × 0 = 0.0, grade 9.
    // The record keeps the "." as typed in rawSba next to the computed score.
    type(screen, ids[3] + "_sba", ".");
    type(screen, ids[3] + "_exam", "0");
    QTest::mouseClick(submit, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->isSubmitted(); }));
    EXPECT_EQ(cell(screen, "submittedLine"), "✓ Submitted — awaiting admin approval");
    // A sheet still waiting for approval must not offer report cards; the direct workflow test
    // below shows the button appearing once grades are published.
    EXPECT_FALSE(visibleChild<QPushButton>(screen, QStringLiteral("generateReportCards")));

    const auto stored = all(QStringLiteral("grades"));
    ASSERT_EQ(stored.size(), 1);
    const cloud::ValueMap &doc = stored.first().data;
    EXPECT_EQ(doc.value("status"), cloud::Value("pending")) << "a school without a workflow waits for approval";
    EXPECT_EQ(doc.value("className"), cloud::Value("JHS 1"));
    EXPECT_EQ(doc.value("subject"), cloud::Value("Mathematics"));
    EXPECT_EQ(doc.value("term"), cloud::Value("1"));
    EXPECT_EQ(doc.value("academicYear"), cloud::Value("2024/2025"));
    EXPECT_EQ(doc.value("teacherId"), cloud::Value(uid_));
    EXPECT_EQ(doc.value("teacherName"), cloud::Value("Kofi Boateng"));
    // The weights are stored with the scores, so the record itself tells how its totals were
    // reached.
    EXPECT_EQ(doc.value("sbaWeight"), cloud::Value(60));
    EXPECT_EQ(doc.value("examWeight"), cloud::Value(40));
    // The records follow the order of the table, so index 3 is Esi Tetteh, whose row held the
    // point and the zero.
    const cloud::ValueList rows = doc.value("records").toList();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[3].toMap().value("rawSba"), cloud::Value("."));
    EXPECT_EQ(rows[3].toMap().value("score"), cloud::Value("0.0"));
    EXPECT_EQ(rows[3].toMap().value("grade"), cloud::Value("9"));
    EXPECT_EQ(rows[3].toMap().value("studentName"), cloud::Value("TETTEH, Esi"));

    // The stored submission warns about a second one, which still adds a new record.
    type(screen, ids[0] + "_exam", "90");
    ASSERT_TRUE(waitUntil([&] { return !screen->warningText().isEmpty(); }));
    EXPECT_EQ(screen->warningText(), "Grades already submitted for JHS 1 — Mathematics — Term 1. Status: pending. "
                                     "Submitting again will create a new entry for admin review.");
    screen->selectTerm(QStringLiteral("2"));
    // Checked without waiting: the warning belongs to class, subject and term together and has to
    // go as soon as the term changes.
    EXPECT_TRUE(screen->warningText().isEmpty()) << "another term";
    // The typed scores stay through the change of term, so the sheet is still complete and this
    // click adds the second document.
    QTest::mouseClick(visibleChild<QPushButton>(screen, QStringLiteral("submitGrades")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return all(QStringLiteral("grades")).size() == 2; }));
}

// Follows a school whose workflow is "direct" from submission to the report cards page, checking
// both the signal and the page opened for it.
TEST_F(GradesScreenTest, ADirectWorkflowPublishesAndOffersTheReportCards)
{
    // Written before the sign-in and the screen, so the workflow is in place when the grades are
    // submitted. A merge leaves the other fields of the school's document alone.
    await(runtime_->server()->merge(cloud::DocumentPath({QStringLiteral("schools"), kSchool}),
                                    {{QStringLiteral("gradeWorkflow"), QStringLiteral("direct")}}));
    signInTeacher({QStringLiteral("JHS 1")}, {QStringLiteral("Mathematics")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1");
    std::unique_ptr<TestWindow> window;
    TeacherGradesScreen *screen = open(window, 1);
    QList<Request> requests;
    // The signal is collected in a list so that its count can be checked: one click must ask for
    // the report cards once.
    QObject::connect(screen, &TeacherGradesScreen::reportCardsRequested, [&](const Request &r) { requests.append(r); });
    // Stands in for the real page with a label that carries an object name, by which it is found
    // again in the navigator.
    TeacherGradesScreen::setReportCardsPage([](const Request &r) {
        auto *page = new QLabel(QStringLiteral("Report cards of ") + r.classes.join(", "));
        page->setObjectName(QStringLiteral("reportCardsPage"));
        return page;
    });

    type(screen, ama + "_sba", "90");
    type(screen, ama + "_exam", "90");
    QTest::mouseClick(visibleChild<QPushButton>(screen, QStringLiteral("submitGrades")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->isSubmitted(); }));
    EXPECT_EQ(cell(screen, "submittedLine"), "✓ Submitted — published to students & parents");
    const cloud::ValueMap doc = all(QStringLiteral("grades")).first().data;
    EXPECT_EQ(doc.value("status"), cloud::Value("published"));
    // A published record also carries the time of publishing, stored as a timestamp and not as
    // text.
    EXPECT_TRUE(doc.value("publishedAt").isTimestamp());

    QTest::mouseClick(visibleChild<QPushButton>(screen, QStringLiteral("generateReportCards")), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].schoolId, kSchool);
    EXPECT_EQ(requests[0].classes, QStringList({"JHS 1"}));
    EXPECT_EQ(requests[0].className, "JHS 1");
    EXPECT_EQ(requests[0].term, "1");
    EXPECT_EQ(requests[0].academicYear, "2024/2025");
    // The page opens on top of the grades screen, which stays in the navigator below it, hence two
    // entries.
    ASSERT_TRUE(waitUntil([&] { return window->navigator->count() == 2; }));
    // findChild() searches below a widget and does not match the widget itself, so the page has to
    // sit inside the widget that the navigator shows.
    EXPECT_NE(window->navigator->currentWidget()->findChild<QLabel *>(QStringLiteral("reportCardsPage")), nullptr);
}

// The program closed after a sheet was submitted: opened again, the class,
// subject and term show the scores last submitted, not empty boxes; a
// rejected sheet is not taken for them, and scores typed are not overwritten.
TEST_F(GradesScreenTest, ASubmittedSheetShowsItsScoresWhenOpenedAgain)
{
    const QString uid = signInTeacher({QStringLiteral("JHS 1")}, {QStringLiteral("Mathematics")});
    const QStringList ids = addClass();
    // Writes a sheet straight into the store, as if submitted at the given time. The scores are a
    // flat list of pairs, class score then exam score: student i reads entries 2i and 2i + 1, so
    // ids[2] takes entries 4 and 5, "90" and "85". Four students need eight entries.
    const auto sheet = [&](const QString &status, const QDateTime &at, const QStringList &scores) {
        cloud::ValueList rows;
        for (int i = 0; i < ids.size(); ++i)
            rows.append(
                cloud::ValueMap{{"studentId", ids[i]}, {"rawSba", scores[2 * i]}, {"rawExam", scores[2 * i + 1]}});
        await(runtime_->server()->add(cloud::CollectionPath({"schools", kSchool, "grades"}),
                                      {{"className", "JHS 1"}, {"subject", "Mathematics"}, {"term", "1"},
                                       {"academicYear", "2024/2025"}, {"teacherId", uid}, {"status", status},
                                       {"records", rows}, {"submittedAt", cloud::Timestamp::fromDateTime(at)}}));
    };
    sheet("published", QDateTime(QDate(2025, 4, 1), QTime(9, 0)), {"80", "70", "60", "65", "90", "85", "50", "40"});
    // The rejected sheet is a day newer on purpose: choosing by date alone would fill every box
    // with 1.
    sheet("rejected", QDateTime(QDate(2025, 4, 2), QTime(9, 0)), {"1", "1", "1", "1", "1", "1", "1", "1"});
    std::unique_ptr<TestWindow> window;
    TeacherGradesScreen *screen = open(window, 4);
    // open() returns once the rows are there; the scores of the earlier sheet may follow later, so
    // the count is awaited before any cell is read.
    ASSERT_TRUE(waitUntil([&] { return cell(screen, "enteredCount") == "4/4 entered"; }))
        << cell(screen, "enteredCount").toStdString();
    EXPECT_EQ(cell(screen, ids[0] + "_sba"), "80");
    EXPECT_EQ(cell(screen, ids[0] + "_exam"), "70");
    EXPECT_EQ(cell(screen, ids[2] + "_sba"), "90");
    EXPECT_EQ(cell(screen, ids[3] + "_exam"), "40");
    // The totals come to 76.0, 62.0, 88.0 and 46.0, which puts the third student first.
    EXPECT_EQ(cell(screen, ids[2] + "_rank"), "#1");

    // A correction typed stays when the sheet's listener answers again.
    type(screen, ids[3] + "_exam", "45");
    await(runtime_->server()->merge(cloud::DocumentPath({"schools", kSchool}), {{"name", "Renamed"}}));
    // This sheet is newer and not rejected, so it would qualify on a fresh opening. Its scores are
    // all 2, which would show at once if it replaced what is on the screen.
    sheet("pending", QDateTime(QDate(2025, 4, 3), QTime(9, 0)), {"2", "2", "2", "2", "2", "2", "2", "2"});
    processEvents();
    EXPECT_EQ(cell(screen, ids[3] + "_exam"), "45");
    // A cell the teacher has not touched keeps its score too, not just the corrected one.
    EXPECT_EQ(cell(screen, ids[0] + "_sba"), "80");
}

TEST_F(GradesScreenTest, AFailedSubmissionKeepsTheScores)
{
    signInTeacher({QStringLiteral("JHS 1")}, {QStringLiteral("Mathematics")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1");
    std::unique_ptr<TestWindow> window;
    TeacherGradesScreen *screen = open(window, 1);
    type(screen, ama + "_sba", "60");
    type(screen, ama + "_exam", "60");
    // Set after the sign-in and the opening of the screen, so those have already gone through with
    // working writes.
    writes_->failing = true;
    QTest::mouseClick(visibleChild<QPushButton>(screen, QStringLiteral("submitGrades")), Qt::LeftButton);
    // Waits for the end of the attempt and not for success, since isSubmitted() would never turn
    // true here.
    ASSERT_TRUE(waitUntil([&] { return !screen->isSubmitting(); }));
    EXPECT_EQ(screen->errorText(), "The connection was lost.");
    // The button has to be usable again, with the scores still in place, so the teacher can simply
    // retry.
    EXPECT_TRUE(visibleChild<QPushButton>(screen, QStringLiteral("submitGrades"))->isEnabled());
    EXPECT_EQ(cell(screen, ama + "_sba"), "60");
}

// Submitted from the keyboard, the button keeps the focus while the grades go
// out and after, and says the outcome there: a failure as its message, the
// submission as a notice in the words the page shows.
TEST_F(GradesScreenTest, SubmittingFromTheKeyboardKeepsTheFocusAndSaysTheOutcome)
{
    signInTeacher({QStringLiteral("JHS 1")}, {QStringLiteral("Mathematics")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1");
    std::unique_ptr<TestWindow> window;
    TeacherGradesScreen *screen = open(window, 1);
    type(screen, ama + "_sba", "60");
    type(screen, ama + "_exam", "60");
    window->window.activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // checks below need an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window->window));
    // Looks the announcer up on each call and gives an empty string when it is absent or hidden,
    // so an old notice no longer on show does not count.
    const auto notice = [&] {
        auto *found = window->window.findChild<QWidget *>(QStringLiteral("lvAnnouncer"));
        return found && found->isVisible() ? found->accessibleName() : QString();
    };

    writes_->failing = true;
    auto *submit = visibleChild<QPushButton>(screen, QStringLiteral("submitGrades"));
    submit->setFocus();
    QTest::keyClick(submit, Qt::Key_Space);
    // Checked right after the key press. Qt takes the focus from a widget that is disabled, so
    // disabling the button for the time of the write would fail here.
    EXPECT_EQ(QApplication::focusWidget(), submit) << "while submitting";
    ASSERT_TRUE(waitUntil([&] { return !screen->errorText().isEmpty(); }));
    processEvents();
    EXPECT_EQ(QApplication::focusWidget(), submit);
    EXPECT_EQ(submit->accessibleDescription(), "The connection was lost.");

    writes_->failing = false;
    // The same button is pressed again without setting the focus anew, as a keyboard user would
    // retry.
    QTest::keyClick(submit, Qt::Key_Space);
    EXPECT_EQ(QApplication::focusWidget(), submit) << "while submitting";
    ASSERT_TRUE(waitUntil([&] { return screen->isSubmitted(); }));
    processEvents();
    EXPECT_EQ(QApplication::focusWidget(), submit);
    // The notice carries the words of the line on the page but not its leading tick.
    EXPECT_EQ(notice(), "Submitted — awaiting admin approval");
    // One record from two attempts: the failed one left nothing behind.
    EXPECT_EQ(all(QStringLiteral("grades")).size(), 1);
}

// Scores typed but not submitted are kept in the store as they are entered:
// closing the tab (or the program) and opening it again brings them back,
// and no other teacher can read them.
TEST_F(GradesScreenTest, UnsubmittedScoresComeBackAfterARestart)
{
    const QString uid = signInTeacher({QStringLiteral("JHS 1")}, {QStringLiteral("Mathematics")});
    const QStringList ids = addClass();
    // Names the sheet that the screen opens by itself: the sole class and subject, term "1" and
    // the current academic year. With any part different, the draft would be sought in another
    // place.
    const TeacherDataService::ScoreSheetKey sheet{QStringLiteral("JHS 1"), QStringLiteral("Mathematics"),
                                                  QStringLiteral("1"), teacher::currentAcademicYear()};
    {
        std::unique_ptr<TestWindow> window;
        TeacherGradesScreen *screen = open(window, 4);
        type(screen, ids[0] + "_sba", "80");
        type(screen, ids[0] + "_exam", "70");
        // The third student gets an exam score alone, so that a half-filled row has to survive the
        // restart as well.
        type(screen, ids[2] + "_exam", "55");
        // Drafts are saved some time after the key press. Waiting for the score typed last keeps
        // the window from closing before the draft holds it.
        ASSERT_TRUE(waitUntil([&] {
            const cloud::ValueMap kept = await(TeacherDataService::scoreDraft(kSchool, uid, sheet));
            return kept.value(ids[2]).toMap().value("rawExam").toString() == "55";
        }));
    }  // the tab goes, and everything it held with it

    std::unique_ptr<TestWindow> window;
    TeacherGradesScreen *screen = open(window, 4);
    // Only the first student has both scores, so the restored sheet counts 1 of 4 although a third
    // score came back with it.
    ASSERT_TRUE(waitUntil([&] { return cell(screen, "enteredCount") == "1/4 entered"; }))
        << cell(screen, "enteredCount").toStdString();
    EXPECT_EQ(cell(screen, ids[0] + "_sba"), "80");
    EXPECT_EQ(cell(screen, ids[0] + "_exam"), "70");
    EXPECT_EQ(cell(screen, ids[2] + "_exam"), "55");
    EXPECT_EQ(cell(screen, ids[1] + "_sba"), "");
    // The first teacher's screen goes before another account signs in, so it plays no part in what
    // follows.
    window.reset();

    // Another teacher of the school is refused the sheet.
    const QString other = QStringLiteral("ama@example.com");
    const QString otherUid = addPerson(QStringLiteral("teacher"), {.email = other, .displayName = "Ama Mensah",
                                                                   .schoolId = kSchool},
                                       runtime_->identity(), *runtime_->server());
    signInThroughApp(other, otherUid, QStringLiteral("teacher"));
    // Stays empty if the read goes through, so the comparison at the end fails in that case as
    // well.
    QString refusal;
    try {
        // The same call with the same arguments worked for the owner above; the signed-in account
        // is what differs.
        await(TeacherDataService::scoreDraft(kSchool, uid, sheet));
    } catch (const Error &e) {
        refusal = e.code();
    }
    EXPECT_EQ(refusal, QStringLiteral("permission-denied"));
}

TEST_F(GradesScreenTest, TheScoreSheetGoesOutAndComesBackFilled)
{
    // The title line of the sheet carries 2024/2025, the school year in which this date falls.
    setToday(QDate(2025, 3, 3));
    signInTeacher({QStringLiteral("JHS 1")}, {QStringLiteral("Mathematics")});
    const QStringList ids = addClass();
    QString sharedPath;
    QString pickedPath = sourceDir() + "/tests/lib/screens_teacher/fixtures/filled_score_sheet.xlsx";
    // The promise lets the test decide when the file dialog answers, which holds the screen in its
    // importing state for as long as the checks need. QPromise can be moved but not copied, so the
    // test and the picker share it through a pointer.
    auto picking = std::make_shared<QPromise<QString>>();
    TeacherGradesScreen::setFileServices(
        {[picking] {
             picking->start();
             return picking->future();
         },
         [&](const QString &path, const QString &) {
             // Keeps the path for the test to read back and reports the sharing as finished at
             // once.
             sharedPath = path;
             return QtFuture::makeReadyFuture();
         }});
    std::unique_ptr<TestWindow> window;
    TeacherGradesScreen *screen = open(window, 4);

    QTest::mouseClick(visibleChild<QPushButton>(screen, QStringLiteral("downloadTemplate")), Qt::LeftButton);
    ASSERT_TRUE(sharedPath.endsWith("/JHS 1_Mathematics_Term1_Template.xlsx"));
    QFile written(sharedPath);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const spreadsheet::Table table = spreadsheet::readXlsx(written.readAll());
    // Four students and two rows above them make six, so the last student, ids[3], stands at index
    // 2 + 3 = 5.
    ASSERT_EQ(table.rows.size(), 6);
    EXPECT_EQ(table.rows[0].text(0), "SUBJECT: Mathematics — JHS 1 — Term 1 — 2024/2025");
    EXPECT_EQ(table.rows[5].text(1), "TETTEH, Esi");

    type(screen, ids[1] + "_exam", "66");  // kept where the sheet holds no number
    QTest::mouseClick(visibleChild<QPushButton>(screen, QStringLiteral("uploadScores")), Qt::LeftButton);
    // The picker has not answered yet, so these checks see the screen while it waits, with the
    // button held against a second upload.
    EXPECT_TRUE(screen->isImporting());
    EXPECT_FALSE(visibleChild<QPushButton>(screen, QStringLiteral("uploadScores"))->isEnabled());
    EXPECT_EQ(visibleChild<QPushButton>(screen, QStringLiteral("uploadScores"))->text(), "Importing…");
    picking->addResult(pickedPath);
    picking->finish();
    ASSERT_TRUE(waitUntil([&] { return !screen->isImporting(); }));

    // Row 0 is 48 + 29 = 77.0. Row 1 takes 85 from the sheet and keeps the typed 66: 51 + 26.4 =
    // 77.4. Row 2 has no class score and so no total. Row 3 shows that imported numbers are not
    // cut to the range 0 to 100: 0.6 × 150 − 0.4 × 5 = 88.0.
    const struct {
        int row;
        const char *sba;
        const char *exam;
        const char *total;
    } expected[] = {{0, "80", "72.5", "77.0"}, {1, "85", "66", "77.4"}, {2, "", "60", "—"}, {3, "150", "-5", "88.0"}};
    for (const auto &e : expected) {
        SCOPED_TRACE(e.row);
        EXPECT_EQ(cell(screen, ids[e.row] + "_sba"), e.sba);
        EXPECT_EQ(cell(screen, ids[e.row] + "_exam"), e.exam);
        EXPECT_EQ(cell(screen, ids[e.row] + "_total"), e.total);
    }
    EXPECT_EQ(cell(screen, ids[3] + "_rank"), "#1");
    SnackBar *bar = SnackBar::current(screen);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), "Imported scores for 3 students");
    EXPECT_TRUE(all(QStringLiteral("grades")).isEmpty()) << "an upload never submits";

    // A damaged file is reported; a cancelled dialog says nothing.
    QFile damaged(dir_.filePath("damaged.xlsx"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a workbook");
    // Closed before the upload so that the bytes are on disk when the screen reads the file.
    damaged.close();
    // This picker answers at once with the damaged file. Sharing is left empty because nothing is
    // downloaded from here on.
    TeacherGradesScreen::setFileServices({[&] { return QtFuture::makeReadyFuture(damaged.fileName()); }, {}});
    QTest::mouseClick(visibleChild<QPushButton>(screen, QStringLiteral("uploadScores")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->isImporting(); }));
    ASSERT_NE(SnackBar::current(screen), nullptr);
    // Only the start is compared, as the rest of the message depends on the reason the reader
    // gives. It also shows that the earlier import notice is no longer the current one.
    EXPECT_TRUE(SnackBar::current(screen)->text().startsWith("Failed to parse file: "));
}

TEST_F(GradesScreenTest, AChangeToAnotherStudentKeepsTheInputBeingTyped)
{
    signInTeacher({QStringLiteral("JHS 1")}, {QStringLiteral("Mathematics")});
    const QStringList ids = addClass();
    std::unique_ptr<TestWindow> window;
    TeacherGradesScreen *screen = open(window, 4);
    type(screen, ids[0] + "_sba", "80");
    type(screen, ids[0] + "_exam", "70");
    // Held through a QPointer for the whole test, so an input deleted by either of the two updates
    // below shows up as null.
    QPointer<QLineEdit> typing = input(screen, ids[1] + "_exam");
    ASSERT_TRUE(typing);
    typing->setFocus();
    // One digit now and the second after the update: the result is "65" only if text and cursor
    // both survive.
    QTest::keyClicks(typing, "6");

    // Another student's name is corrected while the teacher types.
    await(runtime_->server()->merge(record(QStringLiteral("students"), ids[3]), {{"firstName", "Esinam"}}));
    // The corrected name on show proves that the update has reached the table, so the input
    // checked next has lived through it.
    ASSERT_TRUE(waitUntil([&] { return cell(screen, ids[3] + "_name") == QStringLiteral("TETTEH, Esinam"); }));
    ASSERT_TRUE(typing) << "the input was made anew";
    // The window's own focus widget is asked here; unlike the application's, it is set even while
    // the window is not active.
    EXPECT_EQ(window->window.focusWidget(), typing.data());
    QTest::keyClicks(typing, "5");
    EXPECT_EQ(typing->text(), "65");
    EXPECT_EQ(screen->rows().at(1).rawExam, "65");
    EXPECT_EQ(cell(screen, ids[0] + "_total"), "76.0");

    // One pupil leaves as another joins: the class keeps its size, the
    // newcomer's row starts empty in its place by last name, the others keep
    // their scores and the input keeps its focus.
    cloud::WriteBatch batch;
    // Both changes go in one commit, so the row count stays at four and a table that compared
    // sizes alone would miss them.
    batch.merge(record(QStringLiteral("students"), ids[2]), {{"active", false}});
    batch.set(record(QStringLiteral("students"), QStringLiteral("kwame")),
              {{"firstName", "Kwame"}, {"lastName", "Adjei"}, {"className", "JHS 1"}, {"active", true}});
    await(runtime_->server()->commit(batch));
    ASSERT_TRUE(waitUntil([&] { return cellIndex(screen, QStringLiteral("kwame_sba")).isValid(); }));
    EXPECT_FALSE(cellIndex(screen, ids[2] + "_sba").isValid());
    QStringList order;
    for (const teacher::ScoreRow &row : screen->rows())
        order.append(row.studentId);
    // Adjei sorts before Mensah, so every remaining student moves down a row or keeps to the order
    // below. Scores must follow the student id and not the row number.
    EXPECT_EQ(order, QStringList({"kwame", ids[0], ids[1], ids[3]}));
    EXPECT_EQ(cell(screen, QStringLiteral("kwame_sba")), "");
    EXPECT_EQ(cell(screen, ids[0] + "_sba"), "80");
    EXPECT_EQ(cell(screen, ids[0] + "_rank"), "#1");
    ASSERT_TRUE(typing);
    EXPECT_EQ(window->window.focusWidget(), typing.data());
    EXPECT_EQ(typing->text(), "65");
    // The first student is the one with both scores: the second has an exam score alone and the
    // newcomer has none.
    EXPECT_EQ(cell(screen, "enteredCount"), "1/4 entered");
}

// The input open on a pupil who leaves the class goes with the pupil's row.
TEST_F(GradesScreenTest, TheInputOfAPupilWhoLeavesGoesWithTheRow)
{
    signInTeacher({QStringLiteral("JHS 1")}, {QStringLiteral("Mathematics")});
    const QStringList ids = addClass();
    std::unique_ptr<TestWindow> window;
    TeacherGradesScreen *screen = open(window, 4);
    // type() leaves the input open, so the pupil's row is about to vanish from under it.
    type(screen, ids[2] + "_sba", "55");
    QPointer<QLineEdit> leaving = visibleChild<QLineEdit>(screen, ids[2] + "_sba");
    ASSERT_TRUE(leaving);

    cloud::WriteBatch batch;
    batch.merge(record(QStringLiteral("students"), ids[2]), {{"active", false}});
    batch.set(record(QStringLiteral("students"), QStringLiteral("kwame")),
              {{"firstName", "Kwame"}, {"lastName", "Adjei"}, {"className", "JHS 1"}, {"active", true}});
    await(runtime_->server()->commit(batch));
    ASSERT_TRUE(waitUntil([&] { return cellIndex(screen, QStringLiteral("kwame_sba")).isValid(); }));
    processEvents();
    // Either outcome will do, an input already deleted or one merely hidden, since Qt may delete a
    // widget later than it is taken off the screen.
    EXPECT_TRUE(!leaving || !leaving->isVisibleTo(&window->window));
    EXPECT_EQ(visibleChild<QLineEdit>(screen, ids[2] + "_sba"), nullptr);
    // The focus falls back to the table, so the keyboard still has a place to go on from.
    EXPECT_EQ(window->window.focusWidget(), table(screen));
    EXPECT_EQ(cell(screen, "enteredCount"), "0/4 entered");
    // The newcomer's row takes an input as usual, so closing the old one has not left the table
    // stuck.
    type(screen, QStringLiteral("kwame_sba"), "40");
    EXPECT_EQ(cell(screen, QStringLiteral("kwame_sba")), "40");
}

// With two classes and no subjects given at sign-in, the screen has nothing to choose by itself
// and must show its prompts.
TEST_F(GradesScreenTest, ScreensWithoutAChoiceAskForOne)
{
    signInTeacher({QStringLiteral("JHS 1"), QStringLiteral("Basic 5")});
    // Built by hand because open() waits for a chosen subject, which does not come about here.
    auto *screen = new TeacherGradesScreen(container_->schoolSettings(), container_->students());
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->classOptions().size() == 2; }));
    processEvents();
    EXPECT_FALSE(screen->selectedClass());
    EXPECT_EQ(screen->subjectOptions().size(), 10);
    // The third entry differs between the two lists, "Science" against "Integrated Science", so it
    // tells which one is offered.
    EXPECT_EQ(screen->subjectOptions().at(2), "Science") << "no class: the upper primary list";
    EXPECT_EQ(visibleChild<QComboBox>(screen, QStringLiteral("classPicker"))->placeholderText(), "Select class…");
    screen->selectClass(QStringLiteral("JHS 1"));
    EXPECT_EQ(screen->subjectOptions().at(2), "Integrated Science");
}

// A large class shows whole at once, with no input made before one is typed
// in; another class then resets the same table to its own rows, numbered and
// visited by Tab in order.
TEST_F(GradesScreenTest, ALargeClassShowsAtOnceAndAnotherClassResetsTheTableToItsOwnRows)
{
    // Two classes keep the screen from choosing one, while the single subject is still chosen.
    // That is why the class is picked by hand below and open() is not used.
    signInTeacher({QStringLiteral("JHS 1"), QStringLiteral("JHS 2")}, {QStringLiteral("Mathematics")});
    // The ids are the prefix and a number from zero, so 300 pupils run from "a0" to "a299".
    addLargeClass(QStringLiteral("JHS 1"), 300, QStringLiteral("a"));
    const QStringList second = addLargeClass(QStringLiteral("JHS 2"), 150, QStringLiteral("b"));
    std::unique_ptr<TestWindow> window;
    auto *screen = new TeacherGradesScreen(container_->schoolSettings(), container_->students());
    window = std::make_unique<TestWindow>(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->selectedSubject().has_value(); }));
    screen->selectClass(QStringLiteral("JHS 1"));
    ASSERT_TRUE(waitUntil([&] { return screen->rows().size() == 300 && table(screen); }));
    processEvents();

    const QPointer<teacher::GradeTableView> view = table(screen);
    EXPECT_TRUE(view->findChildren<QLineEdit *>().isEmpty()) << "an input is made only for the score typed in";
    EXPECT_EQ(cell(screen, QStringLiteral("a299_name")), "PUPIL299, Ama");
    // Leaves a score and an open input in the first row, both of which have to be gone after the
    // change of class.
    type(screen, QStringLiteral("a0_sba"), QStringLiteral("50"));
    EXPECT_EQ(cell(screen, QStringLiteral("a0_sba")), "50");

    screen->selectClass(QStringLiteral("JHS 2"));
    // The first id is compared along with the size, so the wait ends on the rows of the second
    // class and not on some state in between.
    ASSERT_TRUE(waitUntil([&] {
        return screen->rows().size() == 150 && screen->rows().first().studentId == second.first() && table(screen);
    }));
    processEvents();
    EXPECT_EQ(table(screen), view.data()) << "the table stays; only its rows are reset";
    EXPECT_FALSE(cellIndex(screen, QStringLiteral("a0_sba")).isValid());
    EXPECT_EQ(visibleChild<QLineEdit>(screen, QStringLiteral("a0_sba")), nullptr);
    QAbstractItemModel *model = view->model();
    ASSERT_EQ(model->rowCount(), 150);
    // The first and last rows stand for the rest: rows count from 0 but are numbered from 1, so
    // row 149 shows "150". The empty class score in row 0 shows that the 50 typed for "a0" did not
    // stay behind at its position.
    for (const int row : {0, 149}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(model->index(row, teacher::GradeTableModel::NumberColumn).data().toString(), QString::number(row + 1));
        EXPECT_EQ(model->index(row, teacher::GradeTableModel::SbaColumn).data().toString(), "");
    }

    // Tab from the first score visits every score of the class in order, and
    // from the last one goes on to the button below the table.
    QStringList expected;
    for (const QString &id : second)
        expected << id + QStringLiteral("_sba") << id + QStringLiteral("_exam");
    QStringList tabbed;
    auto *focus = input(screen, second.first() + QStringLiteral("_sba"));
    // Ends when the focus lands on something other than a line edit, where the cast gives null.
    // The limit lets one name more than the 300 expected into the list, so a Tab order that runs
    // in circles fails the comparison instead of looping for ever.
    while (focus && tabbed.size() <= expected.size()) {
        tabbed.append(focus->objectName());
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = qobject_cast<QLineEdit *>(window->window.focusWidget());
    }
    EXPECT_EQ(tabbed, expected);
    EXPECT_EQ(window->window.focusWidget(), visibleChild<QPushButton>(screen, QStringLiteral("submitGrades")));

    // The rows reached last work as the first do.
    type(screen, second.last() + "_sba", "80");
    type(screen, second.last() + "_exam", "70");
    // 0.6 × 80 + 0.4 × 70 = 76.0, and as the one complete row of the class it ranks first.
    EXPECT_EQ(cell(screen, second.last() + "_total"), "76.0");
    EXPECT_EQ(cell(screen, second.last() + "_rank"), "#1");
    EXPECT_EQ(cell(screen, "enteredCount"), "1/150 entered");
}

// A column of scores typed from the keyboard: Enter and Tab go on to the next
// score, Shift+Tab back, and a key typed on a score cell starts editing it.
TEST_F(GradesScreenTest, ScoresAreTypedFromTheKeyboard)
{
    signInTeacher({QStringLiteral("JHS 1")}, {QStringLiteral("Mathematics")});
    const QStringList ids = addClass();
    std::unique_ptr<TestWindow> window;
    TeacherGradesScreen *screen = open(window, 4);
    // Asked anew at each step, because moving on changes which input has the focus; null when the
    // focus is not on an input.
    const auto focused = [&] { return qobject_cast<QLineEdit *>(window->window.focusWidget()); };

    QLineEdit *edit = input(screen, ids[0] + "_sba");
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "80");
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_NE(focused(), nullptr);
    EXPECT_EQ(focused()->objectName(), ids[0] + "_exam");
    EXPECT_EQ(focused()->accessibleName(), "MENSAH, Kojo exam score");
    QTest::keyClicks(focused(), "7x0");
    EXPECT_EQ(focused()->text(), "70") << "only digits and the point are taken";
    QTest::keyClick(focused(), Qt::Key_Tab);
    ASSERT_NE(focused(), nullptr);
    EXPECT_EQ(focused()->objectName(), ids[1] + "_sba");
    // Shift+Tab reaches a widget as the key Backtab with Shift held, so it is sent that way and
    // not as Tab.
    QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_NE(focused(), nullptr);
    EXPECT_EQ(focused()->objectName(), ids[0] + "_exam");
    EXPECT_EQ(focused()->text(), "70");
    // Read after the focus has moved off both inputs and back, so leaving an input has not lost
    // its score.
    EXPECT_EQ(screen->rows().at(0).rawSba, "80");
    EXPECT_EQ(screen->rows().at(0).rawExam, "70");
    EXPECT_EQ(cell(screen, ids[0] + "_total"), "76.0");

    // Escape puts the input away, keeping the score; a digit typed on the
    // cell opens it again and replaces the score.
    QTest::keyClick(focused(), Qt::Key_Escape);
    processEvents();
    EXPECT_EQ(visibleChild<QLineEdit>(screen, ids[0] + "_exam"), nullptr);
    EXPECT_EQ(cell(screen, ids[0] + "_exam"), "70");
    // Sent to the table itself, as no input is open; the exam cell must still be the current one
    // for the digit to land there.
    QTest::keyClick(table(screen), '6');
    ASSERT_NE(focused(), nullptr);
    EXPECT_EQ(focused()->objectName(), ids[0] + "_exam");
    // The first digit replaced the old 70 and this one is added to it, giving "65": opening by a
    // key must not leave the 6 selected, or the 5 would overwrite it.
    QTest::keyClick(focused(), '5');
    EXPECT_EQ(focused()->text(), "65");
    EXPECT_EQ(screen->rows().at(0).rawExam, "65");
    // 0.6 × 80 + 0.4 × 65 = 74.0, so the total follows the new score while its input is still
    // open.
    EXPECT_EQ(cell(screen, ids[0] + "_total"), "74.0");
}

// A screen reader reads each cell with its student and what the cell holds,
// and the column it stands in.
TEST_F(GradesScreenTest, EveryCellIsReadWithItsStudentAndColumn)
{
    signInTeacher({QStringLiteral("JHS 1")}, {QStringLiteral("Mathematics")});
    const QStringList ids = addClass();
    std::unique_ptr<TestWindow> window;
    TeacherGradesScreen *screen = open(window, 4);
    type(screen, ids[0] + "_sba", "80");
    type(screen, ids[0] + "_exam", "70");
    // Escape closes the input, so the cells are read from the table with no editor over them.
    QTest::keyClick(input(screen, ids[0] + "_exam"), Qt::Key_Escape);
    processEvents();

    // Qt keeps and frees the interfaces it returns, so none of those fetched here is deleted by
    // the test.
    QAccessibleInterface *tableFace = QAccessible::queryAccessibleInterface(table(screen));
    ASSERT_NE(tableFace, nullptr);
    EXPECT_EQ(tableFace->text(QAccessible::Name), "Scores of JHS 1");
    QAccessibleTableInterface *grid = tableFace->tableInterface();
    ASSERT_NE(grid, nullptr);
    using M = teacher::GradeTableModel;
    // The names take their values from the row as shown: 80 and 70 give 48 + 28 = 76.0, grade 3,
    // and rank #1 as the one complete row. The student name column reads as the name alone.
    const struct {
        int column;
        const char *name;
        const char *header;
    } expected[] = {{M::NameColumn, "MENSAH, Kojo", "STUDENT NAME"},
                    {M::SbaColumn, "MENSAH, Kojo class score: 80", "CLASS SCORE (60%)"},
                    {M::ExamColumn, "MENSAH, Kojo exam score: 70", "EXAM SCORE (40%)"},
                    {M::TotalColumn, "MENSAH, Kojo total: 76.0", "TOTAL (%)"},
                    {M::GradeColumn, "MENSAH, Kojo grade: 3", "GRADE"},
                    {M::RankColumn, "MENSAH, Kojo rank: #1", "RANK"}};
    for (const auto &e : expected) {
        SCOPED_TRACE(e.name);
        QAccessibleInterface *face = grid->cellAt(0, e.column);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name), e.name);
        const QList<QAccessibleInterface *> headers = face->tableCellInterface()->columnHeaderCells();
        // Exactly one header per cell, so a screen reader has a single column title to speak with
        // it.
        ASSERT_EQ(headers.size(), 1);
        EXPECT_EQ(headers.first()->text(QAccessible::Name), e.header);
    }
    // A student without scores is still read with a label, and the dash stands where the total
    // would be.
    EXPECT_EQ(grid->cellAt(3, M::TotalColumn)->text(QAccessible::Name), "TETTEH, Esi total: —");
}

}  // namespace
}  // namespace lorvane::test
