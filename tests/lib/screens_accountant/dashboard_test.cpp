/*
 * Opens the accountant's dashboard on a test database and compares what it shows with exact
 * expected texts; the sums behind it, PaymentTally and RunningTotal, are also tested without a
 * screen. The fixture pins the clock to one October afternoon, which fixes relative times and what
 * counts as today. The dashboard tests store their starting records before the screen opens, and
 * those that change records later wait until the view matches again. The tally tests feed in
 * document lists directly and hold the kept sums against a fresh count over the same payments. The
 * clock has to be set before the window is built and outlive it.
 */
#include "accountant_fixture.h"

#include "lib/screens/accountant/accountant_dashboard_screen.h"
#include "lib/screens/accountant/accountant_layout.h"
#include "lib/screens/accountant/dashboard_tally.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/charts/chart_data.h"
#include "lib/widgets/charts/donut_charts.h"
#include "lib/widgets/kpi_card.h"
#include "platform/core/clock.h"

#include <QResizeEvent>
#include <cmath>
#include <functional>
#include <ostream>

namespace lorvane::test {
namespace {

using namespace lorvane::accountant;

// A local time, as are the moments dashAt makes. Expected texts are worked out from it: a payment
// at 14:00 this day reads "1 hr ago" and counts as today's, one from the day before does not.
const QDateTime kDashNow(QDate(2026, 10, 14), QTime(15, 0));

// The year is fixed to that of kDashNow, so the month and day alone place a record before or after
// the pinned present.
QDateTime dashAt(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute));
}

// What the accountant reads on the dashboard.
struct DashboardView {
    QStringList values;    // the four cards' figures
    QStringList captions;  // and their small lines
    QString net;
    QString income;
    QString expenses;
    QStringList classes;
    QStringList recent;

    // The comparison covers each field, so one assertion catches a figure that moved when it
    // should have stayed. A field added here also has to be filled in view() and written by
    // PrintTo, or a failure will be hard to read.
    friend bool operator==(const DashboardView &, const DashboardView &) = default;
};

// GoogleTest finds this function through the namespace of its argument and uses it to print both
// sides of a failed comparison. It has to stay in the same namespace as DashboardView; otherwise
// the message falls back to raw bytes.
void PrintTo(const DashboardView &view, std::ostream *out)
{
    *out << "values: " << view.values.join(u'|').toStdString() << "\ncaptions: " << view.captions.join(u'|').toStdString()
         << "\nnet: " << view.net.toStdString() << " / " << view.income.toStdString() << " / "
         << view.expenses.toStdString() << "\nclasses: " << view.classes.join(u'|').toStdString()
         << "\nrecent: " << view.recent.join(u'|').toStdString();
}

// Holds the pinned clock and the window for one test, and offers the helpers the tests share:
// opening the screen, reading it into a DashboardView, waiting for an expected view and storing
// records in bulk.
class DashboardTest : public AccountantFixture {
protected:
    // The base fixture comes first; the clock is then pinned before a test can build a screen that
    // asks for the time.
    void SetUp() override
    {
        AccountantFixture::SetUp();
        clock_ = std::make_unique<ScopedClock>(std::make_shared<ManualClock>(kDashNow.toUTC()));
    }
    // The reverse of the set-up: the window goes while the clock and the base fixture are still
    // there, so a screen being destroyed does not outlive what it was using.
    void TearDown() override
    {
        window_.reset();
        clock_.reset();
        AccountantFixture::TearDown();
    }

    // Signs in, builds the layout and waits twice: for the dashboard to exist, then for it to stop
    // being busy. Records a test wants in the opening figures must be stored before this call. It
    // can return null, because a function with a result cannot use the ASSERT macros, so callers
    // check the pointer themselves.
    AccountantDashboardScreen *openDashboard()
    {
        useServerAccessRules();
        signInAccountant({QStringLiteral("home")});
        auto *layout = new AccountantLayout;
        window_ = std::make_unique<TestWindow>(layout);
        EXPECT_TRUE(waitUntil([&] { return layout->findChild<AccountantDashboardScreen *>() != nullptr; }));
        auto *screen = layout->findChild<AccountantDashboardScreen *>();
        // The null check comes first so that a dashboard that never appeared fails here instead of
        // being dereferenced in the wait.
        EXPECT_TRUE(screen && waitUntil([&] { return !screen->isBusy(); }));
        return screen;
    }

    // Reads the texts as shown, in the order of the cards. A card without a caption gives an empty
    // string, and so does a label that is not found by its object name, so a missing part turns up
    // as a difference in the comparison and not as a crash.
    static DashboardView view(const AccountantDashboardScreen &screen)
    {
        DashboardView seen;
        for (KpiCard *card : screen.kpiCards()) {
            seen.values.append(card->value());
            seen.captions.append(card->caption().value_or(QString()));
        }
        seen.net = screen.netPosition();
        if (auto *income = screen.findChild<QLabel *>(QStringLiteral("netIncome")))
            seen.income = income->text();
        if (auto *spent = screen.findChild<QLabel *>(QStringLiteral("netExpenses")))
            seen.expenses = spent->text();
        seen.classes = screen.classLines();
        seen.recent = screen.recentLines();
        return seen;
    }

    // Waits for the screen to show `expected`; on a timeout the last view is compared for the message.
    void expectShows(const AccountantDashboardScreen &screen, const DashboardView &expected, const char *step)
    {
        // The result of the wait is dropped on purpose: the comparison below reads the screen once
        // more, and on a timeout it prints both views in full, which says more than a failed wait
        // would.
        waitUntil([&] { return view(screen) == expected; });
        EXPECT_EQ(view(screen), expected) << step;
    }

    cloud::DocumentPath record(const QString &collectionName, const QString &id) const
    {
        return collection(collectionName).doc(id);
    }

