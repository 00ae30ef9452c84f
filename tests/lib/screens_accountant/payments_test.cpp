#include "accountant_fixture.h"

#include "lib/screens/accountant/accountant_finance_screen.h"
#include "lib/screens/accountant/accountant_layout.h"
#include "lib/screens/accountant/busy_button.h"
#include "lib/screens/accountant/payments_tab.h"
#include "lib/screens/accountant/record_payment_sheet.h"
#include "platform/plugins/printing/pdf_preview.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/status_pill.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>

namespace lorvane::test {
namespace {

using namespace lorvane::accountant;

class PaymentsTest : public AccountantFixture {
protected:
    // The accountant's portal with the finance tab alone, on its payments tab.
    PaymentsTab *openPayments(TestWindow *&window)
    {
        auto *layout = new AccountantLayout;
        window = new TestWindow(layout);
        windows_.emplace_back(window);
        EXPECT_TRUE(waitUntil([&] { return layout->findChild<PaymentsTab *>() != nullptr; }));
        return layout->findChild<PaymentsTab *>();
    }
    static QStringList rowTexts(PaymentsTab *tab, const QString &name)
    {
        QStringList texts;
        for (auto *label : tab->findChildren<QLabel *>(name))
            if (label->isVisibleTo(tab))
                texts.append(label->text());
        return texts;
    }
    std::vector<std::unique_ptr<TestWindow>> windows_;
};

double number(const cloud::DocumentSnapshot &doc, const QString &key) { return doc.data.value(key).toDouble(); }
QString text(const cloud::DocumentSnapshot &doc, const QString &key) { return doc.data.value(key).toString(); }

// Record a payment as the accountant does, then find it in the list with its receipt.
TEST_F(PaymentsTest, RecordedPaymentIsAllocatedListedAndReceipted)
{
    const QString ama = addStudent(QStringLiteral("Ama"), QStringLiteral("Mensah"), QStringLiteral("JHS 1"));
    addStudent(QStringLiteral("Kofi"), QStringLiteral("Boateng"), QStringLiteral("JHS 2"), false);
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
    ASSERT_TRUE(waitUntil([&] { return sheet->studentBox()->count() == 1 && sheet->templateBox()->count() == 2; }));
    EXPECT_EQ(sheet->studentBox()->itemText(0), QStringLiteral("MENSAH, Ama (JHS 1)")) << "inactive students are left out";
    EXPECT_EQ(sheet->templateBox()->itemText(1), QStringLiteral("Term 2 Tuition (GHS 500.0)"));

    chooseEntry(sheet->studentBox(), QStringLiteral("MENSAH, Ama (JHS 1)"));
    chooseEntry(sheet->templateBox(), QStringLiteral("Term 2 Tuition (GHS 500.0)"));
    EXPECT_EQ(sheet->amountField()->text(), QStringLiteral("500.0"));
    typeInto(sheet->amountField(), QStringLiteral("450"));
    chooseEntry(sheet->methodBox(), QStringLiteral("Cash"));
    QTest::keyClicks(sheet->referenceField(), QStringLiteral("  TXN-9 "));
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
    ASSERT_TRUE(waitUntil([&] { return receipt->preview() != nullptr; }))
        << receipt->message().toStdString();
    auto *preview = qobject_cast<printing::PdfPreview *>(receipt->preview());
    ASSERT_TRUE(preview);
    ASSERT_TRUE(waitUntil([&] { return preview->isReady(); }));
    EXPECT_EQ(preview->pageCount(), 1);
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
    file.close();
    QProcess reader;
    reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(reader.waitForFinished(kHangDeadlineMs));
    const QString text = QString::fromUtf8(reader.readAllStandardOutput());
    for (const QString &expected : {QStringLiteral("OFFICIAL PAYMENT RECEIPT"), receipt->receiptNumber(),
                                    QStringLiteral("Ama Mensah"), QStringLiteral("JHS 1"), QStringLiteral("Cash"),
                                    QStringLiteral("TXN-9"), QStringLiteral("Lorvane")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();

    // Back returns to the payments tab as it was.
    window->navigator->maybePop();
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
        QStringList shown = rowTexts(tab, QStringLiteral("paymentStudent"));
        shown.sort();
        QStringList expected = c.names;
        expected.sort();
        EXPECT_EQ(shown, expected) << c.search;
        EXPECT_EQ(tab->findChild<EmptyStateWidget *>()->isVisibleTo(tab), c.names.isEmpty()) << c.search;
    }
}

TEST_F(PaymentsTest, RowsShowWhatIsStoredAndNoMore)
{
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

}  // namespace
}  // namespace lorvane::test
