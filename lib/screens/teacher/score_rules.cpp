/*
 * Turns typed or uploaded score texts into totals, grades, ranks and stored records, and writes
 * and reads the score sheet. Score text becomes a number through decimalScore alone:
 * rawScoreValue, and through it the weighted total, feeds grading, ranking and submission, while
 * the sheet reader uses it to decide which cells count. The functions keep no state between calls,
 * so a caller that changes a score has to ask again for the row's grade and for the ranks of the
 * whole list. The sheet's writer and reader share a fixed layout, with the first student on row 3,
 * and have to be changed together.
 */
#include "lib/screens/teacher/score_rules.h"

#include "lib/utils/document_export/xlsx_book.h"
#include "lib/utils/formats.h"
#include "records/school_records.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace lorvane::teacher {

namespace f = records::field;

QString academicYearOn(const QDate &date)
{
    // The year turns on 1 September: 31 August 2025 gives "2024/2025" and the next day
    // "2025/2026".
    const int start = date.month() >= 9 ? date.year() : date.year() - 1;
    return QStringLiteral("%1/%2").arg(start).arg(start + 1);
}

QStringList defaultSubjects(GradeCluster cluster)
{
    switch (cluster) {
    case GradeCluster::jhs:
        return {"English Language", "Mathematics", "Integrated Science", "Social Studies",
                "Religious and Moral Education", "Ghanaian Language", "Computing", "Career Technology",
                "Creative Arts and Design", "French"};
    case GradeCluster::lowerPrimary:
        return {"English Language", "Mathematics", "Science", "Our World Our People", "Religious and Moral Education",
                "Ghanaian Language", "Creative Arts", "Physical Education", "Computing"};
    case GradeCluster::preschool:
        return {"Language & Literacy", "Numeracy", "Environmental Studies", "Creative Arts", "Physical Development",
                "Religious & Moral Education"};
    case GradeCluster::upperPrimary:
        // Leaves the switch for the list below, which also serves a value outside the enum, so
        // that every path returns a list.
        break;
    }
    return {"English Language", "Mathematics", "Science", "Our World Our People", "History",
            "Religious and Moral Education", "Ghanaian Language", "Creative Arts", "Physical Education", "Computing"};
}

QString clusterLabel(GradeCluster cluster)
{
    switch (cluster) {
    case GradeCluster::jhs: return QStringLiteral("JHS — Numeric Scale (BECE-aligned)");
    case GradeCluster::lowerPrimary: return QStringLiteral("Lower Primary (P1–P3) — NaCCA Levels");
    case GradeCluster::preschool: return QStringLiteral("Pre-School / KG — Descriptive");
    case GradeCluster::upperPrimary: break;
    }
    return QStringLiteral("Upper Primary (P4–P6) — Letter Bands");
}

std::optional<double> decimalScore(const QString &text)
{
    // Plain decimal notation only: a sheet cell holding "nan", "inf" or
    // "1e400" would otherwise give totals that are not numbers at all.
    static const QRegularExpression decimal(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)$)"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Digits alone can still overflow: a text of 400 nines fits the pattern but has no finite
    // double.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double rawScoreValue(const QString &raw)
{
    // Text such as "abc" is worth 0 here yet still makes a row complete, since isComplete only
    // asks whether something was typed. Such a row is graded and ranked with that 0.
    return decimalScore(raw).value_or(0);
}

double ScoreRow::weightedTotal(const AssessmentWeights &weights) const
{
    // An empty score counts as 0, so an incomplete row has a total too. Callers that want finished
    // rows only must ask isComplete first, as rowGrade and computeRanks do.
    return computeWeightedTotal(weights.sba, weights.exam, rawScoreValue(rawSba), rawScoreValue(rawExam));
}

QString rowGrade(const ScoreRow &row, GradeCluster cluster)
{
    return row.isComplete() ? gradeForScore(row.weightedTotal(clusterWeights(cluster)), cluster) : QString();
}