    // Writes `count` documents made by `make` in batches, ids "<prefix>NNN".
    void seed(const QString &collectionName, const QString &prefix, int count,
              const std::function<cloud::ValueMap(int)> &make)
    {
        // Each batch holds up to 400 writes and is awaited before the next one starts; 600
        // documents go in as 0 to 399 and then 400 to 599. Once the function returns, the records
        // are stored.
        for (int start = 0; start < count; start += 400) {
            cloud::WriteBatch batch;
            // The number is padded to three digits, so the first id is "p000". Later steps address
            // old records by such ids, and changing the width would make them miss.
            for (int i = start; i < std::min(count, start + 400); ++i)
                batch.set(record(collectionName, prefix + QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'))),
                          make(i));
            await(db_->commit(batch));
        }
    }

    // Declared before the window so that, even without TearDown, members being destroyed in
    // reverse order would release the window first.
    std::unique_ptr<ScopedClock> clock_;
    std::unique_ptr<TestWindow> window_;
};

// One payment recorded, corrected, set aside and deleted: every figure follows
// each step exactly, and goes back to where it started. What the fee records
// collected and still ask for does not move: these payments were never
// allocated. Only the bill past its due day is overdue.
TEST_F(DashboardTest, FiguresFollowAPaymentAddedEditedAndDeleted)
{
    // The class on this record matters later: a payment that names s1 but has no class of its own
    // is counted under the student's class.
    await(db_->set(record(QStringLiteral("students"), QStringLiteral("s1")),
                   {{QStringLiteral("firstName"), QStringLiteral("Ama")},
                    {QStringLiteral("lastName"), QStringLiteral("Mensah")},
                    {QStringLiteral("className"), QStringLiteral("JHS 1")},
                    {QStringLiteral("active"), true}}));
    // The two bills give the opening cards: 1000 + 500 = 1500 billed, 200 collected, 1300
    // outstanding and 200 / 1500 = 13%. The first was due on 1 October and is overdue on the 14th;
    // the second is due in November and is not.
    addFeeRecord(QStringLiteral("s1"), 1000, dashAt(10, 1, 0));
    const QString partlyPaid = addFeeRecord(QStringLiteral("s2"), 500, dashAt(11, 1, 0), 200, QStringLiteral("partial"));
    await(db_->set(record(QStringLiteral("payments"), QStringLiteral("old")),
                   {{QStringLiteral("amount"), 300.0},
                    {QStringLiteral("status"), QStringLiteral("verified")},
                    {QStringLiteral("className"), QStringLiteral("Basic 4")},
                    {QStringLiteral("studentName"), QStringLiteral("Kofi Boateng")},
                    {QStringLiteral("method"), QStringLiteral("cash")},
                    {QStringLiteral("createdAt"), dashAt(10, 13, 9)}}));
    // With the one verified payment of 300, this expense makes the net position 300 - 100 = 200.
    await(db_->add(collection(QStringLiteral("expenses")),
                   {{QStringLiteral("amount"), 100.0}, {QStringLiteral("date"), dashAt(10, 2, 0)}}));

    AccountantDashboardScreen *screen = openDashboard();
    ASSERT_TRUE(screen);

    const QString oldRow = QStringLiteral("Kofi Boateng | Basic 4 · Cash | GHS 300.00 | 13 Oct");
    // The cards are, in order, collected, billed, outstanding and today's payments. The first
    // three come from the fee records and the fourth from the payments, which is why the collected
    // card says 200 while the income line says 300.
    const DashboardView before{
        {"GHS 200.00", "GHS 1.5k", "GHS 1.3k", "GHS 0.00"},
        {"13% collection rate", "2 fee records", "1 overdue account", "0 payments today"},
        "GHS 200.00",
        "Income: GHS 300.00",
        "Expenses: GHS 100.00",
        {"Basic 4 GHS 300.00 100%"},
        {oldRow},
    };
    expectShows(*screen, before, "as opened");

    const cloud::DocumentPath fresh = record(QStringLiteral("payments"), QStringLiteral("new"));
    // The steps run in this order on one open screen, each starting from what the one before it
    // left. Each states the complete view, including the parts that must not move.
    const struct {
        const char *step;
        std::function<void()> write;
        DashboardView shown;
    } steps[] = {
        {"a payment today, without a class of its own",
         [&] {
             // The missing class is taken from student s1, so JHS 1 appears with 200 of 500, or
             // 40%, and Basic 4 falls to 60%. The next step raises the amount to 450.50 of 750.50,
             // which is 60%, and the two classes change places because the largest total is listed
             // first.
             await(db_->set(fresh, {{QStringLiteral("amount"), 200.0},
                                    {QStringLiteral("status"), QStringLiteral("verified")},
                                    {QStringLiteral("studentId"), QStringLiteral("s1")},
                                    {QStringLiteral("studentName"), QStringLiteral("Ama Mensah")},
                                    {QStringLiteral("method"), QStringLiteral("mobile_money")},
                                    {QStringLiteral("createdAt"), dashAt(10, 14, 14)}}));
         },
         {{"GHS 200.00", "GHS 1.5k", "GHS 1.3k", "GHS 200.00"},
          {"13% collection rate", "2 fee records", "1 overdue account", "1 payment today"},
          "GHS 400.00",
          "Income: GHS 500.00",
          "Expenses: GHS 100.00",
          {"Basic 4 GHS 300.00 60%", "JHS 1 GHS 200.00 40%"},
          {"Ama Mensah | JHS 1 · Mobile Money | GHS 200.00 | 1 hr ago", oldRow}}},
        {"its amount corrected",
         [&] { await(db_->update(fresh, {{QStringLiteral("amount"), 450.5}})); },
         {{"GHS 200.00", "GHS 1.5k", "GHS 1.3k", "GHS 450.50"},
          {"13% collection rate", "2 fee records", "1 overdue account", "1 payment today"},
          "GHS 650.50",
          "Income: GHS 750.50",
          "Expenses: GHS 100.00",
          {"JHS 1 GHS 450.50 60%", "Basic 4 GHS 300.00 40%"},
          {"Ama Mensah | JHS 1 · Mobile Money | GHS 450.50 | 1 hr ago", oldRow}}},
        {"the student moved to another class",
         [&] {
             // No payment is written in this step. The figure still has to move from JHS 1 to JHS
             // 2, because a payment without its own class follows the student's present one; the
             // amounts and the order stay as they were.
             await(db_->update(record(QStringLiteral("students"), QStringLiteral("s1")),
                               {{QStringLiteral("className"), QStringLiteral("JHS 2")}}));
         },
         {{"GHS 200.00", "GHS 1.5k", "GHS 1.3k", "GHS 450.50"},
          {"13% collection rate", "2 fee records", "1 overdue account", "1 payment today"},
          "GHS 650.50",
          "Income: GHS 750.50",
          "Expenses: GHS 100.00",
          {"JHS 2 GHS 450.50 60%", "Basic 4 GHS 300.00 40%"},
          {"Ama Mensah | JHS 2 · Mobile Money | GHS 450.50 | 1 hr ago", oldRow}}},
        {"set back to pending: listed, counted nowhere",
         [&] { await(db_->update(fresh, {{QStringLiteral("status"), QStringLiteral("pending")}})); },
         {{"GHS 200.00", "GHS 1.5k", "GHS 1.3k", "GHS 0.00"},
          {"13% collection rate", "2 fee records", "1 overdue account", "0 payments today"},
          "GHS 200.00",
          "Income: GHS 300.00",
          "Expenses: GHS 100.00",
          {"Basic 4 GHS 300.00 100%"},
          {"Ama Mensah | JHS 2 · Mobile Money | GHS 450.50 | 1 hr ago", oldRow}}},
        {"verified again and moved to yesterday",
         [&] {
             // One minute before midnight puts the payment 15 hours back but on the day before. It
             // therefore returns to the income and the class totals, while today's card stays at
             // zero: today means the calendar day, not the last 24 hours.
             await(db_->update(fresh, {{QStringLiteral("status"), QStringLiteral("verified")},
                                       {QStringLiteral("createdAt"), dashAt(10, 13, 23, 59)}}));
         },
         {{"GHS 200.00", "GHS 1.5k", "GHS 1.3k", "GHS 0.00"},
          {"13% collection rate", "2 fee records", "1 overdue account", "0 payments today"},
          "GHS 650.50",
          "Income: GHS 750.50",
          "Expenses: GHS 100.00",
          {"JHS 2 GHS 450.50 60%", "Basic 4 GHS 300.00 40%"},
          {"Ama Mensah | JHS 2 · Mobile Money | GHS 450.50 | 15 hr ago", oldRow}}},
        {"deleted", [&] { await(db_->remove(fresh)); },
         {{"GHS 200.00", "GHS 1.5k", "GHS 1.3k", "GHS 0.00"},
          {"13% collection rate", "2 fee records", "1 overdue account", "0 payments today"},
          "GHS 200.00",
          "Income: GHS 300.00",
          "Expenses: GHS 100.00",
          {"Basic 4 GHS 300.00 100%"},
          {oldRow}}},
        {"one fee record left",
         [&] { await(db_->remove(record(QStringLiteral("feeRecords"), partlyPaid))); },
         {{"GHS 0.00", "GHS 1.0k", "GHS 1.0k", "GHS 0.00"},
          {"0% collection rate", "1 fee record", "1 overdue account", "0 payments today"},
          "GHS 200.00",
          "Income: GHS 300.00",
          "Expenses: GHS 100.00",
          {"Basic 4 GHS 300.00 100%"},
          {oldRow}}},
    };
    // Each step waits for its view before the next one writes, so a late update cannot be taken
    // for the result of the following step.
    for (const auto &step : steps) {
        step.write();
        expectShows(*screen, step.shown, step.step);
    }
}

// The dashboard opens on its top bar while the figures are read; once they are
// there, a screen reader user lands on the first figure, not on the bar.
TEST_F(DashboardTest, TheFocusMovesFromTheTopBarToTheFiguresOnceTheyArrive)
{
    // This test builds the layout itself instead of calling openDashboard, because the window has
    // to be active while the figures are still being read.
    addFeeRecord(QStringLiteral("s1"), 1000, dashAt(11, 1, 0));
    useServerAccessRules();
    signInAccountant({QStringLiteral("home")});
    auto *layout = new AccountantLayout;
    window_ = std::make_unique<TestWindow>(layout);
    window_->window.activateWindow();
    // Qt reports no focus widget for the application while none of its windows is active, so
    // without this wait the check at the end would compare with null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_->window));
    ASSERT_TRUE(waitUntil([&] { return layout->findChild<AccountantDashboardScreen *>() != nullptr; }));
    auto *screen = layout->findChild<AccountantDashboardScreen *>();
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    // Lets events still queued when the screen stopped being busy run, a pending change of focus
    // among them, before the focus is read.
    QCoreApplication::processEvents();
    ASSERT_FALSE(screen->kpiCards().isEmpty());
    QWidget *focus = QApplication::focusWidget();
    // The extra output names the widget that holds the focus instead, and copes with there being
    // none.
    EXPECT_EQ(focus, screen->kpiCards().first()) << (focus ? focus->metaObject()->className() : "nothing")
                                                 << " " << (focus ? focus->accessibleName().toStdString() : "");
}

// The charts and the lists come a turn after the cards; once the dashboard is
// no longer busy, the page holds every section once, in reading order above
// the stretch that keeps it at the top, with the figures in the charts too.
TEST_F(DashboardTest, ThePageBuiltInStepsEndsCompleteAndInOrder)
{
    // One payment is enough to give the pie a slice, the class list a row and the recent list a
    // row, so the sections are checked with content in them.
    await(db_->set(record(QStringLiteral("payments"), QStringLiteral("p1")),
                   {{QStringLiteral("amount"), 120.0},
                    {QStringLiteral("status"), QStringLiteral("verified")},
                    {QStringLiteral("className"), QStringLiteral("Basic 4")},
                    {QStringLiteral("studentName"), QStringLiteral("Kofi Boateng")},
                    {QStringLiteral("method"), QStringLiteral("mobile_money")},
                    {QStringLiteral("createdAt"), dashAt(10, 13, 9)}}));
    AccountantDashboardScreen *screen = openDashboard();
    ASSERT_TRUE(screen);

    auto *page = screen->findChild<QWidget *>(QStringLiteral("dashboardContent"));
    ASSERT_TRUE(page);
    QStringList sections;
    // Walks the page's layout from top to bottom and turns each item into a word, so that a
    // missing, doubled or misplaced section shows in one readable string.
    for (int i = 0; i < page->layout()->count(); ++i) {
        QLayoutItem *item = page->layout()->itemAt(i);
        // The order of these tests decides the word. Labels and chart cards name themselves by
        // their text or title, other widgets are told apart by what they contain, and the object
        // name is the last resort. Items without a widget are either a nested layout, counted as
        // rows, or the stretch.
        if (auto *label = qobject_cast<QLabel *>(item->widget()))
            sections.append(label->text());
        else if (auto *chart = qobject_cast<ChartCard *>(item->widget()))
            sections.append(chart->title());
        else if (QWidget *widget = item->widget())
            sections.append(widget->findChild<KpiCard *>()          ? QStringLiteral("cards")
                            : widget->findChild<FeeCollectionDonut *>() ? QStringLiteral("donut and pie")
                                                                    : widget->objectName());
        else
            sections.append(item->layout() ? QStringLiteral("rows") : QStringLiteral("stretch"));
    }
    EXPECT_EQ(sections.join(QStringLiteral(" / ")).toStdString(),
              "cards / netPanel / Analytics / donut and pie / Monthly Collections / Collections by Class / rows / "
              "Recent Payments / rows / stretch");
    // The walk sees what sits in the page's layout; searching the whole screen also finds a second
    // donut or pie that was built but placed elsewhere.
    EXPECT_EQ(screen->findChildren<FeeCollectionDonut *>().size(), 1);
    const QList<PaymentMethodsPie *> pies = screen->findChildren<PaymentMethodsPie *>();
    ASSERT_EQ(pies.size(), 1);
    ASSERT_EQ(pies[0]->legend().size(), 1);
    EXPECT_EQ(pies[0]->legend()[0].label, QStringLiteral("Mobile Money"));
    EXPECT_EQ(screen->classLines(), QStringList{QStringLiteral("Basic 4 GHS 120.00 100%")});
    EXPECT_EQ(screen->recentLines().size(), 1);
}

// The rows of both lists come in below the charts; the page grows to hold
// them before it is laid out, so the sections above keep their size
// throughout. Laid out first at its old height, the page squeezed the charts
// for a frame each time rows came, and the next pass let them out again.
TEST_F(DashboardTest, TheChartsKeepTheirSizeWhileTheListsFillIn)
{
    // Six classes and eight newest payments: more rows than fit under the charts.
    seed(QStringLiteral("payments"), QStringLiteral("p"), 12, [](int i) {
        // i % 6 + 1 spreads the twelve payments over Basic 1 to Basic 6, two each, and the days
        // run from 1 to 12 October, before the pinned present. The recent list shows eight of the
        // twelve.
        return cloud::ValueMap{{QStringLiteral("amount"), 100.0 + i},
                               {QStringLiteral("status"), QStringLiteral("verified")},
                               {QStringLiteral("className"), QStringLiteral("Basic %1").arg(i % 6 + 1)},
                               {QStringLiteral("studentName"), QStringLiteral("Kofi Boateng")},
                               {QStringLiteral("method"), QStringLiteral("cash")},
                               {QStringLiteral("createdAt"), dashAt(10, 1 + i, 9)}};
    });
    // Every height the charts are given, from the first.
    struct Heights : QObject {
        // Keyed by the widget's class name, so cards of the same class would share one list of
        // heights.
        QHash<QString, QList<int>> seen;
        // Watches and never swallows: returning false lets each event go on to its widget, so the
        // layout behaves as it would without the filter.
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Resize && (qobject_cast<ChartCard *>(watched)))
                seen[QString::fromLatin1(watched->metaObject()->className())].append(
                    static_cast<QResizeEvent *>(event)->size().height());
            return false;
        }
    } heights;
    // Installed on the application before the screen exists, because the heights of interest are
    // those given during opening, when there is no chart yet to attach a filter to. It is removed
    // as soon as the screen is ready, so that the checks see the opening alone.
    qApp->installEventFilter(&heights);
    AccountantDashboardScreen *screen = openDashboard();
    qApp->removeEventFilter(&heights);
    ASSERT_TRUE(screen);
    // The heights prove something only if the rows really came in; these two checks rule out a
    // pass on empty lists.
    ASSERT_EQ(screen->classLines().size(), 6);
    ASSERT_EQ(screen->recentLines().size(), 8);

    ASSERT_EQ(heights.seen.size(), 3);
    for (auto it = heights.seen.cbegin(); it != heights.seen.cend(); ++it) {
        // Once at the height it ends with, a chart stays there.
        const QList<int> &seen = it.value();
        // The list cannot be empty, since a class gets an entry only when a height is appended to
        // it.
        const int last = seen.last();
        // Heights before the final one is first reached are allowed, leaving it again is not. For
        // example 200, 260, 260 passes, while 260, 240, 260 fails, because the part from the first
        // 260 on still contains 240.
        const QList<int> fromThere = seen.mid(seen.indexOf(last));
        EXPECT_EQ(fromThere, QList<int>(fromThere.size(), last)) << it.key().toStdString();
    }
}

