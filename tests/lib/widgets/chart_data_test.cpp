/*
 * Checks the figures behind the charts without drawing any: labels, axis ranges, time slots,
 * rankings and percentages. Small builders make Firestore documents in memory, the chart functions
 * reduce them to series, totals or sections, and the tests compare the results with sums worked
 * out by hand. The current time is passed in as an argument, so the month and week tests do not
 * depend on the day they run. Many rows hold missing fields or values of the wrong type, which
 * must be left out or counted as zero.
 */
#include "lib/theme/app_colors.h"
#include "lib/widgets/charts/chart_data.h"

#include <gtest/gtest.h>

namespace lorvane::charts {
namespace {

using cloud::Value;
using cloud::ValueMap;

// Builds a time in the machine's own zone. The default of noon keeps a date well away from
// midnight, so only tests that pass an hour probe the edge of a day.
QDateTime local(int y, int m, int d, int h = 12, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// Amount and time are taken as Value so that a test can pass text, a number or null where the
// chart code expects another type. A null status or an empty method leaves that key out of the
// document altogether, which is a different case from a key holding an empty value.
FirestoreDoc payment(const Value &amount, const Value &createdAt, const char *status = "verified",
                     std::optional<Value> method = std::nullopt)
{
    ValueMap data{{QStringLiteral("amount"), amount}, {QStringLiteral("createdAt"), createdAt}};
    if (status) {
        data.insert(QStringLiteral("status"), Value(status));
    }
    if (method) {
        data.insert(QStringLiteral("method"), *method);
    }
    // The counter is shared by all tests in the run, so every payment gets its own id, but the
    // number depends on which tests ran before. Do not compare these ids with fixed text.
    static int next = 0;
    return FirestoreDoc(QStringLiteral("p%1").arg(++next), data);
}

// Every submission has the same id, so the expected counts hold only if documents are counted one
// by one and not merged by id.
FirestoreDoc submission(std::optional<Value> subject)
{
    ValueMap data;
    if (subject) {
        data.insert(QStringLiteral("subject"), *subject);
    }
    return FirestoreDoc(QStringLiteral("g"), data);
}

TEST(ChartLabels, MoneyShortForms)
{
    // The short form is chosen before rounding: 999.6 is below 1000, so it shows as 1000 and not
    // as 1k. The axis rounds to whole thousands, 1500 giving 2k, while the tooltip keeps one
    // decimal, 1.5k.
    const struct {
        double value;
        const char *axis;
        const char *tooltip;
    } rows[] = {
        {0, "0", "GHS 0"},
        {950, "950", "GHS 950"},
        {999.4, "999", "GHS 999"},
        {999.6, "1000", "GHS 1000"},
        {1000, "1k", "GHS 1.0k"},
        {1500, "2k", "GHS 1.5k"},
        {12500, "13k", "GHS 12.5k"},
        {1250000, "1250k", "GHS 1250.0k"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(moneyAxisLabel(row.value), QString::fromUtf8(row.axis)) << row.value;
        EXPECT_EQ(moneyTooltip(row.value), QString::fromUtf8(row.tooltip)) << row.value;
    }
}

TEST(ChartLabels, FeeDonutShortAmounts)
{
    // Here too the unit is picked from the unrounded value, so 999.5 reads 1000 without a k. From
    // a million up the unit is M: 1234567 / 1000000 is 1.23, shown as 1.2M.
    const struct {
        const char *currency;
        double value;
        const char *text;
    } rows[] = {
        {"₵", 1234567, "₵ 1.2M"},
        {"GHS", 1000000, "GHS 1.0M"},
        {"GHS", 12480, "GHS 12.5k"},
        {"GHS", 999.5, "GHS 1000"},
        {"GHS", 950, "GHS 950"},
        {"GHS", 250, "GHS 250"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(shortAmount(QString::fromUtf8(row.currency), row.value), QString::fromUtf8(row.text));
    }
}

TEST(ChartLabels, AxisTicksLeaveOutZeroAndTheMaximum)
{
    for (const auto &[max, pixels] : {std::pair{13.0, 176.0}, {130.0, 168.0}, {100.0, 146.0}, {6500.0, 168.0}}) {
        const QList<double> ticks = axisTicks(max, pixels);
        ASSERT_FALSE(ticks.isEmpty()) << max;
        EXPECT_GT(ticks.first(), 0);
        EXPECT_LT(ticks.last(), max);
        // Evenly stepped, at most one label per 40 pixels or so.
        EXPECT_LE(ticks.size(), int(pixels / 40) + 1);
    }
    // A maximum that is itself a step is not labelled.
    EXPECT_EQ(axisTicks(100, 160), (QList<double>{50}));
    EXPECT_EQ(axisTicks(13, 176), (QList<double>{5, 10}));
    // With a maximum of zero there is no room between the two ends, so the list is empty; callers
    // must not take its first element unchecked.
    EXPECT_TRUE(axisTicks(0, 160).isEmpty());
}

TEST(EnrollmentBarChart, AxisMaximum)
{
    // All zeros and empty lists both give 10, so the axis never collapses to no height. Otherwise
    // it ends above the tallest value: 4 gives 5, and 1 gives 2.
    EXPECT_EQ(enrollmentAxisMax({0, 0, 0}, {0, 0, 0}), 10);
    EXPECT_EQ(enrollmentAxisMax({}, {}), 10);
    EXPECT_EQ(enrollmentAxisMax({1, 4}, {2, 0}), 5);
    EXPECT_EQ(enrollmentAxisMax({3}, {10}), 13);
    EXPECT_EQ(enrollmentAxisMax({1}, {0}), 2);
}

TEST(MonthlyCollections, SixMonthsAcrossTheYearBoundary)
{
    // With January 2026 as the current month, slot 0 is August 2025 and slot 5 is January. The
    // rows sit on the first and last minutes of months to catch an error of one slot.
    const QDateTime now = local(2026, 1, 20);
    const QList<FirestoreDoc> payments = {
        payment(500, local(2025, 12, 31, 23, 59)),               // slot 4
        payment(250.5, local(2025, 12, 1, 0, 0)),                // slot 4
        payment(qint64(100), local(2025, 8, 1, 0, 0)),           // slot 0, an integer amount
        payment(900, local(2025, 7, 31, 23, 59)),                // older than slot 0
        payment(800, local(2026, 2, 1, 0, 0)),                   // later than this month
        payment(700, local(2026, 1, 5), "pending"),              // not verified
        payment(600, local(2026, 1, 5), nullptr),                // no status
        payment(650, Value("2026-01-05")),                       // not a timestamp
        payment(Value("40"), local(2026, 1, 6)),                 // amount as text counts 0
        payment(40, local(2026, 1, 6)),                          // slot 5
    };
    const SlotSeries series = monthlyCollections(payments, now);
    QStringList labels;
    QList<double> totals;
    for (const ChartSlot &slot : series.points) {
        labels << slot.label;
        totals << slot.total;
    }
    EXPECT_EQ(labels, (QStringList{"Aug", "Sep", "Oct", "Nov", "Dec", "Jan"}));
    // December is 500 + 250.5 = 750.5. January holds only the 40, as the text amount adds nothing.
    EXPECT_EQ(totals, (QList<double>{100, 0, 0, 0, 750.5, 40}));
    EXPECT_DOUBLE_EQ(series.max, 750.5);
    EXPECT_DOUBLE_EQ(series.axisMax, 750.5 * 1.3);
    EXPECT_TRUE(monthlyHasData(series));

    const SlotSeries none = monthlyCollections({payment(700, local(2026, 1, 5), "failed")}, now);
    EXPECT_FALSE(monthlyHasData(none));
    // With nothing to show the maximum is 0, and 0 * 1.3 would leave an axis without height, so
    // 100 stands in.
    EXPECT_DOUBLE_EQ(none.axisMax, 100);
    // February runs from September.
    EXPECT_EQ(monthlyCollections({}, local(2026, 2, 1)).points.first().label, QStringLiteral("Sep"));
}

TEST(WeeklyCollections, EightMondayToSundayWeeks)
{
    // Wednesday 11 March 2026; this week began on Monday 9 March.
    const QDateTime now = local(2026, 3, 11, 9, 0);
    // Slot 0 starts 49 days before Monday 9 March, on 19 January. Payments at Monday 00:00 and
    // late on Sunday fix both ends of a week.
    const QList<FirestoreDoc> payments = {
        payment(300, local(2026, 3, 15, 23, 30)),  // Sunday night of this week: slot 7
        payment(200, local(2026, 3, 9, 0, 0)),     // Monday 00:00 of this week: slot 7
        payment(120, local(2026, 3, 8, 23, 59)),   // Sunday before: slot 6
        payment(80, local(2026, 1, 19, 0, 0)),     // Monday of slot 0
        payment(999, local(2026, 1, 12, 10, 0)),   // the Monday eight weeks back: ignored
        payment(999, local(2026, 3, 16, 0, 0)),    // next week: ignored
        payment(999, local(2026, 3, 10), "pending"),
        payment(999, Value(qint64(1773000000))),   // a number, not a timestamp
    };
    const SlotSeries series = weeklyCollections(payments, now);
    QStringList labels;
    QList<double> totals;
    for (const ChartSlot &slot : series.points) {
        labels << slot.label;
        totals << slot.total;
    }
    // The week of Monday 26 January ends in February and keeps the Monday's month.
    EXPECT_EQ(labels, (QStringList{"Jan19", "Jan26", "Feb2", "Feb9", "Feb16", "Feb23", "Mar2", "Mar9"}));
    EXPECT_EQ(totals, (QList<double>{80, 0, 0, 0, 0, 0, 120, 500}));
    // This week holds 300 + 200 = 500, the highest total, and 500 * 1.3 is 650, the same headroom
    // as in the monthly chart.
    EXPECT_DOUBLE_EQ(series.axisMax, 650);

    const SlotSeries flat = weeklyCollections({payment(999, local(2026, 3, 10), "pending")}, now);
    EXPECT_EQ(flat.max, 0);
    EXPECT_EQ(flat.axisMax, 100);
}

TEST(SubjectSubmissions, TopSixByCountStableOnTies)
{
    QList<FirestoreDoc> subs;
    auto add = [&](const char *subject, int times) {
        for (int i = 0; i < times; ++i) {
            subs.append(submission(Value(subject)));
        }
    };
    add("Science", 2);
    add("English", 4);
    add("French", 1);  // ties with ICT and RME for sixth place, but came first
    add("Maths", 5);
    add("ICT", 1);
    add("History", 3);
    add("Creative Arts", 2);
    add("RME", 1);
    // Missing, empty and numeric subjects name no subject. Gathered under one label they would
    // count 3 and push into the top six, so the expected list shows that they are not.
    subs.append(submission(std::nullopt));
    subs.append(submission(Value("")));
    subs.append(submission(Value(qint64(7))));
    const QList<SubjectCount> top = topSubjects(subs);
    QStringList names;
    QList<int> counts;
    for (const SubjectCount &row : top) {
        names << row.subject;
        counts << row.count;
    }
    EXPECT_EQ(names, (QStringList{"Maths", "English", "History", "Science", "Creative Arts", "French"}));
    EXPECT_EQ(counts, (QList<int>{5, 4, 3, 2, 2, 1}));
    EXPECT_TRUE(topSubjects({submission(std::nullopt)}).isEmpty());

    // From three to six rows the heights fit 44 a row plus 8: 3 * 44 + 8 = 140 and 6 * 44 + 8 =
    // 272. One or two rows are held at 100, and seven stop at 280 where the sum would give 316.
    const struct {
        int rows;
        int height;
    } heights[] = {{0, 80}, {1, 100}, {2, 100}, {3, 140}, {6, 272}, {7, 280}};
    for (const auto &row : heights) {
        EXPECT_EQ(subjectChartHeight(row.rows), row.height) << row.rows;
    }
}

QStringList captions(const QList<DonutSection> &sections, bool touched = false)
{
    QStringList out;
    for (const DonutSection &s : sections) {
        out << (touched ? s.touchedCaption : s.caption);
    }
    return out;
}

TEST(RoundCharts, PercentagesPerChart)
{
    // The fee donut makes its two shares add up to 100; the others round each on its own.
    EXPECT_EQ(captions(feeCollectionSections(750, 250, "GHS")), (QStringList{"75%", "25%"}));
    EXPECT_EQ(captions(feeCollectionSections(750, 250, "GHS"), true), (QStringList{"GHS 750", "GHS 250"}));
    // 7 of 8 is 87.5%, rounded to 88, and the other share is the remainder, 100 - 88 = 12.
    EXPECT_EQ(captions(feeCollectionSections(7, 1, "GHS")), (QStringList{"88%", "12%"}));
    EXPECT_EQ(feeCollectedPercent(7, 1), 88);
    EXPECT_EQ(feeCollectedPercent(0, 0), 0);
    EXPECT_TRUE(feeCollectionSections(0, 0, "GHS").isEmpty());
    EXPECT_EQ(feeCollectionSections(750, 250, "GHS")[1].color, AppColors::withOpacity(AppColors::chartRed(), 0.75));

    // The pending count comes first in the call, but the published section comes first in the
    // result. Rounded separately, 87.5 and 12.5 become 88 and 13, which add up to 101.
    EXPECT_EQ(captions(gradeStatusSections(1, 7)), (QStringList{"88%", "13%"}));
    EXPECT_EQ(captions(gradeStatusSections(1, 7), true), (QStringList{"Published", "Pending"}));
    // A grade status with no entries keeps its section with value 0, so the order of the two is
    // fixed. The tenant health chart below drops empty sections, which moves Critical up to index
    // 1.
    const auto allPublished = gradeStatusSections(0, 3);
    ASSERT_EQ(allPublished.size(), 2);
    EXPECT_EQ(allPublished[1].value, 0);
    EXPECT_TRUE(gradeStatusSections(0, 0).isEmpty());

    EXPECT_EQ(captions(tenantHealthSections(1, 1, 1)), (QStringList{"33%", "33%", "33%"}));
    const auto health = tenantHealthSections(5, 0, 1);
    ASSERT_EQ(health.size(), 2);
    EXPECT_EQ(health[1].color, AppColors::chartRed());
    EXPECT_EQ(health[1].touchedCaption, QStringLiteral("Critical\n17%"));
    EXPECT_TRUE(tenantHealthSections(0, 0, 0).isEmpty());
}

TEST(PaymentMethods, TotalsLegendAndSections)
{
    const QDateTime at = local(2026, 1, 5);
    const QList<FirestoreDoc> payments = {
        payment(100, at, "verified", std::nullopt),                  // no method: cash
        payment(300, at, "verified", Value("mobile_money")),
        payment(50, at, "verified", Value("card")),                  // unknown: grey, no legend entry
        payment(100, at, "verified", Value("cash")),
        payment(5000, at, "pending", Value("cheque")),               // ignored entirely
        payment(200, at, "verified", Value("bank_transfer")),
    };
    // Totals run from largest to smallest: 300, 200, 200, 50. Cash is 100 without a method plus
    // 100 marked as cash, and the pending cheque leaves no entry.
    const QList<MethodTotal> totals = paymentMethodTotals(payments);
    ASSERT_EQ(totals.size(), 4);
    EXPECT_EQ(totals[0].method, QStringLiteral("mobile_money"));
    // cash (200) ties with bank_transfer (200) and appeared first.
    EXPECT_EQ(totals[1].method, QStringLiteral("cash"));
    EXPECT_EQ(totals[2].method, QStringLiteral("bank_transfer"));
    EXPECT_EQ(totals[3].method, QStringLiteral("card"));

    QStringList legend;
    for (const ChartLegendItem &item : paymentMethodLegend(totals)) {
        legend << item.label;
    }
    EXPECT_EQ(legend, (QStringList{"Mobile Money", "Cash", "Bank Transfer"}));

    const QList<DonutSection> sections = paymentMethodSections(totals);
    // The shares are taken of 750: 300 is 40%, 200 is 26.7% and 50 is 6.7%. Each is rounded alone,
    // so the captions add up to 101.
    EXPECT_EQ(captions(sections), (QStringList{"40%", "27%", "27%", "7%"}));
    EXPECT_EQ(sections[3].color, AppColors::grey());
    EXPECT_EQ(sections[3].touchedCaption, QStringLiteral("card\n7%"));
    EXPECT_EQ(sections[0].touchedCaption, QStringLiteral("Mobile Money\n40%"));

    // Verified payments adding up to nothing: no sections, but their legend stays.
    const QList<MethodTotal> zero =
        paymentMethodTotals({payment(0, at, "verified", Value("cheque")), payment(Value(), at)});
    // Sections need a sum above zero to divide by, but the legend needs only the methods: cheque,
    // and cash for the payment that has neither an amount nor a method.
    EXPECT_TRUE(paymentMethodSections(zero).isEmpty());
    EXPECT_EQ(paymentMethodLegend(zero).size(), 2);
}

}  // namespace
}  // namespace lorvane::charts
