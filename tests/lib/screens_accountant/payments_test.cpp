/*
 * Drives the accountant's payments tab through real widgets and a test database: payments are
 * recorded, listed, searched, paged in and reached by keyboard. Each test writes its records,
 * signs in with the finance tab, opens the window and then waits on conditions, since records
 * reach the list asynchronously and its rows are made over several event loop turns. Checks read
 * the result back from three places: the stored documents, the row widgets and, for a receipt, the
 * text of its PDF. Widgets are found by object name, so those names are part of what the tests
 * rely on.
 */
#include "accountant_fixture.h"

#include "lib/screens/accountant/accountant_finance_screen.h"
#include "lib/screens/accountant/accountant_layout.h"
#include "lib/widgets/busy_button.h"
#include "lib/screens/accountant/payments_tab.h"
#include "lib/screens/accountant/record_payment_sheet.h"
#include "platform/plugins/printing/pdf_preview.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/sliced_fill.h"
#include "lib/widgets/status_pill.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace lorvane::test {
namespace {

using namespace lorvane::accountant;

// Shared steps for opening the tab and reading its rows. Sign in before calling openPayments(), as
// every test here does, because the layout is built inside it.
class PaymentsTest : public AccountantFixture {
protected:
    // The accountant's portal with the finance tab alone, on its payments tab.
    PaymentsTab *openPayments(TestWindow *&window)
    {
        // The window goes straight into windows_, which owns it, so callers get plain pointers
        // that hold until the fixture is destroyed. EXPECT is used because ASSERT cannot return
        // from a function with a result; after a timeout the caller gets null.
        auto *layout = new AccountantLayout;
        window = new TestWindow(layout);
        windows_.emplace_back(window);
        EXPECT_TRUE(waitUntil([&] { return layout->findChild<PaymentsTab *>() != nullptr; }));
        return layout->findChild<PaymentsTab *>();
    }
    static QStringList rowTexts(PaymentsTab *tab, const QString &name)
    {
        // isVisibleTo(tab) asks whether a label would show if the tab did, so rows hidden by a
        // search are skipped while rows scrolled out of sight still count. The texts follow the
        // object tree, which need not be the order on screen.
        QStringList texts;
        for (auto *label : tab->findChildren<QLabel *>(name))
            if (label->isVisibleTo(tab))
                texts.append(label->text());
        return texts;
    }
    // The rows made so far, in list order (shown or not).
    static QList<QWidget *> madeRows(PaymentsTab *tab)
    {
        // Walks the layout rather than findChildren(), because the layout holds the order the user
        // sees. Items without a widget, and widgets that are not payment rows, are passed over.
        QWidget *host = listOf(tab);
        QList<QWidget *> rows;
        for (int i = 0; i < host->layout()->count(); ++i)
            if (QWidget *row = host->layout()->itemAt(i)->widget(); row && row->objectName() == QStringLiteral("paymentRow"))
                rows.append(row);
        return rows;
    }
    static QStringList shownNames(const QList<QWidget *> &rows)
    {
        // isHidden() is true only for a row hidden explicitly, so this keeps every row the search
        // lets through, even one below the visible part of the list.
        QStringList names;
        for (QWidget *row : rows)
            if (!row->isHidden())
                names.append(row->findChild<QLabel *>(QStringLiteral("paymentStudent"))->text());
        return names;
    }
    static QWidget *listOf(PaymentsTab *tab) { return tab->findChild<QScrollArea *>(QStringLiteral("paymentList"))->widget(); }
    // `count` payments, the n-th made n minutes after the first, named "Pupil n", in one write.
    void addPayments(int count, const QDateTime &first)
    {
        // The ids are padded to three digits, pay000, pay001 and so on, so a test can address one
        // payment later. For n = 7 the record is pay007, "Pupil 7", 17.0, made seven minutes after
        // the first. The highest n is thus the newest and belongs at the top.
        cloud::WriteBatch batch;
        for (int n = 0; n < count; ++n)
            batch.set(records::schoolRecord(kSchool, QStringLiteral("payments"), QStringLiteral("pay%1").arg(n, 3, 10, QLatin1Char('0'))),
                      {{QStringLiteral("studentName"), QStringLiteral("Pupil %1").arg(n)},
                       {QStringLiteral("amount"), 10.0 + n},
                       {QStringLiteral("status"), QStringLiteral("verified")},
                       {QStringLiteral("createdAt"), first.addSecs(60 * n)}});
        await(db_->commit(batch));
    }
    // As a member of the derived fixture this is destroyed before the members of the base fixture,
    // so the windows go first.
    std::vector<std::unique_ptr<TestWindow>> windows_;
};

// "Pupil last" down to "Pupil first": newest first.
QStringList pupilsNewestFirst(int first, int last)
{
    // Both ends are included: (10, 19) gives ten names from "Pupil 19" down to "Pupil 10". The
    // list is empty when first is greater than last.
    QStringList names;
    for (int n = last; n >= first; --n)
        names.append(QStringLiteral("Pupil %1").arg(n));
    return names;
}

double number(const cloud::DocumentSnapshot &doc, const QString &key) { return doc.data.value(key).toDouble(); }
QString text(const cloud::DocumentSnapshot &doc, const QString &key) { return doc.data.value(key).toString(); }

// Record a payment as the accountant does, then find it in the list with its receipt.
TEST_F(PaymentsTest, RecordedPaymentIsAllocatedListedAndReceipted)
{
    const QString ama = addStudent(QStringLiteral("Ama"), QStringLiteral("Mensah"), QStringLiteral("JHS 1"));
    addStudent(QStringLiteral("Kofi"), QStringLiteral("Boateng"), QStringLiteral("JHS 2"), false);
    // The bills are added out of due order, March before January, so passing depends on sorting by
    // date and not on insertion order. The bill due earliest, in December, is already paid and
    // must take nothing from the new payment.
    const QDateTime january(QDate(2026, 1, 10), QTime(8, 0));
    const QString later = addFeeRecord(ama, 400, january.addMonths(2));
    const QString oldest = addFeeRecord(ama, 300, january);
    const QString settled = addFeeRecord(ama, 100, january.addDays(-30), 100, QStringLiteral("paid"));
    const QString tuition = await(db_->add(collection(QStringLiteral("feeTemplates")),
                                           {{QStringLiteral("name"), QStringLiteral("Term 2 Tuition")},
                                            {QStringLiteral("amount"), 500.0},
                                            {QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc()}}));
    signInAccountant({QStringLiteral("finance")});
    TestWindow *window = nullptr;
    PaymentsTab *tab = openPayments(window);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(waitUntil([&] { return tab->findChild<EmptyStateWidget *>()->isVisibleTo(tab); }));

    QTest::mouseClick(tab->findChild<QPushButton *>(QStringLiteral("recordPaymentButton")), Qt::LeftButton);
    auto *sheet = window->window.findChild<RecordPaymentSheet *>();
    ASSERT_TRUE(sheet);
    // The template is the second entry, index 1; the box holds one other entry ahead of it. Both
    // boxes fill from the database, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return sheet->studentBox()->count() == 1 && sheet->templateBox()->count() == 2; }));
    EXPECT_EQ(sheet->studentBox()->itemText(0), QStringLiteral("MENSAH, Ama (JHS 1)")) << "inactive students are left out";
    EXPECT_EQ(sheet->templateBox()->itemText(1), QStringLiteral("Term 2 Tuition (GHS 500.0)"));

    chooseEntry(sheet->studentBox(), QStringLiteral("MENSAH, Ama (JHS 1)"));
    chooseEntry(sheet->templateBox(), QStringLiteral("Term 2 Tuition (GHS 500.0)"));
    // Choosing a template only suggests its amount. Typing 450 over 500.0 must win, while the
    // stored payment still names the template.
    EXPECT_EQ(sheet->amountField()->text(), QStringLiteral("500.0"));
    typeInto(sheet->amountField(), QStringLiteral("450"));
    chooseEntry(sheet->methodBox(), QStringLiteral("Cash"));
    QTest::keyClicks(sheet->referenceField(), QStringLiteral("  TXN-9 "));
    // The QPointer turns null when the sheet is deleted, which is how the test sees it close. The
    // plain sheet pointer must not be used after that wait.
    QPointer<RecordPaymentSheet> open(sheet);
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return !open; })) << "the sheet closes once the payment is stored";
    const auto payments = stored(QStringLiteral("payments"));
    ASSERT_EQ(payments.size(), 1);
    const auto &payment = payments.first();
    EXPECT_EQ(number(payment, QStringLiteral("amount")), 450.0);
    EXPECT_EQ(text(payment, QStringLiteral("status")), QStringLiteral("verified"));
    EXPECT_EQ(text(payment, QStringLiteral("studentId")), ama);
    EXPECT_EQ(text(payment, QStringLiteral("templateId")), tuition);
    // The method is stored in lower case although the box and the row show "Cash", and the
    // reference has lost the spaces typed around it.
    EXPECT_EQ(text(payment, QStringLiteral("method")), QStringLiteral("cash"));
    EXPECT_EQ(text(payment, QStringLiteral("reference")), QStringLiteral("TXN-9"));
    EXPECT_EQ(text(payment, QStringLiteral("studentName")), QStringLiteral("Ama Mensah"));
    EXPECT_EQ(text(payment, QStringLiteral("className")), QStringLiteral("JHS 1"));

    // Oldest due first: 300 settles the January bill, the rest goes to March.
    const auto fee = [&](const QString &id) { return document(records::schoolRecord(kSchool, QStringLiteral("feeRecords"), id)); };
    EXPECT_EQ(number(fee(oldest), QStringLiteral("paid")), 300.0);
    EXPECT_EQ(text(fee(oldest), QStringLiteral("status")), QStringLiteral("paid"));
    EXPECT_EQ(number(fee(later), QStringLiteral("paid")), 150.0);
    EXPECT_EQ(text(fee(later), QStringLiteral("status")), QStringLiteral("partial"));
    EXPECT_EQ(number(fee(settled), QStringLiteral("paid")), 100.0);

    ASSERT_TRUE(waitUntil([&] { return rowTexts(tab, QStringLiteral("paymentStudent")).size() == 1; }));
    EXPECT_EQ(rowTexts(tab, QStringLiteral("paymentStudent")), QStringList{QStringLiteral("Ama Mensah")});
    EXPECT_EQ(rowTexts(tab, QStringLiteral("paymentDetails")), QStringList{QStringLiteral("JHS 1 · Cash · TXN-9")});
    EXPECT_EQ(rowTexts(tab, QStringLiteral("paymentAmount")), QStringList{QStringLiteral("GHS 450.00")});
    const auto *pill = tab->findChild<StatusPill *>(QStringLiteral("paymentStatus"));
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->text(), QStringLiteral("verified"));

    // Each receipt button says whose payment it prints.
    EXPECT_EQ(tab->findChild<QToolButton *>(QStringLiteral("receiptButton"))->accessibleName(),
              QStringLiteral("Receipt for Ama Mensah, GHS 450.00"));

    // The receipt: its number is the payment's month and the start of its id.
    const QDateTime created = payment.data.value(QStringLiteral("createdAt")).toTimestamp().toLocalDateTime();
    QTest::mouseClick(tab->findChild<QToolButton *>(QStringLiteral("receiptButton")), Qt::LeftButton);
    auto *page = window->navigator->currentWidget();
    auto *receipt = qobject_cast<ReceiptPreviewPage *>(page);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->receiptNumber(),
              QStringLiteral("RCT-") + created.toString(QStringLiteral("yyyyMM")) + u'-' +
                  payment.id().left(6).toUpper());
    // Two waits are needed: the preview widget appears first, and only later is it ready with its
    // pages. If it never appears, the page's own message is printed with the failure.
    ASSERT_TRUE(waitUntil([&] { return receipt->preview() != nullptr; }))
        << receipt->message().toStdString();
    auto *preview = qobject_cast<printing::PdfPreview *>(receipt->preview());
    ASSERT_TRUE(preview);
    ASSERT_TRUE(waitUntil([&] { return preview->isReady(); }));
    EXPECT_EQ(preview->pageCount(), 1);
    // The button is looked up by its label and must exist even though it is hidden. The check that
    // follows holds only where the machine running the test has no printer.
    QToolButton *print = nullptr;
    for (auto *button : preview->findChildren<QToolButton *>())
        if (button->text() == QStringLiteral("Print"))
            print = button;
    ASSERT_TRUE(print);
    EXPECT_FALSE(print->isVisibleTo(preview)) << "no printer, no Print action";
    // What the receipt says, read back from the PDF (the school has no record: the product's letterhead).
    const QString pdf = dir_.filePath(QStringLiteral("receipt.pdf"));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(preview->document());
    // Closing flushes the buffered bytes, so the reader started next finds the whole PDF.
    file.close();
    QProcess reader;
    // Needs pdftotext on the PATH; the last "-" sends the text to standard output. If the program
    // cannot start, waitForFinished() returns false and the test stops here.
    reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(reader.waitForFinished(kHangDeadlineMs));
    // From here on this local hides the text() helper, so stored fields must be read above this
    // line.
    const QString text = QString::fromUtf8(reader.readAllStandardOutput());
    for (const QString &expected : {QStringLiteral("OFFICIAL PAYMENT RECEIPT"), receipt->receiptNumber(),
                                    QStringLiteral("Ama Mensah"), QStringLiteral("JHS 1"), QStringLiteral("Cash"),
                                    QStringLiteral("TXN-9"), QStringLiteral("Lorvane")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();

    // Back returns to the payments tab as it was.
    window->navigator->maybePop();
    // Comparing pointers shows that the tab stayed alive beneath the receipt page and was not
    // built anew.
    EXPECT_EQ(window->navigator->currentWidget()->findChild<PaymentsTab *>(), tab);
}

TEST_F(PaymentsTest, SearchMatchesNamesInAnyCaseAndReferencesExactly)
{
    const auto add = [&](const QString &name, const QString &reference) {
        await(db_->add(collection(QStringLiteral("payments")),
                       {{QStringLiteral("studentName"), name},
                        {QStringLiteral("reference"), reference},
                        {QStringLiteral("amount"), 10.0},
                        {QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc()}}));
    };
    add(QStringLiteral("KWAME ASANTE"), QStringLiteral("MM-001"));
    add(QStringLiteral("Efua Owusu"), QStringLiteral("BANK-77"));
    signInAccountant({QStringLiteral("finance")});
    TestWindow *window = nullptr;
    PaymentsTab *tab = openPayments(window);
    ASSERT_TRUE(waitUntil([&] { return tab->shownPayments().size() == 2; }));

    // "mm-001" finds nothing while "MM-001" finds its payment, so letter case counts for
    // references. "o" finds only Efua Owusu, by the capital O in her surname; neither the other
    // name nor any reference contains that letter. An empty search brings both back.
    const struct {
        const char *search;
        QStringList names;
    } cases[] = {
        {"kwame", {"KWAME ASANTE"}},
        {"mm-001", {}},
        {"MM-001", {"KWAME ASANTE"}},
        {"o", {"Efua Owusu"}},
        {"", {"KWAME ASANTE", "Efua Owusu"}},
    };
    for (const auto &c : cases) {
        typeInto(tab->searchField(), QString::fromUtf8(c.search));
        QStringList expected = c.names;
        expected.sort();
        // Both sides are sorted, so only which rows show is compared, not their order.
        const auto shownNow = [&] {
            QStringList shown = rowTexts(tab, QStringLiteral("paymentStudent"));
            shown.sort();
            return shown;
        };
        // The rows the search keeps come a slice at a time.
        waitUntil([&] { return shownNow() == expected; });
        EXPECT_EQ(shownNow(), expected) << c.search;
        EXPECT_EQ(tab->findChild<EmptyStateWidget *>()->isVisibleTo(tab), c.names.isEmpty()) << c.search;
    }
}

TEST_F(PaymentsTest, RowsShowWhatIsStoredAndNoMore)
{
    // Student, class, amount and reference are left out, so the row has to fill the gaps: a dash
    // for the name and GHS 0.00 for the amount. The details come down to two dashes, and the
    // stored word "card" does not appear.
    await(db_->add(collection(QStringLiteral("payments")),
                   {{QStringLiteral("method"), QStringLiteral("card")},
                    {QStringLiteral("status"), QStringLiteral("pending")},
                    {QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc()}}));
    signInAccountant({QStringLiteral("finance")});
    TestWindow *window = nullptr;
    PaymentsTab *tab = openPayments(window);
    ASSERT_TRUE(waitUntil([&] { return rowTexts(tab, QStringLiteral("paymentStudent")).size() == 1; }));
    EXPECT_EQ(rowTexts(tab, QStringLiteral("paymentStudent")), QStringList{QStringLiteral("—")});
    EXPECT_EQ(rowTexts(tab, QStringLiteral("paymentDetails")), QStringList{QStringLiteral("— · —")});
    EXPECT_EQ(rowTexts(tab, QStringLiteral("paymentAmount")), QStringList{QStringLiteral("GHS 0.00")});
    const auto *pill = tab->findChild<StatusPill *>(QStringLiteral("paymentStatus"));
    EXPECT_EQ(pill->text(), QStringLiteral("pending"));
    EXPECT_EQ(pill->foreground(), QColor(0xFFF59E0Bu));
}

// A full history is made over several turns of the event loop: the first rows
// come at once, the rest follow in order, and a search typed meanwhile holds
// for the rows still to come.
TEST_F(PaymentsTest, AFullHistoryArrivesInSlicesInOrderAndHeedsASearchTypedMeanwhile)
{
    addPayments(100, QDateTime::currentDateTimeUtc().addDays(-1));
    signInAccountant({QStringLiteral("finance")});
    TestWindow *window = nullptr;
    PaymentsTab *tab = openPayments(window);
    ASSERT_TRUE(waitUntil([&] { return tab->shownPayments().size() == 100; }));
    // Taken right after the data arrives, before the event loop is run again, so the list is
    // caught half made. Any wait added above this line could let the filling finish and break the
    // next checks.
    const QList<QWidget *> early = madeRows(tab);
    EXPECT_TRUE(isFilling(listOf(tab)));
    EXPECT_GT(early.size(), 0) << "the top of the list comes with the data";
    EXPECT_LT(early.size(), 100) << "a hundred rows are not made in one go";
    // The rows made so far must be the newest ones without a gap: if 20 are ready, they are "Pupil
    // 99" down to "Pupil 80".
    EXPECT_EQ(shownNames(early), pupilsNewestFirst(100 - int(early.size()), 99));

    // "Pupil 1" and "Pupil 10".."Pupil 19" (ten of them made late, among the oldest).
    typeInto(tab->searchField(), QStringLiteral("pupil 1"));
    ASSERT_TRUE(waitUntil([&] { return !isFilling(listOf(tab)); }));
    const QList<QWidget *> rows = madeRows(tab);
    // A search hides rows but does not stop them being made: all 100 exist, receipt buttons
    // included, and only eleven are shown.
    EXPECT_EQ(rows.size(), 100);
    QStringList expected = pupilsNewestFirst(10, 19);
    expected.append(QStringLiteral("Pupil 1"));
    EXPECT_EQ(shownNames(rows), expected);
    EXPECT_EQ(tab->findChildren<QToolButton *>(QStringLiteral("receiptButton")).size(), 100);

    typeInto(tab->searchField(), QString());
    // Checked without a wait: every row already exists, so clearing the search only has to show
    // them again.
    EXPECT_EQ(shownNames(madeRows(tab)), pupilsNewestFirst(0, 99));
}

// A new payment makes one new row: the others stay the widgets they were (no
// flicker, no rebuilding a hundred rows), the oldest leaves the newest hundred,
// and a changed payment's row is made again with what it now holds.
TEST_F(PaymentsTest, ANewPaymentMakesOneRowAndKeepsTheRest)
{
    const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-1);
    addPayments(100, first);
    signInAccountant({QStringLiteral("finance")});
    TestWindow *window = nullptr;
    PaymentsTab *tab = openPayments(window);
    ASSERT_TRUE(waitUntil([&] { return tab->shownPayments().size() == 100 && !isFilling(listOf(tab)); }));
    const QList<QWidget *> before = madeRows(tab);
    // QPointers turn null when their row is deleted, so a new row that happens to reuse a freed
    // address cannot pass for the old one.
    QList<QPointer<QWidget>> kept(before.begin(), before.end());

    await(db_->set(records::schoolRecord(kSchool, QStringLiteral("payments"), QStringLiteral("pay100")),
                   {{QStringLiteral("studentName"), QStringLiteral("Pupil 100")},
                    {QStringLiteral("amount"), 5.0},
                    {QStringLiteral("createdAt"), first.addSecs(60 * 100)}}));
    // Not filling is also true before the new payment arrives, so the wait looks for its name at
    // the top as well.
    ASSERT_TRUE(waitUntil([&] { return !isFilling(listOf(tab)) && shownNames(madeRows(tab)).value(0) == QStringLiteral("Pupil 100"); }));
    const QList<QWidget *> after = madeRows(tab);
    EXPECT_EQ(shownNames(after), pupilsNewestFirst(1, 100));
    // Every kept row moves down by one: "Pupil 99" from place 0 to 1, "Pupil 1" from 98 to 99.
    // "Pupil 0", the last of the old rows, has no place left.
    for (int i = 0; i < 99; ++i)
        EXPECT_EQ(after.at(i + 1), kept.at(i).data()) << "row " << i << " was made again";
    EXPECT_TRUE(kept.last().isNull()) << "the oldest payment's row left with it";

    // createdAt is the same as before, so the payment keeps its place in the list and only its
    // contents change.
    await(db_->set(records::schoolRecord(kSchool, QStringLiteral("payments"), QStringLiteral("pay050")),
                   {{QStringLiteral("studentName"), QStringLiteral("Pupil 50 Renamed")},
                    {QStringLiteral("amount"), 60.0},
                    {QStringLiteral("status"), QStringLiteral("verified")},
                    {QStringLiteral("createdAt"), first.addSecs(60 * 50)}}));
    ASSERT_TRUE(waitUntil([&] { return !isFilling(listOf(tab)) && rowTexts(tab, QStringLiteral("paymentStudent")).contains(QStringLiteral("Pupil 50 Renamed")); }));
    QStringList expected = pupilsNewestFirst(1, 100);
    // indexOf() compares whole strings, so this finds just the one entry, at place 50 in the list
    // from 100 down to 1.
    expected.replace(expected.indexOf(QStringLiteral("Pupil 50")), QStringLiteral("Pupil 50 Renamed"));
    EXPECT_EQ(shownNames(madeRows(tab)), expected);
    // Searches the whole tab and not only the layout, so a replaced row that was taken out of the
    // layout but never deleted would be counted too.
    EXPECT_EQ(tab->findChildren<QWidget *>(QStringLiteral("paymentRow")).size(), 100) << "no row left behind";
}

