/*
 * Turns stored attendance days into the weeks, pages and figures of a register. marksOf() first
 * builds a table from date text to student to mark; weeksOf() lays out the school weeks up to
 * today, and pageOf() picks up to four of them. The totals then look up marks by the same
 * "yyyy-MM-dd" text, which also sorts in date order. The functions keep no state, and today is
 * passed in by the caller.
 */
#include "lib/screens/admin/academics/attendance_register.h"

#include "lib/utils/formats.h"
#include "records/school_records.h"

namespace lorvane::attendance_register {

namespace f = records::field;

namespace {

QString dayText(const QDate &date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

// dayOfWeek() runs from 1 for Monday to 7 for Sunday, so a Monday stays put and a Sunday goes back
// six days.
QDate mondayOf(const QDate &date) { return date.addDays(-(date.dayOfWeek() - 1)); }

const QString kEnglishMonths[] = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                  QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                  QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                  QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};

// Needs a valid date: an invalid one has month 0 and would index before the array.
QString dayMonth(const QDate &date)
{
    return QString::number(date.day()) + QLatin1Char(' ') + kEnglishMonths[date.month() - 1];
}

}  // namespace

Marks marksOf(const QList<FirestoreDoc> &days)
{
    Marks marks;
    for (const FirestoreDoc &day : days) {
        // Creates the entry even when the day has no usable records, so the day still counts in
        // cumulative(). Documents with the same date share one entry, and the later mark for a
        // student replaces the earlier.
        QMap<QString, QString> &byStudent = marks[day.strOr(f::date)];
        for (const cloud::ValueMap &record : day.listOfMaps(f::records)) {
            const cloud::Value studentId = record.value(f::studentId);
            if (!studentId.isString() || studentId.toString().isEmpty())
                continue;
            const cloud::Value status = record.value(f::status);
            // Only the exact text "absent" counts as absence; any other status, or none, makes the
            // student present.
            const bool absent = status.isString() && status.toString() == QStringLiteral("absent");
            byStudent.insert(studentId.toString(), absent ? kAbsentMark : kPresentMark);
        }
    }
    return marks;
}

QList<Week> weeksOf(const Marks &marks, const QDate &today)
{
    const QDate thisMonday = mondayOf(today);
    QDate first = thisMonday;
    for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
        if (it.key().isEmpty())
            continue;
        // Keys are sorted as texts, so the first non-empty one is the earliest day.
        const QDate earliest = QDate::fromString(it.key(), QStringLiteral("yyyy-MM-dd"));
        // An unreadable date leaves the start at the current week. If the earliest day falls in a
        // later week, the loop below does not run and the list is empty.
        if (earliest.isValid())
            first = mondayOf(earliest);
        break;
    }
    QList<Week> weeks;
    for (QDate monday = first; monday <= thisMonday; monday = monday.addDays(7)) {
        Week week;
        for (int d = 0; d < 5; ++d)
            week.append(monday.addDays(d));
        weeks.append(week);
    }
    return weeks;
}

// Offset 0 is the newest page, but the groups of four are counted from the oldest week, so the
// newest page may be short. Ten weeks make three pages: offset 0 starts at index 8 and holds two
// weeks, offset 2 starts at 0 and holds four. An offset out of range is moved to the nearest page.
Page pageOf(const QList<Week> &weeks, int offset, const QDate &today)
{
    const int pageCount = int((weeks.size() + 3) / 4);
    const int lastPage = pageCount <= 1 ? 0 : pageCount - 1;
    Page page;
    page.offset = std::clamp(offset, 0, lastPage);
    const int start = (lastPage - page.offset) * 4;
    for (int i = start; i < weeks.size() && i < start + 4; ++i)
        page.weeks.append(weeks.at(i));
    if (page.weeks.isEmpty()) {
        page.first = today;
        page.last = today;
    } else {
        page.first = page.weeks.first().first();
        page.last = page.weeks.last().last();
    }
    page.hasOlder = page.offset < lastPage;
    page.hasNewer = page.offset > 0;
    return page;
}

// Only the last day's year is shown, so a page across New Year reads like "30 Dec – 24 Jan 2025".
QString rangeText(const Page &page)
{
    return dayMonth(page.first) + QStringLiteral(" – ") + dayMonth(page.last) + QLatin1Char(' ') +
           QString::number(page.last.year());
}

// Counts marks of the listed students only. A student without a mark on a day adds to neither
// figure, and days after today are left out.
Totals pageTotals(const Page &page, const Marks &marks, const QStringList &studentIds, const QDate &today)
{
    Totals totals;
    for (const Week &week : page.weeks) {
        for (const QDate &day : week) {
            if (day > today)
                continue;
            const QMap<QString, QString> byStudent = marks.value(dayText(day));
            for (const QString &id : studentIds) {
                const QString mark = byStudent.value(id);
                if (mark == kPresentMark)
                    ++totals.present;
                else if (mark == kAbsentMark)
                    ++totals.absent;
            }
        }
    }
    return totals;
}

int weekTotal(const Week &week, const Marks &marks, const QString &studentId, const QDate &today)
{
    int total = 0;
    for (const QDate &day : week)
        if (day <= today && marks.value(dayText(day)).value(studentId) == kPresentMark)
            ++total;
    return total;
}

// Counts recorded days up to the earlier of the two dates, comparing them as texts. A day counts
// even when this student has no mark on it, and so do recorded weekend days, which the Monday to
// Friday weeks leave out.
Cumulative cumulative(const Marks &marks, const QString &studentId, const QDate &today, const QDate &until)
{
    const QString todayText = dayText(today);
    const QString untilText = dayText(until);
    Cumulative result;
    for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
        if (it.key().isEmpty() || it.key() > todayText || it.key() > untilText)
            continue;
        ++result.days;
        if (it.value().value(studentId) == kPresentMark)
            ++result.presentDays;
    }
    return result;
}

// Nothing recorded gives 0 instead of a division by zero. The cast keeps the fraction: 17 of 20
// gives 85, where whole-number division would give 0.
int percent(int part, int whole)
{
    return whole < 1 ? 0 : int(formats::roundToInteger(double(part) / whole * 100.0));
}

}  // namespace lorvane::attendance_register
