#pragma once

// The rules of score entry that need no widget: rows of raw scores, their
// totals, grades and competition ranks, the rows a submission stores, and the
// score sheet a class's scores travel in outside the program.

#include "lib/utils/grading.h"
#include "lib/utils/spreadsheet/spreadsheet_reader.h"
#include "platform/cloud/value.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace lorvane::teacher {

// "2025/2026" from September 2025 to August 2026.
QString academicYearOn(const QDate &date);

// The subjects offered when the teacher's profile lists none.
QStringList defaultSubjects(GradeCluster cluster);
// "JHS — Numeric Scale (BECE-aligned)", ...
QString clusterLabel(GradeCluster cluster);

// The value of a text in plain decimal notation ("85", "72.5", "-5", ".5"),
// finite; none for anything else ("nan", "inf", "1e3", "", ".").
std::optional<double> decimalScore(const QString &text);
// A raw score as typed: any text that is not such a number counts as 0.
double rawScoreValue(const QString &raw);

struct ScoreRow {
    QString studentId;
    QString studentName;
    QString rawSba;
    QString rawExam;
    QString grade;
    std::optional<int> rank;

    // Both scores typed, whatever they hold.
    bool isComplete() const { return !rawSba.isEmpty() && !rawExam.isEmpty(); }
    double weightedTotal(const AssessmentWeights &weights) const;
};

// The band of a complete row's total, empty for an incomplete row.
QString rowGrade(const ScoreRow &row, GradeCluster cluster);
// Competition ranks of the complete rows by total, highest first (80, 75, 75,
// 70 rank 1, 2, 2, 4); incomplete rows get none.
void computeRanks(QList<ScoreRow> &rows, const AssessmentWeights &weights);
// One stored row per score row, every value as text.
cloud::ValueList submissionRecords(const QList<ScoreRow> &rows, GradeCluster cluster);

// "P6_A_Science_Term2_Template.xlsx": characters no file name may hold become "_".
QString scoreSheetFileName(const QString &className, const QString &subject, const QString &term);
// The template: the title, the headings, and one numbered row per student.
QByteArray scoreSheetWorkbook(const QString &subject, const QString &className, const QString &term,
                              const QString &academicYear, const AssessmentWeights &weights,
                              const QStringList &studentNames);

// The class and exam scores of an uploaded sheet's rows 3 onward, by position:
// entry i belongs to the i-th student. A value that is empty or does not read
// as a number is none.
struct SheetScores {
    std::optional<QString> sba;
    std::optional<QString> exam;
};
QList<SheetScores> readScoreSheet(const spreadsheet::Table &table, int studentCount);

}  // namespace lorvane::teacher
