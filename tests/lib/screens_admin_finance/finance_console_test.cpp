// The finance console's frame and its overview, over the real store.
#include "finance_fixture.h"

#include "lib/screens/admin/admin_layout.h"
#include "lib/screens/admin/finance/finance_kit.h"
#include "lib/screens/admin/finance/overview_tab.h"
#include "lib/services/cloud_app.h"
#include "lib/services/finance_service.h"
#include "lib/widgets/kpi_card.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/core/clock.h"

#include <QLabel>

namespace lorvane::test {
namespace {

using finance::OverviewTab;

// Helpers shared by the console tests below: one builds payment records, the other two look up the
// overview's cards by their label, so that no test depends on the order of the cards.
class FinanceConsoleTest : public FinanceFixture {
protected:
    // An empty `status` leaves the field out of the record, while a `cloud::Value()` stores the
    // field holding null. The tests use both, because a record with no status and one with a null
    // status must be counted alike.
    static cloud::ValueMap paymentAt(const cloud::Value &amount, const QDateTime &createdAt,
                                     const std::optional<cloud::Value> &status)
    {
        cloud::ValueMap data{{QStringLiteral("amount"), amount},
                             {QStringLiteral("createdAt"), createdAt},
                             {QStringLiteral("studentName"), QStringLiteral("Kofi Boateng")},
                             {QStringLiteral("className"), QStringLiteral("JHS 1")}};
        if (status)
            data.insert(QStringLiteral("status"), *status);
        return data;
    }
    // Returns a marker text when no card has the label, so a missing card fails the comparison
    // with a readable message.
    static QString cardValue(OverviewTab *tab, const QString &label)
    {
        for (KpiCard *card : tab->cards())
            if (card->label() == label)
                return card->value();
        return QStringLiteral("<none>");
    }
    // Returns null when no card has the label, and the tests dereference the result directly. Call
    // it only once the cards are known to be there.
    static KpiCard *card(OverviewTab *tab, const QString &label)
    {
        for (KpiCard *card : tab->cards())
            if (card->label() == label)
                return card;
        return nullptr;
    }
};

TEST_F(FinanceConsoleTest, ThePortalHoldsTheConsoleWithAllFiveTabsForAnAdministrator)
{
    signInAdmin();
    auto *layout = new AdminLayout;
    TestWindow window(layout);
    auto *console = qobject_cast<AdminFinanceScreen *>(layout->tabScreen(3));
    ASSERT_NE(console, nullptr);
    // The tab bar is not there at once, so the labels can be compared only after this wait.
    ASSERT_TRUE(waitUntil([&] { return console->tabBar() != nullptr; }));
    EXPECT_EQ(console->tabLabels(), (QStringList{"Overview", "Payments", "Billing", "Templates", "Reports"}));
    EXPECT_EQ(console->topBar()->title(), QStringLiteral("Finance Dashboard"));
    EXPECT_EQ(console->topBar()->subtitle(), QStringLiteral("Track fees, payments, and collection performance"));

    // Only the page shown exists; a page chosen again starts afresh.
    layout->setCurrentIndex(3);
    // A QPointer turns null when its object is destroyed, which is how the test sees that the page
    // left behind is really gone.
    QPointer<QWidget> first = console->currentPage();
    ASSERT_TRUE(qobject_cast<OverviewTab *>(first));
    console->tabBar()->setCurrentIndex(4);
    // An object given to `deleteLater` lives until its DeferredDelete event is delivered.
    // Delivering those events here makes the next check independent of when the event loop would
    // get to them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    console->tabBar()->setCurrentIndex(0);
    EXPECT_NE(console->currentPage(), nullptr);
}

// The screen stays open while its privileges document is rewritten for each case, so this covers
// the live update of the tabs as well as the mapping from privileges to tabs.
TEST_F(FinanceConsoleTest, AnAccountantSeesTheTabsOfTheirPrivileges)
{
    const QString uid = signInAs(QStringLiteral("accountant"), kSchool);
    const cloud::DocumentPath privileges({QStringLiteral("schools"), kSchool, QStringLiteral("userPrivileges"), uid});
    auto *screen = new AdminFinanceScreen;
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->tabLabels().size() == 5; }));  // an empty list hides nothing

    // "view_full_history" opens no tab by itself: alone it leaves the list empty, and beside
    // "receive_payments" the only tab is Payments.
    const struct {
        QStringList keys;
        QStringList labels;
    } cases[] = {
        {{"manage_billing"}, {"Billing", "Templates"}},
        {{"view_reports", "view_daily_collections"}, {"Overview", "Reports"}},
        {{"receive_payments", "view_full_history"}, {"Payments"}},
        {{"view_full_history"}, {}},
    };
    for (const auto &c : cases) {
        cloud::ValueList keys;
        for (const QString &key : c.keys)
            keys.append(key);
        // Each case replaces the key list of the one before. The tabs follow through the store's
        // notification, hence the wait for the labels instead of a direct comparison.
        await(db_->set(privileges, {{QStringLiteral("accountantPrivileges"), keys}}));
        EXPECT_TRUE(waitUntil([&] { return screen->tabLabels() == c.labels; })) << c.keys.join(u',').toStdString();
        if (c.labels.isEmpty()) {
            // With no tab left the bar itself is gone, and a label with this object name stands in
            // its place.
            EXPECT_EQ(screen->tabBar(), nullptr);
            EXPECT_NE(screen->findChild<QLabel *>(QStringLiteral("noFinanceSections")), nullptr);
        } else {
            // A new number of tabs starts on the first.
            EXPECT_EQ(screen->tabBar()->currentIndex(), 0);
            EXPECT_EQ(screen->tabBar()->tabText(0), c.labels.first());
        }
    }
}

