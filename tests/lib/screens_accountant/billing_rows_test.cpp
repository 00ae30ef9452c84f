/*
 * Checks the calculations behind the billing page without a window or a database. Fee records and
 * students are built in memory and turned into rows, whose balances, status words, names and
 * filters are then compared with expected texts. The collection rate and the page arithmetic are
 * checked from bare numbers. Most tests walk a table of cases and print the case's input or index
 * on failure.
 */
#include "lib/screens/accountant/accountant_kit.h"
#include "lib/screens/shared/billing_rows.h"
#include "records/school_records.h"

#include <gtest/gtest.h>

namespace lorvane::accountant {
namespace {

FirestoreDoc doc(const QString &id, cloud::ValueMap data)
{
    return FirestoreDoc(id, std::move(data));
}

TEST(BillingRows, BalanceStatusAndCediTexts)
{
    // None of these records has a status field, so the word must come from the amounts. Nothing
    // owed reads Paid even where nothing was paid, any other bill with a payment reads Partial,
    // and the rest read Unpaid.
    const struct {
        cloud::ValueMap record;
        const char *balance, *status;
    } cases[] = {
        {{{"amount", 500.0}}, "₵500", "Unpaid"},
        {{{"amount", 500.0}, {"paid", 200.0}}, "₵300", "Partial"},
        {{{"amount", 500.0}, {"paid", 500.0}}, "₵0", "Paid"},
        {{{"amount", 500.0}, {"paid", 600.0}}, "₵0", "Paid"},  // an overpayment owes nothing
        {{{"amount", 500.0}, {"amountPaid", 120.0}}, "₵380", "Partial"},  // an older record
        {{{"amount", qint64(1250)}, {"paid", 0.5}}, "₵1250", "Partial"},  // 1249.5 rounds away from zero
        {{{"paid", 10.0}}, "₵0", "Paid"},
        {{{"amount", QStringLiteral("500")}}, "₵0", "Paid"},  // text is not an amount
    };
    for (const auto &c : cases) {
        const finance::BillingRow row = finance::billingRows({doc("f", c.record)}, {}).first();
        EXPECT_EQ(cediWhole(row.balance()), QString::fromUtf8(c.balance)) << c.balance;
        EXPECT_EQ(finance::statusWord(row.status()), QLatin1String(c.status)) << c.balance;
    }
    // Where cediWhole rounds to whole cedis, cediFixed always writes two decimals.
    EXPECT_EQ(cediFixed(1250), QStringLiteral("₵1250.00"));
    EXPECT_EQ(cediFixed(99.5), QStringLiteral("₵99.50"));
}

TEST(BillingRows, NamesAndClassesFallBackToTheActiveStudent)
{
    const QList<FirestoreDoc> students = {
        doc("s1", {{"firstName", "Ama"}, {"lastName", "Mensah"}, {"className", "JHS 1"}, {"admissionNumber", "A-7"},
                   {"active", true}}),
        doc("s2", {{"firstName", "Kofi"}, {"lastName", "Boateng"}, {"active", true}}),
    };
    // Values stored on the record win and the student fills the gaps, field by field: f2 keeps its
    // own name and class but still takes admission number A-7 from s1. With no such student, a
    // missing name or class becomes a dash and the admission number stays empty.
    const QList<finance::BillingRow> rows = finance::billingRows(
        {
            doc("f1", {{"studentId", "s1"}}),
            doc("f2", {{"studentId", "s1"}, {"studentName", "Stored Name"}, {"className", "Basic 4"}}),
            doc("f3", {{"studentId", "gone"}}),
            doc("f4", {{"studentId", "gone"}, {"className", "KG 2"}}),
            doc("f5", {{"studentId", "s2"}}),
        },
        students);
    ASSERT_EQ(rows.size(), 5);
    const struct {
        const char *name, *className, *admission;
    } expected[] = {
        {"MENSAH, Ama", "JHS 1", "A-7"},
        {"Stored Name", "Basic 4", "A-7"},
        {"—", "—", ""},
        {"—", "KG 2", ""},
        {"BOATENG, Kofi", "—", ""},
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].studentName, QString::fromUtf8(expected[i].name)) << i;
        EXPECT_EQ(rows[i].className, QString::fromUtf8(expected[i].className)) << i;
        EXPECT_EQ(rows[i].admissionNumber, QString::fromUtf8(expected[i].admission)) << i;
    }
    // The second student has no class and adds no entry to the list.
    EXPECT_EQ(finance::activeClasses(students), QStringList{"JHS 1"});
    // The class picker lists classes in the national order, not by spelling.
    QList<FirestoreDoc> school;
    for (const char *className : {"JHS 1", "Primary 2", "KG 1", "Creche", "Primary 10A", "Basic 6"})
        school.append(FirestoreDoc(QString::fromLatin1(className),
                                   {{QStringLiteral("className"), QString::fromLatin1(className)},
                                    {QStringLiteral("active"), true}}));
    // Sorting by spelling would put Basic 6 first and Primary 10A ahead of Primary 2.
    EXPECT_EQ(finance::activeClasses(school),
              (QStringList{"Creche", "KG 1", "Primary 2", "Basic 6", "JHS 1", "Primary 10A"}));

