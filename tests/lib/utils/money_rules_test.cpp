// The school's money rules: one fee record of each kind through every figure,
// the allocation of a payment, and the cedi texts.
#include "lib/utils/money_rules.h"

#include <gtest/gtest.h>

namespace lorvane::money {
namespace {

using cloud::Value;
using cloud::ValueMap;

// A fixed day handed to the rules keeps the results independent of the clock. The day texts in the
// table are set around it: 2026-12-16 is one day late, 2026-12-17 is due today and not yet
// overdue.
const QDate kToday(2026, 12, 17);

TEST(MoneyRules, EachKindOfFeeRecordThroughEveryFigure)
{
    const QDateTime past(QDate(2026, 11, 1), QTime(0, 0));
    const QDateTime future(QDate(2027, 1, 16), QTime(0, 0));
    // Whether a record is open follows its status, not its amounts, and a missing status counts as
    // open. The overpaid row shows the difference: paid is 600, collected stops at the bill of 450
    // and owed is 0, yet "partial" keeps it open. Overdue also needs something owed, so that row
    // is not overdue despite its past date. An amount stored as text counts as 0.
    const struct {
        const char *kind;
        ValueMap fee;
        double billed, paid, collected, owed;
        bool open, overdue;
    } cases[] = {
        {"status missing", {{"amount", 450.0}, {"paid", 100.0}, {"dueDate", past}}, 450, 100, 100, 350, true, true},
        {"unpaid", {{"amount", 450.0}, {"paid", 0.0}, {"status", "unpaid"}, {"dueDate", past}}, 450, 0, 0, 450, true, true},
        {"partial", {{"amount", 450.0}, {"paid", 200.0}, {"status", "partial"}, {"dueDate", past}}, 450, 200, 200, 250,
         true, true},
        {"outstanding, older paid field", {{"amount", qint64(450)}, {"amountPaid", qint64(150)}, {"status", "outstanding"}},
         450, 150, 150, 300, true, false},
        {"paid", {{"amount", 450.0}, {"paid", 450.0}, {"status", "paid"}, {"dueDate", past}}, 450, 450, 450, 0, false,
         false},
        {"overpaid", {{"amount", 450.0}, {"paid", 600.0}, {"status", "partial"}, {"dueDate", past}}, 450, 600, 450, 0,
         true, false},
        {"due in the future", {{"amount", 450.0}, {"paid", 0.0}, {"status", "unpaid"}, {"dueDate", future}}, 450, 0, 0,
         450, true, false},
        {"due as a day text", {{"amount", 450.0}, {"status", "unpaid"}, {"dueDate", "2026-12-16"}}, 450, 0, 0, 450, true,
         true},
        {"due today", {{"amount", 450.0}, {"status", "unpaid"}, {"dueDate", "2026-12-17"}}, 450, 0, 0, 450, true, false},
        {"amount not a number", {{"amount", "450"}, {"status", "unpaid"}, {"dueDate", past}}, 0, 0, 0, 0, true, false},
    };
    QList<FirestoreDoc> fees;
    double billedSum = 0, collectedSum = 0, owedSum = 0;
    qint64 overdue = 0, open = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        // Exact comparison of doubles works here because the amounts are whole numbers, which a
        // double holds and adds without error at this size.
        EXPECT_EQ(billed(c.fee), c.billed);
        EXPECT_EQ(paid(c.fee), c.paid);
        EXPECT_EQ(collected(c.fee), c.collected);
        EXPECT_EQ(owed(c.fee), c.owed);
        EXPECT_EQ(isOpen(c.fee), c.open);
        EXPECT_EQ(isOverdue(c.fee, kToday), c.overdue);
        fees.append(FirestoreDoc(QString::fromLatin1(c.kind), c.fee));
        billedSum += c.billed;
        collectedSum += c.collected;
        owedSum += c.owed;
        overdue += c.overdue;
        // The summary counts a record as open when money is still owed, which is narrower than
        // isOpen. The overpaid row and the one with an unreadable amount are open by status but
        // add nothing here, so the count is 7 and not 9.
        open += c.owed > 0;
    }
    // The figures of a school add up: what was billed is collected or owed,
    // since no record here was closed short of its bill.
    const FeeSummary summary = summarize(fees, kToday);
    EXPECT_TRUE(summary.hasFees);
    EXPECT_EQ(summary.records, fees.size());
    EXPECT_EQ(summary.billed, billedSum);
    EXPECT_EQ(summary.collected, collectedSum);
    EXPECT_EQ(summary.outstanding, owedSum);
    // In numbers, 1350 collected and 2700 owed make up the 4050 billed. This holds because
    // collected is capped at each bill; summing paid instead would give 1500 and break the balance
    // by the 150 overpaid.
    EXPECT_EQ(summary.collected + summary.outstanding, summary.billed);
    EXPECT_EQ(summary.overdue, overdue);
    EXPECT_EQ(summary.open, open);
    EXPECT_EQ(summary.rate, collectionRate(collectedSum, billedSum));