TEST_F(FinanceConsoleTest, TheOverviewCountsEveryRecordNotOnlyTheNewest)
{
    // Today is held at 10 February 2027, which makes February the chart's last month and lets the
    // due day added further down lie in the past whenever the test runs.
    ScopedClock clock(std::make_shared<ManualClock>(QDateTime(QDate(2027, 2, 10), QTime(9, 0)).toUTC()));
    const QDateTime feb(QDate(2027, 2, 3), QTime(10, 0));
    QList<cloud::ValueMap> payments;
    // 130 payments of 10 make the 1,300 expected for February. Reading only a first page of the
    // newest would come out lower.
    for (int i = 0; i < 130; ++i)
        payments << paymentAt(10.0, feb.addSecs(i), QStringLiteral("verified"));
    // The counted payments come to 1300 + 5 + 7 + 300 = 1612. The chart shows less: the 5 and the
    // 7 are not marked verified, and the 300 lies before its six months.
    payments << paymentAt(qint64(5), QDateTime(QDate(2026, 9, 14), QTime(8, 0)), std::nullopt)  // no status: collected
             << paymentAt(1000.0, feb, QStringLiteral("pending"))
             << paymentAt(2000.0, feb, QStringLiteral("failed"))
             << paymentAt(7.0, feb, cloud::Value(qint64(1)))                      // not text: counted
             << paymentAt(300.0, QDateTime(QDate(2025, 1, 1), QTime(8, 0)), QStringLiteral("verified"));
    addAll(QStringLiteral("payments"), payments);
    QList<cloud::ValueMap> fees;
    // 250 bills of 100 give 25,000 expected. The ten paid ones are also the newest, so figures
    // taken from the newest records alone would show too high a rate.
    for (int i = 0; i < 250; ++i)
        fees << cloud::ValueMap{{QStringLiteral("amount"), 100.0},
                                {QStringLiteral("paid"), i < 10 ? 100.0 : 0.0},
                                {QStringLiteral("status"), i < 10 ? QStringLiteral("paid") : QStringLiteral("unpaid")},
                                {QStringLiteral("createdAt"), feb.addSecs(-i)}};
    addAll(QStringLiteral("feeRecords"), fees);
    // Signing in comes after the seeding because it also switches on the access rules; the screen
    // then reads everything under them.
    signInAdmin();

    auto *screen = new AdminFinanceScreen;
    TestWindow window(screen);
    AdminFinanceScreen *console = nullptr;
    auto *tab = openTab<OverviewTab>(window, console, QStringLiteral("Overview"));
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tab->isLoaded() && !tab->cards().isEmpty(); }));

    EXPECT_EQ(cardValue(tab, QStringLiteral("Expected Revenue")), QStringLiteral("₵25.0k"));
    // Collected is what the fee records collected (ten bills of 100), as on the
    // accountant's screens; the 1,612 received is the chart's. No bill names a
    // due day, so none is overdue.
    EXPECT_EQ(cardValue(tab, QStringLiteral("Collected")), QStringLiteral("₵1.0k"));
    EXPECT_EQ(cardValue(tab, QStringLiteral("Outstanding")), QStringLiteral("₵24.0k"));
    EXPECT_EQ(card(tab, QStringLiteral("Outstanding"))->caption(), QStringLiteral("No overdue accounts"));
    // 1000 of 25,000 is 4%, and the Collected card's progress is the same share as a fraction.
    EXPECT_EQ(cardValue(tab, QStringLiteral("Collection Rate")), QStringLiteral("4%"));
    EXPECT_NEAR(*card(tab, QStringLiteral("Collected"))->progressFraction(), 0.04, 1e-9);

    // The buckets run from the oldest month to the newest, here September to February, so index 5
    // is the current month.
    auto *chart = tab->findChild<finance::CollectionsChart *>();
    ASSERT_NE(chart, nullptr);
    QList<double> totals;
    for (const auto &bucket : chart->buckets())
        totals << bucket.total;
    // The chart sums the verified payments of each month.
    EXPECT_EQ(totals, (QList<double>{0, 0, 0, 0, 0, 1300}));
    // The bar of the largest month has height 100, and the other bars are measured against it.
    EXPECT_DOUBLE_EQ(chart->barHeight(5), 100);
    EXPECT_EQ(tab->findChildren<QWidget *>(QStringLiteral("recentPayment")).size(), 5);

    // The chart follows the payments; a payment of no bill collects nothing on one.
    await(db_->add(collection(QStringLiteral("payments")), paymentAt(400.0, feb.addDays(1), QStringLiteral("verified"))));
    // 1300 + 400 = 1700. The chart is looked up again on each try, so the check holds even if an
    // update puts a new chart widget in place.
    EXPECT_TRUE(waitUntil([&] {
        const auto buckets = tab->findChild<finance::CollectionsChart *>()->buckets();
        return !buckets.isEmpty() && buckets.last().total == 1700;
    }));
    EXPECT_EQ(cardValue(tab, QStringLiteral("Collected")), QStringLiteral("₵1.0k"));
    // The fee records are summed again for every change; a bill past its due day is overdue.
    await(db_->add(collection(QStringLiteral("feeRecords")), {{QStringLiteral("amount"), 1000.0},
                                                               {QStringLiteral("paid"), 0.0},
                                                               {QStringLiteral("status"), QStringLiteral("unpaid")},
                                                               {QStringLiteral("dueDate"), feb.addDays(-2)},
                                                               {QStringLiteral("createdAt"), feb.addDays(1)}}));
    EXPECT_TRUE(waitUntil([&] { return cardValue(tab, QStringLiteral("Expected Revenue")) == QStringLiteral("₵26.0k"); }))
        << cardValue(tab, QStringLiteral("Expected Revenue")).toStdString();
    EXPECT_EQ(cardValue(tab, QStringLiteral("Outstanding")), QStringLiteral("₵25.0k"));
    EXPECT_EQ(card(tab, QStringLiteral("Outstanding"))->caption(), QStringLiteral("1 accounts overdue"));
    EXPECT_EQ(cardValue(tab, QStringLiteral("Collection Rate")), QStringLiteral("4%"));  // 1000 of 26000
}

