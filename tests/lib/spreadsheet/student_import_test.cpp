/*
 * Follows a student import from header cells to stored records: matching headers to columns,
 * checking rows, making ids, reading whole files and storing the result. validate builds a row
 * from a good set of cells plus a few changes, and the store tests use it as well, so a case names
 * only what matters to it. All row checks are made against one fixed day, which keeps the results
 * independent of the clock. The store tests run on the school fixture and read the documents back
 * after each import.
 */
#include "lib/services/student_import.h"

#include "lib/school_data/school_data_fixture.h"
#include "lib/utils/spreadsheet/spreadsheet_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>

namespace lorvane::test {
namespace {

namespace f = records::field;
using cloud::Value;
using cloud::ValueMap;

// Also the latest birth date accepted: 14/12/2026 passes and 01/01/2027 does not.
const QDate kToday(2026, 12, 14);

// A row that passes every check; cases change or blank some of its cells.
QHash<QString, QString> validCells()
{
    // The key childNotLivingWithParents holds the answer to "Child Lives With Parents?", so "Yes"
    // here means the child does live with them, and no guardian is needed.
    return {
        {"firstName", "Ama"},        {"lastName", "Mensah"},       {"gender", "Female"},
        {"dateOfBirth", "15/08/2015"}, {"className", "Primary 3"},  {"fatherName", "Kofi Mensah"},
        {"fatherDeceased", "No"},    {"motherName", "Efua Mensah"}, {"motherDeceased", "No"},
        {"primaryParent", "Father"}, {"childNotLivingWithParents", "Yes"},
    };
}

// Lays the changes over the good cells: a key already there is replaced, a new one such as
// guardianName is added, and "" blanks a cell. A key in neither set reads as empty text, like a
// column the file lacks. The default 7 is the number the expected messages carry.
ImportRow validate(const QHash<QString, QString> &changes, int rowNumber = 7)
{
    QHash<QString, QString> cells = validCells();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        cells.insert(it.key(), it.value());
    return StudentImport::validateRow(rowNumber, [&](const QString &key) { return cells.value(key); }, kToday);
}

QByteArray fixture(const char *name)
{
    QFile file(sourceDir() + QStringLiteral("/tests/lib/spreadsheet/fixtures/") + QLatin1String(name));
    // An ASSERT cannot be used in a function that returns a value. If the file does not open, the
    // failure is recorded here and the caller goes on with empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

TEST(StudentImportHeaders, MatchByTheirWordsWhateverTheMarksHintsAndCase)
{
    // Case, asterisks, bracketed hints and extra spaces do not count, but the words must be known:
    // "Surname" gets no entry, so index 1 is absent in the second case.
    const struct {
        QStringList headers;
        QHash<QString, int> expected;
    } cases[] = {
        {{"first name", "LAST NAME *", "Gender", "Date of birth (dd-mm)", "Class Teacher's Class"},
         {{"firstName", 0}, {"lastName", 1}, {"gender", 2}, {"dateOfBirth", 3}, {"className", 4}}},
        {{"Student ID Number", "Surname", "Child lives with parents? (Y/N)", "Primary Parent*"},
         {{"admissionNo", 0}, {"childNotLivingWithParents", 2}, {"primaryParent", 3}}},
        // The later of two cells naming one column wins; unknown headers are ignored.
        {{"Class", "Notes", "Class (new)"}, {{"className", 2}}},
        {{"  Father Digital Address  (GPS)", "Guardian Name (if any)", "Mother Email"},
         {{"fatherDigitalAddress", 0}, {"guardianName", 1}, {"motherEmail", 2}}},
    };
    // The whole map is compared, so a header matched by mistake fails as surely as a missed one.
    for (const auto &c : cases)
        EXPECT_EQ(StudentImport::detectColumns(c.headers), c.expected) << c.headers.join(" | ").toStdString();

    // The template's own headers map to their own columns.
    const QHash<QString, int> all = StudentImport::detectColumns(StudentImport::templateHeaders());
    ASSERT_EQ(all.size(), 34);
    // The default of -1 makes a missing key fail for column 0 too, where a plain lookup would
    // return 0 and look right.
    for (int i = 0; i < 34; ++i)
        EXPECT_EQ(all.value(StudentImport::columns().at(i).key, -1), i) << i;
}

TEST(StudentImportRows, EveryCheckWritesItsExactMessage)
{
    // Some rules show only in what is not reported. A blank deceased answer is an error when that
    // parent is named, but not in the second case, where the name is blank as well. With both
    // parents deceased, "Father" as primary parent brings no message of its own, because the
    // guardian takes over. A phone number may have a leading plus and spaces, but not hyphens or
    // brackets.
    const struct {
        const char *name;
        QHash<QString, QString> changes;
        QStringList messages;
    } cases[] = {
        {"valid", {}, {}},
        {"empty row but parents answered",
         {{"firstName", ""}, {"lastName", ""}, {"gender", ""}, {"dateOfBirth", ""}, {"className", ""},
          {"fatherName", ""}, {"motherName", ""}, {"fatherDeceased", ""}, {"motherDeceased", ""}},
         {R"m(Row 7: "First Name" is required)m", R"m(Row 7: "Last Name" is required)m", R"m(Row 7: "Gender" is required)m",
          R"m(Row 7: "Date of Birth" is required)m", R"m(Row 7: "Class" is required)m", R"m(Row 7: "Father Name" is required)m",
          R"m(Row 7: "Mother Name" is required)m"}},
        {"yes/no answers",
         {{"fatherDeceased", "Y"}, {"motherDeceased", ""}, {"childNotLivingWithParents", "n"}},
         {R"m(Row 7: "Father Deceased (Yes/No)" must be Yes or No — got "Y")m",
          R"m(Row 7: "Mother Deceased (Yes/No)" is required — enter Yes or No)m",
          R"m(Row 7: "Child Lives With Parents? (Yes/No)" must be Yes or No — got "n")m"}},
        {"child lives with parents missing", {{"childNotLivingWithParents", ""}},
         {R"m(Row 7: "Child Lives With Parents? (Yes/No)" is required — enter Yes or No)m"}},
        {"both deceased without a guardian", {{"fatherDeceased", "YES"}, {"motherDeceased", "yes"}},
         {R"m(Row 7: "Guardian Name" is required — both Father and Mother are deceased)m"}},
        {"not living with parents without a guardian", {{"childNotLivingWithParents", "No"}},
         {R"m(Row 7: "Guardian Name" is required — child does not live with parents)m"}},
        {"primary parent missing", {{"primaryParent", ""}},
         {R"m(Row 7: "Primary Parent" is required — enter Father, Mother, or Guardian)m"}},
        {"primary parent unknown", {{"primaryParent", "Uncle"}},
         {R"m(Row 7: "Primary Parent" must be Father, Mother, or Guardian — got "Uncle")m"}},
        {"primary father deceased", {{"fatherDeceased", "Yes"}},
         {R"m(Row 7: "Primary Parent" cannot be Father — Father is marked as deceased)m"}},
        {"primary mother deceased", {{"motherDeceased", "Yes"}, {"primaryParent", "mother"}},
         {R"m(Row 7: "Primary Parent" cannot be Mother — Mother is marked as deceased)m"}},
        {"primary guardian blank", {{"primaryParent", "GUARDIAN"}},
         {R"m(Row 7: "Primary Parent" is set to Guardian but Guardian Name is blank)m"}},
        {"guardian needed accepts any primary answer",
         {{"childNotLivingWithParents", "No"}, {"guardianName", "Nana Ama"}, {"fatherDeceased", "Yes"}}, {}},
        {"gender, date, e-mails and phones",
         {{"gender", "boy"}, {"dateOfBirth", "2015-08-15"}, {"fatherEmail", "kofi@mail"},
          {"guardianEmail", "nana@example.com"}, {"motherEmail", "efua at example.com"},
          {"fatherPhone", "024-412-3456"}, {"motherPhone", "+233 24 412 3456"}, {"guardianPhone", "(024) 4123456"}},
         {R"m(Row 7: "Gender" must be Male or Female — got "boy")m",
          R"m(Row 7: "Date of Birth" "2015-08-15" must use DD/MM/YYYY, e.g. 15/08/2015)m",
          R"m(Row 7: "Father Email" "kofi@mail" is not a valid email address)m",
          R"m(Row 7: "Mother Email" "efua at example.com" is not a valid email address)m",
          R"m(Row 7: "Father Phone" "024-412-3456" must be digits only, e.g. 0200000000)m",
          R"m(Row 7: "Guardian Phone" "(024) 4123456" must be digits only, e.g. 0200000000)m"}},
    };
    for (const auto &c : cases) {
        const ImportRow row = validate(c.changes);
        QStringList expected;
        for (const QString &m : c.messages)
            expected.append(m);
        // Order matters as well: messages follow a fixed order, father's e-mail before mother's
        // and e-mails before phones, however the changes are listed.
        EXPECT_EQ(row.errors, expected) << c.name;
    }
}

TEST(StudentImportRows, DatesOfBirth)
{
    // The range runs from 01/01/1990 to today, both included. Day and month may have one digit, so
    // 1/2/2015 passes, but the day must exist: 29/02 is good in 2016 and not in 2015. A sign or a
    // space inside a number is refused, though a lenient number parser might accept it.
    const std::pair<const char *, bool> cases[] = {
        {"31/02/2015", false}, {"29/02/2016", true}, {"29/02/2015", false}, {"32/13/2015", false},
        {"1/2/2015", true},   {"01/01/1990", true},  {"14/12/2026", true},
        {"31/12/1989", false}, {"01/01/2027", false}, {"32/01/2015", false}, {"15/13/2015", false},
        {"0/1/2015", false},   {"15/08/15/1", false}, {"15/8", false},       {"1 5/08/2015", false},
        {"+1/08/2015", false}, {"2015-08-15T00:00:00.000", false},
    };
    // All the other cells are valid, so the date alone decides whether the row has an error.
    for (const auto &[date, valid] : cases)
        EXPECT_EQ(validate({{"dateOfBirth", QString::fromLatin1(date)}}).hasError(), !valid) << date;
}

TEST(StudentImportRows, WhatTheAnswersMean)
{
    // "no" to living with the parents sets the flag to true and makes the guardian the primary
    // parent, whatever was answered: "Father" is overruled here.
    const ImportRow notLiving = validate(
        {{"childNotLivingWithParents", "no"}, {"guardianName", "Nana Ama"}, {"gender", "fEMALE"}, {"primaryParent", "Father"}});
    EXPECT_FALSE(notLiving.hasError());
    EXPECT_TRUE(notLiving.childNotLivingWithParents);
    EXPECT_EQ(notLiving.primaryParent, "guardian");
    EXPECT_EQ(notLiving.primaryParentName(), "Nana Ama");
    const ValueMap record = notLiving.toMap("ABC0001");
    // Stored in its standard spelling, not as typed ("fEMALE").
    EXPECT_EQ(record.value(f::gender).toString(), "Female");
    EXPECT_EQ(record.value(f::primaryParent).toString(), "guardian");
    EXPECT_EQ(record.value(f::childNotLivingWithParents), Value(true));
    EXPECT_EQ(record.value(f::admissionNumber).toString(), "ABC0001");
    // Worked out from the class name "Primary 3", not from a cell of its own.
    EXPECT_EQ(record.value(f::category).toString(), "primary");
    EXPECT_EQ(record.value(f::parent1).toMap().value(f::isDeceased), Value(false));
    EXPECT_EQ(record.value(f::parent1).toMap().value(f::type).toString(), "father");
    EXPECT_EQ(record.value(f::parent3).toMap().value(f::name).toString(), "Nana Ama");
    // Father and mother carry a deceased flag; the guardian has none, so readers of the record
    // must not count on finding it.
    EXPECT_FALSE(record.value(f::parent3).toMap().contains(f::isDeceased));

    // The spaces around the answer are ignored, and since the child lives with the parents the
    // answer itself is used.
    const ImportRow mother = validate({{"primaryParent", " Mother "}});
    EXPECT_EQ(mother.primaryParent, "mother");
    EXPECT_EQ(mother.primaryParentName(), "Efua Mensah");
    // Without a guardian the third parent is left out altogether, not stored empty.
    EXPECT_FALSE(mother.toMap("x").contains(f::parent3));
}

TEST(StudentImportRows, CategoryOfAClass)
{
    // KG and JHS are recognised with a number after them, with or without a space, but Nursery
    // only as the whole name, so "Nursery 1" is primary. Names that match nothing, the empty one
    // included, fall back to primary.
    const std::pair<const char *, const char *> cases[] = {
        {"KG 1", "pre_school"}, {"kg2", "pre_school"},  {" Nursery ", "pre_school"}, {"Nursery 1", "primary"},
        {"JHS 2B", "jhs"},      {"Creche", "primary"},  {"Primary 3", "primary"},    {"", "primary"},
    };
    for (const auto &[className, category] : cases)
        EXPECT_EQ(StudentImport::categoryOf(QString::fromLatin1(className)), QString::fromLatin1(category)) << className;
}

TEST(StudentImportIds, PrefixesAndPaddedNumbers)
{
    // A prefix set by the school wins over its name; it is trimmed and put in capitals.
    EXPECT_EQ(StudentImport::idPrefix({{f::studentIdPrefix, " abc "}, {f::name, "Zed School"}}, 2026), "ABC");
    // A blank prefix counts as none. One is then made from S, the first three letters of the name
    // and the last two digits of the year: "St. Mary's" in 2026 gives S, STM and 26.
    EXPECT_EQ(StudentImport::idPrefix({{f::studentIdPrefix, "  "}, {f::name, "St. Mary's"}}, 2026), "SSTM26");
    // A name with too few letters is filled up with X, and the year keeps its zero: 2005 gives 05.
    EXPECT_EQ(StudentImport::idPrefix({{f::name, "Ho"}}, 2005), "SHOX05");
    EXPECT_EQ(StudentImport::idPrefix({}, 2026), "SXXX26");
    EXPECT_EQ(StudentImport::generatedId("ABC", 42), "ABC0042");
    // Four digits is a minimum: 42 is padded to 0042, while 12345 is kept whole.
    EXPECT_EQ(StudentImport::generatedId("ABC", 12345), "ABC12345");
}

// The same five students, as LibreOffice saved them in each form.
TEST(StudentImportFiles, EveryFormReadsTheSameRows)
{
    // The first name is the fixture on disk, the second the file name given to readFile, whose
    // extension picks the reader.
    const std::pair<const char *, const char *> files[] = {
        {"students_libreoffice.xlsx", "students.xlsx"},
        {"students_utf8_bom.csv", "students.csv"},
        {"students_cp1252.csv", "students.csv"},
        {"students_crlf.csv", "students.CSV"},
    };
    for (const auto &[file, name] : files) {
        SCOPED_TRACE(file);
        const auto rows = StudentImport::readRows(spreadsheet::readFile(fixture(file), QString::fromLatin1(name)), kToday);
        ASSERT_EQ(rows.size(), 3);

        // Rows 3, 4 and 6 are returned, so records that give no student still take up a number,
        // and a message points to the row the user sees in the spreadsheet.
        EXPECT_EQ(rows[0].rowNumber, 3);
        EXPECT_EQ(rows[0].errors, QStringList());
        // A date cell in the workbook and plain text in the CSV files must both arrive in this
        // form, because the date check accepts only day, month and year with slashes.
        EXPECT_EQ(rows[0].text("dateOfBirth"), "01/02/2014");
        EXPECT_EQ(rows[0].text("fatherPhone"), "244123456");
        EXPECT_EQ(rows[0].text("motherPhone"), "020 123 4567");
        EXPECT_EQ(rows[0].primaryParent, "mother");

        EXPECT_EQ(rows[1].rowNumber, 4);
        EXPECT_EQ(rows[1].errors, QStringList());
        EXPECT_EQ(rows[1].text("lastName"), QStringLiteral("Efó-Owusu"));
        EXPECT_EQ(rows[1].text("admissionNo"), "GH-007");
        EXPECT_EQ(rows[1].primaryParent, "guardian");

        EXPECT_EQ(rows[2].rowNumber, 6);
        // "M" is not taken as short for Male. The date is well formed but lies before 1990, and it
        // gets the same message as one written wrongly.
        EXPECT_EQ(rows[2].errors,
                  (QStringList{R"m(Row 6: "Gender" must be Male or Female — got "M")m",
                               R"m(Row 6: "Date of Birth" "1/2/1989" must use DD/MM/YYYY, e.g. 15/08/2015)m"}));
    }
}

TEST(StudentImportFiles, TheUnchangedTemplateAndHeaderOnlyFilesGiveNoRows)
{
    // Each cell is put in quotes, so a comma inside a header or an example value does not split
    // it.
    const QString csv = "\"" + StudentImport::templateHeaders().join("\",\"") + "\"\n\"" +
                        StudentImport::templateExampleRow().join("\",\"") + "\"\n";
    // The template's example row is recognised while unchanged and skipped, so it never becomes a
    // student.
    EXPECT_TRUE(StudentImport::readRows(spreadsheet::readCsv(csv.toUtf8()), kToday).isEmpty());
    EXPECT_TRUE(StudentImport::readRows(spreadsheet::readCsv("First Name,Last Name\n"), kToday).isEmpty());
    EXPECT_TRUE(StudentImport::readRows(spreadsheet::readCsv(""), kToday).isEmpty());
    // A header the template does not know leaves its column unread.
    const auto rows = StudentImport::readRows(spreadsheet::readCsv("First Name,Surname\nAma,Mensah\n"), kToday);
    ASSERT_EQ(rows.size(), 1);
    // The file lacks other required columns too and gets messages for them, so only the presence
    // of this one is checked.
    EXPECT_THAT(rows[0].errors, ::testing::Contains(QStringLiteral(R"m(Row 2: "Last Name" is required)m")));
}

// Adds to the school fixture a way to make valid rows with chosen ids, and a way to read back
// which id each student was given.
class StudentImportStoreTest : public SchoolDataTest {
protected:
    // Makes one valid row per id, where "" stands for a student without one. The first names
    // Pupil1, Pupil2 and so on are how a test finds each student again. Row numbers start at 2, as
    // under a header.
    QList<ImportRow> rows(const QStringList &ids)
    {
        QList<ImportRow> out;
        int n = 0;
        for (const QString &id : ids) {
            ++n;
            out.append(validate({{"admissionNo", id},
                                 {"firstName", QStringLiteral("Pupil%1").arg(n)},
                                 {"fatherEmail", QStringLiteral("dad%1@example.com").arg(n)}},
                                n + 1));
        }
        return out;
    }
    // First names serve as keys, so two stored students with the same first name would show as one
    // entry.
    QMap<QString, QString> idsByFirstName()
    {
        QMap<QString, QString> out;
        for (const auto &doc : all(coll(records::collection::students)))
            out.insert(doc.data.value(f::firstName).toString(), doc.data.value(f::admissionNumber).toString());
        return out;
    }
};

TEST_F(StudentImportStoreTest, RowsWithoutAnIdTakeTheNextNumbersInFileOrder)
{
    // 41 is the last number used, so the three rows without an id get 42, 43 and 44.
    put(records::schoolDoc(kSchool), {{f::name, "Abc Academy"}, {f::studentIdPrefix, "abc"}, {f::studentIdLastNumber, 41}});
    // Must come before the import, so that the import's calls are the ones observed.
    const auto calls = checkCallThreads();
    EXPECT_EQ(await(StudentImport::importRows(*students_, kSchool, rows({"", "OWN-1", "", " OWN-2 ", ""}), 2026)), 5);
    // The school is read, the numbers reserved and the rows stored from the UI thread.
    EXPECT_EQ(calls->offThreadCalls(), QStringList());
    // Rows with their own id use up no number: Pupil3 follows Pupil1 directly. The id " OWN-2 " is
    // stored without its spaces.
    EXPECT_EQ(idsByFirstName(), (QMap<QString, QString>{{"Pupil1", "ABC0042"},
                                                        {"Pupil2", "OWN-1"},
                                                        {"Pupil3", "ABC0043"},
                                                        {"Pupil4", "OWN-2"},
                                                        {"Pupil5", "ABC0044"}}));
    // Raised by the three numbers handed out, not by the five rows.
    EXPECT_EQ(data(records::schoolDoc(kSchool)).value(f::studentIdLastNumber), Value(44));
}

TEST_F(StudentImportStoreTest, WithoutAPrefixTheSchoolNameAndYearMakeOne)
{
    EXPECT_EQ(await(StudentImport::importRows(*students_, kSchool, rows({"", ""}), 2026)), 2);
    // The prefix is SABC26, and with no last number stored on the school the count starts at 1,
    // padded to 0001.
    EXPECT_EQ(idsByFirstName(), (QMap<QString, QString>{{"Pupil1", "SABC260001"}, {"Pupil2", "SABC260002"}}));
}

TEST_F(StudentImportStoreTest, RowsThatAllHaveIdsReserveNoNumbers)
{
    // Set up before the import, and read through the pointer after it.
    int *commits = countCommits();
    EXPECT_EQ(await(StudentImport::importRows(*students_, kSchool, rows({"A1", "A2"}), 2026)), 2);
    // The field is not even created, so an import that brings its own ids leaves the school's
    // numbering alone.
    EXPECT_FALSE(data(records::schoolDoc(kSchool)).contains(f::studentIdLastNumber));
    EXPECT_EQ(*commits, 2);  // the students, then the parents' links
}

TEST_F(StudentImportStoreTest, ANewAttemptAfterAFailureStartsClean)
{
    // 150 students are two batches; both commit, then the parents' links fail.
    QStringList ids;
    // resize adds 150 empty strings, so every row needs a number.
    ids.resize(150);
    // Only one write fails, so the second attempt below meets no fault.
    store_->faults().failWritesTo(records::collection::parentLinks, 1);
    EXPECT_EQ(failureCode(StudentImport::importRows(*students_, kSchool, rows(ids), 2026)), "unavailable");
    // The students were already committed when the links failed, so finding none means the import
    // took them out again. Without that, the retry would store each of them twice.
    EXPECT_TRUE(all(coll(records::collection::students)).isEmpty());
    // The numbers taken stay taken; the retry draws fresh ones.
    EXPECT_EQ(data(records::schoolDoc(kSchool)).value(f::studentIdLastNumber), Value(150));

    EXPECT_EQ(await(StudentImport::importRows(*students_, kSchool, rows(ids), 2026)), 150);
    const auto ids2 = idsByFirstName();
    EXPECT_EQ(ids2.size(), 150);
    // The first attempt used 1 to 150, so the retry starts at 151 and no id is handed out twice.
    EXPECT_EQ(ids2.value("Pupil1"), "SABC260151");
}

TEST_F(StudentImportStoreTest, RowsWithErrorsAreNeverStored)
{
    // One good row and one with a wrong gender: a single error refuses the whole list, and the
    // good row is not stored either.
    QList<ImportRow> bad = rows({""});
    bad.append(validate({{"gender", "x"}}));
    EXPECT_EQ(failureCode(StudentImport::importRows(*students_, kSchool, bad, 2026)), "invalid-argument");
    // An empty list is no error; it succeeds with 0 students.
    EXPECT_EQ(await(StudentImport::importRows(*students_, kSchool, {}, 2026)), 0);
    EXPECT_TRUE(all(coll(records::collection::students)).isEmpty());
}

}  // namespace
}  // namespace lorvane::test