// The net position reads in green while income covers the expenses and in red
// once they pass it, in the readable shade of the theme on screen, through
// every flip of its sign and a theme switch between them.
TEST_F(DashboardTest, NetPositionColourFollowsItsSignAndTheTheme)
{
    // The only income is 300, so the expense of 500 added later gives 300 - 500 = -200 and
    // deleting it brings back 300.
    await(db_->set(record(QStringLiteral("payments"), QStringLiteral("p1")),
                   {{QStringLiteral("amount"), 300.0},
                    {QStringLiteral("status"), QStringLiteral("verified")},
                    {QStringLiteral("createdAt"), dashAt(10, 13, 9)}}));
    AccountantDashboardScreen *screen = openDashboard();
    ASSERT_TRUE(screen);
    auto *net = screen->findChild<QLabel *>(QStringLiteral("netValue"));
    ASSERT_TRUE(net);
    const cloud::DocumentPath bill = record(QStringLiteral("expenses"), QStringLiteral("bill"));
    // The sign flips and the theme switches alternate: the dark theme arrives while the figure is
    // red, the figure turns green while the theme is dark, and the light theme comes back on a
    // green figure. A colour kept from an earlier theme or an earlier sign would be caught at one
    // of these.
    const struct {
        const char *step;
        std::function<void()> change;
        QString shown;
        QColor accent;
    } steps[] = {
        {"as opened", [] {}, QStringLiteral("GHS 300.00"), AppColors::green()},
        {"an expense larger than the income",
         [&] { await(db_->set(bill, {{QStringLiteral("amount"), 500.0}, {QStringLiteral("date"), dashAt(10, 2, 0)}})); },
         QStringLiteral("GHS -200.00"), AppColors::chartRed()},
        {"the dark theme", [] { AppTheme::dark().apply(*qApp); }, QStringLiteral("GHS -200.00"), AppColors::chartRed()},
        {"the expense deleted", [&] { await(db_->remove(bill)); }, QStringLiteral("GHS 300.00"), AppColors::green()},
        {"the light theme again", [] { AppTheme::light().apply(*qApp); }, QStringLiteral("GHS 300.00"),
         AppColors::green()},
    };
    for (const auto &step : steps) {
        step.change();
        // In the theme steps the text is right already and this returns at once; it is the event
        // processing after it that gives the label its chance to recolour.
        waitUntil([&] { return net->text() == step.shown; });
        processEvents();
        EXPECT_EQ(net->text(), step.shown) << step.step;
        // The expected shade is worked out at this moment, so it belongs to the theme now applied
        // and not to the one the test began with.
        EXPECT_EQ(net->palette().color(QPalette::WindowText), finance::readableAccent(step.accent)) << step.step;
    }
}