TEST_F(FinanceConsoleTest, WithoutFeeRecordsTheOverviewAsksForBilling)
{
    // The payment has no status but counts, so there is money received with nothing billed: the
    // rate is 500 of 500, while the cards that need bills ask for templates.
    addAll(QStringLiteral("payments"), {paymentAt(500.0, QDateTime::currentDateTime(), std::nullopt)});
    signInAdmin();
    auto *screen = new AdminFinanceScreen;
    TestWindow window(screen);
    AdminFinanceScreen *console = nullptr;
    auto *tab = openTab<OverviewTab>(window, console, QStringLiteral("Overview"));
    // `openTab` can return null, so the condition checks the pointer before using it.
    ASSERT_TRUE(waitUntil([&] { return tab && !tab->cards().isEmpty(); }));
    EXPECT_EQ(cardValue(tab, QStringLiteral("Expected Revenue")), QStringLiteral("—"));
    EXPECT_EQ(card(tab, QStringLiteral("Expected Revenue"))->caption(), QStringLiteral("Assign fee templates"));
    EXPECT_EQ(card(tab, QStringLiteral("Outstanding"))->caption(), QStringLiteral("Assign fee templates"));
    EXPECT_EQ(cardValue(tab, QStringLiteral("Collection Rate")), QStringLiteral("100%"));
    EXPECT_DOUBLE_EQ(*card(tab, QStringLiteral("Collected"))->progressFraction(), 1.0);
    EXPECT_NE(tab->findChild<QLabel *>(QStringLiteral("billingNotice")), nullptr);
}

TEST_F(FinanceConsoleTest, CollectedIsSummedOverEveryCountedPaymentUnderTheAccessRules)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Counted are 0.1, 0.2 with no status, and 3 with a null status: 3.3 in all. The pending
    // payment and the unknown status "zzz" are left out, and the amount "9" adds nothing because
    // it is text.
    addAll(QStringLiteral("payments"),
           {paymentAt(0.1, now, QStringLiteral("verified")), paymentAt(0.2, now, std::nullopt),
            paymentAt(qint64(3), now, cloud::Value()), paymentAt(0.7, now, QStringLiteral("pending")),
            paymentAt(100.0, now, QStringLiteral("zzz")), paymentAt(QStringLiteral("9"), now, QStringLiteral("verified"))});
    signInAdmin();
    FinanceService finance(CloudApp::database());
    // 0.1 + 0.2 is not exactly 0.3 in binary, so the comparison allows a few units in the last
    // place.
    EXPECT_DOUBLE_EQ(await(finance.collectedTotal(kSchool)), 3.3);
}

}  // namespace
}  // namespace lorvane::test