// The Tab key meets the rows in the order shown, right after the search box,
// also a row that a new payment put at the top.
TEST_F(PaymentsTest, TabGoesFromTheSearchDownTheRowsAsShown)
{
    const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-1);
    addPayments(3, first);
    signInAccountant({QStringLiteral("finance")});
    TestWindow *window = nullptr;
    PaymentsTab *tab = openPayments(window);
    window->window.activateWindow();
    // QApplication::focusWidget() is null while no window of the application is active, so the key
    // presses below need this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window->window));
    ASSERT_TRUE(waitUntil([&] { return tab->shownPayments().size() == 3 && !isFilling(listOf(tab)); }));
    // Puts the focus back in the search box first, so each walk starts from the same place
    // wherever the last one ended. Each Tab goes to the widget then in focus, and the name met is
    // noted, or an empty string if nothing has the focus.
    const auto walk = [&](int stops) {
        QLineEdit *search = tab->findChild<QLineEdit *>(QStringLiteral("paymentSearch"));
        search->setFocus();
        QStringList met;
        for (int i = 0; i < stops; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            met.append(QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName() : QString());
        }
        return met;
    };
    // Matches what addPayments() stores: n = 2 gives "Receipt for Pupil 2, GHS 12.00". The payment
    // added below keeps to the pattern with 13.0 for n = 3.
    const auto receipt = [](int n) { return QStringLiteral("Receipt for Pupil %1, GHS %2.00").arg(n).arg(10 + n); };
    const QStringList before = walk(3);
    EXPECT_EQ(before, (QStringList{receipt(2), receipt(1), receipt(0)}));

    await(db_->set(records::schoolRecord(kSchool, QStringLiteral("payments"), QStringLiteral("pay003")),
                   {{QStringLiteral("studentName"), QStringLiteral("Pupil 3")},
                    {QStringLiteral("amount"), 13.0},
                    {QStringLiteral("status"), QStringLiteral("verified")},
                    {QStringLiteral("createdAt"), first.addSecs(180)}}));
    ASSERT_TRUE(waitUntil([&] { return tab->shownPayments().size() == 4 && !isFilling(listOf(tab)); }));
    // Qt's default tab order follows the order in which widgets were constructed, which would put
    // this late row last. Meeting "Pupil 3" first shows that the order is set to match the list.
    EXPECT_EQ(walk(4), (QStringList{receipt(3), receipt(2), receipt(1), receipt(0)}));
}

}  // namespace
}  // namespace lorvane::test
