/*
 * Draws the accountant screens with seeded records in light and dark themes at several window
 * widths, checks that their text is readable, and can write the views as pictures. The two view
 * tests store records first, sign in, then build a fresh layout and window for each theme and
 * width and walk its tabs, sheets and pushed pages. Each state goes through save(), which lets
 * animations end before it checks and grabs. An opened sheet must be destroyed before the walk
 * goes on, so that no view is taken beneath a closing sheet. The last test measures the finance
 * tab bar itself.
 */
#include "accountant_fixture.h"

#include "lib/screens/accountant/accountant_billing_screen.h"
#include "lib/screens/accountant/accountant_dashboard_screen.h"
#include "lib/screens/accountant/accountant_finance_screen.h"
#include "lib/screens/accountant/accountant_kit.h"
#include "lib/screens/accountant/accountant_mini_statement_screen.h"
#include "lib/screens/accountant/accountant_reports_screen.h"
#include "lib/screens/accountant/accountant_settings_screen.h"
#include "lib/screens/accountant/batch_billing_screen.h"
#include "lib/screens/accountant/cash_excel_upload_sheet.h"
#include "lib/screens/accountant/bulk_fee_bill_sheet.h"
#include "lib/screens/accountant/send_payment_link_sheet.h"
#include "lib/screens/accountant/accountant_layout.h"
#include "lib/widgets/busy_button.h"
#include "lib/screens/accountant/record_payment_sheet.h"
#include "lib/widgets/shell/responsive_portal_shell.h"
#include "readable_text.h"

#include "lib/widgets/bottom_sheet.h"

#include <QDir>
#include <QLabel>
#include <QTabBar>
#include <QToolButton>

