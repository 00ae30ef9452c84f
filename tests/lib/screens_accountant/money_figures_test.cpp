/*
 * Checks the accountant's money calculations on documents built in memory, with no database,
 * window or replaced clock. Functions that depend on the current time take it as an argument, so
 * each case fixes its own moment. A period becomes a range of dates, the range selects payments
 * and expenses, and these are summed into totals by category and into percentage shares;
 * statements, dashboard texts and class totals are checked apart from that. Across these functions
 * a payment without a status counts as received, while a pending or failed one does not.
 */
#include "lib/screens/accountant/accountant_kit.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/accountant/money_figures.h"
#include "lib/utils/formats.h"

#include <gtest/gtest.h>

namespace lorvane::accountant {
namespace {

// Local time, and midnight when no time is given, so a bare date stands for the first moment of
// its day.
QDateTime at(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

// Builds a document straight from its fields, so that a test can leave a field out or give it the
// wrong type.
FirestoreDoc figureDoc(const QString &id, cloud::ValueMap data)
{
    return FirestoreDoc(id, std::move(data));
}

// Puts both edges and the label in one text, so a single comparison covers the whole range. The
// ISO format has no milliseconds, so an end of 23:59:59 is checked to the second only.
QString line(const ReportRange &range)
{
    return range.start.toString(Qt::ISODate) + u' ' + range.end.toString(Qt::ISODate) + u' ' + range.label;
}

// The periods are tried at the moments where they change: the last minute of December, January
// looking back into the old year, and a leap February. The terms run January to April, May to
// August and September to December, so 31 August at 23:00 is still Third Term and 1 September is
// First Term.
TEST(ReportRanges, MonthTermYearAndCustomEdges)
{
    const struct {
        ReportPeriod period;
        QDateTime now;
        const char *expected;
    } cases[] = {
        {ReportPeriod::ThisMonth, at(2026, 2, 14, 9), "2026-02-01T00:00:00 2026-02-28T23:59:59 This Month"},
        {ReportPeriod::ThisMonth, at(2026, 12, 31, 23, 59), "2026-12-01T00:00:00 2026-12-31T23:59:59 This Month"},
        {ReportPeriod::LastMonth, at(2027, 1, 15), "2026-12-01T00:00:00 2026-12-31T23:59:59 Last Month"},
        {ReportPeriod::LastMonth, at(2028, 3, 1), "2028-02-01T00:00:00 2028-02-29T23:59:59 Last Month"},
        {ReportPeriod::ThisTerm, at(2026, 8, 31, 23), "2026-05-01T00:00:00 2026-08-31T23:59:59 Third Term"},
        {ReportPeriod::ThisTerm, at(2026, 9, 1), "2026-09-01T00:00:00 2026-12-31T23:59:59 First Term"},
        {ReportPeriod::ThisTerm, at(2027, 1, 2), "2027-01-01T00:00:00 2027-04-30T23:59:59 Second Term"},
        {ReportPeriod::ThisTerm, at(2027, 4, 30), "2027-01-01T00:00:00 2027-04-30T23:59:59 Second Term"},
        {ReportPeriod::ThisYear, at(2026, 6, 6), "2026-01-01T00:00:00 2026-12-31T23:59:59 This Year"},
    };
    // These periods follow from the moment alone, so both custom dates are left empty.
    for (const auto &c : cases)
        EXPECT_EQ(line(rangeFor(c.period, std::nullopt, std::nullopt, c.now)), QLatin1String(c.expected))
            << c.now.toString(Qt::ISODate).toStdString();

    // The same day as start and end still gives a full day, from midnight to 23:59:59. The current
    // moment, in June, has no influence on a custom range.
    const ReportRange oneDay = rangeFor(ReportPeriod::Custom, QDate(2026, 3, 5), QDate(2026, 3, 5), at(2026, 6, 1));
    EXPECT_EQ(line(oneDay), QStringLiteral("2026-03-05T00:00:00 2026-03-05T23:59:59 Custom Period"));
    // Days and months are written without leading zeros.
    EXPECT_EQ(formats::slashDate(oneDay.start) + QStringLiteral(" — ") + formats::slashDate(oneDay.end),
              QStringLiteral("5/3/2026 — 5/3/2026"));
}

// One record stands for each reason to count or leave out an amount. The records to be left out
// carry 900 or 999, so a single one slipping in would show plainly in the totals.
TEST(ReportFigures, VerifiedIncomeByTemplateCategoryAndDatedExpenses)
{
    const ReportRange march = rangeFor(ReportPeriod::ThisMonth, std::nullopt, std::nullopt, at(2026, 3, 10));
    // The category of a payment is found through its template. "t-none" exists but names no
    // category, and the "deleted" template used by p3 is not in this list.
    const QList<FirestoreDoc> templates = {
        figureDoc("t-tuition", {{"category", "tuition"}}),
        figureDoc("t-bus", {{"category", "transport"}}),
        figureDoc("t-none", {}),
    };
    // p1 to p5 count: 100 + 50 + 20 + 5 + 7 = 182. p2 falls in the last second of March and still
    // belongs to it. p6 and p7 are not received, p8 is one second too late, and the date of p9 is
    // text rather than a time, so it fits no period.
    const QList<FirestoreDoc> payments = {
        figureDoc("p1", {{"amount", 100.0}, {"createdAt", at(2026, 3, 1)}, {"templateId", "t-tuition"}, {"status", "verified"}}),
        figureDoc("p2", {{"amount", 50.0}, {"createdAt", at(2026, 3, 31, 23, 59, 59)}, {"templateId", "t-bus"}}),
        figureDoc("p3", {{"amount", 20.0}, {"createdAt", at(2026, 3, 5)}, {"templateId", "deleted"}}),
        figureDoc("p4", {{"amount", 5.0}, {"createdAt", at(2026, 3, 5)}, {"templateId", "t-none"}}),
        figureDoc("p5", {{"amount", 7.0}, {"createdAt", at(2026, 3, 5)}}),
        figureDoc("p6", {{"amount", 900.0}, {"createdAt", at(2026, 3, 5)}, {"status", "pending"}}),
        figureDoc("p7", {{"amount", 900.0}, {"createdAt", at(2026, 3, 5)}, {"status", "failed"}}),
        figureDoc("p8", {{"amount", 900.0}, {"createdAt", at(2026, 4, 1)}}),
        figureDoc("p9", {{"amount", 900.0}, {"createdAt", QStringLiteral("2026-03-05")}}),
    };
    // e1 to e3 count: 30 + 400 + 12 = 442. e4 has its date as text, and e5 lies in the last second
    // of February.
    const QList<FirestoreDoc> expenses = {
        figureDoc("e1", {{"amount", 30.0}, {"date", at(2026, 3, 2)}, {"category", "utilities"}}),
        figureDoc("e2", {{"amount", 400.0}, {"date", at(2026, 3, 3)}, {"category", "rent"}}),
        figureDoc("e3", {{"amount", 12.0}, {"date", at(2026, 3, 4)}}),
        figureDoc("e4", {{"amount", 999.0}, {"date", QStringLiteral("2026-03-04")}}),
        figureDoc("e5", {{"amount", 999.0}, {"date", at(2026, 2, 28, 23, 59, 59)}}),
    };
    const ReportFigures figures = reportFigures(march, payments, expenses, templates);
    EXPECT_DOUBLE_EQ(figures.totalIncome, 182.0);
    EXPECT_DOUBLE_EQ(figures.totalExpenses, 442.0);
    EXPECT_DOUBLE_EQ(figures.net(), -260.0);
    EXPECT_EQ(finance::fmtGhs(figures.net()), QStringLiteral("GHS -260.00"));
    // p3, p4 and p5 share "Other": 20 + 5 + 7 = 32. "tuition" is turned into a display label,
    // while "transport" is shown as stored, just as "rent" is among the expenses.
    const CategoryTotals income{{"Tuition", 100.0}, {"transport", 50.0}, {"Other", 32.0}};
    EXPECT_EQ(figures.incomeByCategory, income) << "labels in the order they first occur";
    const CategoryTotals spent{{"Utilities", 30.0}, {"rent", 400.0}, {"Other", 12.0}};
    EXPECT_EQ(figures.expensesByCategory, spent);

    // The lines are ordered by amount, largest first, and no longer by first occurrence.
    const QList<CategoryLine> lines = categoryLines(figures.expensesByCategory);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].label, QStringLiteral("rent"));
    EXPECT_EQ(lines[0].share, 90);  // 400 / 442 = 90.5… → 90
    // Shares are rounded to the nearest whole percent: 30 / 442 is 6.8 % and becomes 7, and 12 /
    // 442 is 2.7 % and becomes 3.
    EXPECT_EQ(lines[1].share, 7);
    EXPECT_EQ(lines[2].share, 3);
    // Without categories there is no total to divide by, and the result is an empty list.
    EXPECT_TRUE(categoryLines({}).isEmpty());
}

// Unlike a report range, which ends at 23:59:59, a statement period includes the midnight after
// its last day.
TEST(StatementFigures, PeriodFilterAndVerifiedTotals)
{
    const QList<FirestoreDoc> records = {
        figureDoc("a", {{"createdAt", at(2026, 3, 4, 23, 59, 59)}}),
        figureDoc("b", {{"createdAt", at(2026, 3, 5)}}),
        figureDoc("c", {{"createdAt", at(2026, 3, 5, 23, 59)}}),
        figureDoc("d", {{"createdAt", at(2026, 3, 6)}}),  // the midnight that closes the day counts
        figureDoc("e", {{"createdAt", at(2026, 3, 6, 0, 0, 1)}}),
        figureDoc("f", {}),
    };
    // "a" is one second too early, "e" one second too late, and "f" has no date to place it by.
    QStringList kept;
    for (const FirestoreDoc &d : inPeriod(records, QDate(2026, 3, 5), QDate(2026, 3, 5)))
        kept.append(d.id());
    EXPECT_EQ(kept, (QStringList{"b", "c", "d"}));
    // With no period set nothing is filtered, so the undated "f" is kept as well.
    EXPECT_EQ(inPeriod(records, std::nullopt, std::nullopt).size(), records.size());

    // An amount that is not a number adds nothing, so 300 is billed. Paid is 200 + 150, which
    // leaves a balance of -50 because more was paid than billed.
    const StatementTotals totals = statementTotals(
        {figureDoc("f1", {{"amount", 300.0}}), figureDoc("f2", {{"amount", QStringLiteral("x")}})},
        {figureDoc("p1", {{"amount", 200.0}, {"status", "verified"}}), figureDoc("p2", {{"amount", 150.0}}),
         figureDoc("p3", {{"amount", 1000.0}, {"status", "pending"}}), figureDoc("p4", {{"amount", 1000.0}, {"status", "failed"}})});
    EXPECT_DOUBLE_EQ(totals.billed, 300.0);
    EXPECT_DOUBLE_EQ(totals.paid, 350.0) << "pending and failed payments are not received money";
    EXPECT_EQ(finance::fmtGhs(totals.balance()), QStringLiteral("GHS -50.00"));

    // A description that is present but empty still wins over the name. The name is used when
    // there is no description, and feeName is not looked at. QString() compares equal to an empty
    // text.
    EXPECT_EQ(feeChargeText(figureDoc("x", {{"description", ""}, {"name", "N"}})), QString());
    EXPECT_EQ(feeChargeText(figureDoc("x", {{"name", "Levy"}})), QStringLiteral("Levy"));
    EXPECT_EQ(feeChargeText(figureDoc("x", {{"feeName", "Batch fee"}})), QStringLiteral("Fee charge"));
    // "card" is shown as stored, while "mobile_money" has a label; a pending status is added in
    // brackets.
    EXPECT_EQ(paymentMethodText(figureDoc("x", {{"method", "card"}})), QStringLiteral("card"));
    EXPECT_EQ(paymentMethodText(figureDoc("x", {{"method", "mobile_money"}, {"status", "pending"}})),
              QStringLiteral("Mobile Money (pending)"));
}

// The amounts sit at the edges of the short form. The unit is chosen before rounding, so 999,999
// stays in thousands as 1000.0k, and 999.999 is written in full although it rounds to 1,000.00.
// Negative amounts are not shortened.
TEST(DashboardFigures, ShortMoneyTimeAgoAndLabels)
{
    const struct {
        double amount;
        const char *text;
    } money[] = {{1'240'000, "GHS 1.2M"}, {45'600, "GHS 45.6k"}, {999'999, "GHS 1000.0k"}, {999.999, "GHS 1,000.00"},
                 {-5000, "GHS -5,000.00"}, {0, "GHS 0.00"}};
    for (const auto &m : money)
        EXPECT_EQ(fmtGhsShort(m.amount), QLatin1String(m.text)) << m.amount;

    const QDateTime now = at(2026, 3, 10, 12);
    // A time five minutes ahead reads "Just now" instead of a negative age. Minutes start at 60
    // seconds and are cut, not rounded, so 3,599 seconds give 59. Five days back, the date is
    // shown instead.
    const struct {
        std::optional<QDateTime> when;
        const char *text;
    } ago[] = {{std::nullopt, "—"},          {now.addSecs(300), "Just now"},     {now.addSecs(-59), "Just now"},
               {now.addSecs(-60), "1 min ago"}, {now.addSecs(-3599), "59 min ago"}, {now.addSecs(-3 * 3600), "3 hr ago"},
               {at(2026, 3, 5, 8), "5 Mar"}};
    // The expected texts hold a dash outside Latin-1, so they are read as UTF-8.
    for (const auto &a : ago)
        EXPECT_EQ(timeAgo(a.when, now), QString::fromUtf8(a.text)) << a.text;

    EXPECT_EQ(termLabel(QDate(2026, 10, 1)) + QStringLiteral(", ") + academicYearLabel(QDate(2026, 10, 1)),
              QStringLiteral("First Term, 2026/2027"));
    // The last day of August still belongs to the school year that began the autumn before.
    EXPECT_EQ(academicYearLabel(QDate(2027, 8, 31)), QStringLiteral("2026/2027"));
}

// C0 to C6 receive 10 to 70. Payment "x" names no class, so the student map gives it JHS 1; "y"
// finds neither and goes under "Unknown" with 5.
TEST(DashboardFigures, ClassTotalsOfVerifiedPayments)
{
    QList<FirestoreDoc> payments;
    for (int i = 0; i < 7; ++i)
        payments.append(figureDoc(QString::number(i), {{"amount", double(10 * (i + 1))}, {"className", QStringLiteral("C%1").arg(i)}}));
    payments.append(figureDoc("x", {{"amount", 1000.0}, {"studentId", "s1"}}));
    payments.append(figureDoc("y", {{"amount", 5.0}, {"studentId", "gone"}}));
    // Were this pending payment counted, C0 would lead the list with 5,010.
    payments.append(figureDoc("z", {{"amount", 5000.0}, {"className", "C0"}, {"status", "pending"}}));
    const QList<ClassTotal> totals = classTotals(payments, {{"s1", "JHS 1"}});
    ASSERT_EQ(totals.size(), 6);
    EXPECT_EQ(totals[0].className, QStringLiteral("JHS 1"));
    EXPECT_EQ(totals[1].className, QStringLiteral("C6"));
    // After JHS 1 with 1,000 come C6 to C2 with 70 down to 30; C1, C0 and "Unknown" are cut off.
    EXPECT_EQ(totals[5].className, QStringLiteral("C2")) << "only the six largest remain";
    // Index 8 is payment "y"; with an empty student map it can only be "Unknown".
    EXPECT_EQ(classNameFor(payments.at(8), {}), QStringLiteral("Unknown"));
}

}  // namespace
}  // namespace lorvane::accountant
