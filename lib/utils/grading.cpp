/*
 * Turns class names and percent scores into the grades, descriptors, colours and remarks of a
 * report. A class name is first matched to a cluster, and that cluster then selects the weights,
 * the grade bands and the descriptor table. Scores are weighted and rounded to one decimal before
 * they are banded, so the printed total and its grade agree. The grade text links the later steps:
 * gradeDescriptor and gradeColor compare it literally, so a band renamed in gradeForScore must be
 * renamed there too.
 */
#include "lib/utils/grading.h"

#include "lib/utils/formats.h"

#include <QRegularExpression>
#include <array>
#include <utility>

namespace lorvane {

// The keys are where ratings are stored, so changing one cuts off the ratings already saved under
// it, while labels and descriptions can be reworded freely.
const QList<CompetencyDef> kCompetencies = {
    {"ctps", "Critical Thinking & Problem Solving", "Ability to analyze situations and design solutions"},
    {"ci", "Creativity & Innovation", "Original thinking and imaginative execution"},
    {"cc", "Communication & Collaboration", "Working effectively in teams & expressing ideas clearly"},
    {"cigc", "Cultural Identity & Global Citizenship", "Appreciation of Ghanaian heritage and global context"},
    {"pdl", "Personal Development & Leadership", "Self-discipline, ethics, and leadership qualities"},
    {"dl", "Digital Literacy", "Proficient use of ICT tools and digital resources"},
};

namespace {

// `[a-z]?` after a class number accepts a stream letter ("Primary 2A", "P6b"), the
// usual way schools name parallel classes. "jhs2" still has no word boundary
// between the letters and the digit and so falls through to the default.
const std::array<std::pair<QRegularExpression, GradeCluster>, 4> &clusterPatterns()
{
    // Compiled once, on the first call, and tried in this order. The patterns are lower case and
    // expect a lower-cased name. The closing word boundary stops a number from matching by its
    // first digit: "basic 10" does not count as "basic 1". Bare "class" numbers are split
    // differently from "primary" and "basic" ones, so "class 5" is lowerPrimary but "primary 5" is
    // upperPrimary.
    static const std::array<std::pair<QRegularExpression, GradeCluster>, 4> patterns{{
        {QRegularExpression(R"(\b(jhs|j\.h\.s|basic\s*[7-9][a-z]?|form\s*[1-3][a-z]?|junior\s*high)\b)"),
         GradeCluster::jhs},
        {QRegularExpression(R"(\b(p[4-6][a-z]?|primary\s*[4-6][a-z]?|class\s*[6-8][a-z]?|basic\s*[4-6][a-z]?)\b)"),
         GradeCluster::upperPrimary},
        {QRegularExpression(R"(\b(p[1-3][a-z]?|primary\s*[1-3][a-z]?|class\s*[3-5][a-z]?|basic\s*[1-3][a-z]?)\b)"),
         GradeCluster::lowerPrimary},
        {QRegularExpression(R"(\b(pre.?school|kg|kindergarten|nursery|creche|baby\s*class|class\s*[12][a-z]?)\b)"),
         GradeCluster::preschool},
    }};
    return patterns;
}

// One step of a grading scale: the lowest total that still earns the grade.
struct Band {
    double atLeast;
    const char *grade;
};

// Returns the first band the total reaches, so the bands must run from highest to lowest; in
// ascending order a total of 95 would stop at the lowest band. A total under the last bound gets
// `below`.
template <std::size_t N>
QString bandFor(double total, const std::array<Band, N> &bands, const char *below)
{
    for (const Band &band : bands) {
        if (total >= band.atLeast)
            return QString::fromLatin1(band.grade);
    }
    return QString::fromLatin1(below);
}

}  // namespace

GradeCluster detectCluster(const QString &className)
{
    const QString name = className.toLower();
    // The first matching pattern decides, so a name that mentions two levels takes the earlier
    // entry of the table.
    for (const auto &[pattern, cluster] : clusterPatterns()) {
        if (pattern.match(name).hasMatch())
            return cluster;
    }
    return GradeCluster::upperPrimary;
}

AssessmentWeights clusterWeights(GradeCluster cluster)
{
    // The SBA weight comes first: 60 SBA and 40 exam for jhs, an even split for the other
    // clusters.
    return cluster == GradeCluster::jhs ? AssessmentWeights{60, 40} : AssessmentWeights{50, 50};
}

// Multiplying before dividing keeps a score like 56.5 at 50% on the double
// nearest 28.25 (56.5 / 100 * 50 lands below it), and rounding the decimal
// form keeps the printed parts and the total adding up.
double weightedScore(int weight, double raw)
{
    return formats::roundDecimal(raw * weight / 100, 1);
}

double computeWeightedTotal(int sbaWeight, int examWeight, double sba, double exam)
{
    // The two weights must add up to 100 for the result to be a percentage; they are not scaled
    // here. With weights 60 and 40, an SBA of 75 and an exam of 62 give (4500 + 2480) / 100 =
    // 69.8.
    const double total = (sba * sbaWeight + exam * examWeight) / 100;
    return formats::roundDecimal(total, 1);
}

QString gradeForScore(double total, GradeCluster cluster)
{
    // Totals are compared as given: 69.8 is a "4" for jhs and a "C" for upperPrimary, because
    // neither reaches the bound at 70.
    switch (cluster) {
    case GradeCluster::jhs: {
        static constexpr std::array<Band, 8> bands{{
            {90, "1"}, {80, "2"}, {70, "3"}, {60, "4"}, {55, "5"}, {50, "6"}, {45, "7"}, {40, "8"}}};
        return bandFor(total, bands, "9");
    }
    case GradeCluster::upperPrimary: {
        static constexpr std::array<Band, 4> bands{{{80, "A"}, {70, "B"}, {60, "C"}, {50, "D"}}};
        return bandFor(total, bands, "F");
    }
    case GradeCluster::lowerPrimary: {
        static constexpr std::array<Band, 3> bands{{{80, "Level 4"}, {65, "Level 3"}, {50, "Level 2"}}};
        return bandFor(total, bands, "Level 1");
    }
    case GradeCluster::preschool: {
        static constexpr std::array<Band, 3> bands{{{90, "Excellent"}, {75, "Good"}, {55, "Satisfactory"}}};
        return bandFor(total, bands, "Needs Improvement");
    }
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler can warn when a new cluster is not handled.
    return QString();
}

QString gradeDescriptor(const QString &grade, GradeCluster cluster)
{
    using Row = std::pair<const char *, const char *>;
    // The match is exact and case-sensitive. The lowest grade of a scale has no row and is covered
    // by `otherwise`, as is text that is not on the scale, an empty grade included.
    auto lookUp = [&grade](std::initializer_list<Row> rows, const char *otherwise) {
        for (const auto &[g, descriptor] : rows) {
            if (grade == QLatin1String(g))
                return QString::fromLatin1(descriptor);
        }
        return QString::fromLatin1(otherwise);
    };
    switch (cluster) {
    case GradeCluster::preschool:
        // The preschool bands are already words, so the grade is its own descriptor.
        return grade;
    case GradeCluster::lowerPrimary:
        return lookUp({{"Level 4", "Highly Proficient"}, {"Level 3", "Proficient"}, {"Level 2", "Approaching Proficiency"}},
                      "Developing");
    case GradeCluster::upperPrimary:
        return lookUp({{"A", "Excellent"}, {"B", "Very Good"}, {"C", "Good"}, {"D", "Credit"}}, "Fail");
    case GradeCluster::jhs:
        return lookUp({{"1", "Excellent"}, {"2", "Very Good"}, {"3", "Good"}, {"4", "High Credit"}, {"5", "Credit"},
                       {"6", "High Pass"}, {"7", "Pass"}, {"8", "Weak Pass"}},
                      "Fail");
    }
    return QString();
}

QColor gradeColor(const QString &grade)
{
    // The grade arrives without its cluster, so each list below mixes the scales. Pass the grade
    // and not its descriptor: "C" is amber, but its upperPrimary descriptor "Good" would match the
    // preschool grade and turn blue.
    auto isOneOf = [&grade](std::initializer_list<const char *> grades) {
        for (const char *g : grades) {
            if (grade == QLatin1String(g))
                return true;
        }
        return false;
    };
    // An empty grade or a dash means there is nothing to judge, so it gets neutral grey instead of
    // falling through to red.
    if (grade.isEmpty() || grade == QStringLiteral("\u2014"))
        return QColor(0x44, 0x46, 0x4F);
    if (isOneOf({"A", "1", "2", "Level 4", "Excellent"}))
        return QColor(0x22, 0xC5, 0x5E);
    if (isOneOf({"B", "3", "Level 3", "Good"}))
        return QColor(0x3B, 0x82, 0xF6);
    if (isOneOf({"C", "4", "5", "Level 2", "Satisfactory"}))
        return QColor(0xF5, 0x9E, 0x0B);
    // Whatever is left is red: "D", "F", "6" to "9", "Level 1", "Needs Improvement" and text that
    // is on no scale.
    return QColor(0xBA, 0x1A, 0x1A);
}

QString academicRemarkForAverage(double average)
{
    // Checked from the top down with inclusive bounds, and the same for all clusters: 69.9 gets
    // the remark for 55 and above. A NaN average fails each test and gets the last remark.
    if (average >= 80)
        return QStringLiteral("Exceptional academic result! Demonstrates total mastery of subjects. Keep it up.");
    if (average >= 70)
        return QStringLiteral("A highly commendable performance. Shows clear analytical strengths. Well done.");
    if (average >= 55)
        return QStringLiteral("A satisfactory terminal result. With regular studies, higher grades can be attained.");
    if (average >= 45)
        return QStringLiteral("Passed, but has rooms for improvement. Needs consistent home review next term.");
    return QStringLiteral("Needs serious attention to core concepts. Extra tutoring is highly recommended.");
}

}  // namespace lorvane
