// One school's fee records of every kind, read by each screen that shows a
// money figure: the administrator's Home, its donut, the finance Overview and
// Billing, and the accountant's Home and Billing tell the same figures.
#include "accountant_fixture.h"

#include "lib/screens/accountant/accountant_billing_screen.h"
#include "lib/screens/accountant/accountant_dashboard_screen.h"
#include "lib/screens/accountant/accountant_layout.h"
#include "lib/screens/admin/admin_dashboard_screen.h"
#include "lib/screens/admin/dashboard_body.h"
#include "lib/screens/admin/finance/billing_tab.h"
#include "lib/screens/admin/finance/finance_figures.h"
#include "lib/screens/admin/finance/overview_tab.h"
#include "lib/utils/money_rules.h"
#include "lib/widgets/charts/donut_chart_view.h"
#include "lib/widgets/charts/donut_charts.h"
#include "lib/widgets/kpi_card.h"
#include "platform/core/clock.h"

#include <QLabel>

namespace lorvane::test {
namespace {

// A ManualClock set to kNow decides which bills are overdue, which term is running and which
// payments are from today, so the expected texts do not depend on the day the test runs.
class MoneyAgreementTest : public AccountantFixture {
protected:
    // Local time, in the first term. Bills due on 1 November are past, the one due on 16 January
    // is still ahead, and payments made three days earlier are not from today.
    const QDateTime kNow{QDate(2026, 12, 17), QTime(10, 0)};

    void SetUp() override
    {
        // The base fixture comes first and the clock is replaced on top of it; TearDown undoes
        // this in the opposite order.
        AccountantFixture::SetUp();
        clock_ = std::make_unique<ScopedClock>(std::make_shared<ManualClock>(kNow.toUTC()));
    }
    void TearDown() override
    {
        // The screens go while the clock and the base fixture they were opened on still exist.
        windows_.clear();
        clock_.reset();
        AccountantFixture::TearDown();
    }

    // Each kind of fee record once, and payments that are money received but
    // not collected on a bill: a payer without a bill, one beyond his bill.
    void seedSchool()
    {
        const QDateTime past(QDate(2026, 11, 1), QTime(0, 0));
        const QDateTime future(QDate(2027, 1, 16), QTime(0, 0));
        // paid and status are cloud values rather than plain C++ types, so that a row can carry a
        // null status.
        struct Fee {
            const char *student;
            cloud::Value paid, status;
            QDateTime due;
        };
        // Each bill is for 450. The smaller of paid and 450 counts as collected and the rest of
        // the bill is owed, so 600 paid gives 450 collected and 0 owed. The extra 150 must not
        // lower what the other pupils owe.
        const Fee fees[] = {
            {"missing", 100.0, cloud::Value(), past},    // no status: open, 350 owed, overdue
            {"unpaid", 0.0, "unpaid", past},             // 450 owed, overdue
            {"partial", 200.0, "partial", past},         // 250 owed, overdue
            {"paid", 450.0, "paid", past},               // settled
            {"overpaid", 600.0, "partial", past},        // collects 450, owes nothing
            {"future", 0.0, "unpaid", future},           // 450 owed, not yet due
        };
        for (const Fee &fee : fees) {
            const QString id = addStudent(QString::fromLatin1(fee.student), QStringLiteral("Pupil"),
                                          QStringLiteral("Basic 4"));
            // Sixty days before kNow is 18 October, so the bills were also made within the first
            // term.
            cloud::ValueMap record{{QStringLiteral("studentId"), id},
                                   {QStringLiteral("studentName"), QString::fromLatin1(fee.student)},
                                   {QStringLiteral("className"), QStringLiteral("Basic 4")},
                                   {QStringLiteral("amount"), 450.0},
                                   {QStringLiteral("paid"), fee.paid},
                                   {QStringLiteral("dueDate"), fee.due},
                                   {QStringLiteral("createdAt"), kNow.addDays(-60)}};
            // A null status leaves the key out of the record altogether, which is the case the
            // "missing" row stands for; it is not stored as a null.
            if (!fee.status.isNull())
                record.insert(QStringLiteral("status"), fee.status);
            await(db_->add(collection(QStringLiteral("feeRecords")), record));
        }
        // This seventh student has no fee record, which is why the cards count 7 students but 6
        // fee records.
        const QString unbilled = addStudent(QStringLiteral("Unbilled"), QStringLiteral("Payer"), QStringLiteral("Basic 4"));
        // 1,500 and 150 make 1,650 of verified payments. Were they added to what the bills
        // collected, the screens would show 2,850 instead of 1,200.
        for (const auto &[student, amount] : {std::pair{unbilled, 1500.0}, std::pair{QStringLiteral("overpaid"), 150.0}})
            await(db_->add(collection(QStringLiteral("payments")), {{QStringLiteral("studentId"), student},
                                                                     {QStringLiteral("amount"), amount},
                                                                     {QStringLiteral("status"), QStringLiteral("verified")},
                                                                     {QStringLiteral("createdAt"), kNow.addDays(-3)}}));
    }

    static QStringList cardTexts(const QList<KpiCard *> &cards)
    {
        // Each card becomes "label: value / caption". A card without a caption ends in a bare
        // slash and space, as the first two cards of the finance Overview do.
        QStringList texts;
        for (const KpiCard *card : cards)
            texts << card->label() + QStringLiteral(": ") + card->value() + QStringLiteral(" / ") +
                         card->caption().value_or(QString());
        return texts;
    }

