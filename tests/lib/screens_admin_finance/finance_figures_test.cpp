// The finance console's rules, record by record.
#include "lib/screens/admin/finance/finance_figures.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace lorvane::finance {
namespace {

using cloud::Value;
using cloud::ValueMap;

// Unless a test passes an id, every record is called "d". The rules tested here must therefore not
// tell records apart by their id.
FirestoreDoc doc(ValueMap data, const QString &id = QStringLiteral("d"))
{
    return FirestoreDoc(id, std::move(data));
}

// A null argument leaves its field out, which is how the tests build incomplete records. The class
// is tested with `isNull`, so an empty but non-null name would still be stored.
FirestoreDoc fee(const Value &amount, const Value &paid, const Value &status, const QString &className = {})
{
    ValueMap data;
    if (!amount.isNull())
        data.insert(QStringLiteral("amount"), amount);
    if (!paid.isNull())
        data.insert(QStringLiteral("paid"), paid);
    if (!status.isNull())
        data.insert(QStringLiteral("status"), status);
    if (!className.isNull())
        data.insert(QStringLiteral("className"), className);
    return doc(data);
}

// As in `fee`, a null status or date leaves the field out, so a payment built with the amount
// alone stands for a record that never had them.
FirestoreDoc payment(double amount, const Value &status, const Value &createdAt = Value())
{
    ValueMap data{{QStringLiteral("amount"), amount}};
    if (!status.isNull())
        data.insert(QStringLiteral("status"), status);
    if (!createdAt.isNull())
        data.insert(QStringLiteral("createdAt"), createdAt);
    return doc(data);
}

// The short form changes to "k" at 1,000 and to "M" at 1,000,000, judged on the amount before
// rounding. So 999,990 is divided by 1,000 and rounds to "1000.0k" and does not move up to
// "₵1.0M".
TEST(FinanceMoneyTexts, ShortWholeAndTwoDecimalForms)
{
    // 0.125 has an exact binary form, so it is a true tie: rounding to even would give 0.12, and
    // the expected text is 0.13. In the whole form 999.5 likewise goes up to 1000.
    const struct {
        double amount;
        const char *shortText, *whole, *cedis;
    } cases[] = {
        {0, "₵0.00", "GHS 0", "₵0.00"},
        {999.5, "₵999.50", "GHS 1000", "₵999.50"},
        {1000, "₵1.0k", "GHS 1000", "₵1000.00"},
        {15240, "₵15.2k", "GHS 15240", "₵15240.00"},
        {999990, "₵1000.0k", "GHS 999990", "₵999990.00"},  // not yet M
        {1240000, "₵1.2M", "GHS 1240000", "₵1240000.00"},
        {-5000, "₵-5000.00", "GHS -5000", "₵-5000.00"},    // negatives keep the long form
        {1234.4, "₵1.2k", "GHS 1234", "₵1234.40"},
        {-150, "₵-150.00", "GHS -150", "₵-150.00"},
        {0.125, "₵0.13", "GHS 0", "₵0.13"},                // ties away from zero
    };
    for (const auto &c : cases) {
        EXPECT_EQ(shortCedis(c.amount), QString::fromUtf8(c.shortText)) << c.amount;
        EXPECT_EQ(wholeGhs(c.amount), QString::fromUtf8(c.whole)) << c.amount;
        EXPECT_EQ(cedis(c.amount), QString::fromUtf8(c.cedis)) << c.amount;
    }
}

// The typed text, not the number, decides the stored type: "350" becomes an integer, while "350.0"
// and "1e3" become doubles although their values are whole. Spaces around the text do not matter.
TEST(FinanceMoneyTexts, TypedAmountsAreStoredAsWritten)
{
    const struct {
        const char *text;
        double value;
        Value stored;
    } cases[] = {
        {"350", 350, Value(qint64(350))},
        {" 350 ", 350, Value(qint64(350))},
        {"350.0", 350, Value(350.0)},
        {"350.5", 350.5, Value(350.5)},
        {"1e3", 1000, Value(1000.0)},
        {"-0", 0, Value(qint64(0))},
        {"99999999999999999999", 1e20, Value(1e20)},  // beyond an integer: a double
    };
    for (const auto &c : cases) {
        const Value stored = storedAmount(QString::fromUtf8(c.text), c.value);
        EXPECT_EQ(stored.isInteger(), c.stored.isInteger()) << c.text;
        EXPECT_EQ(stored.toDouble(), c.stored.toDouble()) << c.text;
    }
}

TEST(FinanceRecords, PaidAmountCountedPaymentsOpenFeesAndInitials)
{
    // "paid" wins whenever it holds a number, so this is 40 and not 60 or 100. If it is missing or
    // holds text, "amountPaid" is read instead, and with neither usable the amount is 0.
    EXPECT_EQ(money::paid(doc({{QStringLiteral("paid"), 40.0}, {QStringLiteral("amountPaid"), 60.0}})), 40);
    EXPECT_EQ(money::paid(doc({{QStringLiteral("amountPaid"), qint64(100)}})), 100);
    EXPECT_EQ(money::paid(doc({{QStringLiteral("paid"), QStringLiteral("40")}, {QStringLiteral("amountPaid"), 7.0}})), 7);
    EXPECT_EQ(money::paid(doc({{QStringLiteral("paid"), Value()}})), 0);

    // Only a text status can exclude a payment, and the comparison is case-sensitive: "Verified"
    // with a capital is not the known status and is not counted.
    const struct {
        Value status;
        bool counted;
    } payments[] = {{Value(), true},
                    {Value(QStringLiteral("verified")), true},
                    {Value(qint64(3)), true},  // not text: no status at all
                    {Value(QStringLiteral("pending")), false},
                    {Value(QStringLiteral("failed")), false},
                    {Value(QStringLiteral("Verified")), false}};
    for (const auto &p : payments)
        EXPECT_EQ(money::isCountedPayment(payment(1, p.status)), p.counted) << int(p.status.type());

    // A record without a status is from before statuses were kept: still open.
    for (const Value &open : {Value(QStringLiteral("unpaid")), Value(QStringLiteral("partial")),
                              Value(QStringLiteral("outstanding")), Value()})
        EXPECT_TRUE(money::isOpen(fee(Value(), Value(), open)));
    // The case rule holds here too: "Unpaid" is not one of the open statuses, so the record is
    // treated as closed.
    for (const Value &closed : {Value(QStringLiteral("paid")), Value(QStringLiteral("Unpaid"))})
        EXPECT_FALSE(money::isOpen(fee(Value(), Value(), closed)));

    // The initials are the first letters of the first two words, with their case kept. Leading and
    // doubled spaces make no empty words: "Ama  Serwaa Mensah" gives "AS". A missing name gives a
    // dash.
    const struct {
        std::optional<QString> name;
        const char *initials;
    } names[] = {{QStringLiteral("Ama  Serwaa Mensah"), "AS"},
                 {QStringLiteral("kofi"), "k"},
                 {QStringLiteral(" ama boateng"), "ab"},
                 {std::nullopt, "—"}};
    for (const auto &n : names)
        EXPECT_EQ(initials(n.name), QString::fromUtf8(n.initials));
}

// Privileges narrow the view only when the role is "accountant" and the list is not empty. An
// accountant with an empty list, another role and a missing role all see the section, even where
// the list lacks the key.
TEST(FinanceRecords, OnlyAnAccountantWithAListIsFilteredByIt)
{
    const QString reports = QStringLiteral("view_reports");
    const struct {
        QStringList privileges;
        std::optional<QString> role;
        bool shown;
    } cases[] = {
        {{QStringLiteral("receive_payments")}, QStringLiteral("accountant"), false},
        {{QStringLiteral("view_reports")}, QStringLiteral("accountant"), true},
        {{}, QStringLiteral("accountant"), true},
        {{QStringLiteral("receive_payments")}, QStringLiteral("admin"), true},
        {{QStringLiteral("receive_payments")}, std::nullopt, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(finPriv(c.privileges, reports, c.role), c.shown) << c.privileges.join(u',').toStdString();
}

TEST(FinanceOverview, KeyFiguresFromFeeRecords)
{
    const QDate today(2026, 12, 17);
    // Runs the same two steps for every case: the fee records are summed up against a fixed day,
    // then combined with the money received.
    const auto overviewFigures = [&today](double received, const QList<FirestoreDoc> &fees) {
        return overviewOf(received, money::summarize(fees, today));
    };
    // Nothing billed: Expected follows the money received.
    OverviewFigures none = overviewFigures(500, {});
    EXPECT_FALSE(none.hasFees);
    EXPECT_EQ(none.expected, 500);
    EXPECT_EQ(none.rate, 100);
    EXPECT_FALSE(overviewFigures(0, {}).rate.has_value());

    // Expected is 300 + 200 + 100 + 400 + 0 = 1000. Collected is 300 + 50 + 0 + 400 = 750, the
    // first bill being capped at its own amount. That leaves 150 + 100 = 250 outstanding, and a
    // rate of 75.
    const QList<FirestoreDoc> fees{
        fee(300.0, 450.0, QStringLiteral("partial")),                 // overpaid: collects its bill only
        fee(200.0, 50.0, QStringLiteral("unpaid")),                   // 150 left
        fee(qint64(100), Value(), QStringLiteral("outstanding")),     // 100 left
        fee(400.0, 400.0, QStringLiteral("paid")),
        fee(QStringLiteral("90"), Value(), QStringLiteral("unpaid")),  // not a number: 0
    };
    // Collected is what the records collected, not the money received (which
    // holds payments of pupils without a bill).
    const OverviewFigures figures = overviewFigures(1300, fees);
    EXPECT_TRUE(figures.hasFees);
    EXPECT_EQ(figures.expected, 1000);
    EXPECT_EQ(figures.collected, 750);
    EXPECT_EQ(figures.outstanding, 250);
    EXPECT_EQ(figures.overdue, 0) << "none has a due date";
    EXPECT_EQ(figures.rate, 75);
    // 2 of 3 is 66.7%, rounded to 67. Cutting off the decimals would give 66.
    EXPECT_EQ(overviewFigures(2, {fee(3.0, 2.0, Value())}).rate, 67);
}

TEST(FinanceOverview, TheChartsSixMonthsReachBackAcrossTheYear)
{
    const QDate february(2027, 2, 10);
    // Seven first days enclose six months: each month runs from its own bound up to the next, so
    // the last entry, 1 March, only closes February.
    EXPECT_EQ(chartMonthBounds(february),
              (QList<QDate>{QDate(2026, 9, 1), QDate(2026, 10, 1), QDate(2026, 11, 1), QDate(2026, 12, 1),
                            QDate(2027, 1, 1), QDate(2027, 2, 1), QDate(2027, 3, 1)}));
    // The totals are given in the order of the months, oldest first, and the labels use the short
    // money form, so 1500 reads "₵1.5k".
    const QList<MonthBucket> buckets = monthlyBuckets({150, 0, 0, 0, 0, 1500}, february);
    QStringList months, labels;
    for (const MonthBucket &b : buckets) {
        months << b.month;
        labels << b.label;
    }
    EXPECT_EQ(months, (QStringList{"SEP", "OCT", "NOV", "DEC", "JAN", "FEB"}));
    EXPECT_EQ(labels.first(), QStringLiteral("₵150.00"));
    EXPECT_EQ(labels.last(), QStringLiteral("₵1.5k"));
    // The scale is the largest total. With no totals it is 1, so a bar's share of the scale never
    // divides by zero.
    EXPECT_EQ(chartScale(buckets), 1500);
    EXPECT_EQ(chartScale(monthlyBuckets({}, february)), 1);
    // Day 31 does not exist in every month. Stepping back from the first of the month avoids that
    // trap, and the last bucket must still be the current month.
    EXPECT_EQ(monthlyBuckets({}, QDate(2026, 12, 31)).last().month, QStringLiteral("DEC"));
}

// The payments carry no dates, so the list's own order decides: it is taken as newest first, and
// the first five counted entries are kept in that order.
TEST(FinanceOverview, RecentPaymentsAreTheFiveNewestCounted)
{
    QList<FirestoreDoc> list;
    // The amount doubles as the position. Number 1 failed and is skipped without using up a place,
    // so number 5 still gets in and number 6 is dropped.
    for (int i = 0; i < 7; ++i)
        list << payment(i, i == 1 ? Value(QStringLiteral("failed")) : Value(QStringLiteral("verified")));
    QList<double> amounts;
    for (const Payment &p : recentPayments(list))
        amounts << p.amount;
    EXPECT_EQ(amounts, (QList<double>{0, 2, 3, 4, 5}));
}

// The colour follows the rounded percentage, not the exact share: 74.6% becomes 75 and is green,
// 49.5% becomes 50 and is amber, and 49 is red.
TEST(FinanceReport, ClassRowsRoundClampAndColour)
{
    const auto green = QColor(0xFF22C55Eu), amber = QColor(0xFFF59E0Bu), red = QColor(0xFFEF4444u);
    const struct {
        double expected, paid;
        int pct;
        QColor color;
    } cases[] = {
        {1000, 746, 75, green},   // 74.6 rounds up to green
        {1000, 495, 50, amber},   // 49.5 rounds away from zero
        {1000, 494, 49, red},
        {100, 250, 100, green},   // clamped
        {0, 80, 0, red},          // nothing expected
    };
    for (const auto &c : cases) {
        // One record makes one row, so the row's figures are exactly those of the case.
        const QList<ClassRow> rows = classRows({fee(c.expected, c.paid, QStringLiteral("partial"), QStringLiteral("P1"))});
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].pct, c.pct) << c.paid;
        EXPECT_EQ(rows[0].color, c.color) << c.paid;
    }
}

TEST(FinanceReport, ClassKeysCountsAndTotals)
{
    // The class is read from "className", or from "class" when that is missing; a record with
    // neither falls under "Unknown". The third record also keeps its payment in "amountPaid".
    QList<FirestoreDoc> fees{
        fee(100.0, Value(), Value(), QStringLiteral("Primary 3")),        // no status: still owed
        fee(200.0, 50.0, QStringLiteral("unpaid"), QStringLiteral("Primary 3")),
        doc({{QStringLiteral("class"), QStringLiteral("JHS 1")}, {QStringLiteral("amount"), 300.0},
             {QStringLiteral("amountPaid"), 300.0}, {QStringLiteral("status"), QStringLiteral("paid")}}),
        doc({{QStringLiteral("amount"), 10.0}, {QStringLiteral("status"), QStringLiteral("outstanding")}}),
    };
    const QList<ClassRow> rows = classRows(fees);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].cls, QStringLiteral("Primary 3"));
    // Two records count as two students. They carry no student id, so the count goes by record.
    EXPECT_EQ(rows[0].students, 2);
    EXPECT_EQ(rows[0].expected, 300);
    EXPECT_EQ(rows[0].collectedAmt, 50);
    EXPECT_EQ(rows[0].outstandingAmt, 250);
    EXPECT_EQ(rows[1].cls, QStringLiteral("JHS 1"));
    EXPECT_EQ(rows[1].pct, 100);
    EXPECT_EQ(rows[2].cls, QStringLiteral("Unknown"));

    // Expected is 100 + 200 + 300 + 10 = 610 and collected 50 + 300 = 350, which leaves 260. The
    // rate keeps one decimal here: 350 / 610 = 57.4%. With no records it is 0.0% and not empty.
    const ReportTotals totals = reportTotals(fees);
    EXPECT_EQ(totals.expected, 610);
    EXPECT_EQ(totals.collected, 350);
    EXPECT_EQ(totals.outstanding, 260);  // the record without a status counts here
    EXPECT_EQ(totals.rate, QStringLiteral("57.4%"));
    EXPECT_EQ(reportTotals({}).rate, QStringLiteral("0.0%"));
}