namespace lorvane::test {
namespace {

using namespace lorvane::accountant;

// With the variable unset this is empty and no picture is written; the readability check runs
// either way.
QString looksDir() { return qEnvironmentVariable("LORVANE_LOOKS_DIR"); }

// Shares the sheet lookup and the check-and-grab step among the tests below.
class FinanceLooks : public AccountantFixture {
protected:
    // The sheet that holds `content`, without the dimmed page under it.
    static QWidget *sheetOf(QWidget *content)
    {
        // The walk starts at the content itself and goes up through its parents; the nearest
        // BottomSheet wins.
        for (QWidget *w = content; w; w = w->parentWidget())
            if (auto *sheet = qobject_cast<BottomSheet *>(w))
                return sheet->panel();
        // Content that sits in no BottomSheet is checked as it stands.
        return content;
    }
    // `checked`: what the readability check walks (a sheet, not the dimmed page under it).
    void save(QWidget &w, const QString &name, QWidget *checked = nullptr)
    {
        // Pending events go first, so that animations they start are already running when the wait
        // below looks for them.
        processEvents();
        // A fatal failure here returns from save() only: the calling test goes on to its next
        // view.
        ASSERT_TRUE(waitForAnimations());  // sheets slide in
        // The name labels the check as well as the picture, so a failure can be matched to its
        // file.
        expectReadableText(checked ? checked : &w, name);
        if (!looksDir().isEmpty()) {
            // mkpath creates the parent folders too and succeeds when the folder exists, so
            // repeating it for each view does no harm. The grab takes the whole window even when
            // only a sheet was checked.
            QDir().mkpath(looksDir());
            w.grab().save(QDir(looksDir()).filePath(name + QStringLiteral(".png")));
        }
    }
};

// Every finance view reads in both themes, wide and narrow.
TEST_F(FinanceLooks, FinanceViewsReadInBothThemes)
{
    // The returned id ties the payments below to this student.
    const QString ama = addStudent(QStringLiteral("Ama"), QStringLiteral("Mensah"), QStringLiteral("JHS 1"));
    const auto now = QDateTime::currentDateTimeUtc();
    // One payment per status, each with another method, so a single picture of the payments tab
    // shows three statuses and three methods.
    const std::pair<const char *, const char *> kinds[] = {{"verified", "cash"}, {"pending", "mobile_money"}, {"failed", "cheque"}};
    for (const auto &[status, method] : kinds)
        await(db_->add(collection(QStringLiteral("payments")),
                       {{QStringLiteral("studentId"), ama},
                        {QStringLiteral("studentName"), QStringLiteral("Ama Mensah")},
                        {QStringLiteral("className"), QStringLiteral("JHS 1")},
                        {QStringLiteral("method"), QString::fromUtf8(method)},
                        {QStringLiteral("reference"), QStringLiteral("TXN-1")},
                        {QStringLiteral("amount"), 1250.5},
                        {QStringLiteral("status"), QString::fromUtf8(status)},
                        {QStringLiteral("createdAt"), now}}));
    // One template and one expense suffice: the loop below waits for a card title on each of those
    // tabs.
    await(db_->add(collection(QStringLiteral("feeTemplates")),
                   {{QStringLiteral("name"), QStringLiteral("PTA Dues")},
                    {QStringLiteral("amount"), 30.0},
                    {QStringLiteral("category"), QStringLiteral("pta")},
                    {QStringLiteral("description"), QStringLiteral("Parent-Teacher Association levy per term.")},
                    {QStringLiteral("createdAt"), now}}));
    await(db_->add(collection(QStringLiteral("expenses")),
                   {{QStringLiteral("description"), QStringLiteral("Electricity bill")},
                    {QStringLiteral("amount"), 420.0},
                    {QStringLiteral("category"), QStringLiteral("utilities")},
                    {QStringLiteral("date"), now}}));
    // The records are stored before sign-in and before any screen is built, so the screens have
    // something to show once they load.
    signInAccountant();

    // The theme is applied to the whole application before the layout is made, so the widgets are
    // created under it rather than switched over.
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        for (const int width : {1280, 800}) {
            // A new layout for each width, so that no chosen tab carries over from the pass
            // before.
            auto *layout = new AccountantLayout;
            TestWindow window(layout, width, 720);
            // The shell is not there at once; tabs can be selected only after it exists.
            ASSERT_TRUE(waitUntil([&] { return layout->shell() != nullptr; }));
            // At width 1280 in the dark theme this gives "_1280_dark", which keeps the pictures of
            // the four passes apart.
            const QString suffix = QStringLiteral("_%1_%2").arg(width).arg(dark ? "dark" : "light");
            save(window.window, QStringLiteral("accountant_home") + suffix);
            layout->selectTab(1);
            auto *finance = qobject_cast<AccountantFinanceScreen *>(layout->currentScreen());
            // The cast gives null if tab 1 holds another screen; stopping here keeps the calls
            // below from using a null pointer.
            ASSERT_TRUE(finance);
            // Both arrays are indexed by the tab number: tab 1 waits for a "cardTitle" label and
            // is saved as "accountant_templates" plus the suffix.
            const char *names[] = {"payments", "templates", "expenses"};
            const char *filled[] = {"paymentStudent", "cardTitle", "cardTitle"};
            for (int tab = 0; tab < 3; ++tab) {
                finance->tabBar()->setCurrentIndex(tab);
                // The label appears only with a loaded record, so the tab is not captured while it
                // is still empty.
                ASSERT_TRUE(waitUntil([&] {
                    return finance->currentView()->findChild<QLabel *>(QString::fromLatin1(filled[tab])) != nullptr;
                }));
                save(window.window, QStringLiteral("accountant_") + QLatin1String(names[tab]) + suffix);
            }
            // Back to the first tab, so the payment sheet lies over the payments in each pass.
            finance->tabBar()->setCurrentIndex(0);
            // The local variable `finance` hides the fixture's method of that name, hence
            // `this->`.
            auto *sheet = RecordPaymentSheet::open(finance, this->finance(), kSchool);
            QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);  // shows the error banner
            save(window.window, QStringLiteral("accountant_record_payment") + suffix, sheet->sheet());
            // dismiss() only starts the closing. The QPointer turns null when the sheet is
            // destroyed, and that is what the wait looks for.
            QPointer<RecordPaymentSheet> open(sheet);
            sheet->sheet()->dismiss();
            ASSERT_TRUE(waitUntil([&] { return !open; }));
        }
    }
}

