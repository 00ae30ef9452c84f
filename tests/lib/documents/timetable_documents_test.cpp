// Class and teacher timetables, read back.

#include "document_readers.h"

#include <cmath>

using namespace lorvane;
using namespace lorvane::test;

namespace {

// The eleven slots both callers pass: periods at 1-4, 6-7 and 9-10.
QList<TimetableSlot> schoolDay()
{
    // The flag comes first: true marks a slot that the tests expect to get no column, false a
    // teaching period. The third member, the time, starts empty, and ClassTimetableWorkbook fills
    // it in for one slot.
    const auto fixed = [](const char *name) { return TimetableSlot{true, QString::fromUtf8(name), QString()}; };
    const auto period = [](int n) { return TimetableSlot{false, QStringLiteral("Period %1").arg(n), QString()}; };
    // A slot's place in this list is the key that schedule() files lessons under, counted from 0.
    // Key "5" is therefore First Break, "6" is Period 5 and "10" is Period 8. Adding or moving a
    // slot here shifts the meaning of every key there and the columns the tests expect.
    return {fixed("Worship / Assembly"), period(1), period(2), period(3), period(4), fixed("First Break"),
            period(5), period(6), fixed("Second Break"), period(7), period(8)};
}

// Without a teacher the key is left out altogether instead of being stored empty, which is how the
// French lessons exercise a subject printed on its own.
cloud::ValueMap cell(const char *subject, const char *teacher = nullptr)
{
    cloud::ValueMap map{{"subject", subject}};
    if (teacher)
        map.insert(QStringLiteral("teacherName"), teacher);
    return map;
}

// Monday and Tuesday for two classes; Wednesday missing; a slot of the wrong type on Friday.
cloud::ValueMap schedule()
{
    // The nesting is day name, then slot index as text, then class name. Monday's "10" therefore
    // lands under Period 8, not under a tenth period. Saturday is filled in to show that a day
    // outside Monday to Friday is left out, and Friday's 42 stands where a map of classes belongs.
    return {
        {"Monday", cloud::ValueMap{
            {"1", cloud::ValueMap{{"Basic 5", cell("Mathematics", "Mr. Asante")}, {"JHS 1", cell("Science", "Mrs. Ofori")}}},
            {"3", cloud::ValueMap{{"Basic 5", cell("English", "Ms. Adjei")}}},
            {"10", cloud::ValueMap{{"Basic 5", cell("French")}, {"JHS 1", cell("French")}}},
        }},
        {"Tuesday", cloud::ValueMap{
            {"2", cloud::ValueMap{{"Basic 5", cell("Science", "Mrs. Ofori")}}},
            {"5", cloud::ValueMap{{"Basic 5", cell("Break Duty")}}},  // a fixed slot never prints
        }},
        {"Friday", cloud::ValueMap{{"1", cloud::Value(42)}}},
        {"Saturday", cloud::ValueMap{{"1", cloud::ValueMap{{"Basic 5", cell("Football")}}}}},
    };
}

// Reads the timetable grid back by position: a word belongs to the column whose
// header is nearest across and to the day row whose label is nearest down.
class Grid {
public:
    explicit Grid(const QByteArray &pdf) : words_(pdfWords(pdf))
    {
        // The header's height is found in a pass of its own and stored as a row mark only after
        // the second pass. If several words read DAY, the last one decides.
        double headerY = -1;
        for (const PdfWord &w : words_) {
            if (w.text == u"DAY")
                headerY = w.box.center().y();
        }
        // The DAY column goes in first with a placeholder position, so that columns_[0] exists
        // when the loop below meets the word and fills in its real centre.
        columns_.append({QStringLiteral("DAY"), 0});
        for (qsizetype i = 0; i < words_.size(); ++i) {
            const PdfWord &w = words_[i];
            if (w.text == u"DAY")
                columns_[0].second = w.box.center().x();
            // The period number after "Period" in the header row.
            if (w.text == u"Period" && i + 1 < words_.size())
                columns_.append({words_[i + 1].text, words_[i + 1].box.center().x()});
            // Only a word that equals a label exactly makes a row, so test data must not use MON
            // to FRI as a word of a subject or teacher, or a second mark of that name would
            // appear.
            if (QStringList{"MON", "TUE", "WED", "THU", "FRI"}.contains(w.text))
                rows_.append({w.text, w.box.center().y()});
            // The footer gets a mark of its own because nearest() always picks some row. Without
            // it the words of the "Generated on" line would be counted into Friday's cells.
            if (w.text == u"Generated")
                rows_.append({QStringLiteral("footer"), w.box.center().y()});
        }
        // The header mark does the same at the top: the period headings, and the titles above
        // them, fall to it and not to Monday.
        rows_.prepend({QStringLiteral("header"), headerY});
    }

