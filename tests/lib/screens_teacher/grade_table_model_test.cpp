// The rows of the score entry table: what a change of the class list, a class
// switch and a typed score announce to the view, and what they store.
#include "lib/screens/teacher/grade_table_model.h"
#include "lib/screens/teacher/register_table_model.h"
#include "lib/screens/teacher/teacher_kit.h"
#include "lib/theme/app_theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QPersistentModelIndex>
#include <QSignalSpy>

namespace lorvane::test {
namespace {

using teacher::GradeTableModel;

// The document id matters more than the names: the tests look pupils up by it through setScore and
// rowOf, so two documents with one id stand for the same pupil before and after an edit.
FirestoreDoc gradePupil(const QString &id, const QString &first, const QString &last)
{
    return FirestoreDoc(id, {{QStringLiteral("firstName"), first}, {QStringLiteral("lastName"), last}});
}

// The tests address these pupils by position: kojo is row 0, ama 1, yaw 2 and esi 3. Changing the
// order here would break the row numbers they expect.
QList<FirestoreDoc> gradeClass()
{
    return {gradePupil("kojo", "Kojo", "Mensah"), gradePupil("ama", "Ama", "Owusu"), gradePupil("yaw", "Yaw", "Quaye"),
            gradePupil("esi", "Esi", "Tetteh")};
}

QString shown(const GradeTableModel &model, int row, int column)
{
    // An empty cell comes back as an empty string, whether the model returns an invalid value or
    // an empty text.
    return model.index(row, column).data().toString();
}

// The rows each dataChanged announced, in order, one entry per signal.
QList<std::pair<int, int>> announcedRows(const QSignalSpy &spy)
{
    QList<std::pair<int, int>> rows;
    // The first two arguments of dataChanged are the top left and bottom right index, so a pair
    // such as {2, 2} means one signal covering row 2 alone.
    for (const QList<QVariant> &signal : spy)
        rows.append({signal.at(0).toModelIndex().row(), signal.at(1).toModelIndex().row()});
    return rows;
}

// A pupil counts as the same one when the id matches. The surname changes under the id "yaw", so
// updateStudents returns false, for an unchanged set of rows, and announces row 2 only.
TEST(GradeTableModelTest, AChangedStudentUpdatesOnlyItsRow)
{
    GradeTableModel model;
    model.resetStudents(gradeClass(), GradeCluster::jhs);
    model.setScore("kojo", false, "80");
    model.setScore("kojo", true, "70");
    // The spies start after the scores are set, so the signals from setScore are not counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy moved(&model, &QAbstractItemModel::layoutChanged);

    QList<FirestoreDoc> renamed = gradeClass();
    renamed[2] = gradePupil("yaw", "Yaw", "Quaye-Boateng");
    EXPECT_FALSE(model.updateStudents(renamed));
    EXPECT_EQ(announcedRows(changed), (QList<std::pair<int, int>>{{2, 2}}));
    EXPECT_EQ(reset.size() + moved.size(), 0);
    EXPECT_EQ(shown(model, 2, GradeTableModel::NameColumn), "QUAYE-BOATENG, Yaw");
    // The second argument of setScore picks the exam score. Class score and exam weigh 60 and 40
    // percent in this cluster: 0.6 × 80 + 0.4 × 70 = 76.0.
    EXPECT_EQ(shown(model, 0, GradeTableModel::TotalColumn), "76.0") << "the other rows keep their scores";

    // The same list again announces nothing.
    changed.clear();
    EXPECT_FALSE(model.updateStudents(renamed));
    EXPECT_TRUE(changed.isEmpty());
}

// Here the set of pupils changes, so updateStudents returns true. It must do so through row
// inserts, removals or moves, because a model reset invalidates every persistent index and the
// view would lose its open editor.
TEST(GradeTableModelTest, APupilReplacedKeepsTheOthersScoresAndTheirOpenCells)
{
    GradeTableModel model;
    model.resetStudents(gradeClass(), GradeCluster::jhs);
    model.setScore("ama", false, "60");
    model.setScore("ama", true, "60");
    model.setScore("yaw", false, "90");
    // What an open input and the current cell hold on to.
    const QPersistentModelIndex amaExam = model.index(1, GradeTableModel::ExamColumn);
    const QPersistentModelIndex yawScore = model.index(2, GradeTableModel::SbaColumn);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // Yaw leaves as Kwame joins, who sorts first.
    QList<FirestoreDoc> next{gradePupil("kwame", "Kwame", "Adjei"), gradePupil("kojo", "Kojo", "Mensah"),
                             gradePupil("ama", "Ama", "Owusu"), gradePupil("esi", "Esi", "Tetteh")};
    EXPECT_TRUE(model.updateStudents(next));
    EXPECT_TRUE(reset.isEmpty()) << "a reset would close the input being typed in";
    // Kwame's arrival at row 0 pushes Ama from row 1 to row 2, and her index follows her.
    EXPECT_EQ(amaExam.row(), 2);
    EXPECT_EQ(amaExam.column(), int(GradeTableModel::ExamColumn));
    // Yaw's index must become invalid rather than slide onto the pupil who now stands in that
    // place.
    EXPECT_FALSE(yawScore.isValid());
    EXPECT_EQ(model.rowOf("yaw"), -1);
    EXPECT_EQ(model.rowOf("kwame"), 0);
    EXPECT_EQ(shown(model, 0, GradeTableModel::SbaColumn), "");
    EXPECT_EQ(shown(model, 0, GradeTableModel::NumberColumn), "1");
    EXPECT_EQ(shown(model, 2, GradeTableModel::NumberColumn), "3");
    EXPECT_EQ(shown(model, 2, GradeTableModel::TotalColumn), "60.0");
    // Ama is first because she alone has both scores: 0.6 × 60 + 0.4 × 60 = 60.0.
    EXPECT_EQ(shown(model, 2, GradeTableModel::RankColumn), "#1");
}

TEST(GradeTableModelTest, AClassSwitchLeavesNoStaleRows)
{
    GradeTableModel model;
    model.resetStudents(gradeClass(), GradeCluster::jhs);
    model.setScore("kojo", false, "80");
    model.setScore("kojo", true, "80");
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);

