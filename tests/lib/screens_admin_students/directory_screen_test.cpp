// The directory on screen against a seeded school: what the administrator sees
// at the start, while filtering and paging, and where its buttons lead.
#include "students_fixture.h"

#include "lib/screens/admin/students/admin_students_screen.h"
#include "lib/screens/admin/students/student_detail_sheet.h"
#include "lib/screens/admin/students/student_table.h"
#include "lib/widgets/shell/top_bar.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>

namespace lorvane::test {
namespace {

// Tests here sign in, add their students and then open the screen, so the first load already holds
// the school. The static helpers find labels and panels by object name, so renaming a widget in
// the screen breaks them without any compile error.
class DirectoryScreenTest : public StudentsFixture {
protected:
    // 40 students: 20 in Primary 2, 12 in JHS 1, 8 in KG 1; every fifth inactive;
    // girls at the odd positions; admitted in 2023 or 2024.
    void seedSchool()
    {
        // Eight first names repeat over the 40 students, so a first name alone identifies nobody.
        // The numbered last name is what the tests use to tell students apart.
        const QStringList firsts = {"Ama", "Kofi", "Akosua", "Yaw", "Efua", "Kwame", "Abena", "Kojo"};
        for (int i = 0; i < 40; ++i) {
            // Positions 0..19, 20..31 and 32..39 form the three classes. The category line below
            // has to switch at the same positions, or the class filter and the category counters
            // would disagree.
            const QString cls = i < 20 ? QStringLiteral("Primary 2") : i < 32 ? QStringLiteral("JHS 1") : QStringLiteral("KG 1");
            const QString cat = i < 20 ? QStringLiteral("primary") : i < 32 ? QStringLiteral("jhs") : QStringLiteral("pre_school");
            // Zero padding makes text order equal number order: Pupil03 sorts before Pupil10, and
            // a search for "pupil3" finds Pupil30 to Pupil39 but not Pupil03. Position 39, for
            // example, becomes a female student, SABC0039, admitted in 2023.
            cloud::ValueMap s{{"firstName", firsts.at(i % 8)},
                              {"lastName", QStringLiteral("Pupil%1").arg(i, 2, 10, QLatin1Char('0'))},
                              {"gender", i % 2 ? "female" : "male"},
                              {"className", cls},
                              {"category", cat},
                              {"admissionNumber", QStringLiteral("SABC%1").arg(i, 4, 10, QLatin1Char('0'))},
                              {"createdAt", QDateTime(QDate(i % 2 ? 2023 : 2024, 9, 1), QTime(9, 0))}};
            // Positions 4, 9, 14 up to 39 match, which is 8 students and leaves 32 active. The
            // others get no "active" field at all, so the expected 32 also shows that an absent
            // field counts as active.
            if (i % 5 == 4)
                s.insert("active", false);
            addStudent(s);
        }
    }

    // Call it after signing in. The check inside is an EXPECT because a gtest ASSERT needs a
    // function returning void; when the wait runs out, the test is marked failed but still
    // receives the screen.
    std::unique_ptr<AdminStudentsScreen> openDirectory()
    {
        auto screen = std::make_unique<AdminStudentsScreen>(container_->students());
        screen->resize(1280, 720);
        screen->show();
        EXPECT_TRUE(waitUntil([&] { return screen->state() == AdminStudentsScreen::State::Directory; }));
        return screen;
    }

