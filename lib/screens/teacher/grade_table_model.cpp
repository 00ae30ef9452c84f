/*
 * Keeps the scores of one class and derives grades and class positions from them as they change.
 * An edit arrives through setData and setScore, or as a batch through setScores; either way the
 * raw text is stored, the row's grade is worked out, the row is announced, and rerank then settles
 * the positions before scoresChanged goes out. A change of the class list goes through
 * resetStudents or updateStudents instead. Lookups by student id depend on rowOf_ matching rows_,
 * so whatever adds, removes or moves rows must call reindex before the next lookup. Totals are not
 * stored: cellText computes them from the raw scores when asked.
 */
#include "lib/screens/teacher/grade_table_model.h"

#include "lib/screens/teacher/teacher_kit.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/formats.h"
#include "lib/utils/names.h"
#include "records/school_records.h"

#include <QBrush>
#include <QFont>

namespace lorvane::teacher {


GradeTableModel::GradeTableModel(QObject *parent) : QAbstractTableModel(parent) {}

int GradeTableModel::completeCount() const
{
    int complete = 0;
    for (const ScoreRow &row : rows_)
        complete += row.isComplete() ? 1 : 0;
    return complete;
}

// Compares against the ASCII digits, so digits of other scripts are dropped along with letters,
// signs and spaces: "1a2.5%" becomes "12.5". Only the characters are checked, not whether the
// result reads as a number.
QString GradeTableModel::scoreCharacters(const QString &typed)
{
    QString kept;
    for (const QChar c : typed)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))
            kept.append(c);
    // The cut comes after the filtering, so dropped characters use up none of the eight places:
    // "abcdefgh75" still gives "75".
    return kept.left(kMaxScoreLength);
}

// Rebuilds the id lookup from scratch. Should an id occur twice, the later row replaces the
// earlier one in the hash.
void GradeTableModel::reindex()
{
    rowOf_.clear();
    rowOf_.reserve(rows_.size());
    for (qsizetype i = 0; i < rows_.size(); ++i)
        rowOf_.insert(rows_[i].studentId, int(i));
}

void GradeTableModel::resetStudents(const QList<FirestoreDoc> &students, GradeCluster cluster)
{
    beginResetModel();
    // Compared before cluster_ is overwritten; afterwards both sides would be the same weights.
    const bool otherWeights = !(clusterWeights(cluster) == clusterWeights(cluster_));
    cluster_ = cluster;
    rows_.clear();
    rows_.reserve(students.size());
    // The names are made for the whole list at once and matched to the students by position, so
    // names[i] has to belong to students[i].
    const QStringList names = classListNames(students);
    for (qsizetype i = 0; i < students.size(); ++i)
        rows_.append({students[i].id(), names[i], {}, {}, {}, std::nullopt});
    // Done before endResetModel, because views read the model again at that signal and must find
    // the rows and the lookup in agreement.
    reindex();
    endResetModel();
    // The two score captions contain the weights, so they are announced only when the percentages
    // differ.
    if (otherWeights)
        emit headerDataChanged(Qt::Horizontal, SbaColumn, ExamColumn);
}

