// What the payments, billing and report tabs show, and that every tab reads in
// both themes, wide and narrow.
#include "finance_fixture.h"

#include "lib/screens/admin/finance/assign_to_class_sheet.h"
#include "lib/screens/admin/finance/billing_tab.h"
#include "lib/screens/admin/finance/fee_template_sheet.h"
#include "lib/screens/admin/finance/overview_tab.h"
#include "lib/screens/admin/finance/payments_tab.h"
#include "lib/screens/admin/finance/record_payment_sheet.h"
#include "lib/screens/admin/finance/reports_tab.h"
#include "lib/screens/admin/finance/templates_tab.h"
#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/shared/document_preview_page.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/sliced_fill.h"
#include "lib/widgets/status_pill.h"
#include "readable_text.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>

namespace lorvane::test {
namespace {

using namespace lorvane::finance;

// Seeds payments and fee records straight into the database, opens a tab of the console, and
// compares what its widgets show with what the data should give. Rows and cards may still be in
// the making after the data has arrived, so tests that read them wait for the data and for the
// filling to end. The helpers build the documents and read the payment rows in the order a person
// sees them. The last test walks through every tab, and the sheets opened from them, in both
// themes and at two widths.
class FinanceViewsTest : public FinanceFixture {
protected:
    // A status or reference of std::nullopt leaves the key out of the document, which is how the
    // tests make a record that lacks it.
    static cloud::ValueMap payment(const QString &name, const std::optional<QString> &status,
                                   const std::optional<QString> &reference = std::nullopt)
    {
        cloud::ValueMap data{{QStringLiteral("studentName"), name},
                             {QStringLiteral("className"), QStringLiteral("JHS 1")},
                             {QStringLiteral("amount"), 1250.5},
                             {QStringLiteral("method"), QStringLiteral("mobile_money")},
                             {QStringLiteral("recordedByName"), QStringLiteral("Mrs Owusu")},
                             {QStringLiteral("createdAt"), QDateTime::currentDateTime().addDays(-40)}};
        if (status)
            data.insert(QStringLiteral("status"), *status);
        if (reference)
            data.insert(QStringLiteral("reference"), *reference);
        return data;
    }
    // Each one a minute older than the one before, so the list keeps this order.
    static cloud::ValueMap fee(const QString &name, const QString &cls, double amount, double paid,
                               const std::optional<QString> &status)
    {
        // The counter is shared by all tests of a run, so the times themselves depend on what ran
        // before. Only their order may be relied on: the first call gives 08:59, the next 08:58.
        static int age = 0;
        cloud::ValueMap data{{QStringLiteral("studentName"), name},
                             {QStringLiteral("className"), cls},
                             {QStringLiteral("amount"), amount},
                             {QStringLiteral("paid"), paid},
                             {QStringLiteral("createdAt"), QDateTime(QDate(2027, 1, 5), QTime(9, 0)).addSecs(-60 * ++age)}};
        if (status)
            data.insert(QStringLiteral("status"), *status);
        return data;
    }
    // Keeps the order of the documents. Tests that do not care about order sort the result before
    // comparing.
    static QStringList names(const QList<FirestoreDoc> &docs)
    {
        QStringList out;
        for (const FirestoreDoc &doc : docs)
            out << doc.strOr(QStringLiteral("studentName"));
        return out;
    }
    // A hundred payments, the newest last, named in turn after two pupils and numbered.
    QList<cloud::ValueMap> hundredPayments()
    {
        QList<cloud::ValueMap> list;
        for (int i = 0; i < 100; ++i) {
            // Even numbers are Ama and odd ones Kofi, padded to three digits: "Ama 000", "Kofi
            // 001" up to "Kofi 099". The searches in the tests count on this, for example "ama 09"
            // finding exactly 090, 092, 094, 096 and 098.
            cloud::ValueMap data = payment(QStringLiteral("%1 %2").arg(i % 2 ? "Kofi" : "Ama").arg(i, 3, 10, QLatin1Char('0')),
                                           QStringLiteral("verified"));
            // Replaces the time set by payment(), one second apart, so that 000 is the oldest and
            // 099 the newest.
            data.insert(QStringLiteral("createdAt"), kPaid.addSecs(i));
            list << data;
        }
        return list;
    }
    // The content widget inside the scroll area. Its layout holds the rows, and it is also the
    // widget that isFilling is asked about.
    static QWidget *paymentList(const PaymentsTab *tab)
    {
        return tab->findChild<QScrollArea *>(QStringLiteral("paymentList"))->widget();
    }
    // The payments' rows (or cards) a person sees, top to bottom.
    static QList<QWidget *> shownRows(const PaymentsTab *tab)
    {
        QList<QWidget *> rows;
        // Goes through the layout and not through findChildren, because the order of children need
        // not be the order on screen.
        const QLayout *list = paymentList(tab)->layout();
        // Layout items without a widget, such as stretches, give null and are passed over.
        // isHidden() is true only for a row that was itself hidden, as by a search, and not for
        // one whose window is not showing.
        for (int i = 0; i < list->count(); ++i)
            if (QWidget *row = list->itemAt(i)->widget();
                row && !row->isHidden()
                && (row->objectName() == QStringLiteral("paymentRow") || row->objectName() == QStringLiteral("paymentCard")))
                rows << row;
        return rows;
    }
    static QString studentOf(const QWidget *row)
    {
        // The cell may be either kind of label. For an ElidedLabel, text() is the whole name even
        // when the line drawn is cut short. Without a cell both casts give null and the result is
        // empty.
        const QWidget *cell = row->findChild<QWidget *>(QStringLiteral("paymentStudent"));
        if (const auto *elided = qobject_cast<const ElidedLabel *>(cell))
            return elided->text();
        const auto *label = qobject_cast<const QLabel *>(cell);
        return label ? label->text() : QString();
    }
    static QStringList shownStudents(const PaymentsTab *tab)
    {
        QStringList out;
        for (const QWidget *row : shownRows(tab))
            out << studentOf(row);
        return out;
    }
    static inline const QDateTime kPaid = QDateTime(QDate(2027, 1, 5), QTime(9, 0));