    // A label that is not found yields a marker text instead of a null dereference, so the
    // comparison fails with a readable message.
    static QString text(const QWidget *root, const QString &name)
    {
        const auto *label = root->findChild<QLabel *>(name);
        return label ? label->text() : QStringLiteral("<missing>");
    }
    // Values and suffixes are paired by their position among the children, so each counter needs
    // exactly one of both, made in the same order. The value "8" and the suffix "20%" give "8
    // 20%".
    static QStringList counters(const QWidget *root)
    {
        QStringList shown;
        const auto values = root->findChildren<QLabel *>(QStringLiteral("counterValue"));
        const auto suffixes = root->findChildren<QLabel *>(QStringLiteral("counterSuffix"));
        for (qsizetype i = 0; i < values.size(); ++i)
            shown << values.at(i)->text() + QLatin1Char(' ') + suffixes.at(i)->text();
        return shown;
    }
    // Both halves count: the notice has to be on screen and the table has to be hidden.
    // isVisible() is false under a hidden ancestor, so the screen must have been shown first.
    static bool showsNoMatches(const AdminStudentsScreen &screen)
    {
        const QWidget *none = screen.findChild<QWidget *>(QStringLiteral("noMatches"));
        return none && none->isVisible() && !screen.table()->isVisible();
    }
};

TEST_F(DirectoryScreenTest, WithoutASchoolShowsTheMessageAndNoAddButton)
{
    signInAdmin(QString());
    AdminStudentsScreen screen(container_->students());
    screen.show();
    // Read straight after show() without a wait: with no school there is nothing to load, and the
    // state has to be settled by then.
    EXPECT_EQ(screen.state(), AdminStudentsScreen::State::NoSchool);
    EXPECT_EQ(text(screen.findChild<QWidget *>(QStringLiteral("noSchool")), QStringLiteral("message")),
              QStringLiteral("No school linked to this account."));
    EXPECT_FALSE(screen.addButton()->isVisible());
    EXPECT_EQ(screen.topBar()->title(), QStringLiteral("Student Directory"));
    EXPECT_EQ(screen.topBar()->subtitle(), QStringLiteral("Monitor, filter, and modify profiles for all enrolled students"));
    EXPECT_EQ(screen.topBar()->backButton(), nullptr);
}

TEST_F(DirectoryScreenTest, StartsAtRestAndCountsTheWholeSchool)
{
    signInAdmin();
    seedSchool();
    // No lastName: left out by the query, so shown nowhere.
    addStudent({{"firstName", "Nameless"}, {"category", "primary"}});
    auto screen = openDirectory();

    // Comparing the whole Filters value catches a filter that starts set even when its box shows
    // the neutral entry checked below.
    EXPECT_EQ(screen->filters(), student_directory::Filters{});
    for (const auto &[name, shown] : std::vector<std::pair<const char *, const char *>>{
             {"Academic Category", "All Categories"}, {"Class Level", "All Classes"}, {"Gender", "All Genders"},
             {"Year Admitted", "All Years"}, {"Status", "All Statuses"}, {"Sorted By", "Name"},
             {"Results per Page", "25"}})
        EXPECT_EQ(find<QComboBox>(screen.get(), QString::fromLatin1(name))->currentText(), QString::fromLatin1(shown)) << name;
    EXPECT_TRUE(screen->addButton()->isVisible());

    // The shares are taken of the 40 listed students: 8 of 40 pre-school is 20%, 20 primary is
    // 50%, 12 JHS is 30%. Taking away the 8 inactive ones leaves 32.
    EXPECT_EQ(counters(screen.get()), (QStringList{"40 Students", "8 20%", "20 50%", "12 30%", "32 Active now"}));
    EXPECT_EQ(text(screen.get(), QStringLiteral("showing")), QStringLiteral("Showing 40 of 40 recorded students"));
    // One page of 25 rows is in the table while the heading above already speaks of all 40
    // matches.
    EXPECT_EQ(screen->table()->studentModel()->rowCount(), 25);
    QComboBox *years = find<QComboBox>(screen.get(), QStringLiteral("Year Admitted"));
    // "All Years" plus the two distinct admission years, the newest first. They come from
    // createdAt, which the seed sets to September of 2023 or 2024.
    ASSERT_EQ(years->count(), 3);
    EXPECT_EQ(years->itemText(1), QStringLiteral("2024"));
    EXPECT_EQ(years->itemText(2), QStringLiteral("2023"));

    // Page sizes: "All" lists every match; the heading counts all of them.
    choose(find<QComboBox>(screen.get(), QStringLiteral("Results per Page")), QStringLiteral("All"));
    EXPECT_EQ(screen->table()->studentModel()->rowCount(), 40);
    choose(find<QComboBox>(screen.get(), QStringLiteral("Results per Page")), QStringLiteral("10"));
    EXPECT_EQ(screen->table()->studentModel()->rowCount(), 10);
    EXPECT_EQ(text(screen.get(), QStringLiteral("showing")), QStringLiteral("Showing 40 of 40 recorded students"));
}

// Making the whole directory with the screen held the window for several
// frames: its parts are made over later turns while the students load, and the
// directory is whole once they are shown.
TEST_F(DirectoryScreenTest, TheDirectoryIsMadeAPartAtATimeWhileTheStudentsLoad)
{
    signInAdmin();
    seedSchool();
    AdminStudentsScreen screen(container_->students());
    screen.resize(1280, 720);
    screen.show();
    // The scroll area exists as soon as the screen does, but it holds no widget yet. Code that
    // reaches for the directory's parts before the Directory state has to allow for that.
    auto *scroll = screen.findChild<QScrollArea *>(QStringLiteral("studentsScroll"));
    EXPECT_EQ(scroll->widget(), nullptr);

    ASSERT_TRUE(waitUntil([&] { return screen.state() == AdminStudentsScreen::State::Directory; }));
    processEvents();
    ASSERT_NE(scroll->widget(), nullptr);
    EXPECT_TRUE(screen.table()->isVisible());
    EXPECT_EQ(screen.table()->studentModel()->rowCount(), 25);
    EXPECT_EQ(counters(&screen).constFirst(), QStringLiteral("40 Students"));
    // Under this policy a box takes its width from a minimum length and not from measuring its
    // entries, so filling a list with longer texts does not resize it.
    for (QComboBox *box : screen.findChildren<QComboBox *>())
        EXPECT_EQ(box->sizeAdjustPolicy(), QComboBox::AdjustToMinimumContentsLengthWithIcon) << box->accessibleName().toStdString();
}

TEST_F(DirectoryScreenTest, FiltersApplyAsTheyChangeAndResetRestoresEverything)
{
    signInAdmin();
    seedSchool();
    auto screen = openDirectory();

    // Keystrokes: "pupil3" narrows to Pupil30..39, then "pupil39" to one.
    type(find<QLineEdit>(screen.get(), QStringLiteral("Search Students")), QStringLiteral("pupil3"));
    // Lower-case "pupil3" finds the capitalised last names, so the search ignores case.
    EXPECT_EQ(screen->matchingCount(), 10);
    // A single key is added to the text already there, which shows that the filter runs on each
    // keystroke with no Enter or button.
    QTest::keyClick(find<QLineEdit>(screen.get(), QStringLiteral("Search Students")), Qt::Key_9);
    ASSERT_EQ(screen->listedStudents().size(), 1);
    EXPECT_EQ(screen->listedStudents().at(0).strOr("lastName"), QStringLiteral("Pupil39"));
    // Pupil39 is in KG 1, so the pre-school share is 1 of 1, or 100%. Position 39 is also one of
    // the inactive ones, hence 0 active. The counters describe the matches and not the whole
    // school.
    EXPECT_EQ(counters(screen.get()), (QStringList{"1 Students", "1 100%", "0 0%", "0 0%", "0 Active now"}));

    type(find<QLineEdit>(screen.get(), QStringLiteral("Search Students")), QStringLiteral("nobody"));
    EXPECT_TRUE(showsNoMatches(*screen));
    // With no matches the total to divide by is zero, and each share must still read 0%.
    EXPECT_EQ(counters(screen.get()), (QStringList{"0 Students", "0 0%", "0 0%", "0 0%", "0 Active now"}));
    EXPECT_EQ(text(screen.get(), QStringLiteral("showing")), QStringLiteral("Showing 0 of 40 recorded students"));
    type(find<QLineEdit>(screen.get(), QStringLiteral("Search Students")), QString());
    EXPECT_FALSE(showsNoMatches(*screen));

    // A class, then another level: the class is cleared and the list follows the level.
    QComboBox *level = find<QComboBox>(screen.get(), QStringLiteral("Academic Category"));
    QComboBox *cls = find<QComboBox>(screen.get(), QStringLiteral("Class Level"));
    // "All Classes" and twelve classes. The seed uses three, so the list does not depend on which
    // classes have students.
    EXPECT_EQ(cls->count(), 13);
    choose(cls, QStringLiteral("JHS 1"));
    EXPECT_EQ(screen->matchingCount(), 12);
    choose(level, QStringLiteral("Pre-School"));
    // A class kept from the former level would match nobody under the new one: JHS 1 within
    // Pre-School is empty. Dropping it lets the 8 pre-school students appear.
    EXPECT_FALSE(screen->filters().className.has_value());
    EXPECT_EQ(cls->currentText(), QStringLiteral("All Classes"));
    EXPECT_EQ(cls->count(), 4);
    EXPECT_EQ(screen->matchingCount(), 8);

    // From here the filters add up: each choice narrows what the earlier ones left, with the
    // Pre-School level still in force.
    choose(find<QComboBox>(screen.get(), QStringLiteral("Gender")), QStringLiteral("Female"));
    choose(find<QComboBox>(screen.get(), QStringLiteral("Status")), QStringLiteral("Inactive"));
    choose(find<QComboBox>(screen.get(), QStringLiteral("Year Admitted")), QStringLiteral("2023"));
    // KG 1 is 32..39; girls are odd; inactive are 34 and 39; admitted 2023 are odd.
    ASSERT_EQ(screen->listedStudents().size(), 1);
    EXPECT_EQ(screen->listedStudents().at(0).strOr("lastName"), QStringLiteral("Pupil39"));

    // Sort by student ID, descending: the arrow flips.
    choose(find<QComboBox>(screen.get(), QStringLiteral("Status")), QStringLiteral("All Statuses"));
    choose(find<QComboBox>(screen.get(), QStringLiteral("Sorted By")), QStringLiteral("Student ID"));
    QToolButton *direction = find<QToolButton>(screen.get(), QStringLiteral("Sort direction"));
    // The button shows only an arrow, so its direction is read from the accessible description,
    // which is also what a screen reader speaks.
    EXPECT_EQ(direction->accessibleDescription(), QStringLiteral("Ascending"));
    click(direction);
    EXPECT_EQ(direction->accessibleDescription(), QStringLiteral("Descending"));
    QStringList ids;
    for (const FirestoreDoc &doc : screen->listedStudents())
        ids << doc.strOr("admissionNumber");
    // With the status filter lifted, pre-school, female and 2023 still apply. Of positions 32..39
    // that leaves the odd ones, 33, 35, 37 and 39, here from the highest ID down.
    EXPECT_EQ(ids, (QStringList{"SABC0039", "SABC0037", "SABC0035", "SABC0033"}));

    // Sets a text field as well, so the reset is tested on typed bounds and not just on the boxes.
    type(find<QLineEdit>(screen.get(), QStringLiteral("Minimum age")), QStringLiteral("4"));
    click(button(screen.get(), QStringLiteral("Reset Filters")));
    EXPECT_EQ(screen->filters(), student_directory::Filters{});
    EXPECT_TRUE(find<QLineEdit>(screen.get(), QStringLiteral("Minimum age"))->text().isEmpty());
    EXPECT_EQ(level->currentText(), QStringLiteral("All Categories"));
    // Clearing the level must also refill the class list, from the 4 pre-school entries back to
    // 13.
    EXPECT_EQ(cls->count(), 13);
    EXPECT_EQ(find<QComboBox>(screen.get(), QStringLiteral("Results per Page"))->currentText(), QStringLiteral("25"));
    EXPECT_EQ(screen->matchingCount(), 40);
    EXPECT_EQ(screen->table()->studentModel()->rowCount(), 25);
}

TEST_F(DirectoryScreenTest, TheAgeBoundsReadBothStoredDateForms)
{
    // A fixed date keeps the ages below from changing as time passes. The clock is declared before
    // the screen, so it is destroyed after it and stays in force for the screen's whole life.
    ScopedClock clock(std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 1), QTime(9, 0))));
    signInAdmin();
    // Turns ten on the day after the clock's date, so the age is still 9 and a minimum of 10
    // leaves this student out.
    addStudent({{"firstName", "Form"}, {"lastName", "Iso"}, {"dateOfBirth", "2016-03-02"}});      // 9
    // The fourteenth birthday falls on the clock's own date and counts as reached. Were the age
    // still 13, the maximum of 13 further down would keep this student.
    addStudent({{"firstName", "Form"}, {"lastName", "Slash"}, {"dateOfBirth", "01/03/2012"}});    // 14
    // No age can be read from this text. Such a student passes both bounds, so a badly written
    // date never hides anyone from the administrator.
    addStudent({{"firstName", "Form"}, {"lastName", "Unknown"}, {"dateOfBirth", "March 2015"}});  // passes
    auto screen = openDirectory();
    const auto names = [&] {
        QStringList list;
        for (const FirestoreDoc &doc : screen->listedStudents())
            list << doc.strOr("lastName");
        return list;
    };
    type(find<QLineEdit>(screen.get(), QStringLiteral("Minimum age")), QStringLiteral("10"));
    EXPECT_EQ(names(), (QStringList{"Slash", "Unknown"}));
    type(find<QLineEdit>(screen.get(), QStringLiteral("Maximum age")), QStringLiteral("13"));
    EXPECT_EQ(names(), (QStringList{"Unknown"}));
    // Only whole numbers go in.
    QLineEdit *minimum = find<QLineEdit>(screen.get(), QStringLiteral("Minimum age"));
    type(minimum, QString());
    QTest::keyClicks(minimum, QStringLiteral("-x"));
    EXPECT_TRUE(minimum->text().isEmpty());
    // An emptied field means no bound at all, which is different from a minimum of 0.
    EXPECT_FALSE(screen->filters().minAge.has_value());
    // The maximum of 13 still applies: the 9-year-old is back and the 14-year-old stays out.
    EXPECT_EQ(names(), (QStringList{"Iso", "Unknown"}));
}