    // The new class has a pupil with Kojo's name but another id. His 80s must not carry over,
    // since scores belong to ids and not to names.
    model.resetStudents({gradePupil("abena", "Abena", "Asante"), gradePupil("kojo2", "Kojo", "Mensah")},
                        GradeCluster::upperPrimary);
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(headers.size(), 1) << "the weights in the captions changed";
    // This one is an assertion that stops the test, as the loop below reads both rows.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.rowOf("kojo"), -1);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(shown(model, row, GradeTableModel::NumberColumn), QString::number(row + 1));
        EXPECT_EQ(shown(model, row, GradeTableModel::SbaColumn), "");
        EXPECT_EQ(shown(model, row, GradeTableModel::ExamColumn), "");
        EXPECT_EQ(shown(model, row, GradeTableModel::TotalColumn), "—");
        EXPECT_EQ(shown(model, row, GradeTableModel::RankColumn), "—");
    }
    EXPECT_EQ(model.completeCount(), 0);
    // The caption shows the class score's share, which is 50 percent for this cluster.
    EXPECT_EQ(model.headerData(GradeTableModel::SbaColumn, Qt::Horizontal).toString(), "CLASS\nSCORE\n(50%)");
}

TEST(GradeTableModelTest, EditingACellStoresTheScoreAndReworksThePositions)
{
    GradeTableModel model;
    model.resetStudents(gradeClass(), GradeCluster::jhs);
    model.setScore("kojo", false, "80");
    model.setScore("kojo", true, "80");
    model.setScore("ama", false, "70");
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy edited(&model, &GradeTableModel::scoresChanged);

    // Ama's total passes Kojo's: her row and Kojo's position change, no other row.
    EXPECT_TRUE(model.setData(model.index(1, GradeTableModel::ExamColumn), "9a9.5"));
    EXPECT_EQ(model.rows().at(1).rawExam, "99.5") << "only digits and the point are stored";
    // 0.6 × 70 + 0.4 × 99.5 = 42 + 39.8 = 81.8, ahead of Kojo's 80.0.
    EXPECT_EQ(shown(model, 1, GradeTableModel::TotalColumn), "81.8");
    EXPECT_EQ(shown(model, 1, GradeTableModel::RankColumn), "#1");
    EXPECT_EQ(shown(model, 0, GradeTableModel::RankColumn), "#2");
    // One edit gives one scoresChanged, although two rows are redrawn.
    EXPECT_EQ(edited.size(), 1);
    // A row may be announced more than once, but each signal must span a single row, so even a
    // joint range 0-1 fails.
    for (const auto &[first, last] : announcedRows(changed))
        EXPECT_TRUE(first == last && (first == 0 || first == 1)) << first << "-" << last;

    // A paste longer than a score is cut; the name and totals are not editable.
    model.setData(model.index(2, GradeTableModel::SbaColumn), "1234567890");
    // Ten digits are pasted and the first eight are kept.
    EXPECT_EQ(model.rows().at(2).rawSba, "12345678");
    EXPECT_FALSE(model.setData(model.index(2, GradeTableModel::TotalColumn), "99"));
    EXPECT_FALSE(model.flags(model.index(2, GradeTableModel::NameColumn)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(2, GradeTableModel::ExamColumn)) & Qt::ItemIsEditable);

    // The same text again changes nothing.
    changed.clear();
    edited.clear();
    // The stored text is already "99.5", the filtered form of what was typed before, so there is
    // nothing to announce.
    model.setData(model.index(1, GradeTableModel::ExamColumn), "99.5");
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(edited.isEmpty());
}