void computeRanks(QList<ScoreRow> &rows, const AssessmentWeights &weights)
{
    // Each total carries its row's index, so the sort orders these pairs and the rows themselves
    // stay where the caller put them.
    QList<std::pair<double, qsizetype>> complete;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Cleared for each row first, so a row that has lost a score does not keep the rank of an
        // earlier call.
        rows[i].rank.reset();
        if (rows[i].isComplete())
            complete.append({rows[i].weightedTotal(weights), i});
    }
    // The comparison needs totals that can be ordered; decimalScore keeps "nan" out of the scores,
    // which would break the sort.
    std::stable_sort(complete.begin(), complete.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (qsizetype position = 0; position < complete.size(); ++position) {
        const auto &[total, index] = complete[position];
        // Equal totals are neighbours after the sort, so a tie copies the rank just given, and
        // longer ties pass it along. Totals 90, 90, 60 give 1, 1, then 3, because the third takes
        // its position rather than the next unused rank. Totals are compared unrounded.
        if (position > 0 && total == complete[position - 1].first)
            rows[index].rank = rows[complete[position - 1].second].rank;
        else
            rows[index].rank = int(position + 1);
    }
}

cloud::ValueList submissionRecords(const QList<ScoreRow> &rows, GradeCluster cluster)
{
    const AssessmentWeights weights = clusterWeights(cluster);
    cloud::ValueList records;
    for (const ScoreRow &row : rows) {
        // Incomplete rows are not left out: a row with only an exam score is stored with its class
        // score counted as 0. The grade comes from the total before it is formatted for the score
        // field.
        const double total = row.weightedTotal(weights);
        records.append(cloud::ValueMap{{f::studentId, row.studentId},
                                       {f::studentName, row.studentName},
                                       {f::rawSba, row.rawSba},
                                       {f::rawExam, row.rawExam},
                                       {f::score, formats::fixed(total, 1)},
                                       {f::grade, gradeForScore(total, cluster)},
                                       {f::remarks, QString()}});
    }
    return records;
}

QString scoreSheetFileName(const QString &className, const QString &subject, const QString &term)
{
    QString name = className + QLatin1Char('_') + subject + QStringLiteral("_Term") + term
                   + QStringLiteral("_Template.xlsx");
    // A class called "P4/5" becomes "P4_5"; left in, the slash would be read as a folder when the
    // name is joined to a path.
    for (QChar &c : name)
        if (QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    return name;
}

QByteArray scoreSheetWorkbook(const QString &subject, const QString &className, const QString &term,
                              const QString &academicYear, const AssessmentWeights &weights,
                              const QStringList &studentNames)
{
    using documents::XlsxRow;
    // Title on row 1, headings on row 2, students from row 3, with the class score in the third
    // column and the exam score in the fourth. readScoreSheet relies on these places.
    QList<XlsxRow> rows;
    rows.append({QStringLiteral("SUBJECT: %1 — %2 — Term %3 — %4").arg(subject, className, term, academicYear)});
    rows.append({QStringLiteral("S. NO"), QStringLiteral("STUDENT NAME"),
                 QStringLiteral("CLASS SCORE (%1%)").arg(weights.sba),
                 QStringLiteral("EXAM SCORE (%1%)").arg(weights.exam)});
    for (qsizetype i = 0; i < studentNames.size(); ++i)
        rows.append({double(i + 1), studentNames[i]});
    const QString fallback = QStringLiteral("Grades");
    // A subject that cannot name a sheet (too long, or holding []:*?/\) is
    // shortened and cleaned rather than refused.
    const QString sheet = documents::safeSheetName(subject.isEmpty() ? fallback : subject, fallback);
    return documents::writeWorkbook(sheet, rows);
}

QList<SheetScores> readScoreSheet(const spreadsheet::Table &table, int studentCount)
{
    // One entry per student whatever the sheet holds, so a short sheet leaves empty entries at the
    // end; a negative count gives an empty list.
    QList<SheetScores> scores(std::max(0, studentCount));
    // The cell's text is kept as it stands, not rewritten from the parsed number, so "72.50" stays
    // "72.50".
    const auto counted = [](const QString &text) -> std::optional<QString> {
        return decimalScore(text) ? std::optional<QString>(text) : std::nullopt;
    };
    for (const spreadsheet::Row &row : table.rows) {
        // Goes by the row's own number, not its place in the table, so a gap in the rows does not
        // shift later students: row 3 is entry 0 and row 7 is entry 4. The name column is not
        // read, so the sheet must keep the template's order.
        const int position = row.number - 3;
        // Drops the title and heading rows, and anything below the last student.
        if (position < 0 || position >= studentCount)
            continue;
        scores[position] = {counted(row.text(2)), counted(row.text(3))};
    }
    return scores;
}

}  // namespace lorvane::teacher