    // Holds the odd cases on purpose: an overpaid bill, a class in lower case, the status
    // "outstanding" and a bill with no status. Billed: 1000 + 500 + 300 + 100 = 1900. Collected:
    // 800 + 0 + 300 + 0 = 1100, since 450 on a bill of 300 counts as 300. That leaves 800.
    void seedFees()
    {
        addAll(QStringLiteral("feeRecords"),
               {fee(QStringLiteral("Ama Mensah"), QStringLiteral("Primary 3"), 1000, 800, QStringLiteral("partial")),
                fee(QStringLiteral("Kofi Boateng"), QStringLiteral("JHS 2"), 500, 0, QStringLiteral("outstanding")),
                fee(QStringLiteral("Esi Owusu"), QStringLiteral("jhs 1b"), 300, 450, QStringLiteral("paid")),
                fee(QStringLiteral("Yaw Asante"), QStringLiteral("Basic 2"), 100, 0, std::nullopt)});
    }
};

// The three payments differ in what they lack: the first has no status, the second has a receipt
// number but no reference, and the third has neither number. One set of data thus covers the
// fallbacks of the status, of the reference and of the search.
TEST_F(FinanceViewsTest, PaymentsAreSearchedAndLaidOutByWidth)
{
    // The administrator's own form keeps a cash payment's receipt number as its reference.
    cloud::ValueMap cash = payment(QStringLiteral("Kofi Boateng"), QStringLiteral("failed"));
    cash.insert(QStringLiteral("receiptNumber"), QStringLiteral("RCP-00101"));
    addAll(QStringLiteral("payments"), {payment(QStringLiteral("Ama Mensah"), std::nullopt, QStringLiteral("TXN-77")),
                                        cash,
                                        payment(QStringLiteral("Esi Owusu"), QStringLiteral("pending"))});
    signInAdmin();
    TestWindow window(new AdminFinanceScreen, 1280, 720);
    AdminFinanceScreen *console = nullptr;
    auto *tab = openTab<PaymentsTab>(window, console, QStringLiteral("Payments"));
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tab->shownPayments().size() == 3; }));
    EXPECT_TRUE(tab->showsTable());

    QStringList pills;
    for (StatusPill *pill : tab->findChildren<StatusPill *>(QStringLiteral("paymentStatus")))
        pills << pill->text();
    pills.sort();
    EXPECT_EQ(pills, (QStringList{"failed", "pending", "verified"}));  // no status reads as verified

    // A screen reader hears a cell by its column and value, never the program's own names.
    QStringList heard;
    // Keeps only the cells that carry one of the three known values. As the list is compared
    // whole, a value announced by two cells, or under the wrong column, fails the test.
    for (QWidget *row : tab->findChildren<QWidget *>(QStringLiteral("paymentRow")))
        for (QWidget *cell : row->findChildren<QWidget *>())
            if (cell->accessibleDescription() == QStringLiteral("TXN-77") ||
                cell->accessibleDescription() == QStringLiteral("RCP-00101") ||
                cell->accessibleDescription() == QStringLiteral("Ama Mensah"))
                heard << cell->accessibleName() + QStringLiteral(": ") + cell->accessibleDescription();
    heard.sort();
    EXPECT_EQ(heard, (QStringList{"Reference: RCP-00101", "Reference: TXN-77", "Student: Ama Mensah"}));


    // A search matches part of a value in any case, looks at the receipt number as well as the
    // reference and the name, and drops blanks at its ends. Blanks alone are no search and bring
    // all three back.
    const struct {
        const char *search;
        QStringList shown;
    } searches[] = {{"txn-7", {"Ama Mensah"}}, {"rcp-001", {"Kofi Boateng"}}, {"  BOATENG ", {"Kofi Boateng"}}, {"   ", {"Ama Mensah", "Kofi Boateng", "Esi Owusu"}},
                    {"nobody", {}}};
    for (const auto &s : searches) {
        typeInto(tab->searchField(), QString::fromUtf8(s.search));
        QStringList shown = names(tab->shownPayments());
        QStringList expected = s.shown;
        shown.sort();
        expected.sort();
        EXPECT_EQ(shown, expected) << s.search;
    }
    EXPECT_NE(tab->findChild<QWidget *>(), nullptr);
    typeInto(tab->searchField(), QString());

    // The table needs 700 pixels for the list; below it the payments are cards.
    for (const int width : {699, 700}) {
        // What the tab needs around the list. Adding it to the wanted width gives the list's
        // parent exactly 699 or 700 pixels, whatever the margins are.
        const int extra = tab->width() - tab->findChild<QWidget *>(QStringLiteral("paymentList"))->parentWidget()->width();
        tab->resize(width + extra, tab->height());
        window.window.resize(width + extra, 720);
        processEvents();
        // Resizing the window can make its layout resize the tab, so the tab's width is set once
        // more after the events have run.
        tab->resize(width + extra, tab->height());
        processEvents();
        EXPECT_EQ(tab->showsTable(), width >= 700) << width;
        // The count covers hidden children too, so at 700 pixels the cards must be gone and not
        // merely out of sight.
        EXPECT_EQ(tab->findChildren<QWidget *>(QStringLiteral("paymentCard")).size(), width >= 700 ? 0 : 3) << width;
    }
    // From the narrowest table on (a 1280-pixel screen beside the sidebar leaves
    // more), every date and entered reference is read whole, never cut short.
    const QList<QWidget *> rows = tab->findChildren<QWidget *>(QStringLiteral("paymentRow"));
    ASSERT_EQ(rows.size(), 3);
    QStringList references;
    for (QWidget *row : rows) {
        const auto *date = row->findChild<ElidedLabel *>(QStringLiteral("paymentDate"));
        const auto *reference = row->findChild<ElidedLabel *>(QStringLiteral("paymentReference"));
        ASSERT_TRUE(date && reference);
        // Two slashes mean that day, month and year are all in the text; the next check then shows
        // that all of it is displayed.
        EXPECT_EQ(date->text().count(u'/'), 2) << date->text().toStdString();
        // displayedLines() is what is actually drawn. One line equal to the full text means that
        // nothing was cut.
        EXPECT_EQ(date->displayedLines(), QStringList{date->text()});
        EXPECT_EQ(reference->displayedLines(), QStringList{reference->text()});
        references << reference->text();
    }
    references.sort();
    // The dash stands in the row of the payment with neither a reference nor a receipt number.
    EXPECT_EQ(references, (QStringList{"RCP-00101", "TXN-77", "—"}));
}