// A change that leaves every student in its place in the query is applied to
// the kept list: the changed student moves to its new place in the order,
// leaves or joins the search's matches, and the counters follow.
TEST_F(DirectoryScreenTest, AChangedStudentIsPlacedAndFilteredAgain)
{
    signInAdmin();
    // All three share a last name, so the first name alone decides their order and a changed first
    // name has to move the row.
    const QString ama = addStudent({{"firstName", "Ama"}, {"lastName", "Mensah"}, {"category", "jhs"}});
    addStudent({{"firstName", "Kofi"}, {"lastName", "Mensah"}, {"category", "jhs"}});
    const QString yaw = addStudent({{"firstName", "Yaw"}, {"lastName", "Mensah"}, {"category", "primary"}});
    auto screen = openDirectory();
    const auto firstNames = [&] {
        QStringList list;
        for (const FirestoreDoc &doc : screen->listedStudents())
            list << doc.strOr("firstName");
        return list;
    };
    ASSERT_EQ(firstNames(), (QStringList{"Ama", "Kofi", "Yaw"}));

    // Written straight to the database and not through the screen, so the new order can come only
    // from the live query. Ama goes from first to last as Zainab.
    await(db_->update(students().doc(ama), {{"firstName", "Zainab"}}));
    ASSERT_TRUE(waitUntil([&] { return firstNames() == QStringList{"Kofi", "Yaw", "Zainab"}; }));

    // Neither Yaw Mensah nor Zainab Mensah contains a "k", so Kofi is the single match.
    type(find<QLineEdit>(screen.get(), QStringLiteral("Search Students")), QStringLiteral("k"));
    ASSERT_EQ(firstNames(), (QStringList{"Kofi"}));
    // One now matches the search and one no longer does.
    await(db_->update(students().doc(yaw), {{"firstName", "Akua"}, {"category", "jhs"}}));
    ASSERT_TRUE(waitUntil([&] { return firstNames() == QStringList{"Akua", "Kofi"}; }));
    EXPECT_EQ(screen->matchingCount(), 2);
    await(db_->update(students().doc(yaw), {{"firstName", "Esi"}}));
    ASSERT_TRUE(waitUntil([&] { return firstNames() == QStringList{"Kofi"}; }));
    EXPECT_EQ(screen->matchingCount(), 1);
    // The total ignores the search: one match, but still three students in the school.
    EXPECT_EQ(screen->studentCount(), 3);
}

