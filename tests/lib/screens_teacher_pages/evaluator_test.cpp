// The student evaluator: averages and positions from the class's published
// results of the term, the notes sheet and the record it saves.

#include "lib/screens/teacher/pages/student_evaluator_sheet.h"
#include "lib/screens/teacher/pages/teacher_student_evaluator_screen.h"
#include "lib/widgets/bottom_sheet.h"
#include "teacher_fixture.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

namespace lorvane::test {
namespace {

using cloud::Value;

// Seeds a class of three with published and deliberately irrelevant results, then reads the
// ranking from the student cards. Clicking a card opens the notes sheet, and saving there writes
// one report card record and puts a tick on the card. Ranking, sheet and saved record are tied
// together by Kofi's average of 73.75, which decides his position and his drafted remark. The
// failure test opens the sheet directly, without the evaluator page, so that it can supply inputs
// that cannot be saved.
class EvaluatorTest : public TeacherFixture {
protected:
    // The page as the portal opens it, with the container's service.
    TeacherStudentEvaluatorScreen &openEvaluator(const QStringList &assigned)
    {
        return *new TeacherStudentEvaluatorScreen(container_->academics(), kSchool, "JHS 2", "1", "2025/2026", assigned);
    }
    // Leaves Ama with one subject, Kofi with two and Yaw with none that counts for term 1 of
    // 2025/2026. Yaw's submissions each miss on a single point, so a filter that stopped working
    // would give him an average in place of the dash.
    void seedClass()
    {
        kofi_ = addStudent("Kofi", "Mensah", "JHS 2", {{"gender", QStringLiteral("male")}});
        ama_ = addStudent("Ama", "Asante", "JHS 2", {{"gender", QStringLiteral("female")},
                                                     {"admissionNumber", QStringLiteral("ADM-2")}});
        yaw_ = addStudent("Yaw", "Owusu", "JHS 2");
        const QDateTime t0(QDate(2025, 10, 1), QTime(9, 0));
        // Maths was submitted twice: only the newer submission counts.
        publish("JHS 2", "Maths", "1", {{kofi_, qint64(10), qint64(10), {}}}, t0);
        // Kofi's marks are stored as text and must still be read as numbers. With SBA at 60% and
        // the exam at 40%, Maths gives 72.5 × 0.6 + 60 × 0.4 = 67.5. Together with 80 in English
        // the average is (67.5 + 80) / 2 = 73.75, shown as 73.8%. The older Maths submission would
        // have pulled it down to 45.
        publish("JHS 2", "Maths", "1", {{kofi_, QStringLiteral("72.5"), QStringLiteral("60"), {}},
                                         {ama_, qint64(90), qint64(90), {}}},
                t0.addDays(3));
        publish("JHS 2", "English", "1", {{kofi_, qint64(80), qint64(80), {}}}, t0.addDays(1));
        // Neither another term, another year, another class nor an unpublished
        // submission counts; nor one without a year.
        publish("JHS 2", "Science", "2", {{yaw_, qint64(50), qint64(50), {}}}, t0);
        publish("JHS 2", "Science", "1", {{yaw_, qint64(50), qint64(50), {}}}, t0, QStringLiteral("2024/2025"));
        publish("JHS 2", "French", "1", {{yaw_, qint64(50), qint64(50), {}}}, t0, std::nullopt);
        publish("JHS 1", "Science", "1", {{yaw_, qint64(50), qint64(50), {}}}, t0);
        publish("JHS 2", "RME", "1", {{yaw_, qint64(50), qint64(50), {}}}, t0, QStringLiteral("2025/2026"),
                QStringLiteral("pending"));
    }

    // Writes each visible card as position, name and average, with a tick once the student is
    // evaluated, for example "#2 MENSAH, Kofi 73.8% ✓". One comparison then covers order and
    // content.
    QStringList cardLines(QWidget *screen)
    {
        QStringList lines;
        for (QWidget *card : screen->findChildren<QWidget *>(QStringLiteral("studentCard"))) {
            if (!card->isVisibleTo(screen))
                continue;
            lines << texts(card, "position").join("") + " " + texts(card, "studentName").join("") + " " +
                         texts(card, "average").join("") + (card->findChild<QWidget *>("evaluatedPill") ? " ✓" : "");
        }
        return lines;
    }