// The billing tab with its sheets and pages, the dashboard, the reports and
// the settings read in both themes, wide and narrow.
TEST_F(FinanceLooks, BillingAndOverviewReadInBothThemes)
{
    // Students of two classes, so that the billing rows differ in name and class.
    const QString ama = addStudent(QStringLiteral("Ama"), QStringLiteral("Mensah"), QStringLiteral("JHS 1"));
    const QString kofi = addStudent(QStringLiteral("Kofi"), QStringLiteral("Boateng"), QStringLiteral("Basic 6"));
    const auto now = QDateTime::currentDateTimeUtc();
    // One bill with nothing paid, one paid in part and one in full. The status follows from the
    // numbers: 200 of 500 is still "unpaid", 300 of 300 is "paid".
    const struct {
        QString student;
        double amount, paid;
    } bills[] = {{ama, 1200, 0}, {ama, 500, 200}, {kofi, 300, 300}};
    for (const auto &b : bills)
        await(db_->add(collection(QStringLiteral("feeRecords")),
                       {{QStringLiteral("studentId"), b.student},
                        {QStringLiteral("amount"), b.amount},
                        {QStringLiteral("paid"), b.paid},
                        {QStringLiteral("description"), QStringLiteral("Term 1 School Fees")},
                        {QStringLiteral("status"), b.paid >= b.amount ? QStringLiteral("paid") : QStringLiteral("unpaid")},
                        {QStringLiteral("createdAt"), now}}));
    // Two verified payments of 250 by different methods give the overview screens income to show
    // beside the one expense.
    for (const char *method : {"cash", "mobile_money"})
        await(db_->add(collection(QStringLiteral("payments")),
                       {{QStringLiteral("studentId"), ama},
                        {QStringLiteral("studentName"), QStringLiteral("Ama Mensah")},
                        {QStringLiteral("className"), QStringLiteral("JHS 1")},
                        {QStringLiteral("method"), QString::fromUtf8(method)},
                        {QStringLiteral("amount"), 250.0},
                        {QStringLiteral("status"), QStringLiteral("verified")},
                        {QStringLiteral("createdAt"), now}}));
    await(db_->add(collection(QStringLiteral("expenses")),
                   {{QStringLiteral("description"), QStringLiteral("Electricity bill")},
                    {QStringLiteral("amount"), 420.0},
                    {QStringLiteral("category"), QStringLiteral("utilities")},
                    {QStringLiteral("date"), now}}));
    signInAccountant();

    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        for (const int width : {1280, 800}) {
            auto *layout = new AccountantLayout;
            TestWindow window(layout, width, 720);
            ASSERT_TRUE(waitUntil([&] { return layout->shell() != nullptr; }));
            const QString suffix = QStringLiteral("_%1_%2").arg(width).arg(dark ? "dark" : "light");
            // No tab is selected first: the layout is expected to open on the dashboard.
            auto *home = qobject_cast<AccountantDashboardScreen *>(layout->currentScreen());
            ASSERT_TRUE(home);
            // Captured only after loading, so the picture holds figures and not the busy state.
            ASSERT_TRUE(waitUntil([&] { return !home->isBusy(); }));
            save(window.window, QStringLiteral("accountant_dashboard") + suffix);

            layout->selectTab(2);
            auto *billing = qobject_cast<AccountantBillingScreen *>(layout->currentScreen());
            ASSERT_TRUE(billing);
            // Three rows stand for the three bills stored above; fewer means the list is still
            // loading.
            ASSERT_TRUE(waitUntil([&] { return billing->filteredRows().size() == 3; }));
            save(window.window, QStringLiteral("accountant_billing") + suffix);

            auto *classBill = BulkFeeBillSheet::open(billing, finance(), kSchool);
            // Pressed on the untouched form, so the sheet is checked together with its answer to
            // an incomplete entry.
            QTest::mouseClick(classBill->createButton(), Qt::LeftButton);
            save(window.window, QStringLiteral("accountant_class_bill") + suffix, sheetOf(classBill));
            QPointer<BulkFeeBillSheet> classOpen(classBill);
            // The sheet is reached through the window, as the first BottomSheet found there. This
            // relies on no other sheet being open in the window at this point.
            qobject_cast<BottomSheet *>(classBill->window()->findChild<BottomSheet *>())->dismiss();
            ASSERT_TRUE(waitUntil([&] { return !classOpen; }));

            auto *cash = CashExcelUploadSheet::open(billing, finance(), kSchool);
            // Reading is called directly, without a file chooser, and with a path that does not
            // exist, so the sheet is captured in its failed state.
            cash->readFile(QStringLiteral("/nonexistent.xlsx"));
            save(window.window, QStringLiteral("accountant_cash_upload") + suffix, sheetOf(cash));
            QPointer<CashExcelUploadSheet> cashOpen(cash);
            // Here the sheet's own cancel button closes it, which covers that way out as well.
            QTest::mouseClick(cash->cancelButton(), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return !cashOpen; }));

            // The amount matches the first of the student's bills above.
            auto *link = SendPaymentLinkSheet::open(billing, kSchool, ama, QStringLiteral("Ama Mensah"), 1200);
            link->send();  // no callable service: the message shows (the button itself is off)
            // The message comes after send() has returned, so the wait is needed before the
            // picture.
            ASSERT_TRUE(waitUntil([&] { return !link->outcome()->message().isEmpty(); }));
            save(window.window, QStringLiteral("accountant_payment_link") + suffix, sheetOf(link));
            QPointer<SendPaymentLinkSheet> linkOpen(link);
            QTest::mouseClick(link->closeButton(), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return !linkOpen; }));

            auto *statement = new AccountantMiniStatementScreen(finance(), kSchool, ama, QStringLiteral("Ama Mensah"),
                                                                QStringLiteral("JHS 1"), QString());
            // The statement is a page on the navigator, not a tab or a sheet: it covers the layout
            // until it is popped.
            window.navigator->push(statement);
            ASSERT_TRUE(waitUntil([&] { return !statement->isLoading(); }));
            save(window.window, QStringLiteral("accountant_statement") + suffix);
            // Popped before the next page is pushed, so the pages do not pile up on the navigator.
            window.navigator->maybePop();

            auto *batch = new BatchBillingScreen(finance());
            window.navigator->push(batch);
            // Submitted untouched, like the class bill above, to show the page's reaction.
            QTest::mouseClick(batch->submitButton(), Qt::LeftButton);
            save(window.window, QStringLiteral("accountant_batch") + suffix);
            window.navigator->maybePop();

            // Tab changes work on the layout under the navigator's pages, so the batch page has to
            // be popped before this one is captured.
            layout->selectTab(3);
            auto *reports = qobject_cast<AccountantReportsScreen *>(layout->currentScreen());
            ASSERT_TRUE(reports);
            ASSERT_TRUE(waitUntil([&] { return !reports->isBusy(); }));
            save(window.window, QStringLiteral("accountant_reports") + suffix);

            // Settings are pushed like the statement. Nothing is waited for here beyond what
            // save() does.
            auto *settings = new AccountantSettingsScreen;
            window.navigator->push(settings);
            save(window.window, QStringLiteral("accountant_settings") + suffix);
            window.navigator->maybePop();
        }
    }
}

