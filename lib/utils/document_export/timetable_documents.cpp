// The weekly timetable of a class (PDF and workbook) and a teacher's teaching week.

#include "lib/utils/document_export/document_blocks.h"
#include "lib/utils/document_export/document_export.h"
#include "lib/utils/document_export/xlsx_book.h"

#include "lib/utils/formats.h"

namespace lorvane {

using namespace documents;

namespace {

// Turns a schedule nested by day, slot index and class into a grid of weekdays by non-fixed slots,
// as PDF or workbook bytes. All three exports go through teachingSlots for their columns and
// cellOf for each lookup, so headings and day rows line up as long as both use the same filtered
// list. For the PDFs, cells become entries of styled lines, which gridRow measures first and wraps
// in an Item whose paint callback draws them later. The workbook skips that layout and writes the
// same lookups as plain strings. A slot without a subject shows a dash in each of them.
const QString kTimetableDash = QStringLiteral("—");

// The name is the key the schedule is looked up by; the code is only the printed label. Changing a
// name would make the whole day read as empty.
struct Day {
    QString name;
    QString code;
};
const QList<Day> kDays{{QStringLiteral("Monday"), QStringLiteral("MON")},
                       {QStringLiteral("Tuesday"), QStringLiteral("TUE")},
                       {QStringLiteral("Wednesday"), QStringLiteral("WED")},
                       {QStringLiteral("Thursday"), QStringLiteral("THU")},
                       {QStringLiteral("Friday"), QStringLiteral("FRI")}};

// Keeps the slot's position in the full list, because the schedule is keyed by that position and
// not by the column number.
struct TeachingSlot {
    int index;
    TimetableSlot slot;
};

// With a lesson, a fixed slot and another lesson, the result holds indices 0 and 2: the second
// column still looks up slot 2. Renumbering after the filter would show the wrong lessons.
QList<TeachingSlot> teachingSlots(const QList<TimetableSlot> &slotRecords)
{
    QList<TeachingSlot> teaching;
    for (int i = 0; i < slotRecords.size(); ++i) {
        if (!slotRecords[i].isFixed)
            teaching.append({i, slotRecords[i]});
    }
    return teaching;
}

// The fallback is static because a reference is returned. A missing key or a value that is no map
// gives the empty map, so nested calls simply miss at each further level.
const cloud::ValueMap &mapAt(const cloud::ValueMap &map, const QString &key)
{
    static const cloud::ValueMap empty;
    const auto it = map.constFind(key);
    return it != map.constEnd() && it->isMap() ? it->toMap() : empty;
}

// A value of another type, such as a number, reads as an empty string and is not converted.
QString textAt(const cloud::ValueMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    return it != map.constEnd() && it->isString() ? it->toString() : QString();
}

// An empty subject marks the slot as free; the callers then ignore the teacher.
struct Cell {
    QString subject;
    QString teacher;
};

// Any level of the schedule may be missing or of another type: that is an empty cell.
Cell cellOf(const cloud::ValueMap &schedule, const QString &day, int slotIndex, const QString &className)
{
    // Read from the inside out: the day's full name, then the slot index as text, then the class
    // name.
    const cloud::ValueMap &entry =
        mapAt(mapAt(mapAt(schedule, day), formats::integerText(slotIndex)), className);
    return {textAt(entry, QStringLiteral("subject")), textAt(entry, QStringLiteral("teacherName"))};
}

constexpr double kDayColumn = 36;
constexpr double kInsetX = 4;
constexpr double kInsetY = 3;
constexpr double kEntryGap = 2;

struct Line {
    QString text;
    TextStyle style;
};
// A cell's content: lines grouped in entries, with a gap between entries.
using Entries = QList<QList<Line>>;

// The gap is counted between entries only: two entries of 15 each take 15 + 2 + 15 = 32, and no
// entries take 0. The width must be the one the text is later drawn in, or the measured height
// will not match.
double entriesHeight(const Canvas &canvas, const Entries &entries, double width)
{
    double height = 0;
    for (int e = 0; e < entries.size(); ++e) {
        for (const Line &line : entries[e])
            height += canvas.textHeight(line.style, line.text, width);
        if (e + 1 < entries.size())
            height += kEntryGap;
    }
    return height;
}

// One grid row: the day column and one column per teaching slot, all cells of
// the row as tall as the tallest.
Item gridRow(const Canvas &canvas, double width, const Entries &first, const QList<Entries> &cells,
             const QColor &fill, Qt::Alignment firstAlign, Qt::Alignment cellAlign)
{
    // The slots share what the day column leaves: at a width of 786 with 10 slots each gets (786 -
    // 36) / 10 = 75, of which 67 is for text after both insets. With no slots the row has the day
    // column alone, and the check avoids dividing by zero.
    const int columns = int(cells.size());
    const double slotWidth = columns > 0 ? (width - kDayColumn) / columns : 0;
    double content = entriesHeight(canvas, first, kDayColumn - 2 * kInsetX);
    for (const Entries &cell : cells)
        content = std::max(content, entriesHeight(canvas, cell, slotWidth - 2 * kInsetX));
    const double height = content + 2 * kInsetY;

    Item item;
    item.height = height;
    // Captured by value because the callback runs after gridRow has returned; the entries and
    // measurements must live on in the item.
    item.paint = [=](Canvas &c, double x, double y, double) {
        auto paintCell = [&](double cx, double cw, const Entries &entries, Qt::Alignment align) {
            const QRectF rect(cx, y, cw, height);
            // An invalid colour means no background, which is what dayFill gives for unshaded
            // days.
            if (fill.isValid())
                c.fillRect(rect, fill);
            const double innerWidth = cw - 2 * kInsetX;
            // Centres a shorter cell in the row: with a tallest content of 20 and 10 here, the
            // text starts 3 + 5 = 8 below the top.
            double ty = y + kInsetY + (content - entriesHeight(c, entries, innerWidth)) / 2;
            for (int e = 0; e < entries.size(); ++e) {
                for (const Line &line : entries[e]) {
                    const double lh = c.textHeight(line.style, line.text, innerWidth);
                    c.text(QRectF(cx + kInsetX, ty, innerWidth, lh), int(align | Qt::AlignTop), line.style, line.text);
                    ty += lh;
                }
                ty += kEntryGap;
            }
            // Drawn after the fill, which would otherwise cover the inner part of the border.
            c.strokeRect(rect, colors::statBorder, 0.5);
        };
        paintCell(x, kDayColumn, first, firstAlign);
        for (int i = 0; i < columns; ++i)
            paintCell(x + kDayColumn + i * slotWidth, slotWidth, cells[i], cellAlign);
    };
    return item;
}

Entries emptyCell()
{
    return {{{kTimetableDash, style(7, false, colors::rule)}}};
}

// With alwaysTimeLine a slot that has no time still gets a second, empty line; otherwise its cell
// holds the name alone.
Item headerRow(const Canvas &canvas, double width, const QList<TeachingSlot> &slotRecords, bool alwaysTimeLine)
{
    QList<Entries> cells;
    for (const TeachingSlot &slot : slotRecords) {
        QList<Line> lines{{slot.slot.name, style(7, true, Qt::white)}};
        if (alwaysTimeLine || !slot.slot.time.isEmpty())
            lines.append({slot.slot.time, style(6, false, Qt::white)});
        cells.append({lines});
    }
    const Entries day{{{QStringLiteral("DAY"), style(7, false, Qt::white)}}};
    return gridRow(canvas, width, day, cells, colors::navy, Qt::AlignLeft, Qt::AlignHCenter);
}

QColor dayFill(int dayIndex)
{
    // Tuesday and Thursday are shaded so a row is easy to follow across the page.
    return dayIndex % 2 == 1 ? colors::shadedRow : QColor();
}

// The page setup and the content width must come from the same frame, or the columns would not fit
// the page.
const PageFrame kLandscape{QPageSize::A4, QPageLayout::Landscape, 24};

}  // namespace

QFuture<QByteArray> DocumentExport::timetablePdf(const QString &className, const cloud::ValueMap &schedule,
                                                 const SchoolLetterhead &letterhead,
                                                 const QList<TimetableSlot> &slotRecords)
{
    const QString title = QStringLiteral("WEEKLY TIMETABLE — ") + className;
    // The result is a future, so the callback holds its own copies of the schedule, slots and
    // letterhead instead of relying on the caller's.
    return buildPdf(letterhead, kLandscape, QStringLiteral("Weekly Timetable — ") + className, [=](PdfContext &ctx) {
        Canvas &canvas = ctx.canvas;
        const double width = contentWidth(kLandscape);
        const QList<TeachingSlot> teaching = teachingSlots(slotRecords);

        Items items{letterheadItem(canvas, width, letterhead, ctx.logo, title),
                    headerRow(canvas, width, teaching, true)};
        for (int d = 0; d < kDays.size(); ++d) {
            QList<Entries> cells;
            for (const TeachingSlot &slot : teaching) {
                const Cell cell = cellOf(schedule, kDays[d].name, slot.index, className);
                // The dash keeps the column occupied; skipping the cell would move later lessons
                // to the left and widen the columns of this row.
                if (cell.subject.isEmpty()) {
                    cells.append(emptyCell());
                    continue;
                }
                QList<Line> lines{{cell.subject, style(7, true, colors::navy)}};
                if (!cell.teacher.isEmpty())
                    lines.append({cell.teacher, style(6, false, colors::teacher)});
                cells.append({lines});
            }
            items.push_back(gridRow(canvas, width, {{{kDays[d].code, style(8, true)}}}, cells, dayFill(d),
                                    Qt::AlignLeft, Qt::AlignHCenter));
        }
        paintSinglePage(canvas, kLandscape, items, footerItem(canvas, ctx.generatedAt), false);
    });
}

QByteArray DocumentExport::timetableExcel(const QString &className, const cloud::ValueMap &schedule,
                                          const QList<TimetableSlot> &slotRecords)
{
    const QList<TeachingSlot> teaching = teachingSlots(slotRecords);
    QList<XlsxRow> rows;
    rows.append({QStringLiteral("Lorvane — Weekly Timetable"), QStringLiteral("Class: ") + className});
    // The header and each day row hold one cell more than there are teaching slots, the first
    // being the day.
    XlsxRow header{QStringLiteral("Day")};
    for (const TeachingSlot &slot : teaching) {
        // A slot named "Period 1" with the time "08:00" is captioned "Period 1 (08:00)"; without a
        // time the name stands alone.
        QString caption = slot.slot.name;
        if (!slot.slot.time.isEmpty())
            caption += QStringLiteral(" (") + slot.slot.time + u')';
        header.append(caption);
    }
    rows.append(header);
    for (const Day &day : kDays) {
        XlsxRow row{day.code};
        for (const TeachingSlot &slot : teaching) {
            const Cell cell = cellOf(schedule, day.name, slot.index, className);
            if (cell.subject.isEmpty())
                row.append(kTimetableDash);
            else if (!cell.teacher.isEmpty())
                row.append(cell.subject + QStringLiteral(" (") + cell.teacher + u')');
            else
                row.append(cell.subject);
        }
        rows.append(row);
    }
    return writeWorkbook(safeSheetName(className, QStringLiteral("Timetable")), rows);
}

QFuture<QByteArray> DocumentExport::teacherTimetablePdf(const QStringList &teacherClasses,
                                                        const cloud::ValueMap &schedule,
                                                        const SchoolLetterhead &letterhead,
                                                        const QList<TimetableSlot> &slotRecords)
{
    return buildPdf(letterhead, kLandscape, QStringLiteral("Weekly Teaching Timetable"), [=](PdfContext &ctx) {
        Canvas &canvas = ctx.canvas;
        const double width = contentWidth(kLandscape);
        const QList<TeachingSlot> teaching = teachingSlots(slotRecords);

        Items items{letterheadItem(canvas, width, letterhead, ctx.logo, QStringLiteral("WEEKLY TEACHING TIMETABLE")),
                    headerRow(canvas, width, teaching, false)};
        for (int d = 0; d < kDays.size(); ++d) {
            QList<Entries> cells;
            for (const TeachingSlot &slot : teaching) {
                Entries entries;
                // Each class with a subject in this slot adds an entry, in the order of
                // teacherClasses, so classes sharing a slot are stacked in one cell and the whole
                // row grows to fit them.
                for (const QString &className : teacherClasses) {
                    const Cell cell = cellOf(schedule, kDays[d].name, slot.index, className);
                    if (cell.subject.isEmpty())
                        continue;
                    entries.append(QList<Line>{{cell.subject, style(7, true, colors::navy)},
                                               {className, style(6, false, colors::smallPrint)}});
                }
                cells.append(entries.isEmpty() ? emptyCell() : entries);
            }
            items.push_back(gridRow(canvas, width, {{{kDays[d].code, style(8, true)}}}, cells, dayFill(d),
                                    Qt::AlignLeft, Qt::AlignHCenter));
        }
        paintSinglePage(canvas, kLandscape, items, footerItem(canvas, ctx.generatedAt), false);
    });
}

}  // namespace lorvane
