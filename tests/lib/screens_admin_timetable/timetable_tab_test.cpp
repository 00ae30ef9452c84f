/*
 * Follows the timetable tab from the saved grid through its exports to the three-step builder that
 * makes a new timetable. Tests put students, teachers, subjects or a finished schedule in the
 * store, open the tab and wait for its widgets before acting. The fixture replaces the export
 * services, so spreadsheets land in a temporary folder and PDFs in members that the tests can
 * read. Those services are set statically on the tab's class, which is why tear-down has to clear
 * them. Two tests without the fixture check the date, file name and class order rules on their
 * own.
 */
#include "academics_fixture.h"

#include "document_readers.h"
#include "lib/screens/admin/academics/timetable_stream_step.h"
#include "lib/screens/admin/academics/timetable_tab.h"
#include "lib/widgets/snack_bar.h"
#include "lib/widgets/toggle_switch.h"
#include "lib/widgets/wheel_guard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QPromise>
#include <QToolButton>
#include <QWheelEvent>

namespace lorvane::test {
namespace {

namespace f = records::field;
namespace c = records::collection;

// The subject id is the lower-case name, and the teacher id is t1 whoever is named. Tests that use
// these cells should compare names and not teacher ids.
cloud::ValueMap cell(const QString &subject, const QString &teacher)
{
    return {{QStringLiteral("subjectId"), subject.toLower()}, {QStringLiteral("subject"), subject},
            {QStringLiteral("isHighCog"), false},             {QStringLiteral("requiresIct"), false},
            {QStringLiteral("teacherId"), QStringLiteral("t1")}, {QStringLiteral("teacherName"), teacher}};
}

// Monday, period 1 (slot 1) and Friday, period 8 (slot 10) of one class.
cloud::ValueMap savedSchedule(const QString &className)
{
    cloud::ValueMap schedule;
    // All five days get slots "0" to "10", each an empty map, so a free period is a slot without
    // an entry for the class and not a missing slot.
    for (const char *day : {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday"}) {
        cloud::ValueMap slotMap;
        for (int slot = 0; slot < 11; ++slot)
            slotMap.insert(QString::number(slot), cloud::ValueMap{});
        schedule.insert(QString::fromLatin1(day), slotMap);
    }
    // toMap returns a copy, so changing it alone would not touch the schedule. The entry is put
    // into the slot, the slot back into its day and the day back into the schedule.
    auto place = [&](const QString &day, int slot, const cloud::ValueMap &entry) {
        cloud::ValueMap dayMap = schedule.value(day).toMap();
        cloud::ValueMap slotMap = dayMap.value(QString::number(slot)).toMap();
        slotMap.insert(className, entry);
        dayMap.insert(QString::number(slot), slotMap);
        schedule.insert(day, dayMap);
    };
    place(QStringLiteral("Monday"), 1, cell(QStringLiteral("Mathematics"), QStringLiteral("Kofi Mensah")));
    place(QStringLiteral("Friday"), 10, cell(QStringLiteral("English Language"), QStringLiteral("Ama Owusu")));
    return schedule;
}

class TimetableTabTest : public AcademicsFixture {
protected:
    void SetUp() override
    {
        AcademicsFixture::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test exports without a
        // folder to write to.
        ASSERT_TRUE(downloads_.isValid());
        TimetableTab::ExportServices services;
        services.downloadsFolder = [this] { return downloads_.path(); };
        // Keeps the bytes and the name and answers at once with success, so no sharing dialog
        // takes part in the test.
        services.sharePdf = [this](const QByteArray &pdf, const QString &name) {
            sharedPdf_ = pdf;
            sharedName_ = name;
            return QtFuture::makeReadyFuture(true);
        };
        // Both functions hold a pointer to this fixture while the setting is static, so they must
        // not stay in place after the test.
        TimetableTab::setExportServices(services);
    }
    void TearDown() override
    {
        // The tab goes first, while its services, the export functions and the store are all still
        // there. Then the functions that point to this fixture are removed, and last the base
        // closes the store.
        tab_.reset();
        TimetableTab::setExportServices({});
        AcademicsFixture::TearDown();
    }

    void open()
    {
        tab_ = std::make_unique<TimetableTab>(*academics_, *students_, kSchool);
        tab_->resize(1280, 900);
        tab_->show();
    }
    void student(const QString &id, const QString &className, bool active = true)
    {
        // The id doubles as the last name, which is enough here because the tests look only at the
        // class and at whether the student is active.
        put(c::students, id, {{f::className, className}, {f::active, active}, {QStringLiteral("lastName"), id}});
    }
    // Without a value the field is left out altogether, and because it is a Value a test can also
    // store text where a time is expected. All calls write the same document, so a later one
    // replaces the earlier timetable.
    void saveTimetable(const QString &className, std::optional<cloud::Value> savedAt)
    {
        cloud::ValueMap doc{{f::schedule, savedSchedule(className)}};
        if (savedAt)
            doc.insert(f::savedAt, *savedAt);
        put(c::timetable, records::currentTimetableId, doc);
    }
    // Gives null until the selector is on show, so waits have to test for it first.
    QComboBox *classSelector() { return find<QComboBox>(tab_.get(), QStringLiteral("View class")); }
    QStringList items(QComboBox *box)
    {
        QStringList texts;
        // The null check is part of the loop condition, so a missing selector gives an empty list
        // and the comparison fails without a crash.
        for (int i = 0; box && i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    }
    // The teachers list comes ordered by name.
    QStringList teachers() { return {QStringLiteral("Ama Owusu"), QStringLiteral("Kofi Mensah")}; }
    // Kofi Mensah is stored first but offered second, which shows that the list is sorted.
    // Mathematics is for both tiers and French for JHS only, so the builder must offer a primary
    // class just one of them.
    void seedTeachersAndSubjects()
    {
        put(c::teachers, QStringLiteral("t1"), {{f::name, QStringLiteral("Kofi Mensah")}});
        put(c::teachers, QStringLiteral("t2"), {{f::name, QStringLiteral("Ama Owusu")}});
        put(c::subjects, QStringLiteral("maths"),
            {{f::name, QStringLiteral("Mathematics")}, {f::tier, QStringLiteral("Both")}, {f::periodsPerWeek, 5},
             {f::isHighCognitive, true}, {f::order, qint64(0)}});
        put(c::subjects, QStringLiteral("french"),
            {{f::name, QStringLiteral("French")}, {f::tier, QStringLiteral("JHS")}, {f::periodsPerWeek, 2},
             {f::order, qint64(1)}});
    }

    QTemporaryDir downloads_;
    QByteArray sharedPdf_;
    QString sharedName_;
    std::unique_ptr<TimetableTab> tab_;
};

TEST(TimetableTabText, DatesFileNamesAndSlots)
{
    // Day and month differ, so a swapped order would show: 5 March must read 5/3/2025, without
    // leading zeros.
    const QDateTime fifthOfMarch(QDate(2025, 3, 5), QTime(9, 30));
    EXPECT_EQ(TimetableTab::fmtTs(FirestoreDoc(QStringLiteral("current"), {{f::savedAt, fifthOfMarch}})),
              QStringLiteral("5/3/2025"));
    // Text in the field gives an empty string, even when it already looks like a date.
    EXPECT_EQ(TimetableTab::fmtTs(FirestoreDoc(QStringLiteral("current"), {{f::savedAt, QStringLiteral("5/3/2025")}})),
              QString());
    // The slash would start a folder in the path and is replaced by an underscore, while the space
    // may stay.
    EXPECT_EQ(TimetableTab::exportFileName(QStringLiteral("JHS 1/A"), QStringLiteral("xlsx")),
              QStringLiteral("Timetable-JHS 1_A.xlsx"));
    // A name of dots alone would point to the parent folder, so it is reduced to a single
    // underscore.
    EXPECT_EQ(TimetableTab::exportFileName(QStringLiteral(".."), QStringLiteral("pdf")), QStringLiteral("Timetable-_.pdf"));
    const QList<TimetableSlot> slotList = TimetableTab::exportSlots();
    ASSERT_EQ(slotList.size(), 11);
    // Slot 5 is fixed and holds no lesson, so the fifth period sits at index 6. Slot indexes and
    // period numbers must not be mixed up.
    EXPECT_TRUE(slotList.at(5).isFixed);
    EXPECT_EQ(slotList.at(6).name, QStringLiteral("Period 5"));
}

// The builder offers the pupils' classes youngest first, each under the
// level it belongs to.
TEST(TimetableStreams, ClassesComeInTheNationalOrderUnderTheirLevel)
{
    QList<FirestoreDoc> students;
    // KG 1 is given twice and must come out once. The others are out of order, so the result
    // cannot simply echo the input.
    for (const char *name : {"JHS 1", "Primary 2", "KG 1", "Nursery", "Primary 10", "KG 1", "Creche"})
        students.append(FirestoreDoc(QString::fromLatin1(name), {{f::className, QString::fromLatin1(name)}}));
    QStringList shown;
    for (const timetable::Stream &stream : academics::TimetableStreamStep::classesFrom(students))
        shown << stream.name + QStringLiteral(": ") + stream.tier;
    // Primary 10 keeps its level but comes after JHS 1, so the order is not by level and number
    // alone. Creche comes ahead of Nursery.
    EXPECT_EQ(shown, (QStringList{"Creche: Pre-school", "Nursery: Pre-school", "KG 1: Pre-school", "Primary 2: Primary",
                                  "JHS 1: JHS", "Primary 10: Primary"}));
}

TEST_F(TimetableTabTest, WithoutActiveStudentsTheSavedTimetableShowsTheEmptyCard)
{
    saveTimetable(QStringLiteral("Primary 1"), QDateTime::currentDateTime());
    // The only student of the class is inactive, so no class is left to show and the stored
    // timetable does not appear.
    student(QStringLiteral("s1"), QStringLiteral("Primary 1"), false);
    open();
    ASSERT_TRUE(waitUntil([&] { return shows(tab_.get(), QStringLiteral("No timetable generated yet")); }));
    click(find(tab_.get(), QStringLiteral("Generate Timetable")));
    EXPECT_TRUE(tab_->inGeneratorMode());
}

TEST_F(TimetableTabTest, TheSavedGridFollowsTheChosenClass)
{
    student(QStringLiteral("s1"), QStringLiteral("Primary 1"));
    student(QStringLiteral("s2"), QStringLiteral("KG 1"));
    student(QStringLiteral("s3"), QStringLiteral("JHS 1"));
    // Only KG 1 has lessons. Primary 1 and JHS 1 are there to be chosen and found empty.
    saveTimetable(QStringLiteral("KG 1"), QDateTime(QDate(2025, 3, 5), QTime(9, 0)));
    open();
    ASSERT_TRUE(waitUntil([&] { return classSelector() && items(classSelector()).size() == 3; }));
    // In the national order, youngest first.
    EXPECT_EQ(items(classSelector()), (QStringList{QStringLiteral("KG 1"), QStringLiteral("Primary 1"), QStringLiteral("JHS 1")}));
    // It opens on the class the timetable gives lessons, not on an empty one.
    EXPECT_EQ(classSelector()->currentText(), QStringLiteral("KG 1"));
    // Five days of eight periods make 40 cells, and the two lessons of KG 1 leave 38 free.
    EXPECT_EQ(visibleTexts(tab_.get(), QStringLiteral("freeCell")).size(), 38);
    EXPECT_EQ(visibleTexts(tab_.get(), QStringLiteral("generatedAt")), QStringList{QStringLiteral("Generated 5/3/2025")});
    EXPECT_TRUE(find(tab_.get(), QStringLiteral("PDF"))->isEnabled());

    // A class without lessons can be looked at, but there is nothing to export.
    classSelector()->setCurrentIndex(2);
    // Qt emits activated only when a user chooses an entry, not on setCurrentIndex, so the test
    // emits it by hand to stand for that choice.
    emit classSelector()->activated(2);
    ASSERT_TRUE(waitUntil([&] { return visibleTexts(tab_.get(), QStringLiteral("freeCell")).size() == 40; }));
    EXPECT_FALSE(find(tab_.get(), QStringLiteral("PDF"))->isEnabled());
    EXPECT_FALSE(find(tab_.get(), QStringLiteral("Excel"))->isEnabled());
    // The disabled button explains itself through its accessible description, with the chosen
    // class named in it.
    EXPECT_EQ(find(tab_.get(), QStringLiteral("Excel"))->accessibleDescription(),
              QStringLiteral("The saved timetable has no lessons for JHS 1."));

    classSelector()->setCurrentIndex(0);
    emit classSelector()->activated(0);
    ASSERT_TRUE(waitUntil([&] { return visibleTexts(tab_.get(), QStringLiteral("freeCell")).size() == 38; }));
    EXPECT_EQ(classSelector()->currentText(), QStringLiteral("KG 1"));
    // Monday's lesson comes before Friday's because the labels are read in the order of the grid.
    EXPECT_EQ(elidedTexts(tab_.get(), QStringLiteral("cellSubject")),
              (QStringList{QStringLiteral("Mathematics"), QStringLiteral("English Language")}));
    EXPECT_EQ(elidedTexts(tab_.get(), QStringLiteral("cellTeacher")),
              (QStringList{QStringLiteral("Kofi Mensah"), QStringLiteral("Ama Owusu")}));
    for (const char *text : {"DAY", "Period 1", "Period 8", "MON", "TUE", "FRI"})
        EXPECT_TRUE(shows(tab_.get(), QString::fromLatin1(text))) << text;

    // The chosen class loses its last student: everything falls back to the first class.
    await(db_->update(collection(c::students).doc(QStringLiteral("s2")), {{f::active, false}}));
    ASSERT_TRUE(waitUntil([&] { return items(classSelector()).size() == 2; }));
    // Primary 1 is now the first entry and is shown although it has no lessons, unlike on opening,
    // where a class with lessons was preferred.
    EXPECT_EQ(classSelector()->currentText(), QStringLiteral("Primary 1"));

    // Without savedAt there is no "Generated" line; with text there, an empty date.
    saveTimetable(QStringLiteral("KG 1"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return visibleTexts(tab_.get(), QStringLiteral("generatedAt")).isEmpty(); }));
    saveTimetable(QStringLiteral("KG 1"), cloud::Value(QStringLiteral("yesterday")));
    ASSERT_TRUE(waitUntil([&] {
        // The space at the end belongs to the expected text: the line stays and only its date is
        // empty.
        return visibleTexts(tab_.get(), QStringLiteral("generatedAt")) == QStringList{QStringLiteral("Generated ")};
    }));
}

// Without a downloads folder the spreadsheet goes home; a save that fails says why.
TEST_F(TimetableTabTest, ExcelSaysWhereTheFileWentOrWhyItDidNot)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The old value is read when the member is initialised, before the constructor body changes
    // the variable. The destructor puts it back even when an assertion ends the test early, so
    // later tests do not see the temporary home.
    struct HomeFolder {
        QByteArray was = qgetenv("HOME");
        explicit HomeFolder(const QString &path) { qputenv("HOME", QFile::encodeName(path)); }
        ~HomeFolder() { qputenv("HOME", was); }
    } homeFolder(home.path());
    TimetableTab::ExportServices services;
    QString downloads = downloads_.filePath(QStringLiteral("no-such-folder"));
    // Takes downloads by reference, so assigning a new path further down moves the folder without
    // setting the services again.
    services.downloadsFolder = [&downloads] { return downloads; };
    // Replaces the whole set installed by SetUp. The tab is opened only afterwards, and this test
    // exports nothing but spreadsheets.
    TimetableTab::setExportServices(services);

    const QString className = QStringLiteral("JHS 1");
    student(QStringLiteral("s1"), className);
    saveTimetable(className, QDateTime::currentDateTime());
    open();
    ASSERT_TRUE(waitUntil([&] { return find(tab_.get(), QStringLiteral("Excel")) != nullptr; }));
    click(find(tab_.get(), QStringLiteral("Excel")));
    const QString saved = QDir(home.path()).filePath(QStringLiteral("Timetable-JHS 1.xlsx"));
    // Checked straight after the click with no wait, so the spreadsheet has to be written before
    // the click has been handled.
    EXPECT_TRUE(QFile::exists(saved));
    ASSERT_NE(SnackBar::current(tab_.get()), nullptr);
    EXPECT_EQ(SnackBar::current(tab_.get())->text(), QStringLiteral("Saved to ") + saved);

    // A folder in the way of the file: nothing is saved, and the message says so.
    downloads = downloads_.path();
    // A folder with the file's own name blocks the write whatever rights the user running the test
    // has, which makes the failure dependable.
    ASSERT_TRUE(QDir(downloads).mkdir(QStringLiteral("Timetable-JHS 1.xlsx")));
    click(find(tab_.get(), QStringLiteral("Excel")));
    ASSERT_NE(SnackBar::current(tab_.get()), nullptr);
    EXPECT_TRUE(SnackBar::current(tab_.get())->text().startsWith(
        QStringLiteral("The timetable could not be saved to ") + downloads_.filePath(QStringLiteral("Timetable-JHS 1.xlsx"))))
        << SnackBar::current(tab_.get())->text().toStdString();
}

TEST_F(TimetableTabTest, ExportsCarryTheClassUnderASafeName)
{
    // The slash makes the class name differ from the name in the file, so the test can tell where
    // each of them is used.
    const QString className = QStringLiteral("JHS 1/A");
    student(QStringLiteral("s1"), className);
    saveTimetable(className, QDateTime::currentDateTime());
    open();
    ASSERT_TRUE(waitUntil([&] { return find(tab_.get(), QStringLiteral("Excel")) != nullptr; }));

    const QString path = downloads_.filePath(QStringLiteral("Timetable-JHS 1_A.xlsx"));
    for (int i = 0; i < 2; ++i) {  // the second export replaces the first
        click(find(tab_.get(), QStringLiteral("Excel")));
        ASSERT_TRUE(QFile::exists(path));
        ASSERT_NE(SnackBar::current(tab_.get()), nullptr);
        EXPECT_EQ(SnackBar::current(tab_.get())->text(), QStringLiteral("Saved to ") + path);
    }
    // Exactly one file after two exports: the second must neither add a numbered copy nor leave a
    // temporary file behind.
    EXPECT_EQ(QDir(downloads_.path()).entryList(QDir::Files), QStringList{QStringLiteral("Timetable-JHS 1_A.xlsx")});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Workbook book = readWorkbook(file.readAll());
    QStringList cells;
    for (const QVariantList &row : book.rows)
        for (const QVariant &value : row)
            cells << value.toString();
    // The cells are joined and searched for the subject, so the test does not depend on where it
    // stands in the sheet or on other text in its cell.
    EXPECT_TRUE(cells.join(u'|').contains(QStringLiteral("Mathematics")));
    EXPECT_TRUE(cells.join(u'|').contains(QStringLiteral("English Language")));

    click(find(tab_.get(), QStringLiteral("PDF")));
    // Unlike the spreadsheet, the PDF is not expected straight after the click, so the test waits
    // for the share function to receive it.
    ASSERT_TRUE(waitUntil([&] { return !sharedPdf_.isEmpty(); }));
    EXPECT_EQ(sharedName_, QStringLiteral("Timetable-JHS 1_A.pdf"));
    const QString text = readPdf(sharedPdf_).text();
    // Inside the document the class keeps its slash; only the file name is changed.
    for (const char *expected : {"JHS 1/A", "Mathematics", "Kofi Mensah", "Lorvane", "MON", "FRI"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(expected))) << expected << " in " << text.toStdString();
    // While the PDF is made the button is busy and shows no text, so it is not found by it.
    ASSERT_TRUE(waitUntil([&] {
        const QAbstractButton *pdf = find(tab_.get(), QStringLiteral("PDF"));
        return pdf && pdf->isEnabled();
    }));
}

TEST_F(TimetableTabTest, BuilderGeneratesPreviewsAndSavesInTickingOrder)
{
    seedTeachersAndSubjects();
    open();
    ASSERT_TRUE(waitUntil([&] { return find(tab_.get(), QStringLiteral("Generate Timetable")) != nullptr; }));
    // This is the button labelled just "Generate", not the one on the empty card. The name must
    // match exactly, so the two are not confused.
    click(find(tab_.get(), QStringLiteral("Generate")));
    ASSERT_TRUE(tab_->inGeneratorMode());

    // Step 1: no students, so the twelve standard classes.
    ASSERT_TRUE(waitUntil([&] { return find<QCheckBox>(tab_.get(), QStringLiteral("JHS 3")) != nullptr; }));
    QStringList offered;
    // Hidden check boxes elsewhere in the tab are left out, so the list holds only what this step
    // offers.
    for (QCheckBox *box : tab_->findChildren<QCheckBox *>())
        if (box->isVisibleTo(tab_.get()))
            offered << box->text();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Nursery"), QStringLiteral("KG 1"), QStringLiteral("KG 2"),
                                    QStringLiteral("Primary 1"), QStringLiteral("Primary 2"), QStringLiteral("Primary 3"),
                                    QStringLiteral("Primary 4"), QStringLiteral("Primary 5"), QStringLiteral("Primary 6"),
                                    QStringLiteral("JHS 1"), QStringLiteral("JHS 2"), QStringLiteral("JHS 3")}));
    QAbstractButton *next = find(tab_.get(), QStringLiteral("Next: Subject Mapping"));
    EXPECT_FALSE(next->isEnabled());
    click(find<QCheckBox>(tab_.get(), QStringLiteral("KG 2")));
    ASSERT_TRUE(find<QCheckBox>(tab_.get(), QStringLiteral("KG 2"))->isChecked());
    // The button is searched for again instead of being used through next, because a tick may
    // rebuild the page.
    EXPECT_TRUE(find(tab_.get(), QStringLiteral("Next: Subject Mapping"))->isEnabled());
    click(find<QCheckBox>(tab_.get(), QStringLiteral("KG 2")));
    EXPECT_FALSE(find(tab_.get(), QStringLiteral("Next: Subject Mapping"))->isEnabled());
    // Ticked in an order that differs from the one offered, so the later checks can tell the two
    // apart. Primary 2, ticked first, is also the class that the next step opens on.
    for (const char *name : {"Primary 2", "JHS 1", "Primary 1"})
        click(find<QCheckBox>(tab_.get(), QString::fromLatin1(name)));
    click(find(tab_.get(), QStringLiteral("Next: Subject Mapping")));
    ASSERT_EQ(tab_->builderStep(), 2);

    // Step 2: the class names in ticking order; Primary 2 offers only Mathematics.
    ASSERT_TRUE(waitUntil([&] { return find<ToggleSwitch>(tab_.get(), QStringLiteral("Mathematics")) != nullptr; }));
    EXPECT_TRUE(find(tab_.get(), QStringLiteral("Primary 2")) && find(tab_.get(), QStringLiteral("JHS 1"))
                && find(tab_.get(), QStringLiteral("Primary 1")));
    // French belongs to JHS and the class on show is Primary 2.
    EXPECT_EQ(find<ToggleSwitch>(tab_.get(), QStringLiteral("French")), nullptr);
    // Switches Mathematics on for the class on show and picks a teacher by position in the sorted
    // list: 0 is Ama Owusu and 1 is Kofi Mensah. It expects no teacher to be chosen yet, so it
    // works once for a class. As in click, a failed ASSERT leaves only the lambda.
    const auto assignMaths = [&](int teacherIndex) {
        click(find<ToggleSwitch>(tab_.get(), QStringLiteral("Mathematics")));
        auto *teacher = find<QComboBox>(tab_.get(), QStringLiteral("Teacher for Mathematics"));
        ASSERT_NE(teacher, nullptr);
        EXPECT_EQ(items(teacher), teachers());
        EXPECT_EQ(teacher->currentIndex(), -1);
        teacher->setCurrentIndex(teacherIndex);
        emit teacher->activated(teacherIndex);
    };
    assignMaths(0);
    // Off and on again keeps the teacher.
    click(find<ToggleSwitch>(tab_.get(), QStringLiteral("Mathematics")));
    // The selector exists only while the subject is switched on, so the choice has to be kept
    // elsewhere for it to return below.
    EXPECT_EQ(find<QComboBox>(tab_.get(), QStringLiteral("Teacher for Mathematics")), nullptr);
    click(find<ToggleSwitch>(tab_.get(), QStringLiteral("Mathematics")));
    EXPECT_EQ(find<QComboBox>(tab_.get(), QStringLiteral("Teacher for Mathematics"))->currentIndex(), 0);

    click(find(tab_.get(), QStringLiteral("JHS 1")));
    ASSERT_TRUE(waitUntil([&] { return find<ToggleSwitch>(tab_.get(), QStringLiteral("French")) != nullptr; }));
    // The index -1 checked inside shows that the teacher chosen for Primary 2 has not carried over
    // to JHS 1.
    assignMaths(1);
    click(find(tab_.get(), QStringLiteral("Next: Generate")));
    ASSERT_EQ(tab_->builderStep(), 3);

    // Step 3.
    EXPECT_EQ(visibleTexts(tab_.get(), QStringLiteral("generateSummary")),
              QStringList{QStringLiteral("3 classes selected · ICT lab restricted")});
    EXPECT_TRUE(shows(tab_.get(), QStringLiteral("Tap Generate to build the timetable.")));
    EXPECT_FALSE(find(tab_.get(), QStringLiteral("Save Timetable"))->isEnabled());
    click(find(tab_.get(), QStringLiteral("Generate")));
    ASSERT_TRUE(waitUntil([&] { return !visibleTexts(tab_.get(), QStringLiteral("previewClassName")).isEmpty(); }));
    // The preview follows the order of ticking, and Primary 1 is listed without having any
    // lessons.
    EXPECT_EQ(visibleTexts(tab_.get(), QStringLiteral("previewClassName")),
              (QStringList{QStringLiteral("Primary 2"), QStringLiteral("JHS 1"), QStringLiteral("Primary 1")}));
    EXPECT_TRUE(find(tab_.get(), QStringLiteral("Save Timetable"))->isEnabled());

    click(find(tab_.get(), QStringLiteral("Save Timetable")));
    ASSERT_TRUE(waitUntil([&] { return !tab_->inGeneratorMode(); }));
    EXPECT_EQ(SnackBar::current(tab_.get())->text(), QStringLiteral("Timetable saved successfully."));
    const cloud::ValueMap saved = stored(c::timetable, records::currentTimetableId);
    EXPECT_EQ(saved.value(f::streamCount).toInteger(), 3);
    EXPECT_TRUE(saved.value(f::savedAt).isTimestamp());
    const cloud::ValueMap schedule = saved.value(f::schedule).toMap();
    ASSERT_EQ(schedule.size(), 5);
    // Counts the slots that hold a lesson for the class: contains gives true or false, which adds
    // 1 or 0.
    int primary2 = 0, jhs1 = 0, primary1 = 0;
    for (const cloud::Value &day : schedule) {
        // Days are stored with all eleven slots, including those where no class has a lesson, so
        // readers can count on each index.
        EXPECT_EQ(day.toMap().size(), 11);
        for (const cloud::Value &slot : day.toMap()) {
            const cloud::ValueMap classes = slot.toMap();
            primary2 += classes.contains(QStringLiteral("Primary 2"));
            jhs1 += classes.contains(QStringLiteral("JHS 1"));
            primary1 += classes.contains(QStringLiteral("Primary 1"));
            // Each class has its own teacher of Mathematics.
            if (classes.contains(QStringLiteral("Primary 2"))) {
                EXPECT_EQ(classes.value(QStringLiteral("Primary 2")).toMap().value(QStringLiteral("teacherName")).toString(),
                          QStringLiteral("Ama Owusu"));
            }
            if (classes.contains(QStringLiteral("JHS 1"))) {
                EXPECT_EQ(classes.value(QStringLiteral("JHS 1")).toMap().value(QStringLiteral("teacherName")).toString(),
                          QStringLiteral("Kofi Mensah"));
            }
        }
    }
    // Mathematics has five periods a week, which gives five lessons each to Primary 2 and JHS 1.
    // French was offered to JHS 1 but never switched on and adds nothing, and Primary 1 was given
    // no subjects.
    EXPECT_EQ(primary2, 5);
    EXPECT_EQ(jhs1, 5);
    EXPECT_EQ(primary1, 0);

    // Reopening starts afresh at step 1 with nothing ticked.
    click(find(tab_.get(), QStringLiteral("Generate")));
    ASSERT_TRUE(waitUntil([&] { return find<QCheckBox>(tab_.get(), QStringLiteral("JHS 1")) != nullptr; }));
    EXPECT_EQ(tab_->builderStep(), 1);
    EXPECT_FALSE(find<QCheckBox>(tab_.get(), QStringLiteral("JHS 1"))->isChecked());
}