// A delivery, or a search, that comes while the rows of the last one are still
// being made: the list ends as the payments and the search say, every row
// once, in order.
TEST_F(FinanceViewsTest, PaymentRowsFollowWhatComesWhileTheyAreBeingMade)
{
    addAll(QStringLiteral("payments"), hundredPayments());
    signInAdmin();
    TestWindow window(new AdminFinanceScreen, 1280, 720);
    AdminFinanceScreen *console = nullptr;
    auto *tab = openTab<PaymentsTab>(window, console, QStringLiteral("Payments"));
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tab->shownPayments().size() == 100; }));

    // A new payment pushes the oldest off the hundred.
    cloud::ValueMap newest = payment(QStringLiteral("Esi Newest"), QStringLiteral("pending"));
    newest.insert(QStringLiteral("createdAt"), kPaid.addSecs(1000));
    await(db_->add(collection(QStringLiteral("payments")), newest));
    ASSERT_TRUE(waitUntil([&] {
        // The empty check must come first, as first() may not be called on an empty list. The wait
        // then needs both the new data and the end of the filling, or the rows could still be the
        // old ones.
        return !tab->shownPayments().isEmpty() && tab->shownPayments().first().strOr(QStringLiteral("studentName")) == QStringLiteral("Esi Newest")
               && !isFilling(paymentList(tab));
    }));
    QStringList expected = names(tab->shownPayments());
    // 101 payments are stored by now, but the list keeps the newest hundred, so "Ama 000" drops
    // out.
    EXPECT_EQ(expected.size(), 100);
    EXPECT_FALSE(expected.contains(QStringLiteral("Ama 000")));
    // Compared unsorted, so a row that is missing, doubled or out of place fails.
    EXPECT_EQ(shownStudents(tab), expected);

    // A search typed as the rows are made again (the table/cards switch makes them all).
    window.window.resize(600, 720);
    processEvents();
    ASSERT_FALSE(tab->showsTable());
    // Typed without waiting for the cards to be finished, which is the overlap this test is about.
    typeInto(tab->searchField(), QStringLiteral("kofi 0"));
    ASSERT_TRUE(waitUntil([&] { return !isFilling(paymentList(tab)); }));
    expected = names(tab->shownPayments());
    // All the numbers are below 100 and so start with 0, which makes "kofi 0" match each of the 50
    // Kofis.
    EXPECT_EQ(expected.size(), 50);
    EXPECT_EQ(shownStudents(tab), expected);
    // No table row may be left among the cards after the switch.
    for (const QWidget *row : shownRows(tab))
        EXPECT_EQ(row->objectName(), QStringLiteral("paymentCard"));
}