// A change that moves no one redraws the changed student's row alone: the
// table is not rebuilt, so its scroll position and current row stay, and the
// counters follow the change.
TEST_F(DirectoryScreenTest, AnUpdatedStudentRedrawsOnlyItsRow)
{
    signInAdmin();
    seedSchool();
    auto screen = openDirectory();
    StudentTableModel *model = screen->table()->studentModel();
    ASSERT_EQ(model->rowCount(), 25);
    const int row = 3;
    const QString id = model->entryAt(row).doc.id();
    // Read from the model, so the expectations below follow whichever student stands in this row.
    // In the seeded order it is Pupil03, who is active, and the counter goes from 32 to 31.
    const bool wasActive = model->entryAt(row).active;
    const QStringList before = counters(screen.get());
    // A row other than the changed one is made current. A model reset would clear the current
    // index, and the check for row 7 would fail.
    screen->table()->setCurrentIndex(model->index(7, StudentTableModel::IdColumn));
    // The spies are attached after the first load, so they record just the signals caused by the
    // update below.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(model, &QAbstractItemModel::layoutChanged);
    QSignalSpy redrawn(model, &QAbstractItemModel::dataChanged);

    // Both fields go in one write, so one change reaches the model and a single dataChanged is
    // expected. The added name does not alter the order, because the last names all differ.
    await(db_->update(students().doc(id), {{"otherNames", "Serwaa"}, {"active", !wasActive}}));
    ASSERT_TRUE(waitUntil([&] { return model->entryAt(row).doc.strOr("otherNames") == QLatin1String("Serwaa"); }));
    EXPECT_TRUE(model->index(row, StudentTableModel::NameColumn).data().toString().contains(QLatin1String("Serwaa")));
    EXPECT_EQ(model->index(row, StudentTableModel::StatusColumn).data().toString(),
              wasActive ? QStringLiteral("Inactive") : QStringLiteral("Active"));
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(layouts.size(), 0);
    ASSERT_EQ(redrawn.size(), 1);
    // The two arguments are the top-left and bottom-right cells. Equal rows prove that the redrawn
    // range is one row high.
    EXPECT_EQ(redrawn.at(0).at(0).value<QModelIndex>().row(), row);
    EXPECT_EQ(redrawn.at(0).at(1).value<QModelIndex>().row(), row);
    EXPECT_EQ(screen->table()->currentIndex().row(), 7);
    EXPECT_EQ(model->rowCount(), 25);

    // 32 of 40 were active; the counters move by the one changed, the rest stay.
    QStringList expected = before;
    // Index 4 is the "Active now" counter. The other four depend on categories and the total,
    // which this change leaves alone.
    expected[4] = QStringLiteral("%1 Active now").arg(wasActive ? 31 : 33);
    EXPECT_EQ(counters(screen.get()), expected);
}