TEST_F(TimetableTabTest, TeachersWithoutAccountsAreOfferedAndTheWheelScrollsPastUnfocusedSelectors)
{
    // By default a QComboBox changes its choice under the wheel even without focus; the guard has
    // to be in place for the checks below.
    installWheelGuard();
    seedTeachersAndSubjects();
    // Imported teachers who have not been given a sign-in account yet.
    put(c::staffProfiles, QStringLiteral("p1"),
        {{f::displayName, QStringLiteral("Esi Arthur")}, {f::role, QStringLiteral("teacher")}, {f::userId, nullptr}});
    // This profile is not a teacher's, so its name must be missing from the list of three expected
    // later.
    put(c::staffProfiles, QStringLiteral("p2"),
        {{f::displayName, QStringLiteral("Yaw Darko")}, {f::role, QStringLiteral("non-teaching")}});
    open();
    tab_->activateWindow();
    // A widget reports focus only in an active window, so the focus checks at the end depend on
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab_.get()));
    ASSERT_TRUE(waitUntil([&] { return find(tab_.get(), QStringLiteral("Generate Timetable")) != nullptr; }));
    click(find(tab_.get(), QStringLiteral("Generate")));
    ASSERT_TRUE(waitUntil([&] { return find<QCheckBox>(tab_.get(), QStringLiteral("JHS 1")) != nullptr; }));
    click(find<QCheckBox>(tab_.get(), QStringLiteral("JHS 1")));
    click(find(tab_.get(), QStringLiteral("Next: Subject Mapping")));
    ASSERT_TRUE(waitUntil([&] { return find<ToggleSwitch>(tab_.get(), QStringLiteral("Mathematics")) != nullptr; }));
    click(find<ToggleSwitch>(tab_.get(), QStringLiteral("Mathematics")));
    auto *teacher = find<QComboBox>(tab_.get(), QStringLiteral("Teacher for Mathematics"));
    ASSERT_NE(teacher, nullptr);
    EXPECT_EQ(items(teacher), (QStringList{QStringLiteral("Ama Owusu"), QStringLiteral("Esi Arthur"),
                                           QStringLiteral("Kofi Mensah")}));
    // The middle entry is chosen so that a wheel step in either direction would be noticed.
    teacher->setCurrentIndex(1);
    emit teacher->activated(1);
    processEvents();
    // The choice may have rebuilt the page, so the old pointer is not used again.
    teacher = find<QComboBox>(tab_.get(), QStringLiteral("Teacher for Mathematics"));
    ASSERT_NE(teacher, nullptr);

    const auto turnWheel = [&](QWidget *target) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        // An angle of -120 is one notch towards the user, which moves a combo box to its next
        // entry: from Esi Arthur to Kofi Mensah.
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        processEvents();
    };
    // Scrolling the page over the selector changes nothing, nor gives it the focus.
    EXPECT_EQ(teacher->focusPolicy(), Qt::StrongFocus);
    turnWheel(teacher);
    EXPECT_EQ(teacher->currentText(), QStringLiteral("Esi Arthur"));
    EXPECT_FALSE(teacher->hasFocus());
    // Once the administrator has put the focus on it, the wheel chooses.
    teacher->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return teacher->hasFocus(); }));
    turnWheel(teacher);
    EXPECT_EQ(teacher->currentText(), QStringLiteral("Kofi Mensah"));
}