TEST(GradeTableModelTest, GradeAndFirstPlaceTakeTheirColoursFromTheTheme)
{
    GradeTableModel model;
    model.resetStudents(gradeClass(), GradeCluster::jhs);
    model.setScore("kojo", false, "80");
    model.setScore("kojo", true, "80");
    // The colour is read anew at each call, so the same model must answer with the new theme's
    // colours without being reset in between.
    const auto colour = [&](int column) { return model.index(0, column).data(Qt::ForegroundRole).value<QBrush>().color(); };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        EXPECT_EQ(colour(GradeTableModel::RankColumn), teacher::onPage(AppTheme::color(ThemeRole::Primary)));
        // Kojo's two 80s total 80.0, which earns grade 2 in this cluster.
        EXPECT_EQ(colour(GradeTableModel::GradeColumn), teacher::onPage(gradeColor("2")));
        EXPECT_EQ(colour(GradeTableModel::NameColumn), AppTheme::color(ThemeRole::OnSurface));
    }
    // The theme is applied to the shared application object, so it is set back to light for the
    // tests that follow.
    AppTheme::light().apply(*qApp);
}

// Two pupils of one name carry their admission numbers in the score table
// and the register, so that a teacher marks the right one; a name no one
// shares stays bare, and a namesake without a number keeps the name alone.
TEST(GradeTableModelTest, NamesakesCarryTheirAdmissionNumbers)
{
    const auto pupil = [](const QString &id, const QString &first, const QString &last, const QString &admission) {
        cloud::ValueMap data{{QStringLiteral("firstName"), first}, {QStringLiteral("lastName"), last}};
        // A pupil without a number has no such field at all, rather than an empty one.
        if (!admission.isEmpty())
            data.insert(QStringLiteral("admissionNumber"), admission);
        return FirestoreDoc(id, data);
    };
    const QList<FirestoreDoc> students{pupil("a", "Nii", "Gyamfi", "ACB0020"), pupil("b", "Ama", "Owusu", "ACB0021"),
                                       pupil("c", "Nii", "Gyamfi", "ACB0107"), pupil("d", "Esi", "Tetteh", ""),
                                       pupil("e", "Esi", "Tetteh", "ACB0200")};
    const QStringList expected{"GYAMFI, Nii · ACB0020", "OWUSU, Ama", "GYAMFI, Nii · ACB0107", "TETTEH, Esi",
                               "TETTEH, Esi · ACB0200"};
    EXPECT_EQ(teacher::classListNames(students), expected);

    GradeTableModel grades;
    grades.resetStudents(students, GradeCluster::upperPrimary);
    teacher::RegisterTableModel roll;
    roll.reset(students, {QStringLiteral("2026-12-14")}, QStringLiteral("2026-12-14"), {});
    for (int row = 0; row < int(students.size()); ++row) {
        EXPECT_EQ(shown(grades, row, GradeTableModel::NameColumn), expected[row]);
        // Column 0 of the register holds the name, and both tables must show the text
        // classListNames gives.
        EXPECT_EQ(roll.cell(row, 0).text, expected[row]);
    }

    // A namesake who leaves leaves the other's name bare.
    QList<FirestoreDoc> fewer = students;
    // Index 2 is the second Nii Gyamfi. Kofi takes up the free place at the end, so the class
    // still has five pupils.
    fewer.removeAt(2);
    fewer.append(pupil("f", "Kofi", "Mensah", "ACB0300"));
    grades.updateStudents(fewer);
    // Row 0's own document did not change, yet its text does: whether a name is shared depends on
    // the whole list, so names must be worked out again on each update.
    EXPECT_EQ(shown(grades, 0, GradeTableModel::NameColumn), "GYAMFI, Nii");
}

}  // namespace
}  // namespace lorvane::test
