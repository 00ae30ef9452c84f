/*
 * Feeds both readers workbooks and CSV bytes made in memory and compares what comes back with
 * exact cell texts, row numbers and error messages. The workbook tests write a sheet's rows as XML
 * and let the builder helpers wrap them in an archive, or change single parts before zipping.
 * texts flattens a row for comparison, and errorOf turns a refusal into a string, so good and bad
 * input are both checked by plain equality.
 */
#include "lib/utils/spreadsheet/spreadsheet_reader.h"

#include "platform/core/error.h"
#include "xlsx_builder.h"

#include <gtest/gtest.h>

#include <QDate>

namespace lorvane::test {
namespace {

using spreadsheet::CellKind;
using spreadsheet::Table;

// Gives "code: message" for a thrown Error. A body that ends normally gives "<no error>", so a
// refusal that does not happen shows up as a mismatch. Other exception types pass through and fail
// the test.
QString errorOf(const std::function<void()> &body)
{
    try {
        body();
    } catch (const Error &e) {
        return e.code() + QStringLiteral(": ") + e.message();
    }
    return QStringLiteral("<no error>");
}

// Keeps only the texts, empty ones included, so positions still count. Kinds and row numbers are
// lost here and need their own checks.
QStringList texts(const spreadsheet::Row &row)
{
    QStringList out;
    for (const auto &cell : row.cells)
        out.append(cell.text);
    return out;
}

TEST(XlsxReader, EachKindOfCellReadsAsTheTextAnImportExpects)
{
    // Style 1: built-in short date; 2: a typed dd/mm/yyyy; 3: a locale-tagged
    // date with a literal; 4: time only; 5: date and time; 6: two decimals.
    const QList<QPair<int, QString>> styles{{14, {}},
                                            {164, QStringLiteral("dd/mm/yyyy")},
                                            {165, QStringLiteral("[$-409]d\\-mmm\\-yy;@")},
                                            {166, QStringLiteral("h:mm")},
                                            {22, {}},
                                            {167, QStringLiteral("0.00\" cedis\"")}};
    // An s attribute picks a style by the numbering above, so s="1" is the first entry of the
    // list. B1 splits its text over two runs and adds a phonetic guide that must not end up in the
    // text. G1 and H1 carry formulas next to stored results, and H1's stored 3 differs from what
    // 1/0 would give, so it shows that formulas are not worked out.
    const QByteArray sheet = R"(<row r="1">)"
                             R"(<c r="A1" t="s"><v>0</v></c>)"
                             R"(<c r="B1" t="inlineStr"><is><r><t>Kwa</t></r><r><t>me</t></r><rPh><t>guide</t></rPh></is></c>)"
                             R"(<c r="C1"><v>244123456</v></c>)"
                             R"(<c r="D1"><v>72.5</v></c>)"
                             R"(<c r="E1" t="b"><v>1</v></c>)"
                             R"(<c r="F1" t="e"><v>#DIV/0!</v></c>)"
                             R"(<c r="G1" t="str"><f>A1&amp;"x"</f><v>cached</v></c>)"
                             R"(<c r="H1"><f>1/0</f><v>3</v></c>)"
                             R"(</row><row r="2">)"
                             R"(<c r="A2" s="1"><v>41671</v></c>)"
                             R"(<c r="B2" s="2"><v>42004</v></c>)"
                             R"(<c r="C2" s="3"><v>42004</v></c>)"
                             R"(<c r="D2" s="4"><v>0.5</v></c>)"
                             R"(<c r="E2" s="5"><v>42004.75</v></c>)"
                             R"(<c r="F2" s="6"><v>350</v></c>)"
                             R"(<c r="G2" t="d"><v>2015-08-15</v></c>)"
                             R"(<c r="H2" t="s"><v>1</v></c>)"
                             R"(</row>)";
    const Table table = spreadsheet::readXlsx(
        workbook(sheet, {QStringLiteral("Ama"), QStringLiteral("line_x000D_break")}, styles));
    ASSERT_EQ(table.rows.size(), 2);
    EXPECT_EQ(texts(table.rows[0]), (QStringList{"Ama", "Kwame", "244123456", "72.5", "true", "#DIV/0!", "cached", "3"}));
    // Dates come out day first whatever their own format: serial 41671 is 1 February 2014 and
    // 42004 is 31 December 2014. The fraction is the time of day, so 0.5 gives 12:00 and 42004.75
    // gives 18:00. The _x000D_ escape in the shared text becomes a real carriage return.
    EXPECT_EQ(texts(table.rows[1]), (QStringList{"01/02/2014", "31/12/2014", "31/12/2014", "12:00", "31/12/2014 18:00",
                                                 "350", "15/08/2015", QStringLiteral("line\rbreak")}));
    // "01/02/2014" could be read as either order, so the stored date is checked as well: month 2,
    // day 1. F2 has a number format with quoted text in it, and must stay a number.
    const auto &dates = table.rows[1].cells;
    EXPECT_EQ(dates[0].kind, CellKind::Date);
    EXPECT_EQ(dates[0].dateTime.date(), QDate(2014, 2, 1));
    EXPECT_EQ(dates[5].kind, CellKind::Number);
    EXPECT_EQ(table.rows[0].cells[4].kind, CellKind::Boolean);
    EXPECT_EQ(table.rows[0].cells[5].kind, CellKind::Error);
}

TEST(XlsxReader, RowsAndColumnsKeepTheirPlaces)
{
    // Row 2 is missing, row 3 has only styled empty cells, row 4 skips column B
    // and names no references at all in its second half.
    const QByteArray sheet = R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
                             R"(<row r="3"><c r="A3" s="0"/><c r="B3" t="s"/></row>)"
                             R"(<row r="4"><c r="A4"><v>1</v></c><c r="C4"><v>3</v></c><c><v>4</v></c></row>)"
                             R"(<row><c r="B5"><v>5</v></c></row>)";
    const Table table = spreadsheet::readXlsx(workbook(sheet, {QStringLiteral("Header")}));
    ASSERT_EQ(table.rows.size(), 3);
    EXPECT_EQ(table.rows[0].number, 1);
    // Index 1 holds sheet row 4, since row 2 is absent and row 3 has no content. Callers must use
    // number, not the index, to say where a row was.
    EXPECT_EQ(table.rows[1].number, 4);
    // The gap at B4 is filled with an empty cell so that C4 stays at index 2. The cell without a
    // reference takes the column after the one before it, index 3.
    EXPECT_EQ(texts(table.rows[1]), (QStringList{"1", "", "3", "4"}));
    EXPECT_EQ(table.rows[1].cells[1].kind, CellKind::Empty);
    // A row without a number follows the last one, so it becomes 5. Its only cell names B5 and is
    // found at index 1, not 0.
    EXPECT_EQ(table.rows[2].number, 5);
    EXPECT_EQ(table.rows[2].text(1), QStringLiteral("5"));
    // Asking for a column past the end of the row gives empty text, so short rows need no length
    // check.
    EXPECT_EQ(table.rows[2].text(7), QString());
}

TEST(XlsxReader, DatesOfThe1904SystemAndTheEarly1900s)
{
    const QList<QPair<int, QString>> styles{{14, {}}};
    const QByteArray sheet = R"(<row r="1"><c r="A1" s="1"><v>0</v></c><c r="B1" s="1"><v>59</v></c></row>)";
    // In the 1904 system serial 0 is 1 January 1904, and 59 days later is 29 February, a real day
    // in that leap year.
    EXPECT_EQ(texts(spreadsheet::readXlsx(workbook(sheet, {}, styles, R"(date1904="1")")).rows[0]),
              (QStringList{"01/01/1904", "29/02/1904"}));
    // The 1900 system counts a 29 February 1900 that never existed as serial 60, so serials below
    // it need a base one day later than the rest. With the later serials' base of 30/12/1899,
    // these two would come out as 30/12/1899 and 27/02/1900.
    EXPECT_EQ(texts(spreadsheet::readXlsx(workbook(sheet, {}, styles)).rows[0]),
              (QStringList{"31/12/1899", "28/02/1900"}));
}

TEST(XlsxReader, TheFirstSheetIsTheFirstTabNotTheFirstPart)
{
    XlsxParts parts = workbookParts(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>second tab</t></is></c></row>)");
    // The parts are edited in place. Each replace must find its text exactly as the builder writes
    // it; if it finds nothing the new sheet is not linked, and the last check fails.
    for (auto &[name, bytes] : parts) {
        if (name == QLatin1String("xl/workbook.xml")) {
            bytes.replace(R"(<sheet name="Students" sheetId="1" r:id="rId1"/>)",
                          R"(<sheet name="Front" sheetId="2" r:id="rId9"/><sheet name="Students" sheetId="1" r:id="rId1"/>)");
        } else if (name == QLatin1String("xl/_rels/workbook.xml.rels")) {
            // The target starts with a slash and holds a ".." step, so the reader must resolve the
            // path to xl/worksheets/front.xml before it can find the part.
            bytes.replace("</Relationships>",
                          R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/../worksheets/front.xml"/></Relationships>)");
        }
    }
    // Added at the end of the list, while its tab is listed first, so picking the sheet by part
    // order would give "second tab".
    parts.append({QStringLiteral("xl/worksheets/front.xml"),
                  R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>first tab</t></is></c></row></sheetData></worksheet>)"});
    const Table table = spreadsheet::readXlsx(zipParts(parts));
    ASSERT_EQ(table.rows.size(), 1);
    EXPECT_EQ(table.rows[0].text(0), QStringLiteral("first tab"));
}

TEST(XlsxReader, RefusesWhatAnUploadMustNotDo)
{
    // The entity would expand to only nine characters, so no size limit plays a part: declaring a
    // document type is enough for the refusal.
    const QByteArray laughs = R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;">]>)"
                              R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>&lol2;</t></is></c></row></sheetData></worksheet>)";
    const QByteArray external = R"(<?xml version="1.0"?><!DOCTYPE sst [<!ENTITY xxe SYSTEM "file:///etc/passwd">]>)"
                                R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>&xxe;</t></si></sst>)";
    // Builds a good workbook and swaps the content of one named part. A name that matches no part
    // leaves the workbook good, and the case then fails with "<no error>".
    const auto replaced = [](const QString &part, const QByteArray &bytes) {
        XlsxParts parts = workbookParts(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)", {QStringLiteral("x")});
        for (auto &[name, content] : parts)
            if (name == part)
                content = bytes;
        return zipParts(parts);
    };
    // Set low so that tiny inputs cross them: three rows against 2, column XFD (16384) against 3,
    // and 8000 letters against 4096 bytes, which the message gives as 4 KB. Limits not set here
    // keep their defaults.
    spreadsheet::Limits small;
    small.maxRows = 2;
    small.maxColumns = 3;
    small.maxPartBytes = 4096;
    spreadsheet::Limits fewEntries;
    fewEntries.maxArchiveEntries = 3;

