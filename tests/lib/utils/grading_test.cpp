/*
 * Checks the chain that turns a class name and two scores into what a report card shows. The class
 * name selects a cluster, the cluster selects the weights, the weighted total is rounded to one
 * decimal, and total and cluster together select a grade. The grade then yields a descriptor,
 * which again needs the cluster, and a colour, which does not. Remarks for averages and the list
 * of competencies are checked on their own.
 */
#include "lib/utils/grading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lorvane {
namespace {

// Ordered comparisons with NaN are false, so a missing score could slip into any band depending on
// how the checks are written. The tables below fix it to the lowest grade or remark.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Grading, DetectCluster)
{
    // The word before the number matters as much as the number: "Primary 4" is upper primary but
    // "Class 4" is lower primary, and "P2" is lower primary while "Class 2" is preschool. Names
    // that match no rule, the empty one included, end up in upperPrimary.
    const struct {
        const char *name;
        GradeCluster cluster;
    } cases[] = {
        {"JHS 2", GradeCluster::jhs},
        {"Basic 8", GradeCluster::jhs},
        {"Form 1", GradeCluster::jhs},
        {"Junior High B", GradeCluster::jhs},
        {"J.H.S 3", GradeCluster::jhs},
        {"JHS 1A", GradeCluster::jhs},
        {"JHS2", GradeCluster::upperPrimary},  // no word boundary between "jhs" and "2"
        {"P5", GradeCluster::upperPrimary},
        {"Primary 4", GradeCluster::upperPrimary},
        {"Basic 6", GradeCluster::upperPrimary},
        {"Class 7", GradeCluster::upperPrimary},
        {"P6A", GradeCluster::upperPrimary},
        {"P2", GradeCluster::lowerPrimary},
        {"Basic 1", GradeCluster::lowerPrimary},
        {"Class 4", GradeCluster::lowerPrimary},
        // A stream letter after the number keeps the class in its own level.
        {"Primary 2A", GradeCluster::lowerPrimary},
        {"primary 3b", GradeCluster::lowerPrimary},
        {"Basic 9C", GradeCluster::jhs},
        {"KG 1", GradeCluster::preschool},
        {"KG 1B", GradeCluster::preschool},
        {"Nursery", GradeCluster::preschool},
        {"Creche", GradeCluster::preschool},
        {"Class 2", GradeCluster::preschool},
        {"Class 1A", GradeCluster::preschool},
        {"Pre-School", GradeCluster::preschool},
        {"Baby Class", GradeCluster::preschool},
        // Two letters are a word, not a stream.
        {"Primary 2AB", GradeCluster::upperPrimary},
        {"Primary 10", GradeCluster::upperPrimary},
        {"", GradeCluster::upperPrimary},
    };
    for (const auto &c : cases)
        EXPECT_EQ(detectCluster(c.name), c.cluster) << c.name;
}

TEST(Grading, WeightsAndWeightedTotal)
{
    // The first weight belongs to the sba score and the second to the exam, the same order
    // computeWeightedTotal takes them in. Swapping them for jhs would still add up to 100 but
    // change the totals.
    EXPECT_EQ(clusterWeights(GradeCluster::jhs), (AssessmentWeights{60, 40}));
    for (auto cluster : {GradeCluster::preschool, GradeCluster::lowerPrimary, GradeCluster::upperPrimary})
        EXPECT_EQ(clusterWeights(cluster), (AssessmentWeights{50, 50}));

    const struct {
        int sbaWeight, examWeight;
        double sba, exam, total;
    } cases[] = {
        {60, 40, 75, 64, 70.6},
        {50, 50, 75, 64, 69.5},
        {50, 50, 89.95, 90, 90.0},  // 89.975 rounds half away from zero
        {60, 40, 0, 0, 0.0},
        {60, 40, 100, 100, 100.0},
        {50, 50, 56.5, 0, 28.3},  // 56.5 / 100 * 50 falls just below 28.25
        {50, 50, 56.5, 34, 45.3},
    };
    // The first row works out as 75 * 0.6 + 64 * 0.4 = 45 + 25.6 = 70.6. For 56.5 and 34 at equal
    // weights the sum is 28.25 + 17 = 45.25, which must become 45.3 although the binary value may
    // sit slightly under the tie.
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(computeWeightedTotal(c.sbaWeight, c.examWeight, c.sba, c.exam), c.total)
            << c.sba << " / " << c.exam;
    }
    // Grading works on the rounded total: 89.975 is below the limit of 90 and would earn "2", but
    // it is rounded to 90.0 first and earns "1".
    EXPECT_EQ(gradeForScore(computeWeightedTotal(50, 50, 89.95, 90), GradeCluster::jhs), "1");
    // The parts a report card prints beside the total round the same way.
    const struct {
        int weight;
        double raw, part;
    } parts[] = {{50, 56.5, 28.3}, {50, 72.5, 36.3}, {50, 60.5, 30.3}, {50, 34, 17.0}, {60, 88, 52.8}, {40, 91.5, 36.6}};
    // Raw 72.5 at weight 50 is 36.25 and prints as 36.3; raw 91.5 at weight 40 is exactly 36.6 and
    // needs no rounding.
    for (const auto &p : parts)
        EXPECT_DOUBLE_EQ(weightedScore(p.weight, p.raw), p.part) << p.raw << " at " << p.weight;
    EXPECT_EQ(gradeForScore(computeWeightedTotal(60, 40, 75, 64), GradeCluster::jhs), "3");
}