TEST_F(TimetableTabTest, BackArrowKeepsTheBuilderAndAFailedSaveKeepsTheResult)
{
    seedTeachersAndSubjects();
    open();
    ASSERT_TRUE(waitUntil([&] { return find(tab_.get(), QStringLiteral("Generate Timetable")) != nullptr; }));
    click(find(tab_.get(), QStringLiteral("Generate")));
    ASSERT_TRUE(waitUntil([&] { return find<QCheckBox>(tab_.get(), QStringLiteral("Primary 4")) != nullptr; }));
    click(find<QCheckBox>(tab_.get(), QStringLiteral("Primary 4")));
    // The switch starts on, so this click turns it off, a setting that is easy to recognise when
    // the builder is opened again.
    click(find<ToggleSwitch>(tab_.get(), QStringLiteral("One ICT class at a time")));

    click(find<QToolButton>(tab_.get(), QStringLiteral("Back to Timetable")));
    EXPECT_FALSE(tab_->inGeneratorMode());
    click(find(tab_.get(), QStringLiteral("Generate")));
    ASSERT_TRUE(waitUntil([&] { return find<QCheckBox>(tab_.get(), QStringLiteral("Primary 4")) != nullptr; }));
    // Coming back clears the ticked classes but keeps the ICT setting, so the two are held to
    // different rules.
    EXPECT_FALSE(find<QCheckBox>(tab_.get(), QStringLiteral("Primary 4"))->isChecked());
    EXPECT_FALSE(find<ToggleSwitch>(tab_.get(), QStringLiteral("One ICT class at a time"))->isChecked());

    click(find<QCheckBox>(tab_.get(), QStringLiteral("Primary 4")));
    click(find(tab_.get(), QStringLiteral("Next: Subject Mapping")));
    ASSERT_TRUE(waitUntil([&] { return find<ToggleSwitch>(tab_.get(), QStringLiteral("Mathematics")) != nullptr; }));
    EXPECT_EQ(find(tab_.get(), QStringLiteral("Primary 4")), nullptr);  // one class: no row of names
    click(find(tab_.get(), QStringLiteral("Next: Generate")));
    // A single class is written as "1 class", and the switch turned off earlier appears as an
    // unrestricted lab.
    EXPECT_EQ(visibleTexts(tab_.get(), QStringLiteral("generateSummary")),
              QStringList{QStringLiteral("1 class selected · ICT lab unrestricted")});
    click(find(tab_.get(), QStringLiteral("Generate")));
    // No subject was switched on, yet the class still gets a preview, which is enough for
    // something to save.
    ASSERT_TRUE(waitUntil([&] { return !visibleTexts(tab_.get(), QStringLiteral("previewClassName")).isEmpty(); }));

    // The store fails the save.
    store_->faults().failNextWrites(1);
    click(find(tab_.get(), QStringLiteral("Save Timetable")));
    // The message comes only once the store has answered, and until then there may be no snack bar
    // at all, hence the null check in front of the text.
    ASSERT_TRUE(waitUntil([&] {
        return SnackBar::current(tab_.get())
               && SnackBar::current(tab_.get())->text() == QStringLiteral("Failed to save timetable. Please try again.");
    }));
    EXPECT_TRUE(tab_->inGeneratorMode());
    EXPECT_EQ(tab_->builderStep(), 3);
    // Waits until the button can be found by its text again before asking whether it is enabled.
    ASSERT_TRUE(waitUntil([&] { return find(tab_.get(), QStringLiteral("Save Timetable")) != nullptr; }));
    EXPECT_TRUE(find(tab_.get(), QStringLiteral("Save Timetable"))->isEnabled());
    // The result is still on show at step 3, so the administrator can save again without
    // generating anew.
    EXPECT_EQ(visibleTexts(tab_.get(), QStringLiteral("previewClassName")), QStringList{QStringLiteral("Primary 4")});
}