// The tabs of the finance bar, whichever is chosen, each with its whole name
// on show: none cut at the bar's end, none behind scroll arrows while the
// bar has room for them all ("Exp" and an arrow in a wide bar).
TEST_F(FinanceLooks, FinanceTabsShowWholeNamesWhicheverIsChosen)
{
    // No records are stored: only the bar is measured, and its names do not come from the store.
    signInAccountant();
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        for (const int width : {1280, 1560, 800}) {
            auto *layout = new AccountantLayout;
            TestWindow window(layout, width, 720);
            ASSERT_TRUE(waitUntil([&] { return layout->shell() != nullptr; }));
            layout->selectTab(1);
            auto *finance = qobject_cast<AccountantFinanceScreen *>(layout->currentScreen());
            ASSERT_TRUE(finance);
            QTabBar *bar = finance->tabBar();
            // Tab 2 is chosen twice, coming from its neighbour and from the first tab, since a
            // scrolled bar can depend on where it was before. Both pictures of it share one name,
            // so the later one remains.
            for (int chosen : {1, 2, 0, 2}) {
                bar->setCurrentIndex(chosen);
                processEvents();
                const QString where = QStringLiteral("%1 px, %2, %3 chosen")
                                          .arg(width)
                                          .arg(dark ? "dark" : "light", bar->tabText(chosen));
                // Narrower than it asks to be, a bar squeezes its tabs (eliding
                // their names) or scrolls them.
                EXPECT_GE(bar->width(), bar->sizeHint().width()) << where.toStdString();
                // tabRect() and rect() are both in the bar's own coordinates, so a tab reaching
                // past either end fails.
                for (int i = 0; i < bar->count(); ++i)
                    EXPECT_TRUE(bar->rect().contains(bar->tabRect(i)))
                        << bar->tabText(i).toStdString() << " is cut at " << where.toStdString();
                // QTabBar keeps its arrows as child tool buttons even when they are not needed, so
                // the check is on their visibility, not on their existence.
                for (const QToolButton *arrow : bar->findChildren<QToolButton *>())
                    EXPECT_FALSE(arrow->isVisible()) << "a scroll arrow at " << where.toStdString();
                save(window.window, QStringLiteral("accountant_finance_tabs_%1_%2_%3").arg(width).arg(dark ? "dark" : "light").arg(chosen));
            }
        }
    }
}

}  // namespace
}  // namespace lorvane::test