// A label given its accent at every refresh keeps one theme follower, and
// shows the accent it was given last in either theme.
TEST_F(DashboardTest, AnAccentSetAtEveryRefreshIsFollowedOnce)
{
    // What follows the theme: the receivers of its one signal.
    struct Peek : QObject {
        using QObject::receivers;
    };
    // receivers() is protected in QObject. The using declaration in Peek makes it nameable, and
    // the pointer taken through it has the type of a QObject member, so it can be called on the
    // theme's signal object although that is no Peek. It takes the signal in the string form that
    // SIGNAL produces.
    const auto followers = [receivers = &Peek::receivers] {
        return (ThemeSignals::instance()->*receivers)(SIGNAL(applied()));
    };
    QLabel label;
    finance::setAccentText(&label, AppColors::chartRed());
    // The count is taken after the first call and not assumed to be one, since other objects may
    // be following the theme as well.
    const int afterFirst = followers();
    // 29 more calls, alternating the two accents. The last one has refresh = 29, which is odd, so
    // the label ends on green; a follower added per call would raise the count by 29.
    for (int refresh = 1; refresh < 30; ++refresh)
        finance::setAccentText(&label, refresh % 2 ? AppColors::green() : AppColors::chartRed());
    EXPECT_EQ(followers(), afterFirst);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), finance::readableAccent(AppColors::green()));
    // The label gets no new accent before this switch: the one follower has to apply the last
    // accent, green, in the dark shade.
    AppTheme::dark().apply(*qApp);
    processEvents();
    EXPECT_EQ(label.palette().color(QPalette::WindowText), finance::readableAccent(AppColors::green()));
    // The accent changes first and the theme after it, so a follower that had held on to green
    // from an earlier call would paint the wrong colour here.
    finance::setAccentText(&label, AppColors::chartRed());
    AppTheme::light().apply(*qApp);
    processEvents();
    EXPECT_EQ(label.palette().color(QPalette::WindowText), finance::readableAccent(AppColors::chartRed()));
}