    // The words of one cell in reading order, joined by spaces.
    QString cell(const QString &period, const QString &day) const
    {
        QStringList texts;
        for (const PdfWord &w : words_) {
            // Both directions must agree. The day labels stand in the DAY column, so asking for
            // "DAY" and "THU" gives back the label itself.
            if (nearest(columns_, w.box.center().x()) == period && nearest(rows_, w.box.center().y()) == day)
                texts << w.text;
        }
        return texts.join(u' ');
    }

private:
    // Returns the name of the mark closest to `at`. With marks at 100 and 200, a word centred at
    // 140 is 40 from the first and 60 from the second, so it belongs to the first. The comparison
    // is strict, so a tie keeps the earlier mark, and an empty list gives an empty name.
    static QString nearest(const QList<std::pair<QString, double>> &marks, double at)
    {
        QString best;
        double distance = 1e9;
        for (const auto &[name, position] : marks) {
            if (std::abs(position - at) < distance) {
                distance = std::abs(position - at);
                best = name;
            }
        }
        return best;
    }

    QList<PdfWord> words_;
    // Each mark is a label with the centre of its printed word: across the page for columns, down
    // the page for rows.
    QList<std::pair<QString, double>> columns_;
    QList<std::pair<QString, double>> rows_;
};

// Joined by single spaces to match the extracted page text, so dashes(8) after a day label stands
// for a day with no lessons.
QString dashes(int n)
{
    return QStringList(n, QStringLiteral("—")).join(u' ');
}

}  // namespace

class TimetableTest : public DocumentTest {};

TEST_F(TimetableTest, ClassTimetablePdfHasEightPeriodsAndFiveDays)
{
    const PdfInfo info = readPdf(finished(DocumentExport::timetablePdf(QStringLiteral("Basic 5"), schedule(),
                                                                        SchoolLetterhead{}, schoolDay()),
                                          QStringLiteral("timetable")));
    EXPECT_EQ(info.pages, 1);
    EXPECT_GT(info.pageSizePoints.width(), info.pageSizePoints.height());  // landscape
    const QString text = info.text();
    EXPECT_TRUE(text.contains(QStringLiteral("WEEKLY TIMETABLE — Basic 5")));
    EXPECT_TRUE(text.contains(QStringLiteral("DAY Period 1 Period 2 Period 3 Period 4 Period 5 Period 6 Period 7 Period 8")));
    for (const char *absent : {"Worship", "First Break", "Break Duty", "SAT", "Football"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(absent))) << absent;
    // Wednesday has no entry in the schedule, yet its row must still be printed in full.
    EXPECT_TRUE(text.contains(QStringLiteral("WED ") + dashes(8)));
    // Friday's only slot holds a number instead of a map, and must read as empty without spoiling
    // the row.
    EXPECT_TRUE(text.contains(QStringLiteral("FRI ") + dashes(8)));
    // The minute is compared too, so this holds only while the export's clock reads exactly 14:07
    // on 5 March 2025.
    EXPECT_TRUE(text.contains(QStringLiteral("Generated on 5 Mar 2025 14:07")));
}

TEST_F(TimetableTest, ClassTimetableCellsSitUnderTheirPeriods)
{
    // The page text alone shows that a lesson is printed, not where. Reading by position catches a
    // lesson that slid into a neighbouring column, for instance when slot "10" is not mapped to
    // Period 8.
    const Grid grid(await(DocumentExport::timetablePdf(QStringLiteral("Basic 5"), schedule(), SchoolLetterhead{},
                                                       schoolDay())));
    const struct {
        const char *period;
        const char *day;
        const char *text;
    } cells[] = {
        {"1", "MON", "Mathematics Mr. Asante"}, {"2", "MON", "—"}, {"3", "MON", "English Ms. Adjei"},
        {"8", "MON", "French"},  // a subject without a teacher
        {"1", "TUE", "—"}, {"2", "TUE", "Science Mrs. Ofori"}, {"4", "TUE", "—"},
        {"1", "FRI", "—"}, {"DAY", "THU", "THU"},
    };
    for (const auto &c : cells) {
        // The whole cell is compared, so a stray word from a neighbour fails as surely as a
        // missing one.
        EXPECT_EQ(grid.cell(QString::fromUtf8(c.period), QString::fromUtf8(c.day)), QString::fromUtf8(c.text))
            << c.period << " " << c.day;
    }
}