// In the table a rule parts every two shown rows and every second shown row is
// shaded, whatever the search hides between them.
TEST_F(FinanceViewsTest, TheSearchKeepsTheTablesRulesAndShadesBetweenShownRows)
{
    addAll(QStringLiteral("payments"), hundredPayments());
    signInAdmin();
    TestWindow window(new AdminFinanceScreen, 1280, 720);
    AdminFinanceScreen *console = nullptr;
    auto *tab = openTab<PaymentsTab>(window, console, QStringLiteral("Payments"));
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tab->shownPayments().size() == 100 && !isFilling(paymentList(tab)); }));
    ASSERT_TRUE(tab->showsTable());

    const QColor rule = AppTheme::color(ThemeRole::OutlineVariant);
    // "kofi" hides every other row, so shading by a row's place in the full list would give all
    // the shown ones the same shade. The later searches go back to the full list and through an
    // empty one, so rules and shades must be worked out anew each time.
    const struct {
        const char *search;
        int shown;
    } searches[] = {{"kofi", 50}, {"ama 09", 5}, {"099", 1}, {"", 100}, {"nobody", 0}, {"ama 0", 50}};
    for (const auto &s : searches) {
        typeInto(tab->searchField(), QString::fromUtf8(s.search));
        processEvents();
        const QList<QWidget *> rows = shownRows(tab);
        ASSERT_EQ(rows.size(), s.shown) << s.search;
        EXPECT_EQ(shownStudents(tab), names(tab->shownPayments())) << s.search;
        // One list of background colours for the even shown rows and one for the odd.
        QList<QRgb> shades[2];
        for (int i = 0; i < rows.size(); ++i) {
            // Two pixels are read from each row's picture: the one on its top edge, where a rule
            // would be drawn, and one a little lower, which is plain background.
            const QImage look = rows.at(i)->grab().toImage();
            // The first shown row sits under the headings' own rule.
            EXPECT_EQ(look.pixelColor(2, 0) == rule, i > 0) << s.search << " row " << i;
            shades[i % 2] << look.pixel(2, 4);
        }
        // All the rows of one parity must share a single colour. A list is empty when too few rows
        // are shown: "099" leaves the odd list empty and "nobody" leaves both.
        for (const QList<QRgb> &shade : shades)
            EXPECT_EQ(QSet<QRgb>(shade.cbegin(), shade.cend()).size(), shade.isEmpty() ? 0 : 1) << s.search;
        // An odd row exists only if an even one does, so first() is valid on both lists here.
        if (!shades[1].isEmpty())
            EXPECT_NE(shades[0].first(), shades[1].first()) << s.search;
    }
}

// A payment that changes gets a new row with its new values; the rows of the
// others stay as they were made.
TEST_F(FinanceViewsTest, AChangedPaymentsRowShowsItsNewValues)
{
    const QString ama = await(db_->add(collection(QStringLiteral("payments")), payment(QStringLiteral("Ama Mensah"), std::nullopt)));
    await(db_->add(collection(QStringLiteral("payments")), payment(QStringLiteral("Kofi Boateng"), QStringLiteral("pending"))));
    signInAdmin();
    TestWindow window(new AdminFinanceScreen, 1280, 720);
    AdminFinanceScreen *console = nullptr;
    auto *tab = openTab<PaymentsTab>(window, console, QStringLiteral("Payments"));
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(waitUntil([&] { return shownRows(tab).size() == 2 && !isFilling(paymentList(tab)); }));
    // Looks the row up again at each call, since a changed payment gets a new widget and an old
    // pointer to its row would dangle.
    const auto rowOf = [&](const QString &name) -> QWidget * {
        for (QWidget *row : shownRows(tab))
            if (studentOf(row) == name)
                return row;
        return nullptr;
    };
    // Kept as a bare pointer to compare at the end: finding the same widget again shows that this
    // row was not made anew.
    QWidget *kofi = rowOf(QStringLiteral("Kofi Boateng"));
    ASSERT_NE(kofi, nullptr);

    await(db_->update(collection(QStringLiteral("payments")).doc(ama),
                      {{QStringLiteral("amount"), 80.0}, {QStringLiteral("status"), QStringLiteral("failed")}}));
    // Gives an empty text when the row is not there, so the wait below can keep asking while the
    // old row is being replaced.
    const auto amountOf = [&](const QString &name) {
        const QWidget *row = rowOf(name);
        const auto *amount = row ? row->findChild<QLabel *>(QStringLiteral("paymentAmount")) : nullptr;
        return amount ? amount->text() : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return amountOf(QStringLiteral("Ama Mensah")) == shortCedis(80.0); }))
        << amountOf(QStringLiteral("Ama Mensah")).toStdString();
    EXPECT_EQ(rowOf(QStringLiteral("Ama Mensah"))->findChild<StatusPill *>(QStringLiteral("paymentStatus"))->text(),
              QStringLiteral("failed"));
    EXPECT_EQ(rowOf(QStringLiteral("Kofi Boateng")), kofi);
    EXPECT_EQ(amountOf(QStringLiteral("Kofi Boateng")), shortCedis(1250.5));
}

