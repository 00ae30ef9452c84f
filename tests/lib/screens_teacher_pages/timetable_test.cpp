// The teacher's week: the grid of the teacher's classes and its PDF.

#include "lib/screens/teacher/pages/teacher_timetable_screen.h"
#include "teacher_fixture.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace lorvane::test {
namespace {

using cloud::ValueMap;

// Stores the school's current timetable as nested maps, day to slot to class name to entry, and
// reads the screen back through object names such as `cell_Monday_1`.
class TimetableTest : public TeacherFixture {
protected:
    void saveSchedule(const ValueMap &schedule)
    {
        await(db_->set(cloud::DocumentPath({"schools", kSchool, "timetable", "current"}), {{"schedule", schedule}}));
    }
    // The entry names another teacher on purpose: the grid is expected to choose entries by the
    // classes in the teacher's profile, not by `teacherName`.
    static ValueMap entry(const QString &subject) { return {{"subject", subject}, {"teacherName", "Someone Else"}}; }
    // Gives the accessible names of the chips in a cell. A cell without chips gives its label
    // texts instead, so an empty cell can be told from a missing one, which gives a marker text.
    static QStringList chipsIn(QWidget *screen, const QString &cellName)
    {
        QStringList chips;
        auto *cell = screen->findChild<QWidget *>(cellName);
        if (!cell)
            return {"<no cell>"};
        for (QWidget *chip : cell->findChildren<QWidget *>("entryChip"))
            chips << chip->accessibleName();
        if (chips.isEmpty())
            for (QLabel *l : cell->findChildren<QLabel *>())
                chips << l->text();
        return chips;
    }
};

TEST_F(TimetableTest, GridOfTheTeachersClassesAndItsPdf)
{
    const QString uid = signInTeacher();
    await(db_->set(cloud::DocumentPath({"schools", kSchool}), {{"name", "Accra Model Basic"}}));
    addProfile(uid, {"JHS 1", "JHS 2"});
    saveSchedule({{"Monday", ValueMap{{"1", ValueMap{{"JHS 2", entry("Maths")},
                                                     {"JHS 1", entry("English")},
                                                     {"JHS 9", entry("French")}}},
                                      {"0", ValueMap{{"JHS 1", entry("Assembly talk")}}}}},
                  {"Wednesday", ValueMap{{"2", ValueMap{{"JHS 1", "not a map"}}},
                                         {"3", ValueMap{{"JHS 2", ValueMap{}}}}}}});
    auto &screen = *new TeacherTimetableScreen;
    TestWindow window(&screen);
    ASSERT_TRUE(waitUntil([&] { return screen.findChild<QWidget *>("timetableGrid") != nullptr; }));
    // Profile order, other classes left out, break slots never shown.
    EXPECT_EQ(chipsIn(&screen, "cell_Monday_1"), (QStringList{"English, JHS 1", "Maths, JHS 2"}));
    EXPECT_FALSE(screen.findChild<QWidget *>("cell_Monday_0"));
    // An entry that is not a map counts as no entry, so the cell falls back to its dash label.
    EXPECT_EQ(chipsIn(&screen, "cell_Wednesday_2"), QStringList{"—"});
    // An empty map is still an entry: the chip appears with nothing before the comma.
    EXPECT_EQ(chipsIn(&screen, "cell_Wednesday_3"), QStringList{", JHS 2"});
    EXPECT_EQ(screen.findChild<QWidget *>("timetableGrid")->width(), 52 + 104 * 8);

    QTest::mouseClick(screen.findChild<QPushButton *>("pdfButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !shared_.isEmpty(); }));
    EXPECT_EQ(sharedName_, "My-Timetable.pdf");
    // The text is read back from the shared bytes, so these checks cover the finished document and
    // not the widgets on screen.
    const QString text = readPdf(shared_).text();
    EXPECT_TRUE(text.contains("WEEKLY TEACHING TIMETABLE"));
    EXPECT_TRUE(text.contains("Lorvane"));
    // The school's name was stored above, so its absence here shows that the PDF leaves it out.
    EXPECT_FALSE(text.contains("Accra Model Basic"));
    EXPECT_TRUE(text.contains("Maths"));
    EXPECT_FALSE(text.contains("French"));
}

TEST_F(TimetableTest, EmptyStates)
{
    const QString uid = signInTeacher();
    auto &noClasses = *new TeacherTimetableScreen;
    TestWindow first(&noClasses);
    ASSERT_TRUE(waitUntil([&] { return noClasses.findChild<QWidget *>("noClassesNote") != nullptr; }));

    addProfile(uid, {"KG 1"});
    // Entries only at the breaks count as nothing.
    saveSchedule({{"Friday", ValueMap{{"5", ValueMap{{"KG 1", entry("Play")}}}, {"8", ValueMap{{"KG 1", entry("Nap")}}}}}});
    // A second screen is built after the profile and schedule are stored, so it starts from that
    // data and reaches a different empty state than the first.
    auto &breaksOnly = *new TeacherTimetableScreen;
    TestWindow second(&breaksOnly);
    ASSERT_TRUE(waitUntil([&] { return breaksOnly.findChild<QWidget *>("noTimetable") != nullptr; }));
    EXPECT_FALSE(breaksOnly.findChild<QPushButton *>("pdfButton"));
}

}  // namespace
}  // namespace lorvane::test