TEST_F(TimetableTabTest, EveryTextIsReadableInBothThemes)
{
    seedTeachersAndSubjects();
    student(QStringLiteral("s1"), QStringLiteral("Primary 1"));
    saveTimetable(QStringLiteral("Primary 1"), QDateTime::currentDateTime());
    const QString out = qEnvironmentVariable("LORVANE_LOOKS_DIR");
    // Reads tab_ when it is called, so it works on the newest tab even though the loop below keeps
    // replacing it. Four calls in each of four passes give sixteen pictures when a folder is set,
    // such as timetable-step1-800-dark.png.
    const auto check = [&](const QString &name) {
        processEvents();
        expectReadableText(tab_.get(), name);
        if (!out.isEmpty())
            tab_->grab().save(QStringLiteral("%1/%2.png").arg(out, name));
    };
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        const QString mode = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const int width : {1280, 800}) {
            open();
            tab_->resize(width, 720);
            ASSERT_TRUE(waitUntil([&] { return find(tab_.get(), QStringLiteral("Excel")) != nullptr; }));
            check(QStringLiteral("timetable-saved-%1-%2").arg(width).arg(mode));
            click(find(tab_.get(), QStringLiteral("Generate")));
            ASSERT_TRUE(waitUntil([&] { return find<QCheckBox>(tab_.get(), QStringLiteral("Primary 1")) != nullptr; }));
            click(find<QCheckBox>(tab_.get(), QStringLiteral("Primary 1")));
            check(QStringLiteral("timetable-step1-%1-%2").arg(width).arg(mode));
            click(find(tab_.get(), QStringLiteral("Next: Subject Mapping")));
            ASSERT_TRUE(waitUntil([&] { return find<ToggleSwitch>(tab_.get(), QStringLiteral("Mathematics")) != nullptr; }));
            click(find<ToggleSwitch>(tab_.get(), QStringLiteral("Mathematics")));
            auto *teacher = find<QComboBox>(tab_.get(), QStringLiteral("Teacher for Mathematics"));
            teacher->setCurrentIndex(0);
            emit teacher->activated(0);
            check(QStringLiteral("timetable-step2-%1-%2").arg(width).arg(mode));
            click(find(tab_.get(), QStringLiteral("Next: Generate")));
            // Forty-one periods for one class: one warning shows too.
            await(db_->update(collection(c::subjects).doc(QStringLiteral("maths")), {{f::periodsPerWeek, 41}}));
            click(find(tab_.get(), QStringLiteral("Generate")));
            // The week has 40 places for lessons, five days of eight periods, so one of the 41
            // asked for is left over. That one gives the single warning with its count of 1.
            ASSERT_TRUE(waitUntil([&] { return !visibleTexts(tab_.get(), QStringLiteral("warningHeader")).isEmpty(); }));
            EXPECT_EQ(visibleTexts(tab_.get(), QStringLiteral("warningHeader")), QStringList{QStringLiteral("1 warning")});
            EXPECT_EQ(visibleTexts(tab_.get(), QStringLiteral("warningLine")),
                      QStringList{QStringLiteral("• Primary 1: 1 period(s) could not be placed (teacher conflicts or full grid).")});
            check(QStringLiteral("timetable-step3-%1-%2").arg(width).arg(mode));
            // The store outlives the pass, so the count goes back to 5 and the next theme and
            // width start from the same subject.
            await(db_->update(collection(c::subjects).doc(QStringLiteral("maths")), {{f::periodsPerWeek, 5}}));
        }
    }
    // The last pass was dark, and the theme holds for the whole application.
    AppTheme::light().apply(*qApp);
}

}  // namespace
}  // namespace lorvane::test