    const struct {
        const char *name;
        QByteArray bytes;
        spreadsheet::Limits limits;
        const char *error;
    } cases[] = {
        {"entity expansion", replaced(QStringLiteral("xl/worksheets/sheet1.xml"), laughs), {},
         "invalid-argument: The file is not a readable Excel workbook (xl/worksheets/sheet1.xml declares a document type)."},
        {"external entity", replaced(QStringLiteral("xl/sharedStrings.xml"), external), {},
         "invalid-argument: The file is not a readable Excel workbook (xl/sharedStrings.xml declares a document type)."},
        {"not a workbook", QByteArray("First Name,Last Name\nAma,Mensah\n"), {},
         "invalid-argument: The file is not a readable Excel workbook (it is not a zip archive)."},
        {"no sheets", replaced(QStringLiteral("xl/workbook.xml"), R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets/></workbook>)"), {},
         "invalid-argument: The file is not a readable Excel workbook (the workbook has no sheets)."},
        {"missing shared text", workbook(R"(<row r="1"><c r="A1" t="s"><v>7</v></c></row>)"), {},
         "invalid-argument: The file is not a readable Excel workbook (a cell names a missing shared text)."},
        {"too many rows", workbook(R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>1</v></c></row><row r="3"><c r="A3"><v>1</v></c></row>)"), small,
         "resource-exhausted: The file is too large to import: more than 2 rows."},
        {"value beyond the columns", workbook(R"(<row r="1"><c r="XFD1"><v>1</v></c></row>)"), small,
         "resource-exhausted: The file is too large to import: a value beyond column 3."},
        {"a part that unpacks too far", workbook(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>)" + QByteArray(8000, 'a') + "</t></is></c></row>"), small,
         "resource-exhausted: The file is too large to import: xl/worksheets/sheet1.xml unpacks to more than 4 KB."},
        {"too many entries", workbook(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"), fewEntries,
         "resource-exhausted: The file is too large to import: more than 3 archive entries."},
        {"rows out of order", workbook(R"(<row r="3"><c r="A3"><v>1</v></c></row><row r="2"><c r="A2"><v>1</v></c></row>)"), {},
         "invalid-argument: The file is not a readable Excel workbook (row numbers are out of order)."},
    };
    // The whole message is compared, so a case refused for another reason than the one it is meant
    // for fails too.
    for (const auto &c : cases)
        EXPECT_EQ(errorOf([&] { spreadsheet::readXlsx(c.bytes, c.limits); }), QString::fromUtf8(c.error)) << c.name;
}

TEST(CsvReader, DecodesWhatSpreadsheetProgramsSave)
{
    // Some literals are split because a hex escape takes in every hex digit after it: "\xBF"
    // followed directly by the F of First would be read as one longer escape. In Windows-1252 the
    // bytes E9, 92 and 80 are é, ’ and €; E9 followed by a plain letter is not valid UTF-8, so
    // that text needs the other decoding.
    const struct {
        const char *name;
        QByteArray bytes;
        QList<QStringList> rows;
    } cases[] = {
        {"UTF-8 with a byte-order mark", QByteArray("\xEF\xBB\xBF" "First Name,Last Name\nAb\xC3\xA9na,\xC6\x90kua\n"),
         {{"First Name", "Last Name"}, {QStringLiteral("Abéna"), QStringLiteral("Ɛkua")}}},
        {"Windows-1252", QByteArray("Name,Note\nAb\xE9na,O\x92" "Brien \x80" "5\n"),
         {{"Name", "Note"}, {QStringLiteral("Abéna"), QStringLiteral("O’Brien €5")}}},
        {"CRLF and a lone CR", QByteArray("a,b\r\nc,d\re,f\r\n"), {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
        {"quotes", QByteArray("\"Mensah, Ama\",\"say \"\"hi\"\"\",\"two\r\nlines\",\"\"\n"),
         {{"Mensah, Ama", "say \"hi\"", "two\r\nlines", ""}}},
        {"trailing comma and no final line end", QByteArray("a,b,"), {{"a", "b", ""}}},
        {"text after a closing quote joins the cell", QByteArray("\"ab\"cd,e\n"), {{"abcd", "e"}}},
    };
    for (const auto &c : cases) {
        const Table table = spreadsheet::readCsv(c.bytes);
        QList<QStringList> rows;
        for (const auto &row : table.rows)
            rows.append(texts(row));
        // Comparing whole rows also catches a lost or extra one, such as a blank row made from the
        // two characters of a CRLF.
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

TEST(CsvReader, RowNumbersCountEveryRecordAndEmptyOnesAreLeftOut)
{
    // The records are the header (1), a blank line (2), a lone comma (3), the quoted cell over two
    // lines (4) and the last row (5). Records 2 and 3 have no content and are dropped but still
    // counted. The last row stands on the sixth line of text, so the numbers count records, not
    // lines.
    const Table table = spreadsheet::readCsv("h1,h2\n\n,\n\"multi\nline\",x\nlast,row\n");
    ASSERT_EQ(table.rows.size(), 3);
    EXPECT_EQ(table.rows[0].number, 1);
    EXPECT_EQ(table.rows[1].number, 4);
    EXPECT_EQ(table.rows[2].number, 5);
}

TEST(CsvReader, RefusesAnUnclosedQuoteAndTooManyRows)
{
    // The quote opens in the second record and takes in the rest of the input. The message names
    // the row where it opened, which is where a user has to look.
    EXPECT_EQ(errorOf([] { spreadsheet::readCsv("a,b\nc,\"d\ne,f\n"); }),
              QStringLiteral("invalid-argument: A quoted cell starting in row 2 is never closed."));
    spreadsheet::Limits limits;
    limits.maxRows = 2;
    // Two rows are allowed, and the third is refused with an error instead of being cut off
    // without notice.
    EXPECT_EQ(errorOf([&] { spreadsheet::readCsv("a\nb\nc\n", limits); }),
              QStringLiteral("resource-exhausted: The file is too large to import: more than 2 rows."));
}

TEST(SpreadsheetReader, TheExtensionChoosesTheReader)
{
    // The extension is matched without regard to case.
    EXPECT_EQ(spreadsheet::readFile("a,b\n", QStringLiteral("Students.CSV")).rows.at(0).text(1), QStringLiteral("b"));
    // Only the name decides: CSV text named .xlsx goes to the workbook reader and is refused, not
    // recognised by its content.
    EXPECT_EQ(errorOf([] { spreadsheet::readFile("a,b\n", QStringLiteral("students.xlsx")); }),
              QStringLiteral("invalid-argument: The file is not a readable Excel workbook (it is not a zip archive)."));
}

}  // namespace
}  // namespace lorvane::test
