// The attendance and score rules that need no screen, as tables.
#include "lib/screens/teacher/attendance_rules.h"
#include "lib/screens/teacher/score_rules.h"
#include "lib/utils/spreadsheet/spreadsheet_reader.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <cmath>
#include <QFile>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace lorvane::test {
namespace {

using namespace lorvane::teacher;

// Builds a stored attendance day whose id is its date. Names repeat the ids, and the note is set
// to "n" so that a test can tell when the rules drop it.
FirestoreDoc day(const QString &date, const QList<std::pair<QString, QString>> &statuses)
{
    cloud::ValueList rows;
    for (const auto &[id, status] : statuses)
        rows.append(cloud::ValueMap{{"studentId", id}, {"studentName", id}, {"status", status}, {"note", "n"}});
    return FirestoreDoc(date, {{"date", date}, {"records", rows}});
}

// The extra fields are put in last and replace a field of the same name, so a test could also
// override a name through them.
FirestoreDoc student(const QString &id, const QString &first, const QString &last, const cloud::ValueMap &extra = {})
{
    cloud::ValueMap data{{"firstName", first}, {"lastName", last}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        data.insert(it.key(), it.value());
    return FirestoreDoc(id, data);
}

TEST(AttendanceRules, TheWindowStartsThreeWeeksBeforeThisWeeksMonday)
{
    // The start is this week's Monday less 21 days. For 7 May that is 5 May and then 14 April; a
    // Sunday still belongs to the Monday before it. For 1 January 2025 the Monday is 30 December,
    // which leads to 9 December 2024.
    const struct {
        QDate today;
        const char *start;
    } cases[] = {
        {QDate(2025, 5, 7), "2025-04-14"},   // a Wednesday
        {QDate(2025, 5, 5), "2025-04-14"},   // its Monday
        {QDate(2025, 5, 11), "2025-04-14"},  // its Sunday
        {QDate(2025, 1, 1), "2024-12-09"},   // across the year's end
    };
    for (const auto &c : cases)
        EXPECT_EQ(registerInitialWindowStart(c.today), c.start) << c.today.toString().toStdString();
    // The list has four weeks of five school days. Index 4 is a Friday and index 5 the Monday
    // after it, which shows that the weekend is left out.
    const QStringList days = registerWindowDays("2025-04-14");
    ASSERT_EQ(days.size(), 20);
    EXPECT_EQ(days[4], "2025-04-18");
    EXPECT_EQ(days[5], "2025-04-21");
    EXPECT_EQ(days.last(), "2025-05-09");
    EXPECT_EQ(registerWindowEnd("2025-04-14"), "2025-05-09");
}

TEST(AttendanceRules, TappedMarksCycleAndLieOverStoredOnes)
{
    // The cleared mark is a state of the cycle in its own right here; the register shows it as
    // "—".
    EXPECT_EQ(nextMark(""), "/");
    EXPECT_EQ(nextMark("/"), "O");
    EXPECT_EQ(nextMark("O"), "");

    // Storing knows "late", but the register has just two marks, so late and present both come out
    // as "/".
    const ClassMarks stored = storedMarks({day("2025-05-06", {{"a", "late"}, {"b", "absent"}, {"c", "present"}})});
    EXPECT_EQ(stored.value("2025-05-06"), (DayMarks{{"a", "/"}, {"b", "O"}, {"c", "/"}}));
    // Pending marks are those tapped but not yet stored. For the same student and day they win
    // over the stored one: a turns absent, the cleared c vanishes, and b, untouched on 6 May,
    // keeps "O".
    ClassMarks pending;
    pending["2025-05-06"] = {{"a", "O"}, {"c", ""}};
    pending["2025-05-07"] = {{"b", "/"}};
    const ClassMarks merged = mergedMarks(stored, pending);
    EXPECT_EQ(merged.value("2025-05-06"), (DayMarks{{"a", "O"}, {"b", "O"}})) << "a cleared tap hides the stored mark";
    // A day that exists only through taps must appear in the result too, or a first mark of today
    // would not show until it was saved.
    EXPECT_EQ(merged.value("2025-05-07"), (DayMarks{{"b", "/"}}));
}

TEST(AttendanceRules, TotalsCountDaysUpToToday)
{
    // Forty stored days; the student present on `present` of them.
    const auto totals = [](int present) {
        QList<FirestoreDoc> days;
        // The days run on through weekends, because the total counts the days that were stored and
        // does not consult a calendar.
        for (int i = 0; i < 40; ++i)
            days.append(day(QDate(2025, 1, 1).addDays(i).toString(Qt::ISODate),
                            {{"s", i < present ? "present" : "absent"}}));
        return cumulativeTotal(storedMarks(days), "s", "2025-12-31");
    };
    EXPECT_EQ(totals(30).present, 30);
    EXPECT_EQ(totals(30).days, 40);
    // Student s has marks on 5 and 8 May, and 6 May has a mark for t alone. With 7 May as the last
    // day, 5 and 6 May count as days and s is present on one of them.
    const ClassMarks marks = storedMarks({day("2025-05-05", {{"s", "present"}}), day("2025-05-06", {{"t", "present"}}),
                                          day("2025-05-08", {{"s", "present"}})});
    const CumulativeTotal upToWednesday = cumulativeTotal(marks, "s", "2025-05-07");
    EXPECT_EQ(upToWednesday.days, 2) << "a day without the student's mark still counts; a later day does not";
    EXPECT_EQ(upToWednesday.present, 1);
    // The week is the first five days of the window that starts on 5 May. The mark of 8 May lies
    // in that week but after today, so the result is 1 and not 2.
    EXPECT_EQ(weekTotal(marks, registerWindowDays("2025-05-05").mid(0, 5), "s", "2025-05-07"), 1);
    // Without stored days the total is 0 of 0, so whoever makes a percentage of it has to allow
    // for a zero divisor.
    EXPECT_EQ(cumulativeTotal({}, "s", "2025-05-07").days, 0);
}

TEST(AttendanceRules, TheTallyWithTappedMarksIsTheTallyOfTheMergedMarks)
{
    // 8 May lies after today, so the stored tally starts from two days, with s present on 2 and t
    // on 1.
    const ClassMarks stored = storedMarks({day("2025-05-05", {{"s", "present"}, {"t", "absent"}}),
                                           day("2025-05-06", {{"s", "present"}, {"t", "present"}}),
                                           day("2025-05-08", {{"s", "present"}})});
    const QString today = QStringLiteral("2025-05-07");
    // Each case changes the tally in another way. Making s absent on 6 May takes s from 2 to 1 and
    // leaves the days at 2, while the new day 7 May raises the days to 3 and t to 2. A day still
    // to come must change nothing.
    const struct {
        const char *what;
        ClassMarks pending;
    } cases[] = {
        {"nothing tapped", {}},
        {"present made absent", {{"2025-05-06", {{"s", "O"}}}}},
        {"absent made present", {{"2025-05-05", {{"t", "/"}}}}},
        {"a stored mark cleared", {{"2025-05-05", {{"s", ""}}}}},
        {"a new day", {{"2025-05-07", {{"t", "/"}, {"u", "O"}}}}},
        {"a new day of cleared marks only", {{"2025-05-07", {{"t", ""}}}}},
        {"a student only tapped", {{"2025-05-06", {{"u", "/"}}}}},
        {"a day still to come", {{"2025-05-09", {{"t", "/"}}}}},
        {"several days", {{"2025-05-05", {{"t", "/"}, {"s", "O"}}}, {"2025-05-07", {{"s", "/"}}}}},
    };
    for (const auto &c : cases) {
        // The expected value takes the long way: lay the taps over the stored marks, then count
        // everything again.
        const MarkTally expected = tallyMarks(mergedMarks(stored, c.pending), today);
        // The tested way starts from the tally of the stored marks and corrects it for the tapped
        // ones. It needs the stored marks as well, to know what a tap replaces: a tap of "/" over
        // a stored "/" must not count twice.
        const MarkTally got = mergedTally(tallyMarks(stored, today), stored, c.pending, today);
        EXPECT_EQ(got.days, expected.days) << c.what;
        // u has no stored mark, so a student missing from the tally is compared as 0.
        for (const QString &id : {"s", "t", "u"}) {
            EXPECT_EQ(got.present.value(id), expected.present.value(id)) << c.what << " " << id.toStdString();
            // The per-student total is a third way to the same number. It ties the tally, which
            // serves the whole class, to the rule checked in the test above.
            EXPECT_EQ(expected.present.value(id), cumulativeTotal(mergedMarks(stored, c.pending), id, today).present)
                << c.what << " " << id.toStdString();
        }
    }
}

TEST(AttendanceRules, ARegisterDayWritesTheTappedAndStoredStudentsOfTheClass)
{
    // The rows follow this class list. That is why "gone", who is stored for the day but is not in
    // the class, gets no row.
    const QList<FirestoreDoc> students{student("a", "Ama", "Owusu"), student("b", "Kojo", "Mensah"),
                                       student("c", "Esi", "Asante"), student("d", "Yaw", "Boadu")};
    // Stored: a late, b absent, and someone who has left the class.
    const FirestoreDoc stored = day("2025-05-07", {{"a", "late"}, {"b", "absent"}, {"gone", "absent"}});
    // Student a is untouched and keeps a stored status, with late turned into present. The cleared
    // b falls back to the stored "absent", c takes the tapped mark, and the cleared d has nothing
    // stored to fall back on and gets no row.
    const cloud::ValueList rows = registerDayRecords(students, stored, {{"b", ""}, {"c", "O"}, {"d", ""}});
    QStringList written;
    for (const cloud::Value &row : rows) {
        const cloud::ValueMap m = row.toMap();
        written.append(m.value("studentId").toString() + "=" + m.value("status").toString());
        EXPECT_EQ(m.value("note"), cloud::Value(""));
    }
    EXPECT_EQ(written, QStringList({"a=present", "b=absent", "c=absent"}))
        << "late becomes present, a cleared tap keeps the stored status, an untouched student stays out";
}

TEST(AttendanceRules, OnlyStudentsNotAlreadyAbsentAreTexted)
{
    // Between them the students cover both numbers, a parent's number only, a guardian's number
    // stored as a number instead of text, and no number at all.
    const QList<FirestoreDoc> students{student("a", "Ama", "Owusu", {{"guardianPhone", "024"}, {"parentPhone", "020"}}),
                                       student("b", "Kojo", "Mensah", {{"parentPhone", "055"}}),
                                       student("c", "Esi", "Asante", {{"guardianPhone", 244}, {"parentPhone", "027"}}),
                                       student("d", "Yaw", "Boadu")};
    const cloud::ValueList rows{
        cloud::ValueMap{{"studentId", "a"}, {"studentName", "Ama Owusu"}, {"status", "absent"}},
        cloud::ValueMap{{"studentId", "b"}, {"studentName", "Kojo Mensah"}, {"status", "absent"}},
        cloud::ValueMap{{"studentId", "c"}, {"studentName", "Esi Asante"}, {"status", "absent"}},
        cloud::ValueMap{{"studentId", "d"}, {"studentName", "Yaw Boadu"}, {"status", "late"}},
    };
    const auto described = [](const QList<AbsenceMessage> &messages) {
        // A message without a phone number would read "none" here, so it would show up in the
        // comparison instead of passing as an empty number.
        QStringList out;
        for (const auto &m : messages)
            out.append(m.studentName + ":" + m.phone.value_or("none"));
        return out;
    };
    // With no earlier version of the day, every absent row counts as new. Yaw is late and gets no
    // message.
    EXPECT_EQ(described(newAbsences(rows, std::nullopt, students)),
              QStringList({"Ama Owusu:024", "Kojo Mensah:055", "Esi Asante:027"}))
        << "the guardian's number first; one that is not text gives way to the parent's";
    // Ama was absent in the stored day already, so her parents have had their text. Kojo goes from
    // late to absent and Esi had no row before, so both count as new.
    EXPECT_EQ(described(newAbsences(rows, day("2025-05-07", {{"a", "absent"}, {"b", "late"}}), students)),
              QStringList({"Kojo Mensah:055", "Esi Asante:027"}));
}

TEST(ScoreRules, WeightsTotalsAndGradesFollowTheClassLevel)
{
    // For 70 and 80, weights of 60 and 40 give 42 + 32 = 74.0, and equal weights give 35 + 40 =
    // 75.0. The same 75.0 is "B", "Level 3" or "Good" depending on the class level. "Lions"
    // matches no level by its name and is treated like Basic 5.
    const struct {
        const char *className;
        const char *sba;
        const char *exam;
        AssessmentWeights weights;
        const char *total;
        const char *grade;
    } cases[] = {
        {"JHS 2", "70", "80", {60, 40}, "74.0", "3"},
        {"Basic 5", "70", "80", {50, 50}, "75.0", "B"},
        {"Basic 2", "70", "80", {50, 50}, "75.0", "Level 3"},
        {"KG 1", "70", "80", {50, 50}, "75.0", "Good"},
        {"Lions", "70", "80", {50, 50}, "75.0", "B"},
        {"JHS 1", ".", "100", {60, 40}, "40.0", "8"},   // a lone point reads as 0
        {"JHS 1", "150", "100", {60, 40}, "130.0", "1"},  // no upper limit
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.className);
        const GradeCluster cluster = detectCluster(c.className);
        EXPECT_EQ(clusterWeights(cluster), c.weights);
        ScoreRow row{"s1", "OWUSU, Ama", c.sba, c.exam, {}, std::nullopt};
        // Any text in both scores makes a row complete, the lone point included: it counts as 0,
        // so 0 + 40 gives 40.0.
        EXPECT_TRUE(row.isComplete());
        EXPECT_EQ(rowGrade(row, cluster), c.grade);
        // The stored total is text with one decimal place, while the raw scores stay as typed. An
        // entry such as 150 is therefore kept and counted in full: 90 + 40 = 130.0.
        const cloud::ValueMap stored = submissionRecords({row}, cluster).first().toMap();
        EXPECT_EQ(stored.value("score"), cloud::Value(c.total));
        EXPECT_EQ(stored.value("grade"), cloud::Value(c.grade));
        EXPECT_EQ(stored.value("rawSba"), cloud::Value(c.sba)) << "raw scores are stored as typed";
        EXPECT_EQ(stored.value("remarks"), cloud::Value(""));
    }
    // A row without an exam score has no grade yet, rather than a failing one.
    EXPECT_EQ(rowGrade(ScoreRow{"s", "n", "70", "", {}, std::nullopt}, GradeCluster::jhs), "");
}

TEST(ScoreRules, RanksAreCompetitionRanksOfCompleteRows)
{
    // Under equal weights a has 80, b and c both have 75 and e has 70, while d lacks its exam
    // score.
    QList<ScoreRow> rows{{"a", "A", "80", "80", {}, {}}, {"b", "B", "70", "80", {}, {}},
                         {"c", "C", "75", "75", {}, {}}, {"d", "D", "70", "", {}, {}},
                         {"e", "E", "70", "70", {}, {}}};
    // The ranks are written into the rows, which keep their order. After the tie at 2 the next
    // rank is 4, because three rows are better, and d is left without a rank and does not push
    // anyone down.
    computeRanks(rows, {50, 50});
    QStringList ranks;
    for (const ScoreRow &row : rows)
        ranks.append(row.rank ? QString::number(*row.rank) : "—");
    EXPECT_EQ(ranks, QStringList({"1", "2", "2", "—", "4"}));
}

TEST(ScoreRules, SubjectListsYearsAndFileNames)
{
    EXPECT_EQ(defaultSubjects(GradeCluster::jhs).size(), 10);
    EXPECT_EQ(defaultSubjects(GradeCluster::lowerPrimary).size(), 9);
    EXPECT_EQ(defaultSubjects(GradeCluster::preschool).first(), "Language & Literacy");
    // The academic year changes on 1 September, so 31 August 2026 still belongs to 2025/2026.
    EXPECT_EQ(academicYearOn(QDate(2025, 9, 1)), "2025/2026");
    EXPECT_EQ(academicYearOn(QDate(2026, 8, 31)), "2025/2026");
    // Characters that file systems refuse are each replaced by an underscore, one for one. The
    // second name has six of them after the E, which with the separator before "Term1" makes seven
    // underscores. Spaces are kept.
    EXPECT_EQ(scoreSheetFileName("P6/A", "Science", "2"), "P6_A_Science_Term2_Template.xlsx");
    EXPECT_EQ(scoreSheetFileName("JHS 1", "R:M*E?\"<>|\\", "1"), "JHS 1_R_M_E_______Term1_Template.xlsx");
}

// Reads one entry of a workbook, which is a zip archive. Every failure gives an empty array, so a
// test that looks for text in the entry fails instead of crashing.
QByteArray zipEntry(const QByteArray &zip, const QString &name)
{
    // QBuffer needs an array it may write to, so the constant argument is copied. The copy must
    // live as long as the archive reads from it.
    QByteArray copy = zip;
    QBuffer buffer(&copy);
    QuaZip archive(&buffer);
    // The entry has to be selected on the archive first, since QuaZipFile opens whichever one is
    // current.
    if (!archive.open(QuaZip::mdUnzip) || !archive.setCurrentFile(name))
        return {};
    QuaZipFile file(&archive);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

TEST(ScoreSheet, TheTemplateListsTheClassUnderItsHeadings)
{
    const QByteArray bytes = scoreSheetWorkbook("Mathematics", "JHS 1", "2", "2024/2025", {60, 40},
                                                {"MENSAH, Kojo", "OWUSU, Ama"});
    ASSERT_FALSE(bytes.isEmpty());
    const spreadsheet::Table table = spreadsheet::readXlsx(bytes);
    // One title row, one heading row and two students make four rows.
    ASSERT_EQ(table.rows.size(), 4);
    EXPECT_EQ(table.rows[0].text(0), "SUBJECT: Mathematics — JHS 1 — Term 2 — 2024/2025");
    EXPECT_EQ(table.rows[1].cells.size(), 4);
    // The percentages in the headings come from the weights passed in, so a class with equal
    // weights gets other headings.
    EXPECT_EQ(table.rows[1].text(2), "CLASS SCORE (60%)");
    EXPECT_EQ(table.rows[1].text(3), "EXAM SCORE (40%)");
    // Row numbers count from 1 as in the sheet, while the list counts from 0, so the second
    // student is at index 3 with number 4.
    EXPECT_EQ(table.rows[3].number, 4);
    // The running number is stored as a real number, but it can be read as text like any other
    // cell.
    EXPECT_EQ(table.rows[3].cells[0].kind, spreadsheet::CellKind::Number);
    EXPECT_EQ(table.rows[3].text(0), "2");
    EXPECT_EQ(table.rows[3].text(1), "OWUSU, Ama");
    EXPECT_EQ(table.rows[3].cells.size(), 2) << "the score cells are left empty";
    const QByteArray workbook = zipEntry(bytes, "xl/workbook.xml");
    // The names of the sheets are not part of the table that was read, so they are looked up in
    // the workbook's XML.
    EXPECT_EQ(workbook.count("<sheet "), 1);
    EXPECT_TRUE(workbook.contains("name=\"Mathematics\""));
    EXPECT_TRUE(zipEntry(scoreSheetWorkbook("", "JHS 1", "1", "2024/2025", {60, 40}, {}), "xl/workbook.xml")
                    .contains("name=\"Grades\""));
}

TEST(ScoreSheet, AFilledSheetFromASpreadsheetProgramIsReadByPosition)
{
    QFile file(sourceDir() + "/tests/lib/screens_teacher/fixtures/filled_score_sheet.xlsx");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The class size limits how many rows are taken. The result has one entry per student, in the
    // order of the class, and nothing is matched by name.
    const QList<SheetScores> scores = readScoreSheet(spreadsheet::readXlsx(file.readAll()), 4);
    ASSERT_EQ(scores.size(), 4) << "the row past the class is ignored";
    const auto text = [](const std::optional<QString> &v) { return v.value_or("none"); };
    // Each entry is class score and exam score. An empty cell comes back as no value, which is
    // different from 0, and scores outside 0 to 100 such as 150 and -5 are passed on unchanged.
    const QStringList expected{"80/72.5", "85/none", "none/60", "150/-5"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(text(scores[i].sba) + "/" + text(scores[i].exam), expected[i]) << "row " << i + 3;
    // The app's own template goes back through the reader here, so the writer and the reader must
    // agree on where the rows and columns are.
    EXPECT_EQ(readScoreSheet(spreadsheet::readXlsx(QByteArray(scoreSheetWorkbook("M", "JHS 1", "1", "y", {60, 40},
                                                                                 {"A", "B"}))),
                             2)
                  .at(1)
                  .sba,
              std::nullopt)
        << "an untouched template sets nothing";
}

TEST(ScoreSheet, OnlyFiniteDecimalNumbersCount)
{
    // Each case is the text of a class-score cell; an exam score of 50 beside it.
    const struct {
        const char *cell;
        const char *taken;  // nullptr: the cell sets nothing
    } cases[] = {
        {"85", "85"},      {"72.5", "72.5"}, {"-5", "-5"},     {"+7", "+7"},      {".5", ".5"},
        {"80.", "80."},    {"nan", nullptr}, {"NaN", nullptr}, {"inf", nullptr},  {"-Infinity", nullptr},
        {"1e2", nullptr},  {"1E-3", nullptr}, {"8.5e1", nullptr}, {".", nullptr}, {"0x1A", nullptr},
        {"1,5", nullptr},  {"12 5", nullptr}, {"abc", nullptr},
    };
    const auto cell = [](spreadsheet::CellKind kind, const QString &text, double number = 0) {
        spreadsheet::Cell c;
        c.kind = kind;
        c.text = text;
        c.number = number;
        return c;
    };
    // The table goes from row number 1 straight to 3. The first case sits at index 1 of the list
    // but has number 3, and must still become the first student's score, so the reader has to go
    // by the row's number and not by its index.
    spreadsheet::Table table;
    table.rows.append({1, {cell(spreadsheet::CellKind::Text, "SUBJECT")}});
    // The two blank cells stand in the first two columns, which puts the class score in the third
    // and the exam score in the fourth.
    for (int i = 0; i < int(std::size(cases)); ++i)
        table.rows.append({i + 3,
                           {{}, {}, cell(spreadsheet::CellKind::Text, QString::fromUtf8(cases[i].cell)),
                            cell(spreadsheet::CellKind::Number, "50", 50)}});
    const QList<SheetScores> scores = readScoreSheet(table, int(std::size(cases)));
    ASSERT_EQ(scores.size(), qsizetype(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].cell);
        if (cases[i].taken)
            EXPECT_EQ(scores[i].sba, QString::fromUtf8(cases[i].taken));
        else
            EXPECT_EQ(scores[i].sba, std::nullopt);
        // A refused class score must not cost the student the exam score in the same row.
        EXPECT_EQ(scores[i].exam, QStringLiteral("50"));
    }
    // A run of digits too long for a double is no number either.
    EXPECT_EQ(decimalScore(QString(400, QLatin1Char('9'))), std::nullopt);
    // Whatever a row holds, its total stays a finite number.
    for (const char *raw : {"nan", "inf", "1e400", "99999999"}) {
        // These rows bypass the sheet reader, as text already held in a row would. A result that
        // is infinite or not a number would spread into ranks and stored totals, so the total
        // itself must guard against it.
        const ScoreRow row{"s", "S", QString::fromUtf8(raw), QStringLiteral("50"), {}, std::nullopt};
        EXPECT_TRUE(std::isfinite(row.weightedTotal({60, 40}))) << raw;
    }
}

}  // namespace
}  // namespace lorvane::test