TEST(Grading, GradeBands)
{
    using C = GradeCluster;
    // Lower limits are inclusive, so 90 earns "1" and 89.9 earns "2". Values such as 49.9 and 79.9
    // are the closest a total with one decimal can come to the next band without reaching it.
    const struct {
        double total;
        C cluster;
        const char *grade;
    } cases[] = {
        {90, C::jhs, "1"},   {89.9, C::jhs, "2"}, {70, C::jhs, "3"},  {60, C::jhs, "4"},   {55, C::jhs, "5"},
        {50, C::jhs, "6"},   {49.9, C::jhs, "7"}, {40, C::jhs, "8"},  {39.9, C::jhs, "9"}, {kNaN, C::jhs, "9"},
        {80, C::upperPrimary, "A"},       {79.9, C::upperPrimary, "B"},       {60, C::upperPrimary, "C"},
        {50, C::upperPrimary, "D"},       {49.9, C::upperPrimary, "F"},       {kNaN, C::upperPrimary, "F"},
        {80, C::lowerPrimary, "Level 4"}, {65, C::lowerPrimary, "Level 3"},   {50, C::lowerPrimary, "Level 2"},
        {49.9, C::lowerPrimary, "Level 1"},
        {90, C::preschool, "Excellent"},  {75, C::preschool, "Good"},         {55, C::preschool, "Satisfactory"},
        {54.9, C::preschool, "Needs Improvement"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gradeForScore(c.total, c.cluster), c.grade) << c.total << " in cluster " << int(c.cluster);
}

TEST(Grading, Descriptors)
{
    using C = GradeCluster;
    // A grade only has meaning together with its own cluster: "A" is Excellent in upperPrimary but
    // Fail in jhs, where it is unknown. Unknown grades get the lowest descriptor, except in
    // preschool, where the grade text is handed back unchanged.
    const struct {
        const char *grade;
        C cluster;
        const char *descriptor;
    } cases[] = {
        {"Good", C::preschool, "Good"},
        {"anything", C::preschool, "anything"},
        {"Level 4", C::lowerPrimary, "Highly Proficient"},
        {"Level 2", C::lowerPrimary, "Approaching Proficiency"},
        {"Level 1", C::lowerPrimary, "Developing"},
        {"level 4", C::lowerPrimary, "Developing"},  // comparisons are case-sensitive
        {"A", C::upperPrimary, "Excellent"},
        {"D", C::upperPrimary, "Credit"},
        {"F", C::upperPrimary, "Fail"},
        {"1", C::jhs, "Excellent"},
        {"4", C::jhs, "High Credit"},
        {"8", C::jhs, "Weak Pass"},
        {"9", C::jhs, "Fail"},
        {"A", C::jhs, "Fail"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gradeDescriptor(c.grade, c.cluster), c.descriptor) << c.grade;
}

TEST(Grading, Colors)
{
    // No cluster is passed to gradeColor, so letters, numbers, levels and words share one mapping.
    // Grey is for no grade, either empty or a dash, while an unrecognised text such as "a" comes
    // out red like a poor grade.
    const QColor grey("#44464F"), green("#22C55E"), blue("#3B82F6"), amber("#F59E0B"), red("#BA1A1A");
    const struct {
        QString grade;
        QColor color;
    } cases[] = {
        {"", grey},         {QStringLiteral("\u2014"), grey},
        {"A", green},       {"1", green},  {"2", green},     {"Level 4", green}, {"Excellent", green},
        {"B", blue},        {"3", blue},   {"Level 3", blue}, {"Good", blue},
        {"C", amber},       {"5", amber},  {"Level 2", amber}, {"Satisfactory", amber},
        {"D", red},         {"6", red},    {"Level 1", red},  {"Needs Improvement", red}, {"a", red},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gradeColor(c.grade), c.color) << c.grade.toStdString();
}

TEST(Grading, RemarkForAverage)
{
    // Averages are not rounded before the limits are applied: 79.99 would be 80.0 at one decimal,
    // yet it stays below "Exceptional", and 44.99 likewise stays below 45. Only the opening words
    // are compared here; one remark is checked in full below.
    const struct {
        double average;
        const char *startsWith;
    } cases[] = {
        {100, "Exceptional"}, {80, "Exceptional"}, {79.99, "A highly commendable"}, {70, "A highly commendable"},
        {55, "A satisfactory"}, {45, "Passed, but"}, {44.99, "Needs serious"}, {kNaN, "Needs serious"},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(academicRemarkForAverage(c.average).startsWith(c.startsWith)) << c.average;
    EXPECT_EQ(academicRemarkForAverage(45),
              "Passed, but has rooms for improvement. Needs consistent home review next term.");
}

TEST(Grading, CompetenciesInReportCardOrder)
{
    // Comparing the whole list checks the order and the number of entries at once, so adding,
    // removing or moving a competency fails here. The two index checks after it tie the texts to
    // the first and last positions.
    QStringList keys;
    for (const CompetencyDef &def : kCompetencies)
        keys.append(def.key);
    EXPECT_EQ(keys, QStringList({"ctps", "ci", "cc", "cigc", "pdl", "dl"}));
    EXPECT_EQ(kCompetencies[0].label, "Critical Thinking & Problem Solving");
    EXPECT_EQ(kCompetencies[5].description, "Proficient use of ICT tools and digital resources");
}

}  // namespace
}  // namespace lorvane