// Each case sets a chip and a search, then checks that the list follows both while the three
// totals stay put. The totals therefore come from all the records and not from the shown ones.
TEST_F(FinanceViewsTest, BillingFiltersWithoutMovingItsTotals)
{
    seedFees();
    signInAdmin();
    TestWindow window(new AdminFinanceScreen);
    AdminFinanceScreen *console = nullptr;
    auto *tab = openTab<BillingTab>(window, console, QStringLiteral("Billing"));
    ASSERT_NE(tab, nullptr);
    // Esi's 450 on a bill of 300 collects 300: the totals are the money rules', as every screen's.
    const QStringList totals{"GHS 1900", "GHS 1100", "GHS 800"};
    ASSERT_TRUE(waitUntil([&] { return tab->shownRecords().size() == 4 && tab->totalTexts() == totals; }));

    // Yaw's bill has no status. It is not taken for unpaid, so among these cases it shows up only
    // under "All Status".
    const struct {
        const char *chip, *search;
        QStringList shown;
    } cases[] = {{"Unpaid", "", {"Kofi Boateng"}},          // "outstanding" counts as unpaid
                 {"Paid", "", {"Esi Owusu"}},
                 {"Paid", "ama", {}},
                 {"All Status", "  MENSAH ", {"Ama Mensah"}},
                 {"All Status", "", {"Ama Mensah", "Kofi Boateng", "Esi Owusu", "Yaw Asante"}}};
    for (const auto &c : cases) {
        Chip *chip = nullptr;
        for (Chip *candidate : tab->statusChips())
            if (candidate->text() == QString::fromUtf8(c.chip))
                chip = candidate;
        click(chip);
        click(chip);  // chosen again, it stays chosen
        EXPECT_TRUE(chip->isChecked()) << c.chip;
        typeInto(tab->searchField(), QString::fromUtf8(c.search));
        QStringList shown = names(tab->shownRecords());
        QStringList expected = c.shown;
        shown.sort();
        expected.sort();
        EXPECT_EQ(shown, expected) << c.chip << " " << c.search;
        EXPECT_EQ(tab->totalTexts(), totals);
    }
    // The last case shows all four records again, so four badges are expected.
    ASSERT_TRUE(waitUntil([&] { return !tab->isFillingCards(); }));
    QStringList badges;
    for (StatusPill *pill : tab->findChildren<StatusPill *>(QStringLiteral("billingStatus")))
        badges << pill->text();
    badges.sort();
    // A badge shows the stored word, "outstanding", even though the filter counts it as unpaid. A
    // missing status shows as a dash.
    EXPECT_EQ(badges, (QStringList{"outstanding", "paid", "partial", "—"}));
}