    // Uses the same search and filter as cardLines, so an index found in the lines points to the
    // same card here.
    static QList<QWidget *> visibleCards(QWidget *screen)
    {
        QList<QWidget *> shown;
        for (QWidget *card : screen->findChildren<QWidget *>(QStringLiteral("studentCard")))
            if (card->isVisibleTo(screen))
                shown << card;
        return shown;
    }

    // Document ids handed out when the students are added; the results and the saved record refer
    // to students by these ids.
    QString kofi_, ama_, yaw_;
};

TEST_F(EvaluatorTest, RanksTheClassByTheTermsPublishedResults)
{
    signInTeacher();
    seedClass();
    auto &screen = openEvaluator({"JHS 1", "JHS 2"});
    TestWindow window(&screen);
    // A student without results keeps a place in the ranking, after those with an average, and
    // shows a dash instead of 0%.
    const QStringList expected = {"#1 ASANTE, Ama 90.0%", "#2 MENSAH, Kofi 73.8%", "#3 OWUSU, Yaw —"};
    ASSERT_TRUE(waitUntil([&] { return cardLines(&screen) == expected; })) << cardLines(&screen).join(" | ").toStdString();
    EXPECT_EQ(texts(&screen, "gradingText"),
              QStringList{"Grading: JHS — Numeric Scale (BECE-aligned)  ·  SBA 60% / Exam 40%  ·  3 students"});

    // Another term shows that term's results.
    chooseEntry(screen.findChild<QComboBox *>(), "JHS 2");
    // The class picker comes first and the term picker second; the indexes below rely on that
    // order.
    auto pickers = screen.findChildren<QComboBox *>();
    chooseEntry(pickers.at(1), "Term 2");
    // Yaw's Science result for term 2 now counts, 50 in both parts, and lifts him from last to
    // first, while the other two lose their averages.
    ASSERT_TRUE(waitUntil([&] { return cardLines(&screen).value(0) == "#1 OWUSU, Yaw 50.0%"; }))
        << cardLines(&screen).join(" | ").toStdString();
    EXPECT_EQ(cardLines(&screen).value(1).right(1), "—");

    // An empty class.
    chooseEntry(pickers.at(0), "JHS 1");
    ASSERT_TRUE(waitUntil([&] { return texts(&screen, "gradingText").value(0).endsWith("0 students"); }));
    EXPECT_TRUE(screen.findChild<QWidget *>("noStudents"));
}

TEST_F(EvaluatorTest, SheetSavesTheNotesAndMarksTheStudentEvaluated)
{
    signInTeacher();
    seedClass();
    auto &screen = openEvaluator({"JHS 2"});
    TestWindow window(&screen);
    // The size is checked first so that index 1 is valid. Waiting for 73.8 as well makes sure the
    // results have arrived and the order is final before a card is picked by position.
    ASSERT_TRUE(waitUntil([&] { return cardLines(&screen).size() == 3 && cardLines(&screen)[1].contains("73.8"); }));
    QWidget *kofiCard = visibleCards(&screen).at(1);
    QTest::mouseClick(kofiCard, Qt::LeftButton);
    auto *sheet = window.window.findChild<teacher::StudentEvaluatorSheet *>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(texts(sheet, "sheetTitle"), QStringList{"Evaluating: MENSAH, Kofi"});
    EXPECT_EQ(texts(sheet, "sheetSubtitle"), QStringList{"Term 1  ·  2025/2026  ·  Rank #2 of 3"});
    // Before anything is saved, each competency starts at ME.
    for (const CompetencyDef &c : kCompetencies)
        EXPECT_EQ(sheet->rating(c.key), "ME");

    // A tile sets a rating; the remarks are stored trimmed.
    QTest::mouseClick(sheet->findChild<QPushButton *>("tile_ctps_EE"), Qt::LeftButton);
    sheet->findChild<QPlainTextEdit *>("conduct")->setPlainText("  Calm and kind.  ");
    // The draft button fills the remark from the student's average. The comparison uses the
    // unrounded 73.75, not the 73.8 shown on the card.
    QTest::mouseClick(sheet->findChild<QPushButton *>("formTeacherRemarksDraft"), Qt::LeftButton);
    const QString remark = sheet->findChild<QPlainTextEdit *>("formTeacherRemarks")->toPlainText();
    EXPECT_EQ(remark, academicRemarkForAverage(73.75));
    QTest::mouseClick(sheet->findChild<QPushButton *>("conductDraft"), Qt::LeftButton);
    // The conduct draft is one of several, so the test accepts any member of the list. It also
    // replaces the text typed earlier, which is why that text is entered again before saving.
    EXPECT_TRUE(teacher::StudentEvaluatorSheet::conductDrafts().contains(
        sheet->findChild<QPlainTextEdit *>("conduct")->toPlainText()));
    sheet->findChild<QPlainTextEdit *>("conduct")->setPlainText("  Calm and kind.  ");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // The sheet closes by itself once the save has succeeded, so its disappearance is the signal
    // that the record can be read.
    ASSERT_TRUE(waitUntil([&] { return !window.window.findChild<teacher::StudentEvaluatorSheet *>(); }));

    // The record's key joins student, year and term. The slash in 2025/2026 becomes a hyphen,
    // since a slash would split the document path.
    const auto saved = await(db_->get(cloud::DocumentPath(
        {"schools", kSchool, "reportCardMeta", kofi_ + QStringLiteral("_2025-2026_T1")})));
    ASSERT_TRUE(saved.exists);
    const cloud::ValueMap &data = saved.data;
    const cloud::ValueMap ratings = data.value("competencies").toMap();
    // All six ratings are written, including the five that were never touched, which keep ME.
    EXPECT_EQ(ratings.size(), 6);
    EXPECT_EQ(ratings.value("ctps").toString(), "EE");
    EXPECT_EQ(ratings.value("dl").toString(), "ME");
    EXPECT_EQ(data.value("conduct").toString(), "Calm and kind.");
    // Fields left blank are stored as empty text.
    EXPECT_EQ(data.value("attitude").toString(), "");
    EXPECT_EQ(data.value("formTeacherRemarks").toString(), remark);
    EXPECT_EQ(data.value("headTeacherRemarks").toString(), "");
    EXPECT_EQ(data.value("updatedByName").toString(), "Ama Mensah");
    EXPECT_EQ(data.value("studentId").toString(), kofi_);
    EXPECT_EQ(data.value("className").toString(), "JHS 2");

    // The tick reaches the card without reopening the page; position and average stay as they
    // were.
    ASSERT_TRUE(waitUntil([&] { return cardLines(&screen).value(1) == "#2 MENSAH, Kofi 73.8% ✓"; }))
        << cardLines(&screen).join(" | ").toStdString();

    // Reopening shows what was saved.
    QTest::mouseClick(visibleCards(&screen).at(1), Qt::LeftButton);
    // The first sheet is gone by now, so this lookup can only find the newly opened one.
    auto *again = window.window.findChild<teacher::StudentEvaluatorSheet *>();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rating("ctps"), "EE");
    EXPECT_EQ(again->findChild<QPlainTextEdit *>("conduct")->toPlainText(), "Calm and kind.");
}

TEST_F(EvaluatorTest, FailedSaveKeepsTheSheetOpenWithTheReason)
{
    signInTeacher();
    auto *page = new QWidget;
    TestWindow window(page);
    teacher::StudentEvaluatorSheet::Inputs in;
    // Without a school the write cannot be made and fails.
    in.schoolId = QString();
    in.student = FirestoreDoc("s1", {{"firstName", "Esi"}, {"lastName", "Darko"}});
    in.classSize = 1;
    in.position = 1;
    in.className = "P 4";
    in.term = "1";
    in.academicYear = "2025/2026";
    in.updatedByName = "Ama Mensah";
    // A QPointer turns null if the sheet is destroyed, so the checks after the save can tell a
    // closed sheet from an open one without touching a deleted object.
    QPointer<teacher::StudentEvaluatorSheet> sheet = teacher::StudentEvaluatorSheet::open(page, container_->academics(), in);
    // The inputs carry no results, so neither the score table nor the average pill is built.
    EXPECT_FALSE(sheet->findChild<QWidget *>("scoreTable"));
    EXPECT_FALSE(sheet->findChild<QWidget *>("averagePill"));
    sheet->findChild<QPlainTextEdit *>("interest")->setPlainText("Football");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // Ends on either outcome, an error text or a closed sheet; the assertion that follows accepts
    // the first alone.
    ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->errorText().isEmpty(); }));
    ASSERT_TRUE(sheet);
    // After a failure the button is enabled with its normal label and the typed text is intact, so
    // the teacher can try again without retyping.
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(sheet->saveButton()->text(), "Save Evaluation");
    EXPECT_EQ(sheet->findChild<QPlainTextEdit *>("interest")->toPlainText(), "Football");
    EXPECT_TRUE(window.window.findChild<teacher::StudentEvaluatorSheet *>());
}

}  // namespace
}  // namespace lorvane::test
