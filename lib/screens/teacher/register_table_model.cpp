/*
 * Serves a four-week attendance register as a table: one row per student, day columns grouped into
 * weeks with a total each, and a running total at the end. reset() sets up the roster and days and
 * empties the marks; setMarks() then brings in the marks and a tally, and setStudentMarks() is the
 * cheaper path when a single student's mark has changed. Totals are kept ready for each row, so
 * painting a cell only looks things up. dayAt() and columnOf() translate between columns and days,
 * and everything that treats days differently from totals relies on them.
 */
#include "lib/screens/teacher/register_table_model.h"

#include "lib/screens/teacher/teacher_kit.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/names.h"
#include "platform/core/futures.h"
#include "records/school_records.h"

#include <QBrush>
#include <algorithm>
#include <utility>
#include <QFont>
#include <QLocale>

namespace lorvane::teacher {


namespace {

// The raw accents; text colours go through readableOnPage() first, while the cell tint uses the
// amber directly.
const QColor kGreen = AppColors::green();
const QColor kRed = AppColors::red();
const QColor kAmber = AppColors::amber();
const QColor kDarkBlue = AppColors::darkBlue();

// Column layout: 0 name; then per week 5 days and a total (6 columns); last the running total.
constexpr int kWeekColumns = 6;
// Comes to 1 + 4 × 6 = 25, so the table has 26 columns, numbered 0 to 25.
constexpr int kLastColumn = 1 + 4 * kWeekColumns;

// onPage works a readable shade out step by step, and the grid asks for the
// same few colours for every cell it paints: they are kept for the theme's
// page and card colours they were worked out on.
QColor readableOnPage(const QColor &accent)
{
    struct Kept {
        QRgb accent;
        QRgb card;
        QRgb scaffold;
        QColor colour;
    };
    // Shared by all calls. The theme colours are part of the key, so a change of theme misses the
    // old entries and needs no explicit clearing.
    static QList<Kept> kept;
    const QRgb card = AppTheme::color(ThemeRole::Card).rgba();
    const QRgb scaffold = AppTheme::color(ThemeRole::Scaffold).rgba();
    for (const Kept &k : std::as_const(kept))
        if (k.accent == accent.rgba() && k.card == card && k.scaffold == scaffold)
            return k.colour;
    // A handful of accents in two themes; a theme edited live starts afresh.
    if (kept.size() >= 32)
        kept.clear();
    kept.append({accent.rgba(), card, scaffold, onPage(accent)});
    return kept.last().colour;
}

// Only the weight is set: the view takes the rest from its own font.
QFont weightOnly(bool bold)
{
    static const QFont regular = [] {
        QFont font;
        font.setBold(false);
        return font;
    }();
    static const QFont heavy = [] {
        QFont font;
        font.setBold(true);
        return font;
    }();
    return bold ? heavy : regular;
}

// The limits are inclusive: 4 of 5 days is 0.8 and green, 3 of 5 is 0.6 and amber, 2 of 5 is red.
// No days at all gives the neutral colour and avoids dividing by zero.
QColor shareColour(int present, int days)
{
    if (days == 0)
        return AppTheme::color(ThemeRole::OnSurfaceVariant);
    const double share = double(present) / days;
    return readableOnPage(share >= 0.8 ? kGreen : (share >= 0.6 ? kAmber : kRed));
}

}  // namespace

RegisterTableModel::RegisterTableModel(QObject *parent) : QAbstractTableModel(parent) {}

namespace {

// Compares the day keys in order and ignores the marks under them. rowsDiffering() depends on this
// result, because it walks two registers side by side.
bool sameRegisterDays(const ClassMarks &a, const ClassMarks &b)
{
    return a.size() == b.size() && std::equal(a.keyBegin(), a.keyEnd(), b.keyBegin(), b.keyEnd());
}

}  // namespace

// Starts a new roster or a new span of days. The totals come out as zero and the marks empty, so
// setMarks() has to follow before the table shows any attendance.
void RegisterTableModel::reset(const QList<FirestoreDoc> &students, const QStringList &days, const QString &today,
                               const QSet<QString> &editableDays)
{
    beginResetModel();
    students_.clear();
    rowById_.clear();
    students_.reserve(students.size());
    rowById_.reserve(students.size());
    // The names come back in the order of the students, so the same index serves both lists.
    const QStringList names = classListNames(students);
    for (qsizetype i = 0; i < students.size(); ++i) {
        rowById_.insert(students[i].id(), int(students_.size()));
        students_.append({students[i].id(), names[i]});
    }
    // A day's position in the list decides its column: entry 7 is the third day of the second week
    // and lands in column 1 + 6 + 2 = 9.
    days_ = days;
    today_ = today;
    editable_ = editableDays;
    // A year of a large class's marks takes longer to free than a frame.
    if (!marks_.isEmpty())
        runInPool([doomed = std::exchange(marks_, ClassMarks())] { Q_UNUSED(doomed); });
    // Both lists must have an entry for each row, since cell() and data() index them without a
    // check of their own.
    weekTotals_ = QList<QList<int>>(students_.size(), QList<int>(4, 0));
    cumulative_ = QList<CumulativeTotal>(students_.size());
    endResetModel();
}

// Updates names in place, without a model reset, so marks and totals stay. It expects the same
// students in the same order; a row whose id does not match is left as it is.
void RegisterTableModel::renameStudents(const QList<FirestoreDoc> &students)
{
    const QStringList names = classListNames(students);
    for (qsizetype row = 0; row < students.size() && row < students_.size(); ++row) {
        Student &shown = students_[row];
        if (shown.id != students[row].id())
            continue;
        const QString &name = names[row];
        if (name == shown.name)
            continue;
        shown.name = name;
        // The name is in every cell's accessible text.
        emit dataChanged(index(int(row), 0), index(int(row), kLastColumn));
    }
}

// Recounts a single row from the stored marks, so marks_ must already hold the new state.
// setMarks() does not use it, as it fills all rows in one pass.
void RegisterTableModel::computeTotals(int row)
{
    const QString &id = students_[row].id;
    for (int week = 0; week < 4; ++week)
        weekTotals_[row][week] = weekTotal(marks_, days_.mid(5 * week, 5), id, today_);
    cumulative_[row] = cumulativeTotal(marks_, id, today_);
}

// Both registers must hold the same days in the same order: the two iterators advance together and
// only the first is checked against its end.
QSet<int> RegisterTableModel::rowsDiffering(const ClassMarks &from, const ClassMarks &to) const
{
    // Days that the two share untouched compare at once; only a day that
    // changed is looked through.
    QSet<int> rows;
    // Marks may belong to students who are not on the roster; they have no row and are ignored.
    const auto note = [&](const QString &id) {
        const auto row = rowById_.constFind(id);
        if (row != rowById_.cend())
            rows.insert(*row);
    };
    for (auto day = from.cbegin(), other = to.cbegin(); day != from.cend(); ++day, ++other) {
        if (*day == *other)
            continue;
        // Two passes are needed. This one finds marks that changed or vanished, a vanished mark
        // being read as empty; the next finds marks that exist only in the new register.
        for (auto mark = day->cbegin(); mark != day->cend(); ++mark)
            if (other->value(mark.key()) != mark.value())
                note(mark.key());
        for (auto mark = other->cbegin(); mark != other->cend(); ++mark)
            if (!day->contains(mark.key()))
                note(mark.key());
    }
    return rows;
}

void RegisterTableModel::setMarks(const ClassMarks &marks, const MarkTally &tally)
{
    // A day more or less changes every running total; otherwise only the
    // rows of students whose marks changed are repainted.
    const bool sameDays = sameRegisterDays(marks_, marks);
    // The comparison has to come before marks_ is overwritten, or there would be nothing left to
    // compare with.
    const QSet<int> changed = sameDays ? rowsDiffering(marks_, marks) : QSet<int>();
    marks_ = marks;
    if (students_.isEmpty() || (sameDays && changed.isEmpty()))
        return;
    // The running total comes ready from the tally, which gives every student the same number of
    // days. Week totals are set to zero because the loop below counts them afresh.
    for (qsizetype row = 0; row < students_.size(); ++row) {
        cumulative_[row] = {tally.present.value(students_[row].id), tally.days};
        weekTotals_[row].fill(0);
    }
    // Goes through the marks day by day instead of asking for each student in turn. Entry 12
    // belongs to week 12 / 5 = 2, the third one.
    for (int i = 0; i < days_.size(); ++i) {
        // Days are compared as text, which works only as long as their form sorts in date order.
        if (days_[i] > today_)
            continue;
        const auto day = marks_.constFind(days_[i]);
        if (day == marks_.cend())
            continue;
        for (auto mark = day->cbegin(); mark != day->cend(); ++mark) {
            if (mark.value() != kMarkPresent)
                continue;
            const auto row = rowById_.constFind(mark.key());
            if (row != rowById_.cend())
                ++weekTotals_[*row][i / 5];
        }
    }
    if (!sameDays) {
        // Column 0 is left out, since names do not depend on marks.
        emit dataChanged(index(0, 1), index(rowCount() - 1, kLastColumn));
        return;
    }
    for (const int row : changed)
        emit dataChanged(index(row, 1), index(row, kLastColumn));
}

// Meant for a change to this one student: any other difference in the new marks is stored, but
// neither totalled nor repainted for its row. The tally is used only when the set of days has
// changed.
void RegisterTableModel::setStudentMarks(const ClassMarks &marks, const MarkTally &tally, const QString &studentId)
{
    // A first mark on a day adds the day to everyone's running total.
    if (!sameRegisterDays(marks_, marks)) {
        setMarks(marks, tally);
        return;
    }
    // Stored even if the student has no row, and always before computeTotals(), which reads it.
    marks_ = marks;
    const int row = rowOf(studentId);
    if (row < 0)
        return;
    computeTotals(row);
    emit dataChanged(index(row, 1), index(row, kLastColumn));
}

// A table has no children, so a valid parent gives zero, as Qt expects from table models.
int RegisterTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(students_.size());
}

int RegisterTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kLastColumn + 1;
}

// The reverse of columnOf(): column 9 gives (9 - 1) % 6 = 2 within week 8 / 6 = 1, so entry 5 + 2
// = 7. Name and total columns give an empty text, and so does a column beyond the end of a short
// day list.
QString RegisterTableModel::dayAt(int column) const
{
    if (column < 1 || column >= kLastColumn)
        return {};
    const int inWeek = (column - 1) % kWeekColumns;
    if (inWeek == 5)
        return {};
    return days_.value(5 * ((column - 1) / kWeekColumns) + inWeek);
}

// Accepts "cum", a zero-based week key or a day. "week1" gives 1 + 6 + 5 = 12, the total of the
// second week; an unknown day gives -1.
int RegisterTableModel::columnOf(const QString &key) const
{
    if (key == QStringLiteral("cum"))
        return kLastColumn;
    if (key.startsWith(QStringLiteral("week")))
        return 1 + key.mid(4).toInt() * kWeekColumns + 5;
    const int i = int(days_.indexOf(key));
    return i < 0 ? -1 : 1 + (i / 5) * kWeekColumns + i % 5;
}

int RegisterTableModel::rowOf(const QString &studentId) const
{
    return rowById_.value(studentId, -1);
}

// A row out of range gives an empty id instead of failing.
QString RegisterTableModel::studentAt(int row) const { return students_.value(row).id; }