// Records far down the newest-first lists still move the figures when they
// change: an edit or deletion of the school's oldest payment, fee record or
// expense is shown as surely as a new one.
TEST_F(DashboardTest, OldRecordsChangedOrDeletedMoveTheFigures)
{
    // One payment an hour from 1 September at 08:00, so p000 is the oldest and sits at the very
    // end of a newest-first list. These payments have no status at all, and the expected 150 × 10
    // = 1,500 shows that they still count as income.
    seed(QStringLiteral("payments"), QStringLiteral("p"), 150, [](int i) {
        return cloud::ValueMap{{QStringLiteral("amount"), 10.0},
                               {QStringLiteral("className"), QStringLiteral("Basic 1")},
                               {QStringLiteral("createdAt"), dashAt(9, 1, 8).addSecs(i * 3600)}};
    });
    // The due day is stored as text here, not as a moment, and has to be understood all the same:
    // with 30 September past, the 210 bills are all overdue and 210 × 100 = 21,000 is outstanding.
    seed(QStringLiteral("feeRecords"), QStringLiteral("f"), 210, [](int i) {
        return cloud::ValueMap{{QStringLiteral("amount"), 100.0},
                               {QStringLiteral("paid"), 0.0},
                               {QStringLiteral("status"), QStringLiteral("unpaid")},
                               {QStringLiteral("dueDate"), QStringLiteral("2026-09-30")},
                               {QStringLiteral("createdAt"), dashAt(9, 1, 8).addSecs(i * 3600)}};
    });
    // 210 expenses of 1 each bring the net position to 1,500 - 210 = 1,290.
    seed(QStringLiteral("expenses"), QStringLiteral("e"), 210, [](int i) {
        return cloud::ValueMap{{QStringLiteral("amount"), 1.0},
                               {QStringLiteral("date"), dashAt(9, 1, 8).addSecs(i * 3600)}};
    });
    AccountantDashboardScreen *screen = openDashboard();
    ASSERT_TRUE(screen);
    // The net position, the expenses, the fee records' and overdue captions, outstanding and the classes.
    const auto figures = [&] {
        const DashboardView seen = view(*screen);
        // value() gives an empty string for a card that is not there yet, where indexing would
        // stop the test, so this can be called safely at any moment of the wait.
        return QStringList{seen.net, seen.expenses, seen.captions.value(1), seen.captions.value(2),
                           seen.values.value(2), seen.classes.join(u'|')}
            .join(QStringLiteral(" / "))
            .toStdString();
    };
    const auto expected = [](const QStringList &shown) { return shown.join(QStringLiteral(" / ")).toStdString(); };
    EXPECT_EQ(figures(), expected({"GHS 1,290.00", "Expenses: GHS 210.00", "210 fee records", "210 overdue accounts",
                                      "GHS 21.0k", "Basic 1 GHS 1,500.00 100%"}));

    // The amounts follow on from each other: correcting 10 to 25 adds 15 to the net position,
    // deleting that payment takes off 25, and deleting an expense of 1 adds 1. The fee record
    // steps leave the net position alone; paying one lowers the overdue count but not the number
    // of records, while deleting one lowers both.
    const struct {
        const char *step;
        std::function<void()> write;
        QStringList shown;
    } steps[] = {
        {"the oldest payment corrected",
         [&] { await(db_->update(record(QStringLiteral("payments"), QStringLiteral("p000")), {{QStringLiteral("amount"), 25.0}})); },
         {"GHS 1,305.00", "Expenses: GHS 210.00", "210 fee records", "210 overdue accounts", "GHS 21.0k",
          "Basic 1 GHS 1,515.00 100%"}},
        {"the oldest payment deleted",
         [&] { await(db_->remove(record(QStringLiteral("payments"), QStringLiteral("p000")))); },
         {"GHS 1,280.00", "Expenses: GHS 210.00", "210 fee records", "210 overdue accounts", "GHS 21.0k",
          "Basic 1 GHS 1,490.00 100%"}},
        {"the oldest fee record paid",
         [&] {
             // Both fields are written in one update, so the figures move once, from 21.0k to
             // 20.9k outstanding.
             await(db_->update(record(QStringLiteral("feeRecords"), QStringLiteral("f000")),
                               {{QStringLiteral("paid"), 100.0}, {QStringLiteral("status"), QStringLiteral("paid")}}));
         },
         {"GHS 1,280.00", "Expenses: GHS 210.00", "210 fee records", "209 overdue accounts", "GHS 20.9k",
          "Basic 1 GHS 1,490.00 100%"}},
        {"another old fee record deleted",
         [&] { await(db_->remove(record(QStringLiteral("feeRecords"), QStringLiteral("f001")))); },
         {"GHS 1,280.00", "Expenses: GHS 210.00", "209 fee records", "208 overdue accounts", "GHS 20.8k",
          "Basic 1 GHS 1,490.00 100%"}},
        {"the oldest expense deleted",
         [&] { await(db_->remove(record(QStringLiteral("expenses"), QStringLiteral("e000")))); },
         {"GHS 1,281.00", "Expenses: GHS 209.00", "209 fee records", "208 overdue accounts", "GHS 20.8k",
          "Basic 1 GHS 1,490.00 100%"}},
    };
    for (const auto &step : steps) {
        step.write();
        waitUntil([&] { return figures() == expected(step.shown); });
        EXPECT_EQ(figures(), expected(step.shown)) << step.step;
    }
}

