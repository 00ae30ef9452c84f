// The term's fee totals are the database's sums over every matching record.
#include "admin_fixture.h"

#include "lib/services/cloud_app.h"
#include "lib/services/finance_service.h"

namespace lorvane::test {
namespace {

// Checks the fee sums that FinanceService returns for a period, using records seeded into the
// fixture's database. Both tests sign in as the administrator and switch to the server's access
// rules before they build the service on CloudApp::database() and ask for totals. The seeded
// amounts lie on and just outside the period's edges, so a wrong bound or filter shows up as a
// different sum.
class FeeTotalsTest : public AdminFixture {};

TEST_F(FeeTotalsTest, SumsEveryRecordOfThePeriodAndOnlyVerifiedPayments)
{
    const QDateTime from = QDate(2026, 9, 1).startOfDay();
    const QDateTime until = QDate(2027, 1, 1).startOfDay();
    // Only 350 and 120.5 count, giving 470.5. The paid record is included, so status does not
    // matter for the expected sum.
    addAll(QStringLiteral("feeRecords"),
           {money(qint64(350), from, QStringLiteral("unpaid")),                    // at the start: in
            money(120.5, until.addMSecs(-1), QStringLiteral("paid")),              // the last moment: in
            money(1000.0, until, QStringLiteral("unpaid")),                        // the next term
            money(1000.0, from.addMSecs(-1), QStringLiteral("unpaid")),            // the term before
            money(QStringLiteral("80"), from.addDays(1), QStringLiteral("unpaid")),  // not a number
            {{QStringLiteral("amount"), 999.0}}});                                  // no date
    // Only 200.0 and 50 count, giving 250.0. The status must match exactly: capitals, or no status
    // at all, keep a payment out.
    addAll(QStringLiteral("payments"),
           {money(200.0, from.addDays(2), QStringLiteral("verified")),
            money(qint64(50), from.addDays(3), QStringLiteral("verified")),
            money(500.0, from.addDays(2), QStringLiteral("pending")),
            money(500.0, from.addDays(2), QStringLiteral("failed")),
            money(500.0, from.addDays(2), std::nullopt),
            money(500.0, from.addDays(2), QStringLiteral("VERIFIED")),
            money(700.0, until.addDays(1), QStringLiteral("verified"))});

    // As the administrator, through the access rules the program runs under.
    signInAs(QStringLiteral("admin"));
    useServerAccessRules();
    FinanceService finance(CloudApp::database());
    const auto totals = await(finance.feeTotals(kSchool, from, until));
    EXPECT_DOUBLE_EQ(totals.expected, 470.5);
    EXPECT_DOUBLE_EQ(totals.collected, 250.0);

    // The old end is now the start, so the 1000.0 record dated exactly at until counts. The 700.0
    // payment falls exactly on the new end and stays out.
    const auto empty = await(finance.feeTotals(kSchool, until, until.addDays(1)));
    EXPECT_DOUBLE_EQ(empty.expected, 1000.0);
    EXPECT_DOUBLE_EQ(empty.collected, 0.0);
}

TEST_F(FeeTotalsTest, APeriodWithoutAnEndFails)
{
    signInAs(QStringLiteral("admin"));
    useServerAccessRules();
    FinanceService finance(CloudApp::database());
    const QDateTime from = QDate(2026, 9, 1).startOfDay();
    // A default-constructed QDateTime is invalid, so this call has no start and the next has no
    // end.
    EXPECT_THROW(await(finance.feeTotals(kSchool, QDateTime(), from)), Error);
    EXPECT_THROW(await(finance.feeTotals(kSchool, from, QDateTime())), Error);
}

}  // namespace
}  // namespace lorvane::test