// A cell can be tapped only in a day column that is not in the future and is listed as editable;
// all three conditions must hold.
bool RegisterTableModel::isTappable(int column) const
{
    const QString day = dayAt(column);
    return !day.isEmpty() && day <= today_ && editable_.contains(day);
}

// The future is tested before editability, so an editable day still to come counts as Future, in
// line with isTappable().
RegisterTableModel::HeaderKind RegisterTableModel::headerKind(int column) const
{
    const QString day = dayAt(column);
    if (day.isEmpty())
        return HeaderKind::Plain;
    if (day > today_)
        return HeaderKind::Future;
    return editable_.contains(day) ? HeaderKind::Editable : HeaderKind::Past;
}

// Each week takes 5 × 32 + 36 = 196 pixels, so the full table is 140 + 4 × 196 + 64 = 988 wide.
int RegisterTableModel::columnWidth(int column)
{
    if (column == 0)
        return 140;
    if (column == kLastColumn)
        return 64;
    return (column - 1) % kWeekColumns == 5 ? 36 : 32;
}

// The one place that decides how a cell looks; data() picks single properties from it for each
// role. A position outside the table gives a default cell.
RegisterTableModel::Cell RegisterTableModel::cell(int row, int column) const
{
    Cell cell;
    if (row < 0 || row >= students_.size() || column < 0 || column > kLastColumn)
        return cell;
    if (column == 0) {
        cell.text = students_[row].name;
        cell.alignment = Qt::AlignLeft | Qt::AlignVCenter;
        return cell;
    }
    if (column == kLastColumn) {
        const CumulativeTotal &cum = cumulative_[row];
        cell.text = cum.days == 0 ? QStringLiteral("—") : QStringLiteral("%1/%2").arg(cum.present).arg(cum.days);
        cell.ink = shareColour(cum.present, cum.days);
        cell.bold = cum.days > 0;
        return cell;
    }
    const QString day = dayAt(column);
    // Name and running total are dealt with above, so with a full day list an empty day here means
    // a week's total.
    if (day.isEmpty()) {
        cell.text = QString::number(weekTotals_[row][(column - 1) / kWeekColumns]);
        cell.bold = true;
        return cell;
    }
    // A missing day and a missing student both end in an empty text, which stands for "not
    // marked".
    const QString mark = marks_.value(day).value(students_[row].id);
    // A future day stays blank even if a mark is stored for it, whereas an unmarked day up to
    // today shows a dash.
    cell.text = day > today_ ? QString() : (mark.isEmpty() ? QStringLiteral("—") : mark);
    cell.ink = mark == kMarkPresent  ? readableOnPage(kGreen)
               : mark == kMarkAbsent ? readableOnPage(kRed)
                                     : AppTheme::color(ThemeRole::OnSurfaceVariant);
    cell.bold = !mark.isEmpty();
    cell.tinted = isTappable(column);
    return cell;
}