// The running sums come out exactly as a fresh sum of what remains, however
// many amounts came and went, where adding and subtracting doubles drifts.
// The first figures of a school are worked out away from the screen's
// thread; payments written meanwhile, before the dashboard has shown
// anything, still count once each.
TEST_F(DashboardTest, PaymentsWrittenWhileTheDashboardOpensCountOnce)
{
    // 600 payments of 10 make 6,000, and they are dated in September, so that the card for today's
    // payments can be filled by nothing but the ones written below.
    seed(QStringLiteral("payments"), QStringLiteral("p"), 600, [](int i) {
        return cloud::ValueMap{{QStringLiteral("amount"), 10.0},
                               {QStringLiteral("status"), QStringLiteral("verified")},
                               {QStringLiteral("method"), QStringLiteral("cash")},
                               {QStringLiteral("className"), QStringLiteral("Basic 1")},
                               {QStringLiteral("createdAt"), dashAt(9, 1 + i % 28, 8)}};
    });
    useServerAccessRules();
    signInAccountant({QStringLiteral("home")});
    auto *layout = new AccountantLayout;
    window_ = std::make_unique<TestWindow>(layout);
    AccountantDashboardScreen *screen = nullptr;
    // The pointer is assigned inside the wait, which ends as soon as the screen exists. Unlike
    // openDashboard it does not wait for the screen to stop being busy, because the writes have to
    // fall into that time.
    ASSERT_TRUE(waitUntil([&] { return (screen = layout->findChild<AccountantDashboardScreen *>()) != nullptr; }));
    // The writes are collected and awaited together afterwards, so that they are under way while
    // the dashboard is still loading.
    QList<QFuture<void>> writes;
    for (int i = 0; i < 3; ++i) {
        writes.append(db_->set(record(QStringLiteral("payments"), QStringLiteral("today%1").arg(i)),
                               {{QStringLiteral("amount"), 25.0},
                                {QStringLiteral("status"), QStringLiteral("verified")},
                                {QStringLiteral("method"), QStringLiteral("cash")},
                                {QStringLiteral("className"), QStringLiteral("Basic 1")},
                                {QStringLiteral("createdAt"), dashAt(10, 14, 9, i)}}));
        // Gives the loading a turn between two writes, so the new payments arrive at different
        // points of it.
        processEvents();
    }
    for (const auto &write : writes)
        await(write);
    // Returns an empty string until the four cards and the income label exist, which lets the wait
    // below ask for it from the start.
    const auto shown = [&] {
        const auto cards = screen->kpiCards();
        auto *income = screen->findChild<QLabel *>(QStringLiteral("netIncome"));
        return cards.size() == 4 && income
                   ? income->text() + u'|' + cards[3]->value() + u'|' + cards[3]->caption().value_or(QString())
                   : QString();
    };
    // The cards come before the lists, whose rows are filled in turns of
    // their own: the page has shown the same figures everywhere once it no
    // longer says it is busy.
    waitUntil([&] {
        return !screen->isBusy() && shown() == QStringLiteral("Income: GHS 6.1k|GHS 75.00|3 payments today");
    });
    EXPECT_FALSE(screen->isBusy());
    EXPECT_EQ(shown(), QStringLiteral("Income: GHS 6.1k|GHS 75.00|3 payments today"));
    // The exact sum is checked here because the income line is rounded: 6,000 + 3 × 25 = 6,075
    // reads "6.1k", but so would 6,100, the result of counting one of the new payments twice.
    EXPECT_EQ(screen->classLines(), QStringList{QStringLiteral("Basic 1 GHS 6,075.00 100%")});
}