    // The search ignores case and looks at the name the row shows: f2 belongs to the same student
    // but carries a stored name, so only f1 matches.
    const QList<finance::BillingRow> found = finance::filterRows(rows, QStringLiteral("mEnSaH"), QString());
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].record.id(), QStringLiteral("f1"));
    // The dash is matched like any class name and finds f3 and f5.
    EXPECT_EQ(finance::filterRows(rows, QString(), QStringLiteral("—")).size(), 2) << "an exact class match";
    EXPECT_EQ(finance::filterRows(rows, QString(), QStringLiteral("JHS")).size(), 0);
}

TEST(BillingRows, CollectionRate)
{
    // Halves round up, so 1 of 200 gives 1 and 1 of 8, or 12.5, gives 13. A receivable of zero
    // gives 0 instead of a division by zero, and the rate may pass 100.
    const struct {
        double receivable, collected;
        qint64 rate;
    } cases[] = {{0, 0, 0}, {0, 50, 0}, {1000, 750, 75}, {3, 1, 33}, {200, 1, 1}, {8, 1, 13}, {100, 135, 135}};
    for (const auto &c : cases) {
        finance::BillingSummary summary;
        summary.receivable = c.receivable;
        summary.collected = c.collected;
        EXPECT_EQ(summary.rate(), c.rate) << c.receivable << " " << c.collected;
    }
}

TEST(BillingRows, Pages)
{
    // Pages hold ten rows. A stored page outside the range is brought back into it: page 9 of 25
    // rows becomes page 3 with rows 21 to 25, and page 0 becomes page 1. No rows still make one
    // page, with first and last at 0.
    const struct {
        int rows, stored;
        finance::BillingPage page;
    } cases[] = {
        {0, 1, {1, 1, 0, 0}},   {0, 3, {1, 1, 0, 0}},    {10, 1, {1, 1, 1, 10}}, {11, 1, {2, 1, 1, 10}},
        {11, 2, {2, 2, 11, 11}}, {25, 9, {3, 3, 21, 25}}, {25, 0, {3, 1, 1, 10}},
    };
    for (const auto &c : cases) {
        const finance::BillingPage page = finance::pageOf(c.rows, c.stored);
        EXPECT_EQ(page.pages, c.page.pages) << c.rows << "/" << c.stored;
        EXPECT_EQ(page.shown, c.page.shown) << c.rows << "/" << c.stored;
        EXPECT_EQ(page.first, c.page.first) << c.rows << "/" << c.stored;
        EXPECT_EQ(page.last, c.page.last) << c.rows << "/" << c.stored;
    }
}

}  // namespace
}  // namespace lorvane::accountant