QColor RegisterTableModel::tint()
{
    QColor tint = kAmber;
    tint.setAlphaF(0.15);
    return tint;
}

// Visual roles are answered from cell(). The others leave the switch and end in the tooltip and
// the accessible text, which spells out in words what the cell only abbreviates.
QVariant RegisterTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= students_.size())
        return {};
    const Student &student = students_[index.row()];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: return cell(index.row(), column).text;
    case Qt::TextAlignmentRole: return int(cell(index.row(), column).alignment);
    case Qt::ForegroundRole: {
        // Cells that set no ink return an empty value, which leaves the text colour to the view.
        const QColor ink = cell(index.row(), column).ink;
        return ink.isValid() ? QVariant(QBrush(ink)) : QVariant();
    }
    case Qt::BackgroundRole: return cell(index.row(), column).tinted ? QVariant(QBrush(tint())) : QVariant();
    // Only the weight is set, and the name keeps the view's own font.
    case Qt::FontRole: return column == 0 ? QVariant() : QVariant(weightOnly(cell(index.row(), column).bold));
    default: break;
    }
    // Only the name column offers a tooltip, with the full name in case the fixed width cuts it
    // off.
    if (column == 0)
        return role == Qt::ToolTipRole || role == Qt::AccessibleTextRole ? QVariant(student.name) : QVariant();
    if (role != Qt::AccessibleTextRole)
        return {};
    if (column == kLastColumn) {
        const CumulativeTotal &cum = cumulative_[index.row()];
        return student.name + QStringLiteral(", running total: ") +
               (cum.days == 0 ? QStringLiteral("—") : QStringLiteral("%1/%2").arg(cum.present).arg(cum.days));
    }
    const QString day = dayAt(column);
    if (day.isEmpty()) {
        const int week = (column - 1) / kWeekColumns;
        return student.name + QStringLiteral(", week %1 total: %2").arg(week + 1).arg(weekTotals_[index.row()][week]);
    }
    const QString mark = marks_.value(day).value(student.id);
    return QStringLiteral("%1, %2: %3")
        .arg(student.name, day,
             mark == kMarkPresent ? QStringLiteral("Present")
                                  : (mark == kMarkAbsent ? QStringLiteral("Absent") : QStringLiteral("Not marked")));
}

// Day headings follow headerKind() for their colour; the name and total headings keep the view's
// own colour and the regular weight.
QVariant RegisterTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    const QString day = dayAt(section);
    switch (role) {
    case Qt::DisplayRole:
        if (section == 0)
            return QStringLiteral("Student");
        if (section == kLastColumn)
            return QStringLiteral("Cum Tot");
        if (day.isEmpty())
            return QStringLiteral("Tot");
        {
            // The C locale keeps the letter independent of the system language. Tuesday the 5th
            // reads "T" above "5".
            const QDate date = dayFromText(day);
            return QLocale::c().dayName(date.dayOfWeek(), QLocale::ShortFormat).left(1) + QLatin1Char('\n')
                   + QString::number(date.day());
        }
    // Gives views and delegates the day behind a column; it is empty for name and total columns.
    case DayRole: return day;
    case Qt::TextAlignmentRole:
        return int(section == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    case Qt::ForegroundRole:
        switch (headerKind(section)) {
        case HeaderKind::Editable: return QBrush(readableOnPage(kAmber));
        case HeaderKind::Past: return QBrush(readableOnPage(kDarkBlue));
        case HeaderKind::Future: {
            // A day still to come: faded to a quarter.
            QColor faded = readableOnPage(kDarkBlue);
            faded.setAlphaF(0.25);
            return QBrush(faded);
        }
        case HeaderKind::Plain: return {};
        }
        return {};
    case Qt::FontRole: return weightOnly(!day.isEmpty());
    default: return {};
    }
}

}  // namespace lorvane::teacher