TEST(FinanceReport, LevelsFilterAndFiveOrders)
{
    // Sets only the fields that the filter and the orders depend on; the others keep their
    // defaults.
    const auto row = [](const char *cls, int pct, double collected, double outstanding) {
        ClassRow r;
        r.cls = QString::fromUtf8(cls);
        r.pct = pct;
        r.collectedAmt = collected;
        r.outstandingAmt = outstanding;
        return r;
    };
    const QList<ClassRow> rows{row("Primary 3", 40, 300, 10), row("primary 4a", 90, 100, 50), row("Basic 10", 60, 500, 5),
                               row("JHS 2", 60, 200, 70),    row("jhs 1b", 10, 50, 0),       row("Basic 2", 75, 80, 20),
                               row("KG 1", 0, 0, 0),         row("Nursery", 100, 10, 0)};
    const auto names = [](const QList<ClassRow> &shown) {
        QStringList out;
        for (const ClassRow &r : shown)
            out << r.cls;
        return out;
    };
    // Levels match without regard to case, so "primary 4a" belongs to Primary. "Basic 10" and
    // "Basic 2" do not, and appear only under All.
    EXPECT_EQ(names(shownRows(rows, Level::Primary, ReportSort::ClassAz)), (QStringList{"Primary 3", "primary 4a"}));
    EXPECT_EQ(names(shownRows(rows, Level::Jhs, ReportSort::RateDesc)), (QStringList{"JHS 2", "jhs 1b"}));
    // The order by name compares plain characters: "10" comes before "2", and capital letters come
    // before small ones, which puts "jhs 1b" after "Primary 3".
    EXPECT_EQ(names(shownRows(rows, Level::All, ReportSort::ClassAz)),
              (QStringList{"Basic 10", "Basic 2", "JHS 2", "KG 1", "Nursery", "Primary 3", "jhs 1b", "primary 4a"}));
    // Equal rates keep the order of the list.
    EXPECT_EQ(names(shownRows(rows, Level::All, ReportSort::RateDesc)).mid(0, 5),
              (QStringList{"Nursery", "primary 4a", "Basic 2", "Basic 10", "JHS 2"}));
    EXPECT_EQ(names(shownRows(rows, Level::All, ReportSort::RateAsc)).mid(0, 3),
              (QStringList{"KG 1", "jhs 1b", "Primary 3"}));
    EXPECT_EQ(names(shownRows(rows, Level::All, ReportSort::CollectedDesc)).first(), QStringLiteral("Basic 10"));
    EXPECT_EQ(names(shownRows(rows, Level::All, ReportSort::OutstandingDesc)).first(), QStringLiteral("JHS 2"));
}