TEST_F(DirectoryScreenTest, FollowsTheLiveListAndOpensTheSheets)
{
    signInAdmin();
    // No admission number is stored, so the ID column falls back to "ID:" and the first six
    // characters of the document's id.
    const QString id = addStudent({{"firstName", "Ama"}, {"lastName", "Mensah"}, {"gender", "female"},
                                   {"className", "JHS 1A"}, {"category", "jhs"}});
    auto screen = openDirectory();
    ASSERT_EQ(screen->matchingCount(), 1);
    const QModelIndex idCell = screen->table()->studentModel()->index(0, StudentTableModel::IdColumn);
    EXPECT_EQ(idCell.data().toString(), QStringLiteral("ID:") + id.left(6));
    EXPECT_EQ(screen->table()->studentModel()->index(0, StudentTableModel::NameColumn).data().toString(),
              QStringLiteral("MENSAH, Ama"));
    EXPECT_EQ(screen->table()->studentModel()->index(0, StudentTableModel::ActionsColumn).data(Qt::ToolTipRole),
              QStringLiteral("View / Edit"));

    // A change made elsewhere arrives through the query.
    await(db_->update(students().doc(id), {{"active", false}}));
    ASSERT_TRUE(waitUntil([&] { return screen->table()->studentModel()->index(0, StudentTableModel::StatusColumn).data() == QStringLiteral("Inactive"); }));

    // The row's edit button opens the sheet for that student.
    processEvents();
    // Mouse events of an item view go to its viewport, and the button is an area of the table and
    // not a widget, so the click is aimed at the rectangle the table reports.
    QTest::mouseClick(screen->table()->viewport(), Qt::LeftButton, {}, screen->table()->editButtonRect(0).center());
    ASSERT_NE(screen->openSheet(), nullptr);
    auto *sheet = qobject_cast<StudentDetailSheet *>(screen->openSheet()->content());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), QStringLiteral("MENSAH, Ama"));
    ASSERT_NE(sheet->tabBar(), nullptr);
    EXPECT_EQ(sheet->tabBar()->count(), 2);
    EXPECT_EQ(sheet->tabBar()->tabText(0), QStringLiteral("Profile"));
    EXPECT_EQ(sheet->tabBar()->tabText(1), QStringLiteral("Parents"));
    EXPECT_EQ(sheet->tabBar()->currentIndex(), 0);
    click(sheet->closeButton());
    // Closing takes effect in later turns of the event loop, so the next sheet is opened only once
    // this one is gone.
    ASSERT_TRUE(waitUntil([&] { return screen->openSheet() == nullptr; }));

    // From the keyboard: Enter on the row opens the same sheet.
    screen->table()->setFocus();
    screen->table()->setCurrentIndex(idCell);
    QTest::keyClick(screen->table(), Qt::Key_Return);
    ASSERT_NE(screen->openSheet(), nullptr);
    EXPECT_EQ(qobject_cast<StudentDetailSheet *>(screen->openSheet()->content())->title(), QStringLiteral("MENSAH, Ama"));
    screen->openSheet()->dismiss();
    ASSERT_TRUE(waitUntil([&] { return screen->openSheet() == nullptr; }));

    click(screen->addButton());
    ASSERT_NE(screen->openSheet(), nullptr);
    sheet = qobject_cast<StudentDetailSheet *>(screen->openSheet()->content());
    EXPECT_EQ(sheet->title(), QStringLiteral("Add New Student"));
    // A student who is not stored yet gets the profile form alone. Code using tabBar() or
    // parentsTab() must expect null for a new student.
    EXPECT_EQ(sheet->tabBar(), nullptr);
    EXPECT_EQ(sheet->parentsTab(), nullptr);
    screen->openSheet()->dismiss();
    ASSERT_TRUE(waitUntil([&] { return screen->openSheet() == nullptr; }));

    // The screen does not import by itself: it emits a signal carrying the school's id and leaves
    // the rest to the receiver.
    QSignalSpy imports(screen.get(), &AdminStudentsScreen::importRequested);
    click(button(screen.get(), QStringLiteral("Import")));
    ASSERT_EQ(imports.size(), 1);
    EXPECT_EQ(imports.at(0).at(0).toString(), QStringLiteral("school-1"));
}

}  // namespace
}  // namespace lorvane::test