    // Without fees there is no bill to divide by, so the rate stays empty instead of reading as 0,
    // and callers have to check for a value before using it.
    const FeeSummary none = summarize({}, kToday);
    EXPECT_FALSE(none.hasFees);
    EXPECT_FALSE(none.rate.has_value());
}

TEST(MoneyRules, APaymentGoesToTheOldestDueFirst)
{
    const QDateTime september(QDate(2026, 9, 1), QTime(0, 0));
    const QDateTime october(QDate(2026, 10, 1), QTime(0, 0));
    // In stored order: the newer bill first, an undated one, a settled one.
    const QList<OpenFee> open{
        {QStringLiteral("october"), 450, 200, october},
        {QStringLiteral("undated"), 100, 0, std::nullopt},
        {QStringLiteral("settled"), 300, 300, september},
        {QStringLiteral("september"), 450, 0, september},
    };
    // The paid figure in a share is the bill's new running total, not the part taken from this
    // payment. With 600, september takes 450 and is settled; the remaining 150 joins the 200
    // already on october, giving 350. With 2000, the bills absorb 450 + 250 + 100 = 800 and the
    // other 1200 appears in no share. Undated bills come last, and a bill already settled gets no
    // entry.
    const struct {
        double amount;
        QList<Allocation> shares;
    } cases[] = {
        {100, {{QStringLiteral("september"), 100, false}}},
        {450, {{QStringLiteral("september"), 450, true}}},
        {600, {{QStringLiteral("september"), 450, true}, {QStringLiteral("october"), 350, false}}},
        {2000,
         {{QStringLiteral("september"), 450, true}, {QStringLiteral("october"), 450, true},
          {QStringLiteral("undated"), 100, true}}},
        {0, {}},
    };
    for (const auto &c : cases) {
        const QList<Allocation> shares = allocate(c.amount, open);
        // This has to be an ASSERT: with differing sizes the loop below could index past the end
        // of the expected list.
        ASSERT_EQ(shares.size(), c.shares.size()) << c.amount;
        for (qsizetype i = 0; i < shares.size(); ++i) {
            EXPECT_EQ(shares[i].id, c.shares[i].id) << c.amount;
            EXPECT_EQ(shares[i].paid, c.shares[i].paid) << c.amount;
            EXPECT_EQ(shares[i].settled, c.shares[i].settled) << c.amount;
        }
    }
    // A payer without a bill keeps the whole payment on the payment.
    EXPECT_TRUE(allocate(1500, {}).isEmpty());
}

TEST(MoneyRules, CountedPaymentsAndDamagedRecords)
{
    EXPECT_TRUE(isCountedPayment(ValueMap{{"amount", 5.0}}));
    EXPECT_TRUE(isCountedPayment(ValueMap{{"status", "verified"}}));
    // A null status is treated like a missing one and counts. Any status text other than the exact
    // lower-case "verified" tried here does not.
    EXPECT_TRUE(isCountedPayment(ValueMap{{"status", Value()}}));
    EXPECT_FALSE(isCountedPayment(ValueMap{{"status", "pending"}}));
    EXPECT_FALSE(isCountedPayment(ValueMap{{"status", "Verified"}}));

    // A null paid field is acceptable, but a number stored as text or an infinite amount makes the
    // record unreadable.
    EXPECT_TRUE(hasReadableMoney(ValueMap{{"amount", 5.0}, {"paid", Value()}}));
    EXPECT_FALSE(hasReadableMoney(ValueMap{{"amount", 5.0}, {"paid", "5"}}));
    EXPECT_FALSE(hasReadableMoney(ValueMap{{"amount", std::numeric_limits<double>::infinity()}}));
}

TEST(MoneyRules, CediTexts)
{
    EXPECT_EQ(cedis(1234.5), QStringLiteral("₵1234.50"));
    EXPECT_EQ(cedisWhole(1499.5), QStringLiteral("₵1500"));
    // The second argument sets the decimals only for amounts shown in full, as the two 950 cases
    // show. Shortened amounts have one decimal whatever it says: 15050 / 1000 = 15.05 becomes
    // 15.1k, and 1250000 becomes 1.3M.
    EXPECT_EQ(cedisShort(15050, 2), QStringLiteral("₵15.1k"));
    EXPECT_EQ(cedisShort(950, 0), QStringLiteral("₵950"));
    EXPECT_EQ(cedisShort(950, 2), QStringLiteral("₵950.00"));
    EXPECT_EQ(cedisShort(1250000, 0), QStringLiteral("₵1.3M"));
    // Of the full-length texts, only ghs groups thousands; cedis, cedisWhole and ghsWhole print
    // the digits without commas.
    EXPECT_EQ(ghs(2350), QStringLiteral("GHS 2,350.00"));
    EXPECT_EQ(ghs(-5), QStringLiteral("GHS -5.00"));
    EXPECT_EQ(ghsWhole(2350.4), QStringLiteral("GHS 2350"));
    EXPECT_EQ(ghsShort(14450.25), QStringLiteral("GHS 14.5k"));
    EXPECT_EQ(ghsShort(999), QStringLiteral("GHS 999.00"));
}

}  // namespace
}  // namespace lorvane::money