// Month by month, the chart's sums agree with the payments counted afresh
// however the payments around the first moment of a month come in.
TEST(DashboardPaymentTally, MonthsSplitAtLocalMidnight)
{
    const QDateTime now(QDate(2026, 10, 14), QTime(15, 0));
    const QDateTime firstOfMarch(QDate(2026, 3, 1), QTime(0, 0));
    // By index: 0 is the last millisecond of February, 1 the first moment of March, 2 a
    // millisecond later, 3 the last millisecond of March, 4 the first moment of April, 5 a plain
    // February noon and 6 the last second of March.
    const QDateTime moments[] = {
        firstOfMarch.addMSecs(-1), firstOfMarch, firstOfMarch.addMSecs(1),
        QDateTime(QDate(2026, 4, 1), QTime(0, 0)).addMSecs(-1), QDateTime(QDate(2026, 4, 1), QTime(0, 0)),
        QDateTime(QDate(2026, 2, 28), QTime(12, 0)), QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59)),
    };
    // Newest first, oldest first, and mixed.
    const QList<QList<int>> orders = {{4, 3, 6, 2, 1, 0, 5}, {5, 0, 1, 2, 6, 3, 4}, {1, 4, 0, 6, 5, 3, 2}};
    // The order of arrival must not matter to the sums, so each order gets a tally of its own and
    // is compared with the full count over the same documents.
    for (const QList<int> &order : orders) {
        QList<cloud::DocumentSnapshot> docs;
        QList<FirestoreDoc> all;
        for (int i : order) {
            cloud::DocumentSnapshot doc;
            doc.path = cloud::DocumentPath({QStringLiteral("schools"), QStringLiteral("school-1"),
                                            QStringLiteral("payments"), QStringLiteral("p%1").arg(i)});
            doc.exists = true;
            // Amounts are powers of two, so each set of payments has a sum of its own. February
            // holds 1 + 32 = 33, March 2 + 4 + 8 + 64 = 78 and April 16; a payment put in the
            // wrong month changes two of these.
            doc.data = {{QStringLiteral("amount"), double(1 << i)},
                        {QStringLiteral("status"), QStringLiteral("verified")},
                        {QStringLiteral("createdAt"), moments[i]}};
            docs.append(doc);
            all.append(FirestoreDoc::fromSnapshot(doc));
        }
        PaymentTally tally;
        tally.apply(docs);
        const auto lines = [](const charts::SlotSeries &series) {
            QStringList out;
            for (const charts::ChartSlot &slot : series.points)
                out.append(slot.label + u' ' + finance::fmtGhs(slot.total));
            return out.join(u'|').toStdString();
        };
        // The same chart function is run on the tally's month summary and on the plain list of
        // payments, so the test needs no expected figures of its own.
        EXPECT_EQ(lines(charts::monthlyCollections(tally.monthSummary(), now)),
                  lines(charts::monthlyCollections(all, now)));
    }
}

// The comparisons here are exact on purpose. EXPECT_EQ on doubles allows no tolerance, so a
// rounding error left behind by amounts that were added and removed again would fail.
TEST(DashboardRunningTotal, EqualsAFreshSumOfWhatRemains)
{
    RunningTotal running;
    // 0.1 has no exact binary form, so a plain double that adds it a thousand times and subtracts
    // it 999 times picks up rounding errors and is not sure to end on 0.1.
    for (int i = 0; i < 1000; ++i)
        running.add(0.1);
    for (int i = 0; i < 999; ++i)
        running.remove(0.1);
    EXPECT_EQ(running.value(), 0.1);

    // The sizes run from 1e-9 to 3e15, further apart than one double can hold, so in a plain sum
    // the small amounts are lost beside the large ones. 3e15 is there twice; one is removed and
    // the other has to stay.
    const QList<double> amounts = {0.1, 0.2, 1234.56, 1e6 + 0.01, -5, 3e15, 7.77, 0.3, 3e15, 1e-9};
    RunningTotal mixed;
    for (double a : amounts)
        mixed.add(a);
    // Removes the even positions: 0.1, 1234.56, -5, 7.77 and the second 3e15. The total must then
    // equal one that has only ever seen the other five.
    for (qsizetype i = 0; i < amounts.size(); i += 2)
        mixed.remove(amounts[i]);
    RunningTotal remaining;
    for (qsizetype i = 1; i < amounts.size(); i += 2)
        remaining.add(amounts[i]);
    EXPECT_EQ(mixed.value(), remaining.value());

    // A stored amount that is not a number spoils the total only while it is in.
    RunningTotal odd;
    odd.add(50);
    // Plain arithmetic could not get back from here: NaN stays NaN whatever is subtracted, and
    // infinity minus infinity is NaN as well. NaN is also unequal to itself, so it cannot be found
    // again by comparing values.
    odd.add(std::nan(""));
    odd.add(INFINITY);
    EXPECT_TRUE(std::isnan(odd.value()));
    odd.remove(std::nan(""));
    // With the NaN gone the infinity still counts, so the two kinds have to be taken out one by
    // one before 50 comes back.
    EXPECT_EQ(odd.value(), INFINITY);
    odd.remove(INFINITY);
    EXPECT_EQ(odd.value(), 50);
}