// Takes one of three ways: a reset when the size differs, new names in place when the order is the
// same, or a layout change. From A, B, C to B, A, C the rows move and the result is false; from A,
// B, C to A, B, D the rows are rebuilt and the result is true.
bool GradeTableModel::updateStudents(const QList<FirestoreDoc> &students)
{
    // Called with a list of the rows' size only; anything else starts afresh.
    if (students.size() != rows_.size()) {
        resetStudents(students, cluster_);
        return true;
    }
    bool sameOrder = true;
    bool sameMembers = true;
    for (qsizetype i = 0; i < students.size(); ++i) {
        const QString id = students[i].id();
        if (rows_[i].studentId != id)
            sameOrder = false;
        // With equal sizes and distinct ids, finding each new id among the old ones is enough to
        // prove that nobody left either.
        if (!rowOf_.contains(id))
            sameMembers = false;
    }
    if (sameOrder) {
        // Only the rows whose name changed are announced: an editor open in
        // another row stays as it is.
        const QStringList names = classListNames(students);
        for (qsizetype i = 0; i < students.size(); ++i) {
            const QString &name = names[i];
            if (rows_[i].studentName == name)
                continue;
            rows_[i].studentName = name;
            emit dataChanged(index(int(i), 0), index(int(i), ColumnCount - 1));
        }
        return false;
    }
    // The rows move, so the layout changes; the persistent indexes follow
    // their students, so an open editor stays with its row (or closes with a
    // student who left).
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal above, since a view may create persistent indexes in answer to it, and
    // before any row moves.
    const QModelIndexList before = persistentIndexList();
    QList<ScoreRow> rows;
    rows.reserve(students.size());
    const QStringList names = classListNames(students);
    for (qsizetype i = 0; i < students.size(); ++i) {
        const FirestoreDoc &student = students[i];
        // rowOf still describes the old order here, as reindex has not run yet; that is why it can
        // be used on rows_. The copied row brings its scores, grade and rank along.
        const int old = rowOf(student.id());
        ScoreRow row = old < 0 ? ScoreRow{student.id(), {}, {}, {}, {}, std::nullopt} : rows_[old];
        row.studentName = names[i];
        rows.append(row);
    }
    // The persistent indexes know only old row numbers, so the old order of ids has to outlive the
    // replacement of rows_.
    QStringList oldIds;
    oldIds.reserve(rows_.size());
    for (const ScoreRow &row : std::as_const(rows_))
        oldIds.append(row.studentId);
    rows_ = rows;
    reindex();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &was : before) {
        // Goes from old row to id to new row. When A, B, C becomes B, A, C, an index on row 0
        // finds A and moves to row 1; a student who left gives -1 and an invalid index.
        const int now = was.row() < oldIds.size() ? rowOf(oldIds.at(was.row())) : -1;
        after.append(now < 0 ? QModelIndex() : index(now, was.column()));
    }
    changePersistentIndexList(before, after);
    // A pure reorder keeps the ranks copied with the rows. computeRanks is called directly because
    // rerank would send dataChanged in the middle of the layout change; layoutChanged below makes
    // the views read everything again.
    if (!sameMembers)
        computeRanks(rows_, weights());
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return !sameMembers;
}

void GradeTableModel::setScore(const QString &studentId, bool exam, const QString &text)
{
    const int row = rowOf(studentId);
    if (row < 0)
        return;
    ScoreRow &r = rows_[row];
    QString &raw = exam ? r.rawExam : r.rawSba;
    const QString kept = scoreCharacters(text);
    // Compares the filtered text, so typing "75x" over a stored "75" counts as no change. This
    // also keeps an input that commits the same text twice from ranking the class again.
    if (raw == kept)
        return;
    raw = kept;
    r.grade = rowGrade(r, cluster_);
    // The range starts at the edited column and takes in the total and grade to its right. It goes
    // out before the ranking, so a moved position is announced separately by rerank.
    emit dataChanged(index(row, exam ? ExamColumn : SbaColumn), index(row, ColumnCount - 1));
    rerank();
    emit scoresChanged();
}

// A present but empty text clears a score, while a missing one keeps it. Changes for unknown
// students are skipped without stopping the rest.
void GradeTableModel::setScores(const QList<ScoreChange> &changes)
{
    for (const ScoreChange &change : changes) {
        const int row = rowOf(change.studentId);
        if (row < 0)
            continue;
        ScoreRow &r = rows_[row];
        if (change.sba)
            r.rawSba = *change.sba;
        if (change.exam)
            r.rawExam = *change.exam;
        r.grade = rowGrade(r, cluster_);
        emit dataChanged(index(row, SbaColumn), index(row, ColumnCount - 1));
    }
    // Ranked once after all changes are in, so a sheet of 40 students costs one ranking instead of
    // 40.
    rerank();
    emit scoresChanged();
}

void GradeTableModel::rerank()
{
    // computeRanks writes into the rows, so the old ranks are copied first. They are compared as
    // optionals, which means gaining or losing a rank counts as a change too.
    QList<std::optional<int>> before;
    before.reserve(rows_.size());
    for (const ScoreRow &row : std::as_const(rows_))
        before.append(row.rank);
    computeRanks(rows_, weights());
    for (qsizetype i = 0; i < rows_.size(); ++i)
        if (rows_[i].rank != before[i])
            emit dataChanged(index(int(i), RankColumn), index(int(i), RankColumn));
}