// A school past two hundred bills: the totals are those of every record, as
// the overview's are, and the pages reach the oldest bill.
TEST_F(FinanceViewsTest, BillingCountsAndPagesEveryRecord)
{
    QList<cloud::ValueMap> fees;
    // The oldest bill, an older record that names its paid amount the old way.
    cloud::ValueMap oldest = fee(QStringLiteral("Adjoa Oldest"), QStringLiteral("JHS 3"), 500, 0, QStringLiteral("partial"));
    oldest.remove(QStringLiteral("paid"));
    oldest.insert(QStringLiteral("amountPaid"), 120.0);
    // Years before the others, so this bill must come last on the last page.
    oldest.insert(QStringLiteral("createdAt"), QDateTime(QDate(2024, 1, 5), QTime(9, 0)));
    fees.append(oldest);
    for (int i = 0; i < 220; ++i)
        fees.append(fee(QStringLiteral("Pupil %1").arg(i), QStringLiteral("Basic 1"), 100, 40, QStringLiteral("partial")));
    addAll(QStringLiteral("feeRecords"), fees);
    signInAdmin();
    TestWindow window(new AdminFinanceScreen);
    AdminFinanceScreen *console = nullptr;
    auto *tab = openTab<BillingTab>(window, console, QStringLiteral("Billing"));
    ASSERT_NE(tab, nullptr);
    // 220 × 100 + 500 billed; 220 × 40 + 120 paid.
    const QStringList totals{"GHS 22500", "GHS 8920", "GHS 13580"};
    ASSERT_TRUE(waitUntil([&] { return tab->totalTexts() == totals; })) << tab->totalTexts().join(u'|').toStdString();
    // The rows are made on the work pool and may come after the totals.
    ASSERT_TRUE(waitUntil([&] { return tab->shownRecords().size() == 221; })) << tab->shownRecords().size();
    ASSERT_TRUE(waitUntil([&] { return !tab->isFillingCards(); }));
    // The tab knows of 221 records but makes cards only for the ten on the page.
    EXPECT_EQ(tab->pageCards().size(), 10);
    EXPECT_EQ(tab->showingText(), QStringLiteral("Showing 1–10 of 221"));
    EXPECT_FALSE(tab->previousButton()->isEnabled());
    // Goes on until the button is disabled, which it must be on the last page. 221 records make 22
    // full pages and one more with a single card.
    while (tab->nextButton()->isEnabled())
        click(tab->nextButton());
    EXPECT_EQ(tab->showingText(), QStringLiteral("Showing 221–221 of 221"));
    ASSERT_EQ(tab->pageCards().size(), 1);
    const auto *student = tab->pageCards().first()->findChild<QLabel *>(QStringLiteral("billingStudent"));
    ASSERT_NE(student, nullptr);
    EXPECT_EQ(student->text(), QStringLiteral("Adjoa Oldest"));

    // A search starts again at the first page.
    typeInto(tab->searchField(), QStringLiteral("adjoa"));
    // Read right after typing, with no wait, so the range has to be updated together with the
    // search.
    EXPECT_EQ(tab->showingText(), QStringLiteral("Showing 1–1 of 1"));
    // With a single page there is nowhere to go, so the button is hidden and not just disabled.
    EXPECT_FALSE(tab->nextButton()->isVisibleTo(tab));
    EXPECT_EQ(tab->totalTexts(), totals);

    // Typed on while a page's cards are still being made: the cards are the new page's, in order.
    typeInto(tab->searchField(), QStringLiteral("pupil 1"));
    // Adds one character to the text in the field, making "pupil 12". The search before it matched
    // 111 pupils (1, 10 to 19 and 100 to 199), so a full page of cards was due when the key came.
    QTest::keyClick(tab->searchField(), Qt::Key_2);
    ASSERT_TRUE(waitUntil([&] { return !tab->isFillingCards(); }));
    EXPECT_EQ(tab->showingText(), QStringLiteral("Showing 1–10 of 11"));  // Pupil 12 and 120 to 129
    QStringList cards;
    for (const QWidget *card : tab->pageCards())
        cards << card->findChild<QLabel *>(QStringLiteral("billingStudent"))->text();
    // Compared unsorted: the cards must be the first ten of the eleven matches, with none left
    // over from the search before.
    EXPECT_EQ(cards, names(tab->shownRecords().mid(0, 10)));
}

