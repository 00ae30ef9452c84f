/*
 * Drives the accountant's screens as a user would and compares the text they show with figures
 * worked out by hand. Most tests fix the clock, write records to the database, sign in, open a
 * screen and wait until it has loaded before they read it. Exports are caught through replaced
 * file services or a preview page and read back with command-line tools. The clock, the open
 * windows and the file services outlive a single step, so the fixture releases them when a test
 * ends.
 */
#include "accountant_fixture.h"

#include "lib/screens/accountant/accountant_billing_screen.h"
#include "lib/screens/accountant/accountant_dashboard_screen.h"
#include "lib/widgets/charts/donut_chart_view.h"
#include "lib/widgets/charts/donut_charts.h"
#include "lib/screens/accountant/accountant_kit.h"
#include "lib/screens/accountant/accountant_layout.h"
#include "lib/screens/accountant/accountant_mini_statement_screen.h"
#include "lib/screens/accountant/accountant_reports_screen.h"
#include "lib/screens/accountant/accountant_settings_screen.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/busy_button.h"
#include "lib/screens/shared/document_preview_page.h"
#include "lib/widgets/kpi_card.h"
#include "lib/widgets/snack_bar.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"
#include "platform/core/clock.h"
#include "platform/plugins/printing/pdf_preview.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

namespace lorvane::test {
namespace {

using namespace lorvane::accountant;

// Local time, and midnight when no time is given, as the edges of days and months in these tests
// are local ones.
QDateTime local(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

// Adds to the accountant fixture a clock that can be set, windows that stay open for the whole
// test, and helpers that write payments and read exported files.
class OverviewTest : public AccountantFixture {
protected:
    void TearDown() override
    {
        // The services installed by a test hold references to its local variables, so they must
        // not stay behind once its body has ended.
        setFileServices({});
        // Windows close before the clock is given back and before the base fixture is taken down,
        // because their screens were opened on both.
        windows_.clear();
        clock_.reset();
        AccountantFixture::TearDown();
    }

    // Tests call this before they write records or open a screen, so that everything they do sees
    // the same moment. The local time is turned into UTC for the clock.
    void setNow(const QDateTime &now) { clock_ = std::make_unique<ScopedClock>(std::make_shared<ManualClock>(now.toUTC())); }

    // Signs in with the given tabs, shows the layout and returns its screen of the wanted type.
    // The pointer belongs to the layout and is null when the screen never appears, so callers
    // check it before use. A fatal assertion cannot be used here, since the function returns a
    // value.
    template <typename Screen>
    Screen *openTab(const QStringList &tabs)
    {
        signInAccountant(tabs);
        auto *layout = new AccountantLayout;
        windows_.push_back(std::make_unique<TestWindow>(layout));
        EXPECT_TRUE(waitUntil([&] { return layout->findChild<Screen *>() != nullptr; }));
        return layout->findChild<Screen *>();
    }

    // Without extra fields the payment has no status, and the screens count such a payment as
    // received.
    void addPayment(double amount, const QDateTime &at, cloud::ValueMap extra = {})
    {
        cloud::ValueMap data{{QStringLiteral("amount"), amount}, {QStringLiteral("createdAt"), at}};
        // Adds the caller's fields, such as status, template or class, to the two basic ones.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            data.insert(it.key(), it.value());
        await(db_->add(collection(QStringLiteral("payments")), data));
    }

    // An xlsx file is a ZIP archive of XML parts. "unzip -p" writes the contents of all parts to
    // standard output, so the result is one long text to search in, not a table of cells. It needs
    // the unzip command on the computer; if that cannot start, the expectation fails.
    QString readXlsx(const QString &path)
    {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path});
        EXPECT_TRUE(unzip.waitForFinished(kHangDeadlineMs));
        return QString::fromUtf8(unzip.readAllStandardOutput());
    }

    // Saves the document behind a preview as a file and lets pdftotext turn it into plain text, so
    // a test can look for words that were really laid out on the page.
    QString pdfText(QWidget *previewWidget)
    {
        auto *preview = qobject_cast<printing::PdfPreview *>(previewWidget);
        EXPECT_TRUE(preview);
        // The expectation above does not end the function, so a wrong widget has to leave here
        // before it is used.
        if (!preview)
            return {};
        // The document is produced after the preview is shown and is complete only once the
        // preview is ready.
        EXPECT_TRUE(waitUntil([&] { return preview->isReady(); }));
        const QString pdf = dir_.filePath(QStringLiteral("document.pdf"));
        QFile file(pdf);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(preview->document());
        // Closing writes out buffered bytes; the other process would otherwise read a shortened
        // file.
        file.close();
        QProcess reader;
        // "-layout" keeps words of one line together, and the final "-" sends the text to standard
        // output.
        reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        EXPECT_TRUE(reader.waitForFinished(kHangDeadlineMs));
        return QString::fromUtf8(reader.readAllStandardOutput());
    }