TEST(FinanceBilling, StatusFilterSearchAndTotals)
{
    const auto record = [](const Value &name, const Value &status) {
        ValueMap data{{QStringLiteral("amount"), 300.0}};
        if (!name.isNull())
            data.insert(QStringLiteral("studentName"), name);
        if (!status.isNull())
            data.insert(QStringLiteral("status"), status);
        return FirestoreDoc(QStringLiteral("x"), data);
    };
    // `all` is left without a value, and that means no status filter.
    const std::optional<QString> all, unpaid = QStringLiteral("unpaid"), paid = QStringLiteral("paid");
    const struct {
        FirestoreDoc fee;
        std::optional<QString> filter;
        const char *query;
        bool shown;
    } cases[] = {
        {record(QStringLiteral("Ama Mensah"), QStringLiteral("outstanding")), unpaid, "", true},
        {record(QStringLiteral("Ama Mensah"), QStringLiteral("partial")), unpaid, "", false},
        {record(QStringLiteral("Ama Mensah"), Value()), all, "", true},
        {record(QStringLiteral("Ama Mensah"), Value()), unpaid, "", false},
        {record(QStringLiteral("Ama Mensah"), QStringLiteral("paid")), paid, "  MENS ", true},
        {record(QStringLiteral("Ama Mensah"), QStringLiteral("paid")), all, "kofi", false},
        {record(Value(), QStringLiteral("paid")), all, "   ", true},
        {record(Value(), QStringLiteral("paid")), all, "a", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(billingShows(c.fee, c.filter, QString::fromUtf8(c.query)), c.shown) << c.query;

    // Collected is 300 + 100 = 400: the 450 paid on the first bill is capped at 300. The extra 150
    // therefore does not reduce the 900 owed on the second.
    const BillingTotals totals =
        billingTotals({fee(300.0, 450.0, QStringLiteral("paid")), fee(1000.0, 100.0, QStringLiteral("partial"))});
    EXPECT_EQ(totals.receivable, 1300);
    EXPECT_EQ(totals.collected, 400) << "an overpaid bill collects its bill";
    EXPECT_EQ(totals.outstanding, 900);
    // An overpaid bill leaves 0 outstanding, not -150.
    EXPECT_EQ(billingTotals({fee(300.0, 450.0, QStringLiteral("paid"))}).outstanding, 0);
}

}  // namespace
}  // namespace lorvane::finance