TEST_F(FinanceViewsTest, TheReportSortsAndFiltersClassesWhileItsTilesStay)
{
    seedFees();
    signInAdmin();
    TestWindow window(new AdminFinanceScreen);
    AdminFinanceScreen *console = nullptr;
    auto *tab = openTab<ReportsTab>(window, console, QStringLiteral("Reports"));
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tab->isLoaded(); }));
    // The last tile is the share collected: 1100 of 1900 is 57.9%.
    const QStringList tiles{"₵1.9k", "₵1.1k", "₵800.00", "57.9%"};
    EXPECT_EQ(tab->tileTexts(), tiles);
    EXPECT_TRUE(tab->exportButton()->isEnabled());

    // Turns each row into its class and percentage, so that one list comparison checks the order
    // and the figures together.
    const auto classes = [&] {
        QStringList out;
        for (const ClassRow &row : tab->shownClassRows())
            out << row.cls + QStringLiteral(" ") + QString::number(row.pct);
        return out;
    };
    // The report opens with the best paid class first. The overpaid bill of jhs 1b counts as 100
    // and not as 150.
    EXPECT_EQ(classes(), (QStringList{"jhs 1b 100", "Primary 3 80", "JHS 2 0", "Basic 2 0"}));
    EXPECT_EQ(tab->countText(), QStringLiteral("4 classes"));

    chooseEntry(tab->sortBox(), QStringLiteral("Class Name A → Z"));
    // Capitals sort before small letters, so "jhs 1b" comes after "Primary 3".
    EXPECT_EQ(classes(), (QStringList{"Basic 2 0", "JHS 2 0", "Primary 3 80", "jhs 1b 100"}));
    chooseEntry(tab->sortBox(), QStringLiteral("Outstanding Amount ↓"));
    // JHS 2 still owes 500, more than Primary 3 with 200 or Basic 2 with 100.
    EXPECT_EQ(classes().first(), QStringLiteral("JHS 2 0"));

    const auto chip = [&](const char *label) {
        for (Chip *candidate : tab->levelChips())
            if (candidate->text() == QString::fromUtf8(label))
                return candidate;
        // The cast gives both returns the same type, which a lambda without a stated return type
        // needs.
        return static_cast<Chip *>(nullptr);
    };
    click(chip("Primary"));
    EXPECT_EQ(classes(), (QStringList{"Primary 3 80"}));
    EXPECT_EQ(tab->countText(), QStringLiteral("1 class"));
    click(chip("JHS"));
    // A second click must not clear the choice, as the next check shows.
    click(chip("JHS"));
    EXPECT_TRUE(chip("JHS")->isChecked());
    // "jhs 1b" belongs to this level too, so the level is recognised whatever the case of the
    // class name.
    EXPECT_EQ(classes().size(), 2);
    EXPECT_EQ(tab->tileTexts(), tiles);

    // A level without classes says how to get some.
    await(db_->remove(collection(QStringLiteral("feeRecords")).doc(stored(QStringLiteral("feeRecords")).first().id())));
    // The list is read once, before the first removal, so deleting inside the loop does not
    // disturb it.
    for (const auto &doc : stored(QStringLiteral("feeRecords")))
        await(db_->remove(doc.path));
    ASSERT_TRUE(waitUntil([&] { return tab->tileTexts().first() == QStringLiteral("₵0.00"); }));
    // The JHS chip is still chosen, so this is the empty state of a filtered report.
    EXPECT_EQ(tab->countText(), QStringLiteral("0 classes"));
    EXPECT_NE(tab->findChild<QLabel *>(QStringLiteral("noClassRows")), nullptr);
    // Nothing billed gives 0.0% and not the result of dividing by zero.
    EXPECT_EQ(tab->tileTexts().last(), QStringLiteral("0.0%"));
}

// The report leaves as it is shown: its tiles, its level and the class lines of that level.
TEST_F(FinanceViewsTest, ExportPdfPrintsTheReportAsShown)
{
    // The text is read back with an outside program, so the test is skipped where that is missing.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    seedFees();
    signInAdmin();
    TestWindow window(new AdminFinanceScreen);
    AdminFinanceScreen *console = nullptr;
    auto *tab = openTab<ReportsTab>(window, console, QStringLiteral("Reports"));
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tab->isLoaded(); }));
    // Chosen before the export, since the document follows the level on screen at that moment.
    for (Chip *chip : tab->levelChips())
        if (chip->text() == QStringLiteral("Primary"))
            click(chip);
    // The export opens its preview as a new page of the navigator, so the count must grow by
    // exactly one.
    const int pages = window.navigator->count();
    click(tab->exportButton());
    ASSERT_TRUE(waitUntil([&] { return window.navigator->count() == pages + 1; }));
    auto *page = qobject_cast<DocumentPreviewPage *>(window.navigator->currentWidget());
    ASSERT_NE(page, nullptr);
    // The page can be there before its document is, so the bytes are awaited separately.
    ASSERT_TRUE(waitUntil([&] { return !page->document().isEmpty(); }));
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(page->document());
    // The other process reads the file from disk, so the bytes may not stay in this one's buffer.
    file.flush();
    QProcess pdftotext;
    // The option -layout keeps the columns of a line together, and the final dash sends the text
    // to standard output, where it is read below.
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file.fileName(), QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(kHangDeadlineMs));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    // The tiles cover the whole school (1,900 billed) even with one level chosen, while the class
    // lines are only that level's: Primary 3 with 1,000 billed and 80% paid. The print spells out
    // amounts that the tiles on screen shorten.
    for (const char *shown : {"TERM FINANCIAL REPORT", "Classes: Primary", "GHS 1,900.00", "GHS 1,100.00",
                              "GHS 800.00", "57.9%", "Primary 3", "GHS 1,000.00", "80%"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("JHS 2"))) << "a class of another level is not shown";
}

// With this variable set, the last test also saves a picture of each tab and sheet there; without
// it, no pictures are written.
QString looksDir() { return qEnvironmentVariable("LORVANE_LOOKS_DIR"); }