    // Holds the replaced clock while a test runs; it stays empty in a test that does not set the
    // time.
    std::unique_ptr<ScopedClock> clock_;
    // Keeps each window alive after the step that opened it. The newest is last, so back() is the
    // window of the current screen.
    std::vector<std::unique_ptr<TestWindow>> windows_;
};

// More payments than any newest-first list holds, at the edges of the month.
TEST_F(OverviewTest, ReportsCoverEveryRecordOfThePeriod)
{
    // In January, "Last Month" has to reach back into December of the previous year.
    setNow(local(2027, 1, 15, 10));
    useServerAccessRules();
    await(db_->set(collection(QStringLiteral("feeTemplates")).doc(QStringLiteral("t-pta")),
                   {{QStringLiteral("category"), QStringLiteral("pta")}, {QStringLiteral("name"), QStringLiteral("PTA")},
                    {QStringLiteral("createdAt"), local(2026, 1, 1)}}));
    // 150 payments of 10 are spread over the 31 days of December. 150 is 4 × 31 + 26, so the first
    // 26 days get five payments each and the last five days get four.
    for (int i = 0; i < 150; ++i)
        addPayment(10, local(2026, 12, 1 + i % 31, 9), {{QStringLiteral("status"), QStringLiteral("verified")}});
    // The last second of December still counts, and the template puts this payment under "PTA".
    // December's income is thus 1,500 + 5 = 1,505.
    addPayment(5, local(2026, 12, 31, 23, 59, 59), {{QStringLiteral("templateId"), QStringLiteral("t-pta")}});
    // The next three payments must stay out of December: one is pending, one falls on the first
    // moment of January, and one on the last second of November.
    addPayment(1000, local(2026, 12, 20), {{QStringLiteral("status"), QStringLiteral("pending")}});
    addPayment(1000, local(2027, 1, 1));
    addPayment(1000, local(2026, 11, 30, 23, 59, 59));
    await(db_->add(collection(QStringLiteral("expenses")),
                   {{QStringLiteral("amount"), 2000.0}, {QStringLiteral("date"), local(2026, 12, 24)},
                    {QStringLiteral("category"), QStringLiteral("salaries")}}));

    auto *screen = openTab<AccountantReportsScreen>({QStringLiteral("reports")});
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    // The screen opens on the current month, where the payment of 1 January is the only income.
    EXPECT_EQ(screen->rangeLine(), QStringLiteral("1/1/2027 — 31/1/2027"));
    EXPECT_EQ(screen->cardValues(), (QStringList{"GHS 1,000.00", "GHS 0.00", "GHS 1,000.00"}));

    QTest::mouseClick(screen->chip(ReportPeriod::LastMonth), Qt::LeftButton);
    // The next figures are loaded, not just filtered, so the screen has to finish again before it
    // is read.
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    EXPECT_EQ(screen->rangeLine(), QStringLiteral("1/12/2026 — 31/12/2026"));
    // Income, expenses and net: 1,505 - 2,000 = -495.
    EXPECT_EQ(screen->cardValues(), (QStringList{"GHS 1,505.00", "GHS 2,000.00", "GHS -495.00"}));
    // In the order the labels first occur, newest payment first.
    const CategoryTotals income{{"PTA", 5.0}, {"Other", 1500.0}};
    // The PTA payment is the newest of December, so its label comes first although its sum is
    // smaller. The other payments have no template and fall under "Other".
    EXPECT_EQ(screen->figures()->incomeByCategory, income);

    // Exports of what is shown, read back.
    QString shared;
    // The replacement only records the path and the title, joined by a bar, and reports success at
    // once. The first service is left empty.
    setFileServices({{}, [&](const QString &path, const QString &text) {
                         shared = path + u'|' + text;
                         return QtFuture::makeReadyFuture();
                     }});
    screen->exportExcel();
    // Checked without waiting, because the export hands its file over before it returns. The test
    // cannot go on without a path.
    ASSERT_FALSE(shared.isEmpty());
    const QString path = shared.section(u'|', 0, 0);
    // The period's label becomes part of the file name with an underscore for the space, while the
    // title keeps it as it is.
    EXPECT_TRUE(path.endsWith(QStringLiteral("/income_expense_report_Last_Month.xlsx")));
    EXPECT_EQ(shared.section(u'|', 1), QStringLiteral("Income & Expense Report — Last Month"));
    const QString workbook = readXlsx(path);
    // The workbook has to carry the period and the display labels, "Salaries" rather than the
    // stored "salaries".
    for (const char *text : {"Last Month", "Salaries", "PTA"})
        EXPECT_TRUE(workbook.contains(QLatin1String(text))) << text;

    // A save that fails, or a computer without sharing, says so.
    setFileServices({{}, [](const QString &, const QString &) {
                         return failedFuture<void>(Error(errc::Unavailable, QStringLiteral("The disk is full.")));
                     }});
    screen->exportExcel();
    // The failure comes back through a future, so the message appears a little later. It joins a
    // fixed beginning with the text of the error.
    ASSERT_TRUE(waitUntil([&] { return SnackBar::current(screen) != nullptr; }));
    EXPECT_EQ(SnackBar::current(screen)->text(), QStringLiteral("The spreadsheet could not be saved: The disk is full."));
    // With no service at all nothing has to be waited for: the new message has replaced the
    // earlier one as soon as the export returns.
    setFileServices({});
    screen->exportExcel();
    EXPECT_EQ(SnackBar::current(screen)->text(), QStringLiteral("Files cannot be saved on this computer."));

    screen->previewPdf();
    // The preview opens as a page on the window's navigator and is its current page at once, but
    // the PDF inside it follows later.
    auto *page = qobject_cast<DocumentPreviewPage *>(windows_.back()->navigator->currentWidget());
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return page->preview() != nullptr; })) << page->message().toStdString();
    const QString text = pdfText(page->preview());
    for (const char *expected : {"1,505.00", "2,000.00", "Salaries"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected << "\n" << text.toStdString();
    // Goes back to the reports screen before the period is changed.
    windows_.back()->navigator->maybePop();

    // The range is set directly, not through a chip, and the Custom chip has to follow. Four
    // payments of 10 and the late one of 5 make 45.
    screen->setCustomRange(QDate(2026, 12, 31), QDate(2026, 12, 31));
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    EXPECT_TRUE(screen->chip(ReportPeriod::Custom)->isChecked());
    EXPECT_EQ(screen->cardValues().first(), QStringLiteral("GHS 45.00")) << "four of the 150 fall on the 31st, and the late one";
}

// The dashboard draws on two sources: its collected, expected and outstanding cards come from the
// fee records, while today's sum, the net position, the classes and the recent list come from
// payments.
TEST_F(OverviewTest, DashboardTotalsCountEveryVerifiedPayment)
{
    setNow(local(2026, 10, 14, 15));
    useServerAccessRules();
    // The student's class is stored here because the payments for "s1" below do not name one.
    await(db_->set(collection(QStringLiteral("students")).doc(QStringLiteral("s1")),
                   {{QStringLiteral("className"), QStringLiteral("JHS 1")}, {QStringLiteral("active"), true},
                    {QStringLiteral("lastName"), QStringLiteral("Mensah")}}));
    // 120 payments of 100 go to seven classes in turn. 120 is 17 × 7 + 1, so "Basic 0" gets 18 of
    // them and the others 17.
    for (int i = 0; i < 120; ++i)
        addPayment(100, local(2026, 9, 1 + i % 30, 8), {{QStringLiteral("className"), QStringLiteral("Basic %1").arg(i % 7)},
                                                        {QStringLiteral("method"), QStringLiteral("cash")}});
    // One minute before midnight is yesterday; the next payment, at exactly midnight, is today's.
    // Both have no class of their own and take JHS 1 from the student.
    addPayment(50, local(2026, 10, 13, 23, 59), {{QStringLiteral("studentId"), QStringLiteral("s1")}});
    addPayment(70, local(2026, 10, 14, 0, 0), {{QStringLiteral("studentId"), QStringLiteral("s1")},
                                               {QStringLiteral("status"), QStringLiteral("verified")},
                                               {QStringLiteral("studentName"), QStringLiteral("Ama Mensah")},
                                               {QStringLiteral("method"), QStringLiteral("mobile_money")}});
    // A pending payment appears in the recent list but adds to no total, and its large amount
    // would show at once if it did.
    addPayment(9999, local(2026, 10, 14, 14, 57), {{QStringLiteral("status"), QStringLiteral("pending")},
                                                   {QStringLiteral("method"), QStringLiteral("card")}});
    // 207 bills paid in full; three of 100 still open and past their due day.
    for (int i = 0; i < 210; ++i)
        await(db_->add(collection(QStringLiteral("feeRecords")),
                       {{QStringLiteral("amount"), 100.0},
                        {QStringLiteral("paid"), i < 3 ? 0.0 : 100.0},
                        {QStringLiteral("status"), i < 3 ? QStringLiteral("partial") : QStringLiteral("paid")},
                        {QStringLiteral("dueDate"), QStringLiteral("2026-10-01")},
                        {QStringLiteral("createdAt"), local(2026, 9, 1)}}));
    await(db_->add(collection(QStringLiteral("expenses")),
                   {{QStringLiteral("amount"), 40000.0}, {QStringLiteral("date"), local(2026, 10, 1)}}));

    auto *screen = openTab<AccountantDashboardScreen>({QStringLiteral("home")});
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    EXPECT_EQ(screen->subtitle(), QStringLiteral("Financial Overview — First Term, 2026/2027"));
    QStringList values, captions;
    // Values and captions are gathered apart, so a mismatch shows which of the two is wrong.
    for (KpiCard *card : screen->kpiCards()) {
        values.append(card->value());
        captions.append(card->caption().value_or(QString()));
    }
    // 207 × 100 collected on the 210 × 100 billed; the payments make the net position and today's sum.
    EXPECT_EQ(values, (QStringList{"GHS 20.7k", "GHS 21.0k", "GHS 300.00", "GHS 70.00"}));
    // 20,700 / 21,000 is 98.6 %, rounded to 99.
    EXPECT_EQ(captions, (QStringList{"99% collection rate", "210 fee records", "3 overdue accounts", "1 payment today"}));
    // Received payments less expenses: 12,000 + 50 + 70 - 40,000 = -27,880.
    EXPECT_EQ(screen->netPosition(), QStringLiteral("GHS -27,880.00"));
    const QStringList classes = screen->classLines();
    ASSERT_EQ(classes.size(), 6);
    // Basic 0 has 1,800 of the 12,120 received, which is 14.9 % and shown as 15%.
    EXPECT_EQ(classes.first(), QStringLiteral("Basic 0 GHS 1,800.00 15%"));
    EXPECT_FALSE(classes.join(u'|').contains(QStringLiteral("JHS 1"))) << "seven larger classes leave it out";
    const QStringList recent = screen->recentLines();
    // The recent list stops at eight payments, newest first, though many more exist.
    ASSERT_EQ(recent.size(), 8);
    // A payment without a name shows a dash, and one without a class or a student shows "Unknown".
    EXPECT_EQ(recent[0], QStringLiteral("— | Unknown · card | GHS 9,999.00 | 3 min ago"));
    EXPECT_EQ(recent[1], QStringLiteral("Ama Mensah | JHS 1 · Mobile Money | GHS 70.00 | 15 hr ago"));

    // A new payment reaches the totals.
    addPayment(30, local(2026, 10, 14, 14, 59));
    // The screen is not opened again: 70 + 30 has to arrive by itself. value(3) gives null while
    // the list is shorter, so a poll during a rebuild does not read past its end.
    ASSERT_TRUE(waitUntil([&] { return screen->kpiCards().value(3) && screen->kpiCards()[3]->value() == "GHS 100.00"; }));
}

// Money paid beyond one bill, or never allocated, pays nobody else's: what is
// owed is what the fee records still ask for, and a record is overdue only
// past its due day.
TEST_F(OverviewTest, DashboardOutstandingIsWhatTheOpenFeeRecordsStillAsk)
{
    // The time of day matters here: a bill due on 14 October is not overdue at three in the
    // afternoon of that day.
    setNow(local(2026, 10, 14, 15));
    useServerAccessRules();
    // paidKey is the field the paid amount is stored under, so the table can hold records with
    // "paid" and with "amountPaid".
    const struct {
        double amount;
        const char *status;
        const char *paidKey;
        double paid;
        const char *due;
    } fees[] = {
        {500, "partial", "paid", 200, "2026-10-13"},      // 300 owed, overdue since yesterday
        {300, "unpaid", "paid", 0, "2026-10-14"},         // 300 owed, due today: not overdue yet
        {250, "partial", "amountPaid", 50, "2026-09-30"}, // 200 owed, an older record, overdue
        {150, "outstanding", "paid", 0, "2026-09-30"},    // 150 owed, overdue
        {100, "partial", "paid", 180, "2026-09-30"},      // overpaid: owes nothing, takes nothing off others
        {400, "paid", "paid", 400, "2026-09-30"},
        {120, "unpaid", "paid", 0, ""},                   // owes, but names no due day
    };
    // Each row becomes one fee record, with its due day stored as text rather than as a time.
    for (const auto &fee : fees)
        await(db_->add(collection(QStringLiteral("feeRecords")),
                       {{QStringLiteral("amount"), fee.amount},
                        {QStringLiteral("status"), QString::fromLatin1(fee.status)},
                        {QString::fromLatin1(fee.paidKey), fee.paid},
                        {QStringLiteral("dueDate"), QString::fromLatin1(fee.due)},
                        {QStringLiteral("createdAt"), local(2026, 9, 1)}}));
    // Far more than was billed: payments for students with no bill yet.
    addPayment(5000, local(2026, 10, 2, 9), {{QStringLiteral("status"), QStringLiteral("verified")}});

    auto *screen = openTab<AccountantDashboardScreen>({QStringLiteral("home")});
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    ASSERT_EQ(screen->kpiCards().size(), 4);
    // 300 + 300 + 200 + 150 + 0 + 0 + 120 = 1,070, shown as 1.1k. If the payment of 5,000 were
    // taken off, nothing would remain.
    EXPECT_EQ(screen->kpiCards()[2]->value(), QStringLiteral("GHS 1.1k"));
    // Five bills owe money, but the one due today and the one without a due day are not counted as
    // overdue.
    EXPECT_EQ(screen->kpiCards()[2]->caption(), std::optional<QString>(QStringLiteral("3 overdue accounts")));
}

// One collection rate: collected on the fee records against what they billed,
// the same on Home's card, its chart and Statements, however much else was paid.
TEST_F(OverviewTest, HomeItsChartAndStatementsShowOneCollectionRate)
{
    // Fixes the moment a month before the bills fall due.
    setNow(local(2026, 10, 14, 15));
    useServerAccessRules();
    // The last bill is overpaid and keeps its paid amount under "amountPaid", so both the limit
    // and the other field name affect the rate.
    const struct {
        double amount;
        const char *paidKey;
        double paid;
    } fees[] = {{500, "paid", 500}, {400, "paid", 100}, {300, "paid", 0}, {200, "amountPaid", 250}};
    for (const auto &fee : fees)
        await(db_->add(collection(QStringLiteral("feeRecords")),
                       {{QStringLiteral("studentId"), QStringLiteral("s1")},
                        {QStringLiteral("studentName"), QStringLiteral("Ama Mensah")},
                        {QStringLiteral("amount"), fee.amount},
                        {QString::fromLatin1(fee.paidKey), fee.paid},
                        {QStringLiteral("status"), QStringLiteral("partial")},
                        // Due a month ahead: nothing is overdue yet.
                        {QStringLiteral("dueDate"), local(2026, 11, 14)},
                        {QStringLiteral("createdAt"), local(2026, 9, 1)}}));
    // A cash sheet's payments that were never set against these bills.
    addPayment(14450.25, local(2026, 10, 2, 9), {{QStringLiteral("status"), QStringLiteral("verified")}});

    // The layout is opened by hand here rather than through openTab, because the test goes on to
    // change the tab.
    signInAccountant({QStringLiteral("home"), QStringLiteral("statements")});
    auto *layout = new AccountantLayout;
    windows_.push_back(std::make_unique<TestWindow>(layout));
    AccountantDashboardScreen *home = nullptr;
    // The condition stores the screen as it finds it, so the pointer is set when the wait
    // succeeds.
    ASSERT_TRUE(waitUntil([&] { return (home = layout->findChild<AccountantDashboardScreen *>()) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !home->isBusy() && home->kpiCards().size() == 4; }));
    // 500 + 100 + 0 + 200 (an overpaid bill collects no more than it billed) of 1,400.
    const auto cards = home->kpiCards();
    EXPECT_EQ(cards[0]->value(), QStringLiteral("GHS 800.00"));
    // 800 / 1,400 is 57.1 %. With the cash sheet's payments counted in, it would be far above 100
    // %.
    EXPECT_EQ(cards[0]->caption(), std::optional<QString>(QStringLiteral("57% collection rate")));
    // 300 of the second bill and 300 of the third are owed; the 50 overpaid on the last one is not
    // taken off.
    EXPECT_EQ(cards[2]->value(), QStringLiteral("GHS 600.00"));
    EXPECT_EQ(cards[2]->caption(), std::optional<QString>(QStringLiteral("No overdue accounts")));
    auto *donut = home->findChild<FeeCollectionDonut *>();
    ASSERT_TRUE(donut);
    // The donut exists before it has figures, so an empty centre means that it is still waiting
    // for them.
    ASSERT_TRUE(waitUntil([&] { return !donut->view()->centreFigure().isEmpty(); }));
    EXPECT_EQ(donut->view()->centreFigure(), QStringLiteral("57%"));

    // selectTab wants a position among the visible tabs, so the name is looked up first.
    layout->selectTab(int(layout->visibleTabs().indexOf(QStringLiteral("statements"))));
    AccountantBillingScreen *statements = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The cast gives null until the layout holds a screen for this tab, and the wait goes on
        // until then.
        return (statements = qobject_cast<AccountantBillingScreen *>(layout->screenFor(QStringLiteral("statements"))));
    }));
    // The summary is read only when the four bills have arrived, as sums over fewer rows would be
    // wrong.
    ASSERT_TRUE(waitUntil([&] { return statements->filteredRows().size() == 4; }));
    QStringList summary;
    for (auto *label : statements->findChildren<QLabel *>(QStringLiteral("summaryValue")))
        summary.append(label->text());
    // Statements writes whole amounts where Home writes two decimals, but the amounts and the rate
    // are the same.
    EXPECT_EQ(summary, (QStringList{"₵1400", "₵800", "₵600", "57%"}));
}

