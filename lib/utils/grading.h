#pragma once

#include <QColor>
#include <QList>
#include <QString>

namespace lorvane {

// The school level of a class, which picks its grade bands, weights and descriptors.
enum class GradeCluster { preschool, lowerPrimary, upperPrimary, jhs };

struct AssessmentWeights {
    int sba = 50;
    int exam = 50;

    friend bool operator==(const AssessmentWeights &, const AssessmentWeights &) = default;
};

// A report-card competency; `key` is also where its rating is stored.
struct CompetencyDef {
    QString key;
    QString label;
    QString description;
};

// The six competencies in report-card order.
extern const QList<CompetencyDef> kCompetencies;

// A class name that names no level is graded on the upper-primary letter scale.
GradeCluster detectCluster(const QString &className);
AssessmentWeights clusterWeights(GradeCluster cluster);
// Percent scores weighted and rounded to one decimal, halves away from zero.
double computeWeightedTotal(int sbaWeight, int examWeight, double sba, double exam);
// One raw percent score at its weight, rounded as the total is: the SBA or exam
// part a report card prints beside the total.
double weightedScore(int weight, double raw);
// Band bounds are inclusive; NaN falls into the lowest band.
QString gradeForScore(double total, GradeCluster cluster);
QString gradeDescriptor(const QString &grade, GradeCluster cluster);
QColor gradeColor(const QString &grade);
QString academicRemarkForAverage(double average);

}  // namespace lorvane
