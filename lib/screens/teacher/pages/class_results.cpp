/*
 * Turns stored school documents into the figures that teacher pages show: terms, subject scores,
 * positions, report cards, attendance, leave and timetable colours. The functions keep no state
 * between calls apart from constant tables. Both ways of reading results filter submissions by
 * year, let newestPerSubject keep one per subject, and group the rows by the id that textOf
 * yields, so their input must be sorted newest first. averageOf and reportAverage treat missing
 * scores differently, and rankByAverage takes its averages from a callback, so the caller chooses
 * which rule applies.
 */
#include "lib/screens/teacher/pages/class_results.h"

#include "records/school_records.h"

#include <QSet>
#include <algorithm>

namespace lorvane::teacher {

namespace f = records::field;
namespace v = records::value;
using cloud::Value;
using cloud::ValueMap;

// ---- Calendar ----------------------------------------------------------------

QString termLabelOn(const QDate &day)
{
    // September to December, January to April and May to August: the same borders that termDays
    // uses.
    if (day.month() >= 9)
        return QStringLiteral("First Term");
    if (day.month() <= 4)
        return QStringLiteral("Second Term");
    return QStringLiteral("Third Term");
}

// Any other text comes back unchanged, so a term stored by its full name passes through.
QString termName(const QString &term)
{
    if (term == QLatin1String("1"))
        return QStringLiteral("First Term");
    if (term == QLatin1String("2"))
        return QStringLiteral("Second Term");
    if (term == QLatin1String("3"))
        return QStringLiteral("Third Term");
    return term;
}

namespace {

// Reads the part before the slash: "2024/2025" gives 2024, and so does "2024" alone. Text that is
// not a whole number there gives no year.
std::optional<int> startYearOf(const QString &academicYear)
{
    bool ok = false;
    const int year = academicYear.section(QLatin1Char('/'), 0, 0).toInt(&ok);
    return ok ? std::optional<int>(year) : std::nullopt;
}

}  // namespace

QStringList academicYearOptions(const QString &academicYear, int fallbackYear)
{
    // Offers two years back and one ahead: "2024/2025" lists 2022/2023 to 2025/2026. The fallback
    // year is used only when the text has no readable start.
    const int start = startYearOf(academicYear).value_or(fallbackYear);
    QStringList options;
    for (int y = start - 2; y <= start + 1; ++y)
        options.append(QStringLiteral("%1/%2").arg(y).arg(y + 1));
    return options;
}

// Both days belong to the term. The first term lies in the starting year and the other two in the
// year after, so term "2" of "2024/2025" runs from 1 January to 30 April 2025. The term must be
// the digit; a full name gives nothing.
std::optional<std::pair<QDate, QDate>> termDays(const QString &academicYear, const QString &term)
{
    const auto start = startYearOf(academicYear);
    // QDate has no year 0, and the upper bound keeps the following year within four digits.
    if (!start || *start < 1 || *start > 9998)
        return std::nullopt;
    if (term == QLatin1String("1"))
        return std::pair{QDate(*start, 9, 1), QDate(*start, 12, 31)};
    if (term == QLatin1String("2"))
        return std::pair{QDate(*start + 1, 1, 1), QDate(*start + 1, 4, 30)};
    if (term == QLatin1String("3"))
        return std::pair{QDate(*start + 1, 5, 1), QDate(*start + 1, 8, 31)};
    return std::nullopt;
}

// ---- Published results --------------------------------------------------------

std::optional<double> numberIn(const Value &value)
{
    if (value.isInteger())
        return double(value.toInteger());
    if (value.isDouble())
        return value.toDouble();
    // Numbers stored as text count too: " 72.5 " gives 72.5. Empty or other text gives nothing
    // instead of 0, so callers can tell a missing score from a zero.
    if (value.isString()) {
        bool ok = false;
        const double n = value.toString().trimmed().toDouble(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

namespace {

// An id stored as the number 17 and one stored as "17" give the same key. Values of any other kind
// give an empty text, so rows without a usable id end up together.
QString textOf(const Value &value)
{
    if (value.isString())
        return value.toString();
    if (value.isInteger())
        return QString::number(value.toInteger());
    return {};
}

}  // namespace

// Keeps the first submission met for each subject; that it is the newest rests entirely on the
// order of the list passed in.
QList<FirestoreDoc> newestPerSubject(const QList<FirestoreDoc> &newestFirst)
{
    QSet<QString> seen;
    QList<FirestoreDoc> kept;
    for (const FirestoreDoc &submission : newestFirst) {
        const QString subject = submission.strOr(f::subject);
        if (seen.contains(subject))
            continue;
        seen.insert(subject);
        kept.append(submission);
    }
    return kept;
}

QHash<QString, QList<SubjectScore>> subjectScoresByStudent(const QList<FirestoreDoc> &submissions,
                                                           const QString &academicYear, GradeCluster cluster)
{
    const AssessmentWeights weights = clusterWeights(cluster);
    // Filtered before the newest are picked, or a newer submission from another year would push
    // out this year's. A submission without a year is left out here, whereas reportCardRows
    // accepts it.
    QList<FirestoreDoc> ofYear;
    for (const FirestoreDoc &s : submissions)
        if (s.str(f::academicYear) == academicYear)
            ofYear.append(s);

    QHash<QString, QList<SubjectScore>> byStudent;
    for (const FirestoreDoc &submission : newestPerSubject(ofYear)) {
        const QString subject = submission.strOr(f::subject);
        for (const ValueMap &row : submission.listOfMaps(f::records)) {
            SubjectScore score;
            score.subject = subject;
            // A missing or unreadable raw score counts as 0, so the row still gets a total and
            // weighs on the average.
            score.sbaRaw = numberIn(row.value(f::rawSba)).value_or(0);
            score.examRaw = numberIn(row.value(f::rawExam)).value_or(0);
            // Worked out again from the raw scores with the cluster's weights; weights stored in
            // the submission are not consulted here.
            score.total = computeWeightedTotal(weights.sba, weights.exam, score.sbaRaw, score.examRaw);
            score.grade = gradeForScore(score.total, cluster);
            byStudent[textOf(row.value(f::studentId))].append(score);
        }
    }
    return byStudent;
}

std::optional<double> averageOf(const QList<SubjectScore> &scores)
{
    // No scores means no average, which also avoids dividing by zero.
    if (scores.isEmpty())
        return std::nullopt;
    double sum = 0;
    for (const SubjectScore &s : scores)
        sum += s.total;
    return sum / double(scores.size());
}

// Asks for each student's average once, before sorting, and numbers the sorted list from 1. Equal
// averages still get consecutive positions, in the order of the class list: with A at 80, B
// without an average and C at 80, the result is A 1, C 2, B 3.
QList<RankedStudent> rankByAverage(const QList<FirestoreDoc> &students,
                                   const std::function<std::optional<double>(const QString &)> &average)
{
    QList<RankedStudent> ranked;
    ranked.reserve(students.size());
    for (const FirestoreDoc &s : students)
        ranked.append({s, average(s.id()), 0});
    std::stable_sort(ranked.begin(), ranked.end(), [](const RankedStudent &a, const RankedStudent &b) {
        // -1 stands for no average, which places those students after one whose average is 0.
        return a.average.value_or(-1) > b.average.value_or(-1);
    });
    for (int i = 0; i < ranked.size(); ++i)
        ranked[i].position = i + 1;
    return ranked;
}

ReportCardRows reportCardRows(const QList<FirestoreDoc> &submissions, const QString &academicYear,
                              GradeCluster cluster)
{
    QList<FirestoreDoc> ofYear;
    for (const FirestoreDoc &s : submissions) {
        const auto year = s.str(f::academicYear);
        // A submission that stores no year counts for whichever year is asked for.
        if (!year || *year == academicYear)
            ofYear.append(s);
    }
    ReportCardRows result;
    std::optional<int> sba;
    std::optional<int> exam;
    for (const FirestoreDoc &submission : newestPerSubject(ofYear)) {
        // The oldest submission that stores a weight decides, as the rows are
        // read newest first.
        const Value storedSba = submission.data().value(f::sbaWeight);
        // Only true numbers count as weights, and text is passed over even if it reads as one. The
        // two weights are decided separately, so they can come from different submissions.
        if (storedSba.isNumber())
            sba = int(numberIn(storedSba).value_or(0));
        const Value storedExam = submission.data().value(f::examWeight);
        if (storedExam.isNumber())
            exam = int(numberIn(storedExam).value_or(0));
        const QString subject = submission.strOr(f::subject);
        // Taken by value, because the subject is written into the row before it is stored.
        for (ValueMap row : submission.listOfMaps(f::records)) {
            const QString id = textOf(row.value(f::studentId));
            row.insert(f::subject, subject);
            result.byStudent[id].append(row);
        }
    }
    const AssessmentWeights defaults = clusterWeights(cluster);
    // Each weight falls back on its own: if only the class score's weight was stored, the exam's
    // comes from the cluster.
    result.sbaWeight = sba.value_or(defaults.sba);
    result.examWeight = exam.value_or(defaults.exam);
    return result;
}

// Rows without a readable score are left out of both the sum and the count: 80, none and 60
// average 70, where averageOf would count a missing raw score as 0.
std::optional<double> reportAverage(const QList<ValueMap> &rows)
{
    double sum = 0;
    int count = 0;
    for (const ValueMap &row : rows) {
        if (const auto score = numberIn(row.value(f::score))) {
            sum += *score;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / count;
}

ValueMap AttendanceCounts::toMap() const
{
    return {{QStringLiteral("present"), qint64(present)},
            {QStringLiteral("absent"), qint64(absent)},
            {QStringLiteral("late"), qint64(late)},
            {QStringLiteral("total"), qint64(total)}};
}

QHash<QString, AttendanceCounts> attendanceCounts(const QList<FirestoreDoc> &days)
{
    QHash<QString, AttendanceCounts> counts;
    for (const FirestoreDoc &day : days) {
        for (const ValueMap &row : day.listOfMaps(f::records)) {
            AttendanceCounts &c = counts[textOf(row.value(f::studentId))];
            // Counted before the mark is looked at, so a row with an unknown mark raises only the
            // total. The three counts can therefore add up to less than it.
            ++c.total;
            const Value status = row.value(f::status);
            const QString mark = status.isString() ? status.toString() : QString();
            if (mark == v::attendancePresent)
                ++c.present;
            else if (mark == v::attendanceLate)
                ++c.late;
            else if (mark == QLatin1String("absent"))
                ++c.absent;
        }
    }
    return counts;
}

// ---- Leave ----------------------------------------------------------------------

const QList<LeaveType> &leaveTypes()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<LeaveType> types = {
        {QStringLiteral("sick"), QStringLiteral("Sick / Medical Leave")},
        {QStringLiteral("annual"), QStringLiteral("Annual Leave")},
        {QStringLiteral("personal"), QStringLiteral("Personal Leave")},
        {QStringLiteral("compassionate"), QStringLiteral("Compassionate / Bereavement")},
        {QStringLiteral("professional-development"), QStringLiteral("Professional Development")},
        {QStringLiteral("other"), QStringLiteral("Other")},
    };
    return types;
}

// An unknown type is shown as stored, so older or unlisted values still have a label.
QString leaveLabel(const QString &type)
{
    for (const LeaveType &t : leaveTypes())
        if (t.value == type)
            return t.label;
    return type;
}

std::optional<QString> leaveDatesError(const QDate &start, const QDate &end)
{
    // Leave of a single day, with both dates equal, passes.
    if (end < start)
        return QStringLiteral("End date must be on or after start date.");
    return std::nullopt;
}

// ---- Timetable -------------------------------------------------------------------

int subjectColorIndex(const QString &subject)
{
    // The remainder at each step keeps the value below 65536, so the next multiplication by 31
    // stays well within 32 bits. For "AB": 65, then 65 * 31 + 66 = 2081, and 2081 % 6 gives 5.
    // Case matters: "ab" gives 3105 and so 3.
    quint32 hash = 0;
    for (const QChar unit : subject)
        hash = (hash * 31 + unit.unicode()) % 65536;
    return int(hash % 6);
}

// The index depends only on the text, so a subject keeps its colour from one run to the next. The
// palette's length must match the 6 in subjectColorIndex, and reordering it recolours the
// subjects.
QColor subjectColor(const QString &subject)
{
    static const QRgb palette[6] = {0xFF001948, 0xFF9A4600, 0xFF3B82F6, 0xFF22C55E, 0xFFF59E0B, 0xFFBA1A1A};
    return QColor::fromRgba(palette[subjectColorIndex(subject)]);
}

}  // namespace lorvane::teacher
