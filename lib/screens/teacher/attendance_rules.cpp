/*
 * Turns stored attendance documents into marks and totals, and marks back into rows to write.
 * storedMarks reads the documents, mergedMarks lays tapped marks over them, and mergedTally
 * reaches the totals of that merge by adjusting a tally of the stored marks for the tapped days
 * alone. In the other direction registerDayRecords builds a day's rows, and newAbsences compares
 * written rows with the day as it stood before. The functions share no changing state.
 */
#include "lib/screens/teacher/attendance_rules.h"

#include "records/school_records.h"

#include <QSet>

namespace lorvane::teacher {

namespace f = records::field;

namespace {

// Zero-padded with the largest unit first, so comparing two such texts as strings compares their
// dates; the totals below rely on that.
const QString kDayFormat = QStringLiteral("yyyy-MM-dd");

// A missing day gives an empty map. A status that is not text is kept as an empty one, so the
// student still has an entry and reads as present; when an id occurs twice, the later entry wins.
QHash<QString, QString> statusById(const std::optional<FirestoreDoc> &day)
{
    QHash<QString, QString> statuses;
    if (!day)
        return statuses;
    for (const cloud::ValueMap &entry : day->listOfMaps(f::records)) {
        const cloud::Value id = entry.value(f::studentId);
        if (!id.isString() || id.toString().isEmpty())
            continue;
        const cloud::Value status = entry.value(f::status);
        statuses.insert(id.toString(), status.isString() ? status.toString() : QString());
    }
    return statuses;
}

}  // namespace

QString dayText(const QDate &date) { return date.toString(kDayFormat); }

QDate dayFromText(const QString &day) { return QDate::fromString(day, kDayFormat); }

QString registerInitialWindowStart(const QDate &today)
{
    // dayOfWeek runs from 1 on Monday to 7 on Sunday: a Wednesday goes back 2 + 21 = 23 days, a
    // Sunday 6 + 21 = 27, so a weekend stays with the five days before it.
    return dayText(today.addDays(-(today.dayOfWeek() - 1) - 21));
}

QStringList registerWindowDays(const QString &windowStart)
{
    const QDate start = dayFromText(windowStart);
    QStringList days;
    for (int week = 0; week < 4; ++week)
        for (int day = 0; day < 5; ++day)
            days.append(dayText(start.addDays(7 * week + day)));
    return days;
}

// 25 = 7 * 3 + 4, the offset of the last day registerWindowDays lists.
QString registerWindowEnd(const QString &windowStart) { return dayText(dayFromText(windowStart).addDays(25)); }

ClassMarks storedMarks(const QList<FirestoreDoc> &days)
{
    ClassMarks marks;
    for (const FirestoreDoc &day : days) {
        const QString date = day.strOr(f::date);
        // Made even when the document has no usable entry, so the day still counts in the running
        // totals.
        DayMarks &dayMarks = marks[date];
        const QHash<QString, QString> statuses = statusById(day);
        for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
            dayMarks.insert(it.key(), it.value() == kStatusAbsent ? kMarkAbsent : kMarkPresent);
    }
    return marks;
}

ClassMarks mergedMarks(ClassMarks stored, const ClassMarks &pending)
{
    for (auto day = pending.cbegin(); day != pending.cend(); ++day) {
        // A day with taps alone gets an entry here, even if its taps are all cleared; mergedTally
        // counts such a day too.
        DayMarks &marks = stored[day.key()];
        for (auto it = day->cbegin(); it != day->cend(); ++it) {
            if (it.value().isEmpty())
                marks.remove(it.key());
            else
                marks.insert(it.key(), it.value());
        }
    }
    return stored;
}

QString nextMark(const QString &current)
{
    if (current == kMarkPresent)
        return kMarkAbsent;
    if (current == kMarkAbsent)
        return QString();
    return kMarkPresent;
}

int weekTotal(const ClassMarks &marks, const QStringList &weekDays, const QString &studentId, const QString &today)
{
    int present = 0;
    for (const QString &day : weekDays) {
        if (day > today)
            continue;
        const auto it = marks.constFind(day);
        if (it != marks.cend() && it->value(studentId) == kMarkPresent)
            ++present;
    }
    return present;
}

CumulativeTotal cumulativeTotal(const ClassMarks &marks, const QString &studentId, const QString &today)
{
    CumulativeTotal total;
    // The map is ordered by day, so the first day after today ends the count.
    for (auto it = marks.cbegin(); it != marks.cend() && it.key() <= today; ++it) {
        ++total.days;
        if (it->value(studentId) == kMarkPresent)
            ++total.present;
    }
    return total;
}

MarkTally tallyMarks(const ClassMarks &marks, const QString &today)
{
    MarkTally tally;
    for (auto day = marks.cbegin(); day != marks.cend() && day.key() <= today; ++day) {
        ++tally.days;
        for (auto mark = day->cbegin(); mark != day->cend(); ++mark)
            if (mark.value() == kMarkPresent)
                ++tally.present[mark.key()];
    }
    return tally;
}

// `tally` must come from the same `stored` and `today`, since only differences are applied. With a
// stored "/" and a tapped "O", 5 present in 8 days becomes 4 in 8; a tapped "/" on a day not
// stored makes it 6 in 9.
MarkTally mergedTally(MarkTally tally, const ClassMarks &stored, const ClassMarks &pending, const QString &today)
{
    for (auto day = pending.cbegin(); day != pending.cend() && day.key() <= today; ++day) {
        const auto storedDay = stored.constFind(day.key());
        const bool known = storedDay != stored.cend();
        if (!known)
            ++tally.days;
        for (auto mark = day->cbegin(); mark != day->cend(); ++mark) {
            const bool was = known && storedDay->value(mark.key()) == kMarkPresent;
            const bool is = mark.value() == kMarkPresent;
            if (was != is)
                tally.present[mark.key()] += is ? 1 : -1;
        }
    }
    return tally;
}

QString recordName(const FirestoreDoc &student) { return records::joinedName(student.data()); }

cloud::ValueList registerDayRecords(const QList<FirestoreDoc> &students, const std::optional<FirestoreDoc> &stored,
                                    const DayMarks &pending)
{
    const QHash<QString, QString> statuses = statusById(stored);
    cloud::ValueList rows;
    for (const FirestoreDoc &student : students) {
        const QString id = student.id();
        const QString tapped = pending.value(id);
        // Without this skip a student with no mark at all would fall through to the default below
        // and be written as present.
        if (tapped.isEmpty() && !statuses.contains(id))
            continue;
        const QString mark = !tapped.isEmpty() ? tapped
                                               : (statuses.value(id) == kStatusAbsent ? kMarkAbsent : kMarkPresent);
        rows.append(cloud::ValueMap{{f::studentId, id},
                                    {f::studentName, recordName(student)},
                                    {f::status, mark == kMarkAbsent ? kStatusAbsent : kStatusPresent},
                                    {f::note, QString()}});
    }
    return rows;
}

std::optional<QString> absencePhone(const FirestoreDoc &student)
{
    if (const auto guardian = student.str(f::guardianPhone))
        return guardian;
    return student.str(f::parentPhone);
}

QList<AbsenceMessage> newAbsences(const cloud::ValueList &written, const std::optional<FirestoreDoc> &before,
                                  const QList<FirestoreDoc> &students)
{
    const QHash<QString, QString> earlier = statusById(before);
    QHash<QString, const FirestoreDoc *> byId;
    for (const FirestoreDoc &student : students)
        byId.insert(student.id(), &student);
    QList<AbsenceMessage> messages;
    for (const cloud::Value &row : written) {
        const cloud::ValueMap entry = row.toMap();
        if (entry.value(f::status) != cloud::Value(kStatusAbsent))
            continue;
        const QString id = entry.value(f::studentId).toString();
        // An id with no earlier entry gives an empty status, so its absence counts as new, as does
        // a change from late to absent.
        if (earlier.value(id) == kStatusAbsent)
            continue;
        const FirestoreDoc *student = byId.value(id);
        // A written student who is not in `students` still gives a message, without a phone.
        messages.append({entry.value(f::studentName).toString(),
                         student ? absencePhone(*student) : std::nullopt});
    }
    return messages;
}

}  // namespace lorvane::teacher