// The table is flat: a valid parent is a cell, and cells have no children.
int GradeTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int GradeTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

// Raw scores are returned as stored, so a missing one stays empty instead of becoming a dash; the
// cell painter relies on that to show its placeholder.
QString GradeTableModel::cellText(const ScoreRow &row, int column) const
{
    switch (column) {
    case NameColumn: return row.studentName;
    case SbaColumn: return row.rawSba;
    case ExamColumn: return row.rawExam;
    case TotalColumn: return row.isComplete() ? formats::fixed(row.weightedTotal(weights()), 1) : QStringLiteral("—");
    case GradeColumn: return row.grade.isEmpty() ? QStringLiteral("—") : row.grade;
    case RankColumn: return row.rank ? QStringLiteral("#%1").arg(*row.rank) : QStringLiteral("—");
    default: return {};
    }
}

QVariant GradeTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const ScoreRow &row = rows_.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Display and edit text are the same, which lets an input compare its content with the
        // model's. The number is the row's current place, so it follows a reorder by itself.
        return column == NumberColumn ? QString::number(index.row() + 1) : cellText(row, column);
    case Qt::AccessibleTextRole:
        switch (column) {
        case NumberColumn: return QStringLiteral("%1 number: %2").arg(row.studentName).arg(index.row() + 1);
        case NameColumn: return row.studentName;
        case SbaColumn: return row.studentName + QStringLiteral(" class score: ") + row.rawSba;
        case ExamColumn: return row.studentName + QStringLiteral(" exam score: ") + row.rawExam;
        case TotalColumn: return row.studentName + QStringLiteral(" total: ") + cellText(row, column);
        case GradeColumn: return row.studentName + QStringLiteral(" grade: ") + cellText(row, column);
        case RankColumn: return row.studentName + QStringLiteral(" rank: ") + cellText(row, column);
        default: return {};
        }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column == NameColumn ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    case Qt::ForegroundRole:
        // Worked out when painted, so a theme switch needs only a repaint.
        if (column == GradeColumn && !row.grade.isEmpty())
            return QBrush(onPage(gradeColor(row.grade)));
        if (column == RankColumn && row.rank == 1)
            return QBrush(onPage(AppTheme::color(ThemeRole::Primary)));
        return QBrush(AppTheme::color(ThemeRole::OnSurface));
    case StudentIdRole:
        return row.studentId;
    default:
        return {};
    }
}

QVariant GradeTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    const AssessmentWeights w = weights();
    switch (role) {
    case Qt::DisplayRole:
        switch (section) {
        case NumberColumn: return QStringLiteral("S.\nNO");
        case NameColumn: return QStringLiteral("STUDENT NAME");
        case SbaColumn: return QStringLiteral("CLASS\nSCORE\n(%1%)").arg(w.sba);
        case ExamColumn: return QStringLiteral("EXAM\nSCORE\n(%1%)").arg(w.exam);
        case TotalColumn: return QStringLiteral("TOTAL\n(%)");
        case GradeColumn: return QStringLiteral("GRADE");
        case RankColumn: return QStringLiteral("RANK");
        default: return {};
        }
    case Qt::AccessibleTextRole:
        // Built from the display caption with its line breaks turned into spaces: with w.sba at 30
        // it reads "CLASS SCORE (30%)".
        return headerData(section, orientation, Qt::DisplayRole).toString().replace(QLatin1Char('\n'), QLatin1Char(' '));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(section == NameColumn ? Qt::AlignLeft | Qt::AlignBottom
                                                         : Qt::AlignHCenter | Qt::AlignBottom);
    case Qt::ForegroundRole:
        return QBrush(AppTheme::color(ThemeRole::OnSurfaceVariant));
    default:
        return {};
    }
}

Qt::ItemFlags GradeTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (isScoreColumn(index.column()))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    return Qt::ItemIsEnabled;
}

// Hands the edit to setScore by student id, which filters the text. True means the cell takes
// scores, even when the stored text was already the same.
bool GradeTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !isScoreColumn(index.column()) || index.row() >= rows_.size())
        return false;
    setScore(rows_.at(index.row()).studentId, index.column() == ExamColumn, value.toString());
    return true;
}

}  // namespace lorvane::teacher