// Two themes times two widths give four windows, each built after its theme has been applied.
// Every tab is opened in each, then the sheets that the payments and templates tabs lead to. Three
// payments and four fee records are seeded, which are the counts the wait below looks for.
TEST_F(FinanceViewsTest, EveryTabReadsInBothThemesWideAndNarrow)
{
    seedFees();
    addAll(QStringLiteral("payments"), {payment(QStringLiteral("Ama Mensah"), std::nullopt, QStringLiteral("TXN-77")),
                                        payment(QStringLiteral("Kofi Boateng"), QStringLiteral("failed")),
                                        payment(QStringLiteral("Esi Owusu"), QStringLiteral("pending"))});
    // The template gives the assign button a card to sit on; its name is part of the button's name
    // looked up further down.
    addTemplate(QStringLiteral("PTA Dues"), 30.0);
    addStudent(QStringLiteral("Ama"), QStringLiteral("Mensah"), QStringLiteral("Primary 3"));
    signInAdmin();
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        for (const int width : {1280, 820}) {
            TestWindow window(new AdminFinanceScreen, width, 720);
            AdminFinanceScreen *console = window.navigator->findChild<AdminFinanceScreen *>();
            ASSERT_TRUE(waitUntil([&] { return console->tabBar() != nullptr; }));
            const QString suffix = QStringLiteral("_%1_%2").arg(width).arg(dark ? "dark" : "light");
            for (int index = 0; index < console->tabLabels().size(); ++index) {
                console->tabBar()->setCurrentIndex(index);
                processEvents();
                QWidget *page = console->currentPage();
                // The page is only one of these types, so all but one of the casts give null and
                // only that tab's own sign of being ready counts. A tab of a new type needs a line
                // here, or the wait runs out and the test fails.
                EXPECT_TRUE(waitUntil([&] {
                    auto *overview = qobject_cast<OverviewTab *>(page);
                    auto *reports = qobject_cast<ReportsTab *>(page);
                    auto *payments = qobject_cast<PaymentsTab *>(page);
                    auto *billing = qobject_cast<BillingTab *>(page);
                    auto *templates = qobject_cast<TemplatesTab *>(page);
                    return (overview && overview->isLoaded()) || (reports && reports->isLoaded())
                           || (payments && payments->shownPayments().size() == 3)
                           || (billing && billing->shownRecords().size() == 4)
                           || (templates && templates->seedButton()->isVisible());
                }));
                processEvents();
                // Text caught halfway through a transition would be measured in passing colours.
                ASSERT_TRUE(waitForAnimations());
                // For example "finance_billing_820_dark", so a failure or a picture names its tab,
                // width and theme.
                const QString name = QStringLiteral("finance_") + console->tabLabels().at(index).toLower() + suffix;
                expectReadableText(&window.window, name);
                if (!looksDir().isEmpty()) {
                    QDir().mkpath(looksDir());
                    window.window.grab().save(QDir(looksDir()).filePath(name + QStringLiteral(".png")));
                }
                // The sheets each tab opens.
                const auto look = [&](const QString &sheetName, BottomSheet *sheet) {
                    ASSERT_NE(sheet, nullptr) << sheetName.toStdString();
                    ASSERT_TRUE(waitForAnimations());  // the sheet slides in
                    expectReadableText(sheet, sheetName + suffix);
                    if (!looksDir().isEmpty())
                        window.window.grab().save(QDir(looksDir()).filePath(QStringLiteral("finance_") + sheetName + suffix
                                                                            + QStringLiteral(".png")));
                    sheet->dismiss();
                    // The next sheet may open only when this one has left, or it would be looked
                    // at with the old one still in the window.
                    ASSERT_TRUE(waitForAnimations());  // and is gone
                };
                if (auto *payments = qobject_cast<PaymentsTab *>(page)) {
                    payments->openRecordPayment();
                    look(QStringLiteral("record_payment"), window.window.findChild<RecordPaymentSheet *>()->sheet());
                }
                if (auto *templates = qobject_cast<TemplatesTab *>(page)) {
                    // The assign button belongs to a card, so the visible seed button awaited
                    // above is not enough.
                    ASSERT_TRUE(waitUntil([&] { return !templates->findChildren<QWidget *>(QStringLiteral("templateCard")).isEmpty(); }));
                    templates->showTemplateSheet(std::nullopt);
                    look(QStringLiteral("template_sheet"), window.window.findChild<FeeTemplateSheet *>()->sheet());
                    click(button(templates, QStringLiteral("Assign to Class PTA Dues")));
                    auto *assign = window.window.findChild<AssignToClassSheet *>();
                    // The sheet loads its classes after opening, and it is to be checked with its
                    // final content.
                    ASSERT_TRUE(assign && waitUntil([&] { return !assign->isLoading(); }));
                    look(QStringLiteral("assign_sheet"), assign->sheet());
                }
            }
        }
    }
}

}  // namespace
}  // namespace lorvane::test
