// The staff import's file rules: column matching, row checks with their exact
// messages, the reading of CSV and XLSX files, staff IDs and the import itself.
#include "staff_fixture.h"

#include "lib/services/staff_import.h"
#include "lib/utils/document_export/xlsx_book.h"
#include "lib/utils/spreadsheet/spreadsheet_reader.h"

namespace lorvane::test {
namespace {

namespace f = records::field;

// Each date check in these tests is given this day instead of the clock's, so a case such as the
// refused 01/01/2027 keeps its result when the year turns.
const QDate kToday(2026, 12, 14);

// Turns a stored list into plain strings, so that one comparison with a QStringList checks its
// length, order and contents together.
QStringList texts(const cloud::Value &list)
{
    QStringList out;
    for (const cloud::Value &item : list.toList())
        out.append(item.toString());
    return out;
}


// Checks one row held as a key-to-text map. A key that is not in the map reads as an empty string,
// so a missing column and an empty cell look the same to the check. Row 2 is the default because
// the header takes row 1.
StaffImportRow check(const QHash<QString, QString> &cells, int row = 2)
{
    return StaffImport::validateRow(row, [&](const QString &key) { return cells.value(key); }, kToday);
}

// Holds the six required fields with values that pass and none of the optional ones, so a message
// in a test can only come from the cell that test changed. The phone has spaces on purpose: they
// are accepted.
QHash<QString, QString> goodRow()
{
    return {{"firstName", "Ama"},         {"lastName", "Owusu"},  {"email", "ama.owusu@example.com"},
            {"phone", "024 123 4567"},    {"gender", "female"},   {"role", "teacher"}};
}

// Compares whole maps, so a key matched by mistake fails a case just as a missing one does.
TEST(StaffImportColumns, HeadersAreMatchedByTheirPlainForm)
{
    const struct {
        QStringList headers;
        // Maps each field's key to the column it was found in, counted from 0. In the last case
        // "Phone" is column 0 and "Phone 2" column 1, and the result holds 1.
        QHash<QString, int> expected;
    } cases[] = {
        {StaffImport::templateHeaders(),
         {{"firstName", 0}, {"lastName", 1}, {"otherNames", 2}, {"staffId", 3}, {"email", 4}, {"phone", 5},
          {"gender", 6}, {"role", 7}, {"subjects", 8}, {"classes", 9}, {"qualification", 10}, {"dateOfBirth", 11},
          {"address", 12}, {"employmentDate", 13}}},
        // Case, asterisks and hints do not matter; a header may go on after the template's.
        {{"EMAIL ADDRESS", "Phone number", "DATE OF BIRTH", "Role (optional)", "last name*"},
         {{"email", 0}, {"phone", 1}, {"dateOfBirth", 2}, {"role", 3}, {"lastName", 4}}},
        // Names the template does not use give nothing.
        {{"E-mail", "Mobile", "Name", ""}, {}},
        // A later column naming the same key wins.
        {{"Phone", "Phone 2"}, {{"phone", 1}}},
    };
    // The headers joined with "|" name the failing case, since the cases carry no label of their
    // own.
    for (const auto &c : cases)
        EXPECT_EQ(StaffImport::detectColumns(c.headers), c.expected) << c.headers.join('|').toStdString();
}

// Pins the wording as well as the rule, because these messages are what a person sees about a bad
// cell. The pairs mark the borders: the year 1950 is accepted and 1949 is not; spaces and a
// leading "+" are accepted in a phone number, hyphens and brackets are not.
TEST(StaffImportRows, EachCheckGivesItsExactMessage)
{
    const struct {
        // Cells laid over the good row. An empty map leaves that row as it is and so checks that
        // it passes.
        QHash<QString, QString> changes;
        // The full list of messages expected, in order; an empty list means that the row must
        // pass.
        QStringList messages;
    } cases[] = {
        {{}, {}},
        {{{"gender", "FEMALE"}, {"role", "Non Teaching"}}, {}},
        {{{"role", "NON-TEACHING"}}, {}},
        {{{"role", "nonteaching"}, {"phone", "+233241234567"}}, {}},
        {{{"dateOfBirth", "31/02/2000"}, {"employmentDate", "1/1/1950"}}, {}},
        {{{"gender", "F"}}, {"Row 2: \"Gender\" must be Male or Female — got \"F\""}},
        {{{"role", "cleaner"}},
         {"Row 2: \"Role\" must be teacher, non-teaching, or admin — got \"cleaner\""}},
        {{{"email", "ama@school"}}, {"Row 2: \"Email\" \"ama@school\" is not a valid email address"}},
        {{{"phone", "024-123-4567"}},
         {"Row 2: \"Phone\" \"024-123-4567\" must be digits only, e.g. 0241234567"}},
        {{{"phone", "(024) 1234567"}},
         {"Row 2: \"Phone\" \"(024) 1234567\" must be digits only, e.g. 0241234567"}},
        {{{"dateOfBirth", "15-06-1985"}},
         {"Row 2: \"Date of Birth\" \"15-06-1985\" is not a valid date — use DD/MM/YYYY, e.g. 15/06/1985"}},
        {{{"dateOfBirth", "15/06/85"}},
         {"Row 2: \"Date of Birth\" \"15/06/85\" is not a valid date — use DD/MM/YYYY, e.g. 15/06/1985"}},
        {{{"employmentDate", "01/09/1949"}},
         {"Row 2: \"Employment Date\" \"01/09/1949\" is not a valid date — use DD/MM/YYYY, e.g. 15/06/1985"}},
        {{{"employmentDate", "01/01/2027"}},
         {"Row 2: \"Employment Date\" \"01/01/2027\" is not a valid date — use DD/MM/YYYY, e.g. 15/06/1985"}},
        {{{"dateOfBirth", "00/13/2000"}},
         {"Row 2: \"Date of Birth\" \"00/13/2000\" is not a valid date — use DD/MM/YYYY, e.g. 15/06/1985"}},
        {{{"dateOfBirth", "1/1/99999999999"}},
         {"Row 2: \"Date of Birth\" \"1/1/99999999999\" is not a valid date — use DD/MM/YYYY, e.g. 15/06/1985"}},
    };
    for (const auto &c : cases) {
        // A fresh good row for each case, so that the bad cell of one case is not carried into the
        // next.
        QHash<QString, QString> cells = goodRow();
        for (auto it = c.changes.cbegin(); it != c.changes.cend(); ++it)
            cells.insert(it.key(), it.value());
        const StaffImportRow row = check(cells);
        // The whole list is compared, so a second message about the same cell would fail too. The
        // changed values label the failure.
        EXPECT_EQ(row.errors, c.messages) << QStringList(c.changes.values()).join('|').toStdString();
        // hasError() has to agree with the list, since the import is refused on the strength of a
        // row's errors.
        EXPECT_EQ(row.hasError(), !c.messages.isEmpty());
    }
}

// An empty required cell gives its "is required" message and nothing more: the empty email is not
// also called invalid, nor the empty gender wrong. The row number 7 shows that the number handed
// in is the one the messages carry.
TEST(StaffImportRows, ARowWithOnlyOtherNamesMissesExactlyTheSixRequiredFields)
{
    const StaffImportRow row = check({{"otherNames", "Serwaa"}}, 7);
    EXPECT_EQ(row.errors, (QStringList{
                              "Row 7: \"First Name\" is required", "Row 7: \"Last Name\" is required",
                              "Row 7: \"Email\" is required", "Row 7: \"Phone\" is required",
                              "Row 7: \"Gender\" is required", "Row 7: \"Role\" is required"}));
}

// Follows a checked row into the map that is stored. Some values are brought to a fixed form and
// others are kept as typed, and later readers of the profile depend on which is which.
TEST(StaffImportRows, AStoredProfileKeepsTheImportsOwnForms)
{
    QHash<QString, QString> cells = goodRow();
    cells.insert("gender", "FEMALE");
    cells.insert("role", "Non Teaching");
    // Holds spaces around the names, a blank entry and a comma at the end. The names come out
    // trimmed and the blank entries are dropped, which leaves two subjects.
    cells.insert("subjects", " Mathematics, ,Science ,");
    cells.insert("classes", "");
    cells.insert("employmentDate", "01/09/2022");
    // The staff ID is handed in from outside because this row has none; a generated ID reaches the
    // profile in the same way.
    const cloud::ValueMap profile = check(cells).toMap(QStringLiteral("WABC0001"));
    EXPECT_EQ(profile.value(f::gender).toString(), "Female");
    // The role is only put in lower case: "Non Teaching" keeps its space and does not become
    // "non-teaching". Gender, by contrast, is stored as "Female" whatever case was typed.
    EXPECT_EQ(profile.value(f::role).toString(), "non teaching");
    EXPECT_EQ(texts(profile.value(f::teachingSubjects)), (QStringList{"Mathematics", "Science"}));
    // An empty cell gives no classes at all, not a list with one empty name in it.
    EXPECT_TRUE(profile.value(f::assignedClasses).toList().isEmpty());
    // The spaces that the phone check lets through are still there in the stored number, and the
    // date below stays the text from the file.
    EXPECT_EQ(profile.value(f::phone).toString(), "024 123 4567");
    EXPECT_EQ(profile.value(f::joinDate).toString(), "01/09/2022");
    EXPECT_EQ(profile.value(f::employeeId).toString(), "WABC0001");
    // The row has no cell for this value or for the invite status; both are set when the map is
    // made.
    EXPECT_EQ(profile.value(f::status).toString(), "active");
    EXPECT_EQ(profile.value(f::inviteStatus).toString(), "pending");
}

// Joins the lines with CRLF and puts nothing after the last one, so the reader also has to accept
// a final row that the end of the file closes.
QByteArray csv(const QStringList &lines)
{
    return lines.join("\r\n").toUtf8();
}

TEST(StaffImportFiles, CsvAndWorkbookReadTheSameRowsWithTheirNumbers)
{
    // The headers carry asterisks and hints in brackets, as a filled-in template does, but no
    // comma inside a cell; the workbook half of the test relies on that when it splits this
    // string.
    const QString header = "First Name *,Last Name *,Email *,Phone *,Gender * (Male/Female),Role * (teacher/non-teaching/admin)";
    // Blank lines and the example row still count in the row numbers.
    const QByteArray file = csv({header, "(EXAMPLE) Kwame,Asante,k@example.com,0241234567,Male,teacher", "",
                                 "Ama,Owusu,ama@example.com,0241234567,Female,teacher", ",,,,,",
                                 "\"Efua, Jnr\",\"Mensah \"\"Aba\"\"\",efua@example.com,0241234567,F,admin"});
    const QList<StaffImportRow> rows = StaffImport::readRows(spreadsheet::readCsv(file), kToday);
    // Stops here if the count is wrong, because the lines below read both rows by index.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).rowNumber, 4);
    EXPECT_FALSE(rows.at(0).hasError());
    EXPECT_EQ(rows.at(1).rowNumber, 6);
    // Quoted commas stay in the cell; a doubled quote is one quote.
    EXPECT_EQ(rows.at(1).text("firstName"), "Efua, Jnr");
    EXPECT_EQ(rows.at(1).text("lastName"), "Mensah \"Aba\"");
    // A row with a bad cell is returned with its message and not left out, so that it can be shown
    // and counted.
    EXPECT_EQ(rows.at(1).errors, QStringList{"Row 6: \"Gender\" must be Male or Female — got \"F\""});

    QList<documents::XlsxRow> sheet;
    // The same header string, split at its commas, and the same cells as the first good row of the
    // CSV file.
    for (const QStringList &cells : {header.split(','), QStringList{"Ama", "Owusu", "ama@example.com", "0241234567", "Female", "teacher"}}) {
        documents::XlsxRow row;
        for (const QString &cell : cells)
            row.append(cell);
        sheet.append(row);
    }
    // The sheet's name is arbitrary here: the rows are found without it.
    const QList<StaffImportRow> fromXlsx =
        StaffImport::readRows(spreadsheet::readXlsx(documents::writeWorkbook("Anything", sheet)), kToday);
    ASSERT_EQ(fromXlsx.size(), 1);
    // The cells must be equal whichever reader took them in. That includes the phone, whose
    // leading 0 would be lost if the workbook kept it as a number.
    EXPECT_EQ(fromXlsx.at(0).texts, rows.at(0).texts);
    EXPECT_EQ(fromXlsx.at(0).rowNumber, 2);
}

TEST(StaffImportFiles, CsvTextDecodesLikeEveryImport)
{
    // The bytes are put together as header, first name and rest of the row, so only the encoding
    // of the name differs between the cases. That is why the row below begins with a comma.
    const QByteArray header = "First Name,Last Name,Email,Phone,Gender,Role\r\n";
    const QByteArray row = ",Owusu,ama@example.com,0241234567,Female,teacher\r\n";
    const struct {
        const char *what;
        // In UTF-8 the é is the two bytes C3 A9, in Windows-1252 the single byte E9. E9 followed
        // by "n" is not valid UTF-8, which is how the last case can be told from the second.
        QByteArray bytes;
    } cases[] = {
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + header + "Ab\xC3\xA9na" + row},
        {"UTF-8", header + "Ab\xC3\xA9na" + row},
        {"Windows-1252", header + "Ab\xE9na" + row},
    };
    for (const auto &c : cases) {
        // The name in capitals checks that the ending is recognised in either case.
        const QList<StaffImportRow> rows = StaffImport::readRows(spreadsheet::readFile(c.bytes, "STAFF.CSV"), kToday);
        ASSERT_EQ(rows.size(), 1) << c.what;
        // A byte-order mark left in the text would stick to the first header and the first name
        // would not be found, so this comparison covers the mark as well.
        EXPECT_EQ(rows.at(0).text("firstName"), QString::fromUtf8("Abéna")) << c.what;
        EXPECT_FALSE(rows.at(0).hasError()) << c.what;
    }
}

// The header is not data, and the row marked as an example is skipped. Someone who uploads the
// template without filling it in therefore gets an empty list, not an invented member of staff.
TEST(StaffImportFiles, TheTemplateUploadedUnchangedHoldsNoRows)
{
    QList<documents::XlsxRow> sheet;
    for (const QStringList &cells : {StaffImport::templateHeaders(), StaffImport::templateExampleRow()}) {
        documents::XlsxRow row;
        for (const QString &cell : cells)
            row.append(cell);
        sheet.append(row);
    }
    const QByteArray bytes = documents::writeWorkbook("Staff", sheet);
    EXPECT_TRUE(StaffImport::readRows(spreadsheet::readXlsx(bytes), kToday).isEmpty());
    // The example row itself passes every check, so the template teaches the right forms.
    const spreadsheet::Table table = spreadsheet::readXlsx(bytes);
    // readRows leaves the example out, so the row is taken from the raw table here and checked
    // directly.
    QStringList headers;
    for (int i = 0; i < table.rows.at(0).cells.size(); ++i)
        headers.append(table.rows.at(0).text(i));
    const auto columns = StaffImport::detectColumns(headers);
    // A key without a column would give 0 here and read the first cell. The template's headers
    // cover all the fourteen keys, so each key finds its own cell.
    const StaffImportRow example = StaffImport::validateRow(
        2, [&](const QString &key) { return table.rows.at(1).text(columns.value(key)); }, kToday);
    EXPECT_FALSE(example.hasError()) << example.errors.join('\n').toStdString();
}

// A school's own prefix is trimmed and put in capitals, and one made only of spaces counts as
// none. Without one, the prefix is W and three letters of the name: "4 U" has only the letter U,
// so X fills the rest and gives WUXX.
TEST(StaffImportIds, PrefixesAndNumbers)
{
    const struct {
        cloud::ValueMap school;
        QString prefix;
    } cases[] = {
        {{{f::staffIdPrefix, "  gh-st "}, {f::name, "Abc Academy"}}, "GH-ST"},
        {{{f::name, "Abc Academy"}}, "WABC"},
        {{{f::name, "4 U"}, {f::staffIdPrefix, "   "}}, "WUXX"},
        {{}, "WXXX"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StaffImport::idPrefix(c.school, 2026), c.prefix);
    EXPECT_EQ(StaffImport::generatedId("WABC", 7), "WABC0007");
    // Four digits are the least, not the most: 7 is padded to 0007, while 10001 keeps its five
    // digits.
    EXPECT_EQ(StaffImport::generatedId("WABC", 10001), "WABC10001");
}

class StaffImportStoreTest : public StaffFixture {
protected:
    // Makes one valid row for each ID given; an empty ID asks the import to make one. The first
    // names Person1, Person2 and so on tell the stored profiles apart, and the row numbers start
    // at 2, below the header.
    QList<StaffImportRow> rows(const QStringList &ids)
    {
        QList<StaffImportRow> out;
        for (int i = 0; i < ids.size(); ++i) {
            QHash<QString, QString> cells = goodRow();
            cells.insert("firstName", QStringLiteral("Person%1").arg(i + 1));
            cells.insert("staffId", ids.at(i));
            out.append(check(cells, i + 2));
        }
        return out;
    }
    // Keyed by first name, so the order in which the profiles are stored or read does not matter.
    // Two profiles with one name would fall together here.
    QMap<QString, QString> idsByName()
    {
        QMap<QString, QString> out;
        for (const cloud::DocumentSnapshot &doc : storedProfiles())
            out.insert(doc.data.value(f::firstName).toString(), doc.data.value(f::employeeId).toString());
        return out;
    }
};

TEST_F(StaffImportStoreTest, RowsWithoutAnIdTakeTheNextNumbersInFileOrder)
{
    signInAdmin();
    // Starting from 9998 takes the numbers over the step from four digits to five. The prefix has
    // spaces and small letters to show that the stored one is tidied before use.
    await(db_->update(records::schoolDoc("school-1"), {{f::staffIdLastNumber, 9998}, {f::staffIdPrefix, " ab "}}));
    // Only the three rows without an ID use up a number: they take 9999, 10000 and 10001, with no
    // gaps for T-1 and T-2. The result counts all five profiles.
    EXPECT_EQ(await(StaffImport::importRows(container_->people(), "school-1", rows({"", "T-1", "", "T-2", ""}), 2026)), 5);
    const QMap<QString, QString> expected{{"Person1", "AB9999"}, {"Person2", "T-1"}, {"Person3", "AB10000"},
                                          {"Person4", "T-2"},    {"Person5", "AB10001"}};
    EXPECT_EQ(idsByName(), expected);
    // The school keeps the last number used, not the next one free, so the following import would
    // begin at 10002.
    EXPECT_EQ(document(records::schoolDoc("school-1")).data.value(f::staffIdLastNumber).toInteger(), 10001);
    for (const cloud::DocumentSnapshot &doc : storedProfiles()) {
        EXPECT_EQ(doc.data.value(f::inviteStatus).toString(), "pending");
        EXPECT_EQ(doc.data.value(f::active), cloud::Value(true));
        EXPECT_EQ(doc.data.value(f::displayName).toString(), doc.data.value(f::firstName).toString() + " Owusu");
    }
}

TEST_F(StaffImportStoreTest, RowsWithIdsLeaveTheCounterAlone)
{
    signInAdmin();
    EXPECT_EQ(await(StaffImport::importRows(container_->people(), "school-1", rows({"T-1"}), 2026)), 1);
    // The field must be absent, not 0: with nothing to number, the school record is not written
    // to.
    EXPECT_FALSE(document(records::schoolDoc("school-1")).data.contains(f::staffIdLastNumber));
}

TEST_F(StaffImportStoreTest, ARowWithErrorsStopsTheWholeImport)
{
    signInAdmin();
    QList<StaffImportRow> list = rows({"", ""});
    // The row's cells are good and only its error list is filled, so it is the list that stops the
    // import.
    list[1].errors.append("Row 3: \"Role\" is required");
    EXPECT_THROW(await(StaffImport::importRows(container_->people(), "school-1", list, 2026)), Error);
    // The first row was good and still is not stored, and no number has been used up for it. A
    // corrected file can be imported without doubles or gaps.
    EXPECT_TRUE(storedProfiles().isEmpty());
    EXPECT_FALSE(document(records::schoolDoc("school-1")).data.contains(f::staffIdLastNumber));
}

}  // namespace
}  // namespace lorvane::test
