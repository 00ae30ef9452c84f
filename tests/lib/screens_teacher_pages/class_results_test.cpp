// The figures of a class's term: calendar, totals, averages and positions,
// report-card rows and weights, attendance counts, leave checks and colours.

#include "lib/screens/teacher/pages/class_results.h"
#include "records/school_records.h"

#include <gtest/gtest.h>

namespace lorvane::teacher {
namespace {

using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

// A null value leaves its key out altogether, so a test can tell a missing score from one that is
// stored but unreadable.
ValueMap row(const QString &studentId, const Value &sba, const Value &exam, const Value &score = Value())
{
    ValueMap r{{QStringLiteral("studentId"), studentId}};
    if (!sba.isNull())
        r.insert(QStringLiteral("rawSba"), sba);
    if (!exam.isNull())
        r.insert(QStringLiteral("rawExam"), exam);
    if (!score.isNull())
        r.insert(QStringLiteral("score"), score);
    return r;
}

// Passing std::nullopt stores no academicYear at all, which the functions under test treat
// differently from another year. Entries of `extra` are inserted last and replace the defaults.
FirestoreDoc submission(const QString &id, const QString &subject, const ValueList &rows,
                        const std::optional<QString> &year = QStringLiteral("2025/2026"), ValueMap extra = {})
{
    ValueMap data{{QStringLiteral("subject"), subject}, {QStringLiteral("records"), rows}};
    if (year)
        data.insert(QStringLiteral("academicYear"), *year);
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        data.insert(it.key(), it.value());
    return FirestoreDoc(id, data);
}

FirestoreDoc student(const QString &id) { return FirestoreDoc(id, {{QStringLiteral("firstName"), id}}); }

TEST(TeacherCalendar, YearTermAndTermDays)
{
    struct Case {
        QDate day;
        QString year, term;
    };
    // The dates lie on both sides of the boundaries: 31 August 2026 still belongs to the third
    // term of 2025/2026, and the next day opens 2026/2027. Likewise 30 April ends the second term
    // and 1 May begins the third.
    const Case cases[] = {
        {QDate(2026, 8, 31), QStringLiteral("2025/2026"), QStringLiteral("Third Term")},
        {QDate(2026, 9, 1), QStringLiteral("2026/2027"), QStringLiteral("First Term")},
        {QDate(2026, 3, 15), QStringLiteral("2025/2026"), QStringLiteral("Second Term")},
        {QDate(2026, 4, 30), QStringLiteral("2025/2026"), QStringLiteral("Second Term")},
        {QDate(2026, 5, 1), QStringLiteral("2025/2026"), QStringLiteral("Third Term")},
        {QDate(2026, 12, 31), QStringLiteral("2026/2027"), QStringLiteral("First Term")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(academicYearOn(c.day), c.year) << c.day.toString().toStdString();
        EXPECT_EQ(termLabelOn(c.day), c.term) << c.day.toString().toStdString();
    }

    // Two years before the given one and one after. The year 1999 has no effect here because the
    // text can be read; in the next check it can't, so the list is built around 2026 and starts
    // two years earlier, at 2024/2025.
    EXPECT_EQ(academicYearOptions(QStringLiteral("2025/2026"), 1999),
              (QStringList{"2023/2024", "2024/2025", "2025/2026", "2026/2027"}));
    EXPECT_EQ(academicYearOptions(QStringLiteral("next/year"), 2026).first(), QStringLiteral("2024/2025"));

    using Days = std::pair<QDate, QDate>;
    // The three terms join without a gap. The first lies in the earlier calendar year of the pair,
    // the other two in the later one.
    EXPECT_EQ(termDays("2025/2026", "1"), Days(QDate(2025, 9, 1), QDate(2025, 12, 31)));
    EXPECT_EQ(termDays("2025/2026", "2"), Days(QDate(2026, 1, 1), QDate(2026, 4, 30)));
    EXPECT_EQ(termDays("2025/2026", "3"), Days(QDate(2026, 5, 1), QDate(2026, 8, 31)));
    // An unknown term or an unreadable year gives no value, not a made-up range.
    EXPECT_FALSE(termDays("2025/2026", "4"));
    EXPECT_FALSE(termDays("soon", "1"));
}

TEST(SubjectScores, TotalsAndGradesFromRawScoresByLevel)
{
    struct Case {
        const char *className;
        Value sba, exam;
        double total;
        const char *grade;
    };
    // The level decides both the weights and the grade scale. JHS weighs 60 to 40, so 72.5 and 60
    // give 43.5 + 24 = 67.5; the primary classes here weigh both halves equally, so 79 and 80 give
    // 79.5. Scores may be stored as text or as numbers.
    const Case cases[] = {
        {"JHS 2", QStringLiteral("72.5"), QStringLiteral("60"), 67.5, "4"},
        {"JHS 2", qint64(90), qint64(90), 90.0, "1"},
        {"Primary 5", qint64(79), qint64(80), 79.5, "B"},
        {"Primary 5", qint64(40), qint64(60), 50.0, "D"},
        {"Primary 2", qint64(45), qint64(44), 44.5, "Level 1"},
        {"Primary 5", qint64(70), Value(), 35.0, "F"},           // no exam score counts 0
        {"Primary 5", QStringLiteral("n/a"), qint64(80), 40.0, "F"},  // unreadable counts 0
    };
    for (const Case &c : cases) {
        const auto scores = subjectScoresByStudent({submission("g1", "Maths", {row("s1", c.sba, c.exam)})},
                                                   QStringLiteral("2025/2026"), detectCluster(c.className));
        // Fatal, because first() below must not be called on an empty list.
        ASSERT_EQ(scores.value("s1").size(), 1) << c.className;
        EXPECT_DOUBLE_EQ(scores.value("s1").first().total, c.total) << c.className;
        EXPECT_EQ(scores.value("s1").first().grade, QString::fromUtf8(c.grade)) << c.className;
    }
}

TEST(SubjectScores, OnlyTheNewestSubmissionOfASubjectCountsAndOnlyForTheYear)
{
    // Newest first, as the query delivers them.
    const QList<FirestoreDoc> submissions = {
        submission("new-maths", "Maths", {row("s1", qint64(80), qint64(80))}),
        submission("english", "English", {row("s1", qint64(60), qint64(60))}),
        submission("old-maths", "Maths", {row("s1", qint64(10), qint64(10))}),
        submission("no-year", "Science", {row("s1", qint64(100), qint64(100))}, std::nullopt),
        submission("last-year", "French", {row("s1", qint64(100), qint64(100))}, QStringLiteral("2024/2025")),
    };
    // The first Maths met is the newest, so old-maths is passed over. Science without a year is
    // dropped here, while reportCardRows keeps such a submission.
    const auto scores = subjectScoresByStudent(submissions, "2025/2026", GradeCluster::upperPrimary);
    const auto list = scores.value("s1");
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].subject, "Maths");
    EXPECT_DOUBLE_EQ(list[0].total, 80.0);
    EXPECT_EQ(list[1].subject, "English");
    // (80 + 60) / 2. Counting the old Maths as well would have given 50.
    EXPECT_DOUBLE_EQ(*averageOf(list), 70.0);
    // Without scores there is no average, which is not the same as an average of zero.
    EXPECT_FALSE(averageOf({}));
}

TEST(Ranking, AveragesOrderStudentsAndThoseWithoutComeLast)
{
    // b and e are tied on purpose, and a and d are missing.
    const QHash<QString, double> averages{{"b", 80.0}, {"c", 91.5}, {"e", 80.0}};
    const auto ranked = rankByAverage({student("a"), student("b"), student("c"), student("d"), student("e")},
                                      [&](const QString &id) -> std::optional<double> {
                                          if (averages.contains(id))
                                              return averages.value(id);
                                          return std::nullopt;
                                      });
    QStringList order;
    for (const RankedStudent &r : ranked)
        order << r.student.id() + QString::number(r.position);
    // c leads with 91.5. The tied b and e keep their given order and take positions 2 and 3
    // instead of sharing one; a and d follow in their given order and are still numbered.
    EXPECT_EQ(order, (QStringList{"c1", "b2", "e3", "a4", "d5"}));
    EXPECT_FALSE(ranked.last().average);
}

TEST(ReportCardRows, RowsWeightsAndAverages)
{
    // Newest first again: maths2 is the resubmission of maths1. These rows carry a finished score
    // and no raw ones.
    const QList<FirestoreDoc> submissions = {
        submission("maths2", "Maths", {row("s1", Value(), Value(), QStringLiteral("67.5"))}, QStringLiteral("2025/2026"),
                   {{QStringLiteral("sbaWeight"), qint64(70)}}),
        submission("english", "English", {row("s1", Value(), Value(), QStringLiteral("80"))}, std::nullopt,
                   {{QStringLiteral("sbaWeight"), qint64(40)}, {QStringLiteral("examWeight"), 60.0}}),
        submission("maths1", "Maths", {row("s1", Value(), Value(), QStringLiteral("10"))}),
        submission("other-year", "Science", {row("s1", Value(), Value(), qint64(99))}, QStringLiteral("2024/2025")),
    };
    const ReportCardRows rows = reportCardRows(submissions, "2025/2026", GradeCluster::jhs);
    const auto mine = rows.byStudent.value("s1");
    ASSERT_EQ(mine.size(), 2);  // the resubmitted Maths once, English without a year counts
    EXPECT_EQ(mine[0].value("subject").toString(), "Maths");
    EXPECT_EQ(mine[1].value("subject").toString(), "English");
    // (67.5 + 80) / 2; the 10 of the older Maths and the 99 of the other year play no part.
    EXPECT_DOUBLE_EQ(*reportAverage(mine), 73.75);
    // The oldest counting submission that stores a weight decides each weight.
    EXPECT_EQ(rows.sbaWeight, 40);
    // maths1 is older than English but stores no weights, so English decides: its 40 wins over the
    // 70 of the newer Maths, and its 60.0 is read as 60.
    EXPECT_EQ(rows.examWeight, 60);

    // With no weight stored the level's defaults apply, 60 to 40 for JHS and equal halves for
    // lower primary, even when the submission has no rows.
    const ReportCardRows defaults = reportCardRows({submission("g", "Maths", {})}, "2025/2026", GradeCluster::jhs);
    EXPECT_EQ(defaults.sbaWeight, 60);
    EXPECT_EQ(defaults.examWeight, 40);
    const ReportCardRows lower =
        reportCardRows({submission("g", "Maths", {})}, "2025/2026", GradeCluster::lowerPrimary);
    EXPECT_EQ(lower.sbaWeight, 50);
    EXPECT_EQ(lower.examWeight, 50);

    // A score that can't be read is left out of the report average, so nothing remains to average;
    // in subjectScoresByStudent an unreadable raw score counts as 0 instead.
    EXPECT_FALSE(reportAverage({row("s1", Value(), Value(), QStringLiteral("absent"))}));
    EXPECT_FALSE(reportAverage({}));
}

TEST(Attendance, CountsEveryMarkInTheTotal)
{
    QList<FirestoreDoc> days;
    // Six days, one mark each. "excused" has no counter of its own, and the capitals test that the
    // status is compared exactly.
    const char *marks[] = {"present", "present", "late", "absent", "excused", "PRESENT"};
    int day = 1;
    for (const char *mark : marks) {
        days.append(FirestoreDoc(QString::number(day++),
                                 {{QStringLiteral("records"),
                                   ValueList{ValueMap{{QStringLiteral("studentId"), QStringLiteral("s1")},
                                                      {QStringLiteral("status"), QString::fromLatin1(mark)}},
                                             QStringLiteral("not a row")}}}));
    }
    const auto counts = attendanceCounts(days);
    // Two present, one late and one absent make four; "excused" and "PRESENT" are found only in
    // the total of 6.
    EXPECT_EQ(counts.value("s1"), (AttendanceCounts{2, 1, 1, 6}));
    // The plain text beside each row is skipped and makes no entry for a student.
    EXPECT_EQ(counts.size(), 1);
}

TEST(Leave, DatesAndLabels)
{
    // No value means the dates are accepted; a leave of a single day starts and ends on the same
    // date.
    EXPECT_FALSE(leaveDatesError(QDate(2026, 3, 2), QDate(2026, 3, 2)));
    EXPECT_FALSE(leaveDatesError(QDate(2026, 3, 2), QDate(2026, 3, 9)));
    EXPECT_EQ(leaveDatesError(QDate(2026, 3, 2), QDate(2026, 3, 1)),
              QStringLiteral("End date must be on or after start date."));
    EXPECT_EQ(leaveLabel("professional-development"), "Professional Development");
    // A kind of leave that isn't known is shown as it is stored.
    EXPECT_EQ(leaveLabel("sabbatical"), "sabbatical");
}

TEST(TimetableColours, SubjectHash)
{
    struct Case {
        QString subject;
        QRgb colour;
    };
    // The numbers beside the cases agree with multiplying by 31, adding each character code and
    // keeping 16 bits. "abc" runs 97, 3105, 96354, and 96354 - 65536 = 30818. A change to the hash
    // would give subjects other colours.
    const Case cases[] = {
        {QString(), 0xFF001948},
        {QStringLiteral("abc"), 0xFF3B82F6},                       // 30818
        {QStringLiteral("Maths"), 0xFF22C55E},                     // 59979: passes 16 bits on the way
        {QStringLiteral("Science"), 0xFFF59E0B},                   // 12868
        {QStringLiteral("Religious & Moral Ed. (RME)"), 0xFF001948},  // 33426
    };
    for (const Case &c : cases)
        EXPECT_EQ(subjectColor(c.subject).rgba(), c.colour) << c.subject.toStdString();
}

}  // namespace
}  // namespace lorvane::teacher