// What the Tab key reaches in `page`, in its order, as a screen reader names
// each stop.
QStringList tabStops(QWidget *page)
{
    QStringList names;
    // The focus chain is a ring through the whole window. The walk starts behind the page and ends
    // when it comes round to it again.
    for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        // Left out are widgets outside the page and those Tab would not stop at: without tab
        // focus, disabled, hidden, or passing their focus on to another widget.
        if (!page->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisible() ||
            w->focusProxy())
            continue;
        // A widget without an accessible interface adds no name, as a screen reader would have
        // nothing to say for it.
        if (QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w))
            names << face->text(QAccessible::Name);
    }
    return names;
}

TEST_F(OverviewTest, MiniStatementPeriodsTotalsAndExports)
{
    // Done before the page is built, since the test later reads the page through its accessible
    // names.
    installAccessibleControls();
    setNow(local(2026, 6, 10, 12));
    // Puts the student's id into each record, without which the statement for "s1" would not pick
    // it up. The map is passed by value, so the caller's data is left alone.
    const auto add = [&](const QString &kind, cloud::ValueMap data) {
        data.insert(QStringLiteral("studentId"), QStringLiteral("s1"));
        await(db_->add(collection(kind), data));
    };
    add(QStringLiteral("feeRecords"), {{QStringLiteral("amount"), 500.0}, {QStringLiteral("description"), QStringLiteral("Tuition")},
                                       {QStringLiteral("createdAt"), local(2026, 3, 5, 8)}});
    // This charge has a feeName but no description or name, so its line reads "Fee charge".
    add(QStringLiteral("feeRecords"), {{QStringLiteral("amount"), 80.0}, {QStringLiteral("feeName"), QStringLiteral("Uniform")},
                                       {QStringLiteral("createdAt"), local(2026, 5, 2)}});
    add(QStringLiteral("payments"), {{QStringLiteral("amount"), 300.0}, {QStringLiteral("method"), QStringLiteral("cash")},
                                     {QStringLiteral("createdAt"), local(2026, 3, 6)}});
    // Pending money is listed on the statement but is not part of the total paid.
    add(QStringLiteral("payments"), {{QStringLiteral("amount"), 400.0}, {QStringLiteral("method"), QStringLiteral("card")},
                                     {QStringLiteral("status"), QStringLiteral("pending")},
                                     {QStringLiteral("createdAt"), local(2026, 5, 3)}});
    signInAccountant();
    // The page is opened directly, without the layout, and is given the student's details instead
    // of looking them up.
    auto *page = new AccountantMiniStatementScreen(finance(), kSchool, QStringLiteral("s1"),
                                                   QStringLiteral("Ama-Serwaa Mensah"), QStringLiteral("JHS 1"),
                                                   QStringLiteral("ADM-1"));
    windows_.push_back(std::make_unique<TestWindow>(page));
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(page->periodLabel(), QStringLiteral("All time"));
    // Billed 500 + 80, paid 300 without the pending 400, and the difference of 280 still to pay.
    EXPECT_EQ(page->totals(), (QStringList{"GHS 580.00", "GHS 300.00", "GHS 280.00"}));
    // Charges and payments are both listed newest first, with the date as day/month/year.
    EXPECT_EQ(page->chargeRows(), (QList<QStringList>{{"2/5/2026", "Fee charge", "GHS 80.00"},
                                                      {"5/3/2026", "Tuition", "GHS 500.00"}}));
    EXPECT_EQ(page->paymentRows(), (QList<QStringList>{{"3/5/2026", "card (pending)", "GHS 400.00"},
                                                       {"6/3/2026", "Cash", "GHS 300.00"}}));
    // What the page is for is reached with Tab and read whole, and the
    // statement's group carries the totals the focus enters it with.
    const QStringList stops = tabStops(page);
    for (const char *figure : {"Total Billed: GHS 580.00", "Total Paid: GHS 300.00", "Balance: GHS 280.00",
                               "2/5/2026, Fee charge: GHS 80.00", "6/3/2026, Cash: GHS 300.00"})
        EXPECT_TRUE(stops.contains(QString::fromUtf8(figure))) << figure << "\n" << stops.join(" | ").toStdString();
    // The loop above has shown that the payment line is among the stops. If the button were
    // missing, its index would be -1 and this check would fail.
    EXPECT_LT(stops.indexOf("6/3/2026, Cash: GHS 300.00"), stops.indexOf("Preview / Export PDF"))
        << "the lines are read in the order they are shown: " << stops.join(" | ").toStdString();
    QAccessibleInterface *statement =
        QAccessible::queryAccessibleInterface(page->findChild<QWidget *>(QStringLiteral("statementContent")));
    // A missing content widget also ends here, because the lookup gives null for it.
    ASSERT_NE(statement, nullptr);
    EXPECT_EQ(statement->role(), QAccessible::Grouping);
    EXPECT_EQ(statement->text(QAccessible::Name),
              "Total Billed: GHS 580.00, Total Paid: GHS 300.00, Balance: GHS 280.00");

    // The period closes at midnight between 4 and 5 March, and the first charge was made at eight
    // that morning. The new totals are there at once, as the page filters records it has already
    // loaded.
    page->setPeriod(QDate(2026, 3, 1), QDate(2026, 3, 4));
    EXPECT_EQ(page->periodLabel(), QStringLiteral("1/3/2026 — 4/3/2026"));
    EXPECT_EQ(page->totals(), (QStringList{"GHS 0.00", "GHS 0.00", "GHS 0.00"}));
    // An empty list shows one row of explanation between dashes, so the table is never blank.
    EXPECT_EQ(page->chargeRows(), (QList<QStringList>{{"—", "No fee records in this period", "—"}}));
    processEvents();  // the new lines show
    EXPECT_TRUE(tabStops(page).contains("No fee records in this period")) << tabStops(page).join(" | ").toStdString();
    EXPECT_EQ(page->paymentRows(), (QList<QStringList>{{"—", "No payments in this period", "—"}}));
    // One day reaches to the midnight that closes it.
    page->setPeriod(QDate(2026, 3, 5), QDate(2026, 3, 5));
    // The payment was made at exactly 00:00 on 6 March, so it is inside this period: 500 - 300 =
    // 200.
    EXPECT_EQ(page->totals(), (QStringList{"GHS 500.00", "GHS 300.00", "GHS 200.00"}));
    EXPECT_EQ(page->paymentRows(), (QList<QStringList>{{"6/3/2026", "Cash", "GHS 300.00"}}));

    QString shared;
    // Records the path and the title, as in the report test, and reports success at once.
    setFileServices({{}, [&](const QString &path, const QString &text) {
                         shared = path + u'|' + text;
                         return QtFuture::makeReadyFuture();
                     }});
    page->exportExcel();
    ASSERT_FALSE(shared.isEmpty());
    // The hyphen and the space in the name each become an underscore in the file name; the title
    // keeps the name as written.
    EXPECT_TRUE(shared.section(u'|', 0, 0).endsWith(QStringLiteral("/mini_statement_Ama_Serwaa_Mensah.xlsx")));
    EXPECT_EQ(shared.section(u'|', 1), QStringLiteral("Mini Statement — Ama-Serwaa Mensah"));
    EXPECT_TRUE(readXlsx(shared.section(u'|', 0, 0)).contains(QStringLiteral("Tuition")));
    // A name of one dash gives one underscore after the fixed one, and an empty name adds nothing.
    EXPECT_EQ(AccountantMiniStatementScreen::excelFileName(QStringLiteral("—")), QStringLiteral("mini_statement__.xlsx"));
    EXPECT_EQ(AccountantMiniStatementScreen::excelFileName(QString()), QStringLiteral("mini_statement_.xlsx"));

    // The period has to be lifted first, or the PDF would cover one day and show 500.00 instead of
    // 580.00.
    page->clearPeriod();
    page->previewPdf();
    auto *preview = qobject_cast<DocumentPreviewPage *>(windows_.back()->navigator->currentWidget());
    ASSERT_TRUE(preview);
    ASSERT_TRUE(waitUntil([&] { return preview->preview() != nullptr; }));
    // The text comes from the finished document, so it also shows that the name and the number
    // given to the page reach the print.
    const QString text = pdfText(preview->preview());
    for (const char *expected : {"Ama-Serwaa Mensah", "ADM-1", "Tuition", "580.00"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected << "\n" << text.toStdString();
}

// The form is taken through each refusal in turn and then through a change that succeeds, on one
// screen, so what a refusal leaves in the fields is checked too.
TEST_F(OverviewTest, SettingsChangeThePassword)
{
    // A null or empty name gives a question mark, but one of blanks alone gives nothing. Otherwise
    // the first letters of the first two words are used in capitals, and repeated spaces do not
    // count as words.
    const struct {
        std::optional<QString> name;
        const char *initials;
    } names[] = {{std::nullopt, "?"}, {QString(), "?"}, {QStringLiteral("ama"), "A"},
                 {QStringLiteral("Ama   Serwaa  Mensah"), "AS"}, {QStringLiteral("   "), ""}};
    for (const auto &n : names)
        EXPECT_EQ(AccountantSettingsScreen::initials(n.name), QLatin1String(n.initials));

    signInAccountant();
    auto *screen = new AccountantSettingsScreen;
    windows_.push_back(std::make_unique<TestWindow>(screen));
    // The profile is read as one text: initials, name, address and role.
    EXPECT_EQ(screen->profileText(), QStringLiteral("AM|Ama Mensah|ama@example.com|ROLE: ACCOUNTANT"));

    QTest::keyClicks(screen->currentPasswordField(), QStringLiteral("wrong one"));
    QTest::mouseClick(screen->updateButton(), Qt::LeftButton);
    EXPECT_TRUE(screen->message().isEmpty()) << "one empty field: nothing happens";
    // Five characters are one too few. The current password is wrong as well, yet the message is
    // about the length, so the length is checked first.
    QTest::keyClicks(screen->newPasswordField(), QStringLiteral("12345"));
    QTest::mouseClick(screen->updateButton(), Qt::LeftButton);
    EXPECT_EQ(screen->message(), QStringLiteral("Password must be at least 6 characters."));
    // One more character is added to the five already in the field, which makes the shortest
    // password allowed.
    QTest::keyClicks(screen->newPasswordField(), QStringLiteral("6"));
    QTest::mouseClick(screen->updateButton(), Qt::LeftButton);
    // The current password is now checked by the sign-in service, which takes time; the button
    // stays busy until the answer is there.
    ASSERT_TRUE(waitUntil([&] { return !screen->updateButton()->isBusy() && !screen->message().isEmpty(); }));
    EXPECT_EQ(screen->message(), QStringLiteral("Current password is incorrect."));
    // After a refusal the new password is kept, so only the wrong field has to be filled in again.
    EXPECT_EQ(screen->newPasswordField()->text(), QStringLiteral("123456"));

    typeInto(screen->currentPasswordField(), kPassword);
    QTest::mouseClick(screen->updateButton(), Qt::LeftButton);
    // The colour of the message is not enough to go by here, so the test asks the screen whether
    // it counts as a success.
    ASSERT_TRUE(waitUntil([&] { return !screen->updateButton()->isBusy() && screen->messageIsSuccess(); }));
    EXPECT_EQ(screen->message(), QStringLiteral("Password updated successfully."));
    // Neither password stays on the screen once the change is done.
    EXPECT_TRUE(screen->currentPasswordField()->text().isEmpty());
    EXPECT_TRUE(screen->newPasswordField()->text().isEmpty());
    // The message alone would not show that the account changed. Signing out and in again with the
    // new password does.
    await(AuthService::instance().signOut());
    EXPECT_NO_THROW(await(AuthService::instance().signInWithEmail(QStringLiteral("accountant@example.com"),
                                                                  QStringLiteral("123456"))));
}

}  // namespace
}  // namespace lorvane::test