// The kept figures against the same figures worked out afresh from every
// payment, after the payments came, after one changed method, month, class and
// status, and after one was deleted: totals, classes and both charts agree
// (amounts chosen so that no two totals tie: equal totals may list in another order).
TEST(DashboardPaymentTally, AgreesWithEveryPaymentCountedAfresh)
{
    const QDateTime now(QDate(2026, 10, 14), QTime(15, 0));
    // Changed near the end of the test. The check below captures it by reference, so the fresh
    // count uses the new classes from then on.
    QHash<QString, QString> classOf{{QStringLiteral("s1"), QStringLiteral("JHS 1")},
                                    {QStringLiteral("s2"), QStringLiteral("Basic 2")}};
    const auto payment = [](const QString &id, cloud::ValueMap data) {
        cloud::DocumentSnapshot doc;
        doc.path = cloud::DocumentPath({QStringLiteral("schools"), QStringLiteral("school-1"), QStringLiteral("payments"), id});
        doc.exists = true;
        doc.data = std::move(data);
        return doc;
    };
    // Builds payment number i. The amount depends on i alone, for instance 10.25 for 0 and 82 +
    // 6.37 = 88.37 for 7, so remaking a payment with the same i changes its other fields but not
    // its amount. Days stay within 1 to 27 and exist in each month.
    const auto made = [&](int i, const char *method, const char *status, int month, const char *className,
                          const char *student) {
        cloud::ValueMap data{{QStringLiteral("amount"), 10.25 * (i + 1) + 0.13 * i * i},
                             {QStringLiteral("method"), QString::fromLatin1(method)},
                             {QStringLiteral("createdAt"), QDateTime(QDate(2026, month, 1 + i % 27), QTime(9, i % 60))},
                             {QStringLiteral("studentId"), QString::fromLatin1(student)}};
        // An empty string means that the field is left out altogether, which is a different case
        // from a field that is present and empty. The same goes for the class below.
        if (*status)
            data.insert(QStringLiteral("status"), QString::fromLatin1(status));
        if (*className)
            data.insert(QStringLiteral("className"), QString::fromLatin1(className));
        return payment(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')), data);
    };
    const char *methods[] = {"cash", "mobile_money", "bank_transfer", "cheque", "card"};
    const char *statuses[] = {"verified", "", "pending", "verified"};
    const char *classes[] = {"", "Basic 4", "", "KG 1"};
    const char *students[] = {"s1", "s2", "s9", ""};
    QList<cloud::DocumentSnapshot> docs;
    // The lists repeat at different lengths, so methods, months and students mix. Status and class
    // share i % 4: of the payments that count, those with i % 4 == 0 have no class and take it
    // from their student, while s9 is a student without a known class.
    for (int i = 0; i < 40; ++i)
        docs.append(made(i, methods[i % 5], statuses[i % 4], 4 + i % 7, classes[i % 4], students[i % 3]));

    PaymentTally tally;
    // The classes are given before the payments here; the last part of the test changes them with
    // the payments already in.
    tally.setClassOfStudent(classOf);
    // Recounts from the documents as they stand at the time of the call and compares each figure
    // with the one the tally has kept.
    const auto agrees = [&](const char *when) {
        QList<FirestoreDoc> all;
        for (const auto &doc : docs)
            all.append(FirestoreDoc::fromSnapshot(doc));
        // This is an ordinary sum of doubles and may differ from the tally in the last digits, so
        // the two are compared as formatted amounts.
        double collected = 0;
        for (const FirestoreDoc &p : all)
            if (isVerifiedPayment(p))
                collected += p.doubleOr(QStringLiteral("amount"));
        EXPECT_EQ(finance::fmtGhs(tally.collected()), finance::fmtGhs(collected)) << when;
        const auto classLines = [](const QList<ClassTotal> &totals) {
            QStringList lines;
            for (const ClassTotal &t : totals)
                lines.append(t.className + u' ' + finance::fmtGhs(t.amount));
            return lines.join(u'|').toStdString();
        };
        EXPECT_EQ(classLines(tally.classTotals(6)), classLines(classTotals(all, classOf))) << when;
        const auto methodLines = [](const QList<charts::MethodTotal> &totals) {
            QStringList lines;
            for (const charts::MethodTotal &t : totals)
                lines.append(t.method + u' ' + finance::fmtGhs(t.total));
            return lines.join(u'|').toStdString();
        };
        EXPECT_EQ(methodLines(charts::paymentMethodTotals(tally.methodSummary())),
                  methodLines(charts::paymentMethodTotals(all)))
            << when;
        const auto monthLines = [](const charts::SlotSeries &series) {
            QStringList lines;
            for (const charts::ChartSlot &slot : series.points)
                lines.append(slot.label + u' ' + finance::fmtGhs(slot.total));
            return lines.join(u'|').toStdString() + " max " + finance::fmtGhs(series.axisMax).toStdString();
        };
        // The top of the axis is compared along with the months, since it too is derived from the
        // sums.
        EXPECT_EQ(monthLines(charts::monthlyCollections(tally.monthSummary(), now)),
                  monthLines(charts::monthlyCollections(all, now)))
            << when;
        EXPECT_EQ(tally.newest().size(), std::min<qsizetype>(PaymentTally::kNewestKept, docs.size())) << when;
        // Newest means first in the delivered list, not latest by createdAt: p00 is dated 1 April,
        // the earliest of the lot, and is still expected at the top after the first delivery.
        EXPECT_EQ(tally.newest().value(0).id(), FirestoreDoc::fromSnapshot(docs.first()).id()) << when;
    };
    tally.apply(docs);
    agrees("as delivered");

    // Payment 7 was a bank transfer in April for KG 1. It now has to leave those three sums and
    // join cheque, October and, through student s1, JHS 1.
    docs[7] = made(7, "cheque", "verified", 10, "", "s1");  // other method, month, class and status
    docs.move(7, 0);
    // The tally is handed the complete list again and not told what changed, so it has to take out
    // the old version of the payment by itself before it counts the new one.
    tally.apply(docs);
    agrees("after one changed and moved to the top");

    // After the move, position 12 holds p12 again. It is verified and has no class of its own, so
    // its 151.97 has to leave the total, its month, its method and the class of s1.
    docs.removeAt(12);
    tally.apply(docs);
    agrees("after one was deleted");

    // s1 moves to JHS 2 and s2 is no longer known. No payments are applied after this: setting the
    // classes alone must refile the ones that take their class from a student.
    classOf = {{QStringLiteral("s1"), QStringLiteral("JHS 2")}};
    tally.setClassOfStudent(classOf);
    agrees("after one student moved class and another left");
}

}  // namespace
}  // namespace lorvane::test