    QWidget *show(QWidget *widget)
    {
        // The window goes into windows_ so that the widget stays shown after this call; the same
        // pointer comes back for the caller to cast to its own screen type.
        windows_.push_back(std::make_unique<TestWindow>(widget));
        return widget;
    }

    std::unique_ptr<ScopedClock> clock_;
    std::vector<std::unique_ptr<TestWindow>> windows_;
};

TEST_F(MoneyAgreementTest, EveryScreenTellsTheSameFigures)
{
    // The records are written once, before either role signs in, so both roles read the same data.
    seedSchool();
    // Billed 2,700; collected 100 + 200 + 450 + 450 = 1,200 (44 %); owed
    // 350 + 450 + 250 + 450 = 1,500; three bills past their due day. The
    // 1,650 received beside the bills is no collection on them.
    signInAs(QStringLiteral("admin"), kSchool);
    auto *home = static_cast<AdminDashboardScreen *>(show(new AdminDashboardScreen({})));
    DashboardBody *body = home->body();
    // The short form keeps one decimal, so 2,700 reads 2.7k. The rate is 1,200 / 2,700 = 44.4 %,
    // shown as 44%.
    const QStringList homeCards{"Total Students: 7 / 7 active enrollments",
                                "Pending Approvals: 0 / No pending grades", "Fee Expected: ₵2.7k / First Term",
                                "Fee Collected: ₵1.2k / 44% of target"};
    // The figures arrive some time after the screen opens, so the whole list is compared again
    // until it matches. If it never does, the cards as they stand are printed.
    EXPECT_TRUE(waitUntil([&] { return cardTexts(body->kpiCards()) == homeCards; }))
        << cardTexts(body->kpiCards()).join(u'\n').toStdString();
    const QList<charts::DonutSection> &donut = body->donut()->view()->sections();
    // The sections are read by index below, so a wrong number of them has to end the test here.
    // Collected comes first and owed second, and together they make the 2,700 billed.
    ASSERT_EQ(donut.size(), 2);
    EXPECT_EQ(donut[0].value, 1200.0);
    EXPECT_EQ(donut[1].value, 1500.0);

    auto *overview = static_cast<finance::OverviewTab *>(show(new finance::OverviewTab(finance(), kSchool)));
    const QStringList overviewCards{"Expected Revenue: ₵2.7k / ", "Collected: ₵1.2k / ",
                                    "Outstanding: ₵1.5k / 3 accounts overdue",
                                    "Collection Rate: 44% / Target: 85%"};
    EXPECT_TRUE(waitUntil([&] { return overview->isLoaded() && cardTexts(overview->cards()) == overviewCards; }))
        << cardTexts(overview->cards()).join(u'\n').toStdString();

    auto *billing = static_cast<finance::BillingTab *>(show(new finance::BillingTab(finance(), kSchool)));
    // Billing writes its totals in full, without thousands separators, unlike the short form on
    // the cards.
    const QStringList billingTotals{"GHS 2700", "GHS 1200", "GHS 1500"};
    EXPECT_TRUE(waitUntil([&] { return billing->totalTexts() == billingTotals; }))
        << billing->totalTexts().join(u'|').toStdString();
    // The administrator's windows are closed before the session changes to the accountant, so none
    // of them is open under the wrong role.
    windows_.clear();

    signInAccountant();
    auto *layout = static_cast<AccountantLayout *>(show(new AccountantLayout));
    // The layout adds its screens after it is shown, so the pointer is looked up again once the
    // wait has seen one.
    ASSERT_TRUE(waitUntil([&] { return layout->findChild<AccountantDashboardScreen *>() != nullptr; }));
    auto *dashboard = layout->findChild<AccountantDashboardScreen *>();
    // Today's collections stay at zero because the seeded payments are three days old.
    const QStringList accountantCards{"FEE COLLECTED: GHS 1.2k / 44% collection rate",
                                      "FEE EXPECTED: GHS 2.7k / 6 fee records",
                                      "OUTSTANDING: GHS 1.5k / 3 overdue accounts",
                                      "TODAY'S COLLECTIONS: GHS 0.00 / 0 payments today"};
    EXPECT_TRUE(waitUntil([&] { return !dashboard->isBusy() && cardTexts(dashboard->kpiCards()) == accountantCards; }))
        << cardTexts(dashboard->kpiCards()).join(u'\n').toStdString();

    // A screen without a donut yields an empty list, so the wait below keeps polling instead of
    // reading through a null pointer.
    const auto donutOf = [](const QWidget *screen) {
        QList<double> values;
        if (const auto *donut = screen->findChild<FeeCollectionDonut *>())
            for (const charts::DonutSection &section : donut->view()->sections())
                values << section.value;
        return values;
    };
    EXPECT_TRUE(waitUntil([&] { return donutOf(dashboard) == QList<double>{1200.0, 1500.0}; }));

    // No tab is selected here; the test relies on the layout creating the Billing screen by
    // itself.
    ASSERT_TRUE(waitUntil([&] { return layout->findChild<AccountantBillingScreen *>() != nullptr; }));
    auto *accountantBilling = layout->findChild<AccountantBillingScreen *>();
    // The labels are found by object name on each poll, so labels that are replaced while loading
    // are not read through old pointers.
    const auto summary = [&] {
        QStringList texts;
        for (const QLabel *value : accountantBilling->findChildren<QLabel *>(QStringLiteral("summaryValue")))
            texts << value->text();
        return texts;
    };
    EXPECT_TRUE(waitUntil([&] { return summary() == QStringList{"₵2700", "₵1200", "₵1500", "44%"}; }))
        << summary().join(u'|').toStdString();
}

}  // namespace
}  // namespace lorvane::test