TEST_F(TimetableTest, ClassTimetableWorkbook)
{
    QList<TimetableSlot> slotRecords = schoolDay();
    // Index 1 is Period 1, since index 0 is the assembly. Only this slot has a time, so its
    // heading alone carries one in brackets and the others must show no empty brackets.
    slotRecords[1].time = QStringLiteral("8:00");
    const QByteArray xlsx = DocumentExport::timetableExcel(QStringLiteral("Basic 5"), schedule(), slotRecords);
    keepForLooking(QStringLiteral("timetable"), xlsx, QStringLiteral("xlsx"));
    const Workbook book = readWorkbook(xlsx);
    EXPECT_EQ(book.sheetNames, QStringList{QStringLiteral("Basic 5")});
    // Title, headings and five days make seven rows. This is an assertion that stops the test,
    // because the lines below index the rows directly.
    ASSERT_EQ(book.rows.size(), 7);
    EXPECT_EQ(book.rows[0], (QVariantList{QStringLiteral("Lorvane — Weekly Timetable"), QStringLiteral("Class: Basic 5")}));
    EXPECT_EQ(book.rows[1], (QVariantList{QStringLiteral("Day"), QStringLiteral("Period 1 (8:00)"),
                                          QStringLiteral("Period 2"), QStringLiteral("Period 3"),
                                          QStringLiteral("Period 4"), QStringLiteral("Period 5"),
                                          QStringLiteral("Period 6"), QStringLiteral("Period 7"),
                                          QStringLiteral("Period 8")}));
    const QString d = QStringLiteral("—");
    // The teacher follows the subject in brackets here, and French, which has no teacher, gets no
    // brackets.
    EXPECT_EQ(book.rows[2], (QVariantList{QStringLiteral("MON"), QStringLiteral("Mathematics (Mr. Asante)"), d,
                                          QStringLiteral("English (Ms. Adjei)"), d, d, d, d, QStringLiteral("French")}));
    // Days start at index 2, so Wednesday is 4 and Friday 6.
    EXPECT_EQ(book.rows[4], (QVariantList{QStringLiteral("WED"), d, d, d, d, d, d, d, d}));
    EXPECT_EQ(book.rows[6].value(0), QVariant(QStringLiteral("FRI")));
}

TEST_F(TimetableTest, SheetNamesAreCutAndCleanedButTheTitleKeepsTheName)
{
    const QString longName = QStringLiteral("Primary Six Gold Stream Afternoon");  // 33 characters
    // Excel allows 31 characters in a sheet name and forbids the slash. The first name has 40
    // characters and is cut just after its "D", "JHS 1/A" gets a hyphen, and an empty name needs a
    // substitute because a sheet cannot be nameless.
    const struct {
        QString className;
        QString sheet;
    } cases[] = {
        {QStringLiteral("A123456789B123456789C123456789D123456789"), QStringLiteral("A123456789B123456789C123456789D")},
        {longName, longName.left(31)},
        {QStringLiteral("JHS 1/A"), QStringLiteral("JHS 1-A")},
        {QString(), QStringLiteral("Timetable")},
    };
    for (const auto &c : cases) {
        const Workbook book = readWorkbook(DocumentExport::timetableExcel(c.className, {}, schoolDay()));
        EXPECT_EQ(book.sheetNames, QStringList{c.sheet}) << c.className.toStdString();
        // The title cell has no such limits, so it keeps the slash and the full length. An empty
        // schedule must still produce this row.
        EXPECT_EQ(book.rows.value(0).value(1), QVariant(QStringLiteral("Class: ") + c.className));
    }
}

TEST_F(TimetableTest, TeacherTimetableGathersEveryClassInListOrder)
{
    // The classes are passed against alphabetical order, so a result sorted by name would be told
    // apart from one that follows the list.
    const QByteArray pdf = finished(
        DocumentExport::teacherTimetablePdf({QStringLiteral("JHS 1"), QStringLiteral("Basic 5")}, schedule(),
                                            SchoolLetterhead{}, schoolDay()),
        QStringLiteral("teacher-timetable"));
    const PdfInfo info = readPdf(pdf);
    EXPECT_EQ(info.pages, 1);
    const QString text = info.text();
    EXPECT_TRUE(text.contains(QStringLiteral("WEEKLY TEACHING TIMETABLE")));
    const Grid grid(pdf);
    // Period 1 on Monday: JHS 1's Science first, then Basic 5's Mathematics, each over its class.
    EXPECT_EQ(grid.cell(QStringLiteral("1"), QStringLiteral("MON")),
              QStringLiteral("Science JHS 1 Mathematics Basic 5"));
    // The same subject in two classes at the same time is printed twice, not merged.
    EXPECT_EQ(grid.cell(QStringLiteral("8"), QStringLiteral("MON")), QStringLiteral("French JHS 1 French Basic 5"));
    // JHS 1 is free in this period and adds nothing, not even a dash. The dash appears only when
    // no listed class has a lesson, as in the next check.
    EXPECT_EQ(grid.cell(QStringLiteral("2"), QStringLiteral("TUE")), QStringLiteral("Science Basic 5"));
    EXPECT_EQ(grid.cell(QStringLiteral("2"), QStringLiteral("MON")), QStringLiteral("—"));
    // The teachers' names are not part of the teacher's own timetable.
    EXPECT_FALSE(text.contains(QStringLiteral("Asante")));
    EXPECT_TRUE(text.contains(QStringLiteral("WED ") + dashes(8)));
}
