// Receipts, term bills, mini statements and income & expense reports, read back.

#include "document_readers.h"

using namespace lorvane;
using namespace lorvane::test;

namespace {

// Keeps the order of texts that must follow one another on the page.
void expectInOrder(const QString &text, const QStringList &parts)
{
    // Marks where the next search starts. It moves forward after each hit, so a text that occurs
    // earlier on the page does not satisfy a later part, and a part listed twice has to occur
    // twice.
    qsizetype from = 0;
    for (const QString &part : parts) {
        // Other text may stand between two parts; what counts is their order. A part that itself
        // spans several words must be found unbroken, with single spaces.
        const qsizetype found = text.indexOf(part, from);
        // ASSERT leaves just this helper, not the test that called it, so the checks after the
        // call still run.
        ASSERT_GE(found, 0) << "missing or out of order: " << part.toStdString() << "\nin: " << text.toStdString();
        // Skips the whole match, so two neighbouring parts cannot share characters.
        from = found + part.size();
    }
}

// A note of about `chars` characters in numbered sentences, so that every part
// of it can be found again.
QString noteOf(int chars)
{
    // Whole sentences are added until the length is reached, then the tail is cut. For 1200
    // characters that takes 16 sentences: 15 come to 1176, the 16th passes the mark, and the cut
    // leaves it as "Part 16 of the agreed pl".
    QString note;
    for (int i = 1; note.size() < chars; ++i)
        note += QStringLiteral("Part %1 of the agreed plan was paid at the bursary window by the pupil's aunt. ").arg(i);
    // The cut can land right after a blank. Trimming drops it, so the result may be slightly
    // shorter than asked, but it ends in a visible character that can be searched for.
    return note.left(chars).trimmed();
}

// A note of about `chars` characters, one instalment a line.
QString instalmentsOf(int chars)
{
    // Works like noteOf, but with a line break after each instalment. 1200 characters give 16 full
    // lines and the start of a 17th, so the text takes up more height than running text of the
    // same length.
    QString note;
    for (int i = 1; note.size() < chars; ++i)
        note += QStringLiteral("Instalment %1: GHS 50.00 received from the mother at the bursary window.\n").arg(i);
    // Trimming matters here too: a cut just behind a line break would otherwise leave an empty
    // last line in the note.
    return note.left(chars).trimmed();
}

// The words on a page that belong to the given text's first word.
QList<PdfWord> wordsOnPage(const QList<PdfWord> &words, int page, const QString &text)
{
    // The whole of `text` is compared with single words of the PDF, so callers pass one word such
    // as "Accountant"; a phrase would match nothing. Pages count from 0.
    QList<PdfWord> found;
    for (const PdfWord &w : words)
        if (w.page == page && w.text == text)
            found.append(w);
    return found;
}

}  // namespace

// The clock inherited from DocumentTest stands at 5 Mar 2025 14:07. The "Generated on" texts below
// depend on it, and so do the dates and receipt numbers of payments without a stored moment.
class ReceiptTest : public DocumentTest {};

TEST_F(ReceiptTest, ReceiptNumbersComeFromTheMonthAndTheId)
{
    // The number is RCT, year and month of createdAt, then the first six characters of the id in
    // capitals: ab12cd34ef from March 2025 becomes RCT-202503-AB12CD.
    EXPECT_EQ(DocumentExport::receiptNumberFor(doc(QStringLiteral("ab12cd34ef"), {{"createdAt", at(2025, 3, 14)}})),
              QStringLiteral("RCT-202503-AB12CD"));
    // An id shorter than six characters is used whole, without padding.
    EXPECT_EQ(DocumentExport::receiptNumberFor(doc(QStringLiteral("x9z1"), {{"createdAt", at(2024, 11, 2)}})),
              QStringLiteral("RCT-202411-X9Z1"));
    // No stored moment (or a date written as text): the current month.
    EXPECT_EQ(DocumentExport::receiptNumberFor(doc(QStringLiteral("pay777777"), {{"createdAt", "2024-01-01"}})),
              QStringLiteral("RCT-202503-PAY777"));
    // The number the cashier typed is the receipt number; a blank one is none.
    EXPECT_EQ(DocumentExport::receiptNumberFor(
                  doc(QStringLiteral("ab12cd34ef"), {{"createdAt", at(2025, 3, 14)}, {"receiptNumber", " RCP-00101 "}})),
              QStringLiteral("RCP-00101"));
    // Two blanks count as no typed number, so the derived one comes back. The typed number above
    // also loses its outer blanks, but is otherwise taken over as it stands.
    EXPECT_EQ(DocumentExport::receiptNumberFor(
                  doc(QStringLiteral("ab12cd34ef"), {{"createdAt", at(2025, 3, 14)}, {"receiptNumber", "  "}})),
              QStringLiteral("RCT-202503-AB12CD"));
}

TEST_F(ReceiptTest, AReceiptIsOneA5PageWithEveryField)
{
    // createdAt feeds two places on the receipt: the printed date and, through receiptNumberFor,
    // the month inside the number.
    const FirestoreDoc payment = doc(QStringLiteral("ab12cd34ef"),
        {{"createdAt", at(2025, 3, 14)}, {"amount", 1250.5}, {"method", "mobile_money"},
         {"reference", "MM-889201"}, {"templateId", "tuition"}, {"notes", "Second instalment"}});
    const QByteArray pdf = finished(DocumentExport::receiptPdf(QStringLiteral("Basic 4"), payment,
                                                                DocumentExport::receiptNumberFor(payment), akwaaba(),
                                                                QStringLiteral("MENSAH, Ama")),
                                    QStringLiteral("receipt"));
    const PdfInfo info = readPdf(pdf);
    EXPECT_EQ(info.pages, 1);
    // A5 is 148 by 210 mm. At 72 points to 25.4 mm that makes 419.5 by 595.3 points; one point of
    // tolerance absorbs rounding in the file.
    EXPECT_NEAR(info.pageSizePoints.width(), 419.5, 1);
    EXPECT_NEAR(info.pageSizePoints.height(), 595.3, 1);
    // readPdf collapses blanks, so a line break in the layout reads as one space. The long amount
    // in words can therefore be checked as one text, whether or not it wraps.
    expectInOrder(info.text(), {
        QStringLiteral("Akwaaba Academy"), QStringLiteral("Knowledge is light"), QStringLiteral("P.O. Box 12, Kumasi"),
        QStringLiteral("Tel: 0241234567 • office@akwaaba.edu.gh"),
        QStringLiteral("Receipt No: RCT-202503-AB12CD"), QStringLiteral("Date: 14 Mar 2025"),
        QStringLiteral("Received from: MENSAH, Ama"), QStringLiteral("Class: Basic 4"),
        QStringLiteral("Amount Paid"), QStringLiteral("GHS 1,250.50"),
        QStringLiteral("Amount in words: One Thousand Two Hundred Fifty Ghana Cedis and Fifty Pesewas Only"),
        QStringLiteral("Payment Method: Mobile Money"), QStringLiteral("Reference: MM-889201"),
        QStringLiteral("Notes: Second instalment"), QStringLiteral("Accountant Signature"),
        QStringLiteral("Official Stamp"), QStringLiteral("Generated on 5 Mar 2025 14:07"),
        QStringLiteral("Brackwell GH — Lorvane")});
    // Amounts are written with the letters GHS; the cedi sign must not turn up anywhere on the
    // receipt.
    EXPECT_FALSE(info.text().contains(u'₵'));
}

TEST_F(ReceiptTest, AReceiptIsWrittenWhileQtsGlobalPoolIsBusy)
{
    const FirestoreDoc payment = doc(QStringLiteral("ab12cd34ef"), {{"createdAt", at(2025, 3, 14)}, {"amount", 50.0}});
    // The built-in logo is drawn once, on this thread, and kept: drawing it
    // waits for the global pool, as a window's painting does.
    await(DocumentExport::logo(akwaaba()));
    // Has to come after the logo has been drawn, because that drawing needs the pool. As a named
    // object it lives to the end of the test, so both the request and the wait below happen while
    // the pool is held.
    const lorvane::test::GlobalPoolHeld held;
    const QFuture<QByteArray> pdf = DocumentExport::receiptPdf(QStringLiteral("Basic 4"), payment,
                                                               DocumentExport::receiptNumberFor(payment), akwaaba(),
                                                               QStringLiteral("MENSAH, Ama"));
    // The wait ends before `held` is destroyed, so a receipt that needed a thread of the global
    // pool would not be ready here.
    EXPECT_TRUE(await(pdf, std::chrono::seconds(30)).startsWith("%PDF"));
}

TEST_F(ReceiptTest, OptionalLinesFollowWhatThePaymentHolds)
{
    // The notes line depends on two fields: with a templateId but no notes it prints a dash, and
    // with neither, or with both empty, it is left out. An amount that is text, such as "forty",
    // counts as 0, and a payment without createdAt is dated by the clock.
    const struct {
        // Serves both as the name under which the PDF is kept and as the label in failure
        // messages, so it should be unique among the cases.
        const char *look;
        cloud::ValueMap data;
        // For the reference, an empty `reference` gives way to the cheque number. That number is
        // text, so 004512 keeps its leading zeros.
        QStringList present;
        QStringList absent;
    } cases[] = {
        {"receipt-template-no-notes", {{"amount", 40}, {"method", "card"}, {"templateId", "pta"}},
         {QStringLiteral("Notes: —"), QStringLiteral("Payment Method: card")}, {QStringLiteral("Reference:")}},
        {"receipt-bare", {{"amount", "forty"}},
         {QStringLiteral("Payment Method: —"), QStringLiteral("GHS 0.00"), QStringLiteral("Zero Ghana Cedis Only"),
          QStringLiteral("Date: 5 Mar 2025")},
         {QStringLiteral("Notes:"), QStringLiteral("Reference:")}},
        {"receipt-empty-texts", {{"amount", 1}, {"reference", ""}, {"notes", ""}, {"templateId", ""}},
         {QStringLiteral("One Ghana Cedi Only")}, {QStringLiteral("Notes:"), QStringLiteral("Reference:")}},        // The administrator's form keeps a Mobile Money or cheque payment's reference under its own name.
        {"receipt-momo-transaction", {{"amount", 100}, {"method", "mobile_money"}, {"transactionId", "MP250101.1234"}},
         {QStringLiteral("Reference: MP250101.1234")}, {QStringLiteral("Notes:")}},
        {"receipt-cheque", {{"amount", 100}, {"method", "cheque"}, {"reference", ""}, {"chequeNumber", "004512"}},
         {QStringLiteral("Reference: 004512")}, {QStringLiteral("Notes:")}},
    };
    // The checks inside are EXPECTs, so one failing case does not hide the results of those after
    // it.
    for (const auto &c : cases) {
        const FirestoreDoc payment = doc(QStringLiteral("p1"), c.data);
        const PdfInfo info = readPdf(finished(
            DocumentExport::receiptPdf(QStringLiteral("—"), payment, QStringLiteral("RCT-1"), SchoolLetterhead{},
                                       QStringLiteral("Kofi")),
            QString::fromUtf8(c.look)));
        // Looks for the texts anywhere on the receipt; their order is covered by the test of the
        // full receipt.
        for (const QString &text : c.present)
            EXPECT_TRUE(info.text().contains(text)) << c.look << ": " << text.toStdString();
        for (const QString &text : c.absent)
            EXPECT_FALSE(info.text().contains(text)) << c.look << ": " << text.toStdString();
        // The product's letterhead with an empty contact line.
        EXPECT_TRUE(info.text().startsWith(QStringLiteral("Lorvane"))) << c.look;
        EXPECT_FALSE(info.text().contains(QStringLiteral("Tel:")));
    }
}

TEST_F(ReceiptTest, LongNotesAreReadInFullAndTheSignaturesAndFooterStayOnThePage)
{
    // Starts from the usual school and lengthens the name and address, so that they wrap and the
    // letterhead takes height away from the notes.
    SchoolLetterhead wordy = akwaaba();
    wordy.name = QStringLiteral("Akwaaba Preparatory and Junior High School of the Ashanti Region");
    wordy.address = QStringLiteral("Plot 14, Block C, Off the Lake Road after the Kumasi Central Market, P.O. Box 12, "
                                   "Adum, Kumasi, Ashanti Region");
    const struct {
        const char *look;
        SchoolLetterhead letterhead;
        QString notes;
        // An exact count, not a limit: a note that spills onto a second page without need fails
        // just as one squeezed onto too few pages does.
        int pages;
    } cases[] = {
        {"receipt-notes-1200", akwaaba(), noteOf(1200), 1},
        // Short lines take more room than running text.
        {"receipt-notes-1200-lines", akwaaba(), instalmentsOf(1200), 1},
        // A tall letterhead leaves less room: the notes are set smaller.
        {"receipt-notes-1500-tall-letterhead", wordy, instalmentsOf(1500), 1},
        // Too many lines even in small type: a second page.
        {"receipt-notes-1200-spaced", akwaaba(), instalmentsOf(1200).replace(u'\n', QStringLiteral("\n\n")), 2},
        {"receipt-notes-4000", akwaaba(), noteOf(4000), 2},
    };
    // The page and its margin in points, the unit of the word boxes, so the two can be compared
    // without conversion.
    constexpr double kA5Height = 595.3;
    constexpr double kA5Width = 419.5;
    constexpr double kMargin = 28;
    for (const auto &c : cases) {
        // Adds the case's name to any failure in this round, including those reported from inside
        // expectInOrder, which does not know the case.
        SCOPED_TRACE(c.look);
        const FirestoreDoc payment = doc(QStringLiteral("ab12cd34ef"),
            {{"createdAt", at(2025, 3, 14)}, {"amount", 1250.5}, {"method", "mobile_money"},
             {"reference", "MM-889201-2025-03-14-KUMASI-CENTRAL"}, {"notes", c.notes}});
        const QByteArray pdf = finished(DocumentExport::receiptPdf(QStringLiteral("Basic 4"), payment,
                                                                    QStringLiteral("RCT-202503-AB12CD"), c.letterhead,
                                                                    QStringLiteral("MENSAH, Ama")),
                                        QString::fromUtf8(c.look));
        const PdfInfo info = readPdf(pdf);
        // Stops the whole test on a wrong count, since the loop and the last-page checks below
        // rely on it.
        ASSERT_EQ(info.pages, c.pages);

        // Every page names the receipt and carries the footer; the last one
        // the signature row.
        QString body;
        // Rebuilds the text without what is repeated around a page break. With the footer and the
        // continuation heading taken away, a note split over two pages reads as one piece again
        // and can be searched for whole.
        for (int page = 0; page < info.pages; ++page) {
            // A copy, because it is shortened below while pageTexts is needed again for the
            // signature check.
            QString text = info.pageTexts[page];
            EXPECT_TRUE(text.contains(QStringLiteral("Receipt No: RCT-202503-AB12CD"))) << page;
            // The moment and the product line are separate texts on the page; collapsing the
            // blanks joins them with one space.
            const QString footer = QStringLiteral("Generated on 5 Mar 2025 14:07 Brackwell GH — Lorvane");
            EXPECT_TRUE(text.endsWith(footer)) << page << ": " << text.toStdString();
            // Removes the footer but leaves the blank before it. That blank becomes the single
            // space between the last word of this page and the first word of the next. The length
            // is cut even if the check above failed, so a wrong footer can also make the note
            // check fail.
            text.chop(footer.size());
            if (page > 0) {
                // Ends in a blank on purpose. Removing it along with the heading keeps the join at
                // one space; a second one would break the search for the whole note.
                const QString head = QStringLiteral("Receipt No: RCT-202503-AB12CD (continued) Date: 14 Mar 2025 ");
                EXPECT_TRUE(text.startsWith(head)) << page << ": " << text.toStdString();
                text.remove(0, head.size());
            }
            // The first page keeps its letterhead and payment lines, so the note is looked for
            // inside `body` and not compared with all of it. The note is collapsed as well,
            // because its line breaks come back from the PDF as single spaces.
            body += text;
        }
        // The whole note, in order, nothing cut.
        EXPECT_TRUE(body.contains(QStringLiteral("Notes: ") + collapsed(c.notes))) << body.toStdString();
        // The two signature captions stand side by side, so they read as one line. They are looked
        // for on the last page, wherever the note ends.
        expectInOrder(info.pageTexts.last(), {QStringLiteral("Accountant Signature Official Stamp"),
                                              QStringLiteral("Generated on")});

        // Nothing drawn outside the margins, and the signatures above the footer.
        const QList<PdfWord> words = pdfWords(pdf);
        // With one point of tolerance, a word may reach down to 595.3 - 28 + 1 = 568.3 and right
        // to 419.5 - 28 + 1 = 392.5.
        for (const PdfWord &w : words) {
            EXPECT_LE(w.box.bottom(), kA5Height - kMargin + 1) << w.text.toStdString() << " on page " << w.page;
            EXPECT_LE(w.box.right(), kA5Width - kMargin + 1) << w.text.toStdString() << " on page " << w.page;
        }
        // Words count pages from 0 while info.pages is a count, so the last page is pages - 1.
        const auto signature = wordsOnPage(words, info.pages - 1, QStringLiteral("Accountant"));
        const auto footer = wordsOnPage(words, info.pages - 1, QStringLiteral("Generated"));
        // Exactly one match is required before first() is called: on an empty list that call is
        // invalid, and with two matches the comparison might use the wrong word.
        ASSERT_EQ(signature.size(), 1);
        ASSERT_EQ(footer.size(), 1);
        // Box coordinates grow downwards, so a smaller value lies higher on the page. The texts'
        // order alone would not show two rows printed over each other.
        EXPECT_LT(signature.first().box.bottom(), footer.first().box.top());
    }
}

class TermBillTest : public DocumentTest {};

TEST_F(TermBillTest, ChargesTotalsAndBalance)
{
    // The fees take their label from different fields, and f3, which has none, gets "Fee charge".
    // In f4 the feeName wins over the category. The text amount "n/a" counts as 0, so the total is
    // 1200 + 450.50 = 1650.50.
    const QList<FirestoreDoc> fees{
        doc(QStringLiteral("f1"), {{"name", "Tuition"}, {"amount", 1200}}),
        doc(QStringLiteral("f2"), {{"category", "Feeding"}, {"amount", 450.5}}),
        doc(QStringLiteral("f3"), {{"amount", "n/a"}}),
        // As the accountant's billing and the group's fee push store a fee's name.
        doc(QStringLiteral("f4"), {{"feeName", "PTA Levy"}, {"category", "jhs"}, {"amount", 0}}),
        doc(QStringLiteral("f5"), {{"description", "Sports Levy"}, {"amount", 0}}),
    };
    // The 650 is the amount already paid. It is handed in by the caller, and the balance follows
    // as 1650.50 - 650 = 1000.50.
    const PdfInfo info = readPdf(finished(
        DocumentExport::termBillPdf(QStringLiteral("2025/2026"), QStringLiteral("AKW-0042"), QStringLiteral("JHS 2"),
                                    fees, akwaaba(), QStringLiteral("OWUSU, Kwame"), 650, QStringLiteral("1")),
        QStringLiteral("term-bill")));
    EXPECT_EQ(info.pages, 1);
    // The left and right columns are read across, line by line. "Kwame Term" is thus the end of
    // the student's name followed by the heading of the right column, whose value comes on the
    // next line.
    expectInOrder(info.text(), {
        // Identity at the left, the term at the right edge, line by line.
        QStringLiteral("TERM FEE BILL"), QStringLiteral("Student: OWUSU, Kwame Term"),
        QStringLiteral("Class: JHS 2 Term 1 — 2025/2026"), QStringLiteral("Admission No: AKW-0042"),
        QStringLiteral("Fee Charges"), QStringLiteral("Item Amount"), QStringLiteral("Tuition GHS 1,200.00"),
        QStringLiteral("Feeding GHS 450.50"), QStringLiteral("Fee charge GHS 0.00"),
        QStringLiteral("PTA Levy GHS 0.00"), QStringLiteral("Sports Levy GHS 0.00"),
        QStringLiteral("Total Due GHS 1,650.50"), QStringLiteral("Amount Paid GHS 650.00"),
        QStringLiteral("Balance GHS 1,000.50"),
        QStringLiteral("Amount in words: One Thousand Ghana Cedis and Fifty Pesewas Only")});
}

TEST_F(TermBillTest, NoChargesGivesThePlaceholderAndANegativeBalance)
{
    // An empty admission number and an empty fee list, with 50 already paid, so the balance is 0 -
    // 50.
    const PdfInfo info = readPdf(finished(
        DocumentExport::termBillPdf(QStringLiteral("2025/2026"), QString(), QStringLiteral("KG 1"), {}, akwaaba(),
                                    QStringLiteral("ADDO, Esi"), 50, QStringLiteral("2")),
        QStringLiteral("term-bill-empty")));
    // The balance keeps its minus sign in figures, but the amount in words does not go below zero.
    expectInOrder(info.text(), {QStringLiteral("— No fee charges for this term"), QStringLiteral("Total Due GHS 0.00"),
                                QStringLiteral("Balance GHS -50.00"),
                                QStringLiteral("Amount in words: Zero Ghana Cedis Only")});
    EXPECT_FALSE(info.text().contains(QStringLiteral("Admission No")));
}

TEST_F(TermBillTest, ALongBillFlowsOntoMorePagesWithTheHeaderRepeated)
{
    // Sixty rows are more than one page holds. At 10 each they add up to 600, which shows that
    // rows from all pages enter the total.
    QList<FirestoreDoc> fees;
    for (int i = 1; i <= 60; ++i)
        fees.append(doc(QStringLiteral("f%1").arg(i), {{"name", QStringLiteral("Charge %1").arg(i)}, {"amount", 10}}));
    const PdfInfo info = readPdf(finished(
        DocumentExport::termBillPdf(QStringLiteral("2025/2026"), QString(), QStringLiteral("P5"), fees, akwaaba(),
                                    QStringLiteral("Yaw"), 0, QStringLiteral("3")),
        QStringLiteral("term-bill-long")));
    // A lower bound is enough, as the exact count depends on row heights. It has to be an ASSERT
    // because pageTexts[1] is read below.
    ASSERT_GE(info.pages, 2);
    for (const QString &page : info.pageTexts)
        EXPECT_TRUE(page.contains(QStringLiteral("Generated on 5 Mar 2025 14:07")));
    // The letterhead only on the first page, the table header on every page.
    EXPECT_FALSE(info.pageTexts[1].contains(QStringLiteral("TERM FEE BILL")));
    // startsWith rather than contains: nothing, not even a continuation line, stands above the
    // repeated table header.
    EXPECT_TRUE(info.pageTexts[1].startsWith(QStringLiteral("Item Amount")));
    EXPECT_TRUE(info.pageTexts.last().contains(QStringLiteral("Total Due GHS 600.00")));
}

TEST_F(TermBillTest, FiguresInTheMillionsStayOnOneLine)
{
    // A figure broken over two lines would come back with a blank inside it, and the searches
    // below would miss it. The balance is 12,345,678.90 - 1,000,000 = 11,345,678.90, and the words
    // spell that balance, not the total.
    const PdfInfo info = readPdf(finished(
        DocumentExport::termBillPdf(QStringLiteral("2025/2026"), QString(), QStringLiteral("JHS 3"),
                                    {doc(QStringLiteral("f1"), {{"name", "Building levy"}, {"amount", 12345678.9}})},
                                    akwaaba(), QStringLiteral("Kofi"), 1000000, QStringLiteral("1")),
        QStringLiteral("term-bill-millions")));
    expectInOrder(info.text(), {QStringLiteral("Total Due GHS 12,345,678.90"), QStringLiteral("Amount Paid GHS 1,000,000.00"),
                                QStringLiteral("Balance GHS 11,345,678.90"),
                                QStringLiteral("Eleven Million Three Hundred Forty Five Thousand Six Hundred Seventy Eight "
                                               "Ghana Cedis and Ninety Pesewas Only")});
}

// The PDF and the workbook are tested on the same lists, so the two expectations below can be
// compared line by line. GoogleTest builds a new fixture for each test, so a change made in one
// does not reach the next.
class MiniStatementTest : public DocumentTest {
protected:
    // The description is preferred to the name. An empty description (f3) is printed as empty,
    // while a fee with neither field (f4) becomes "Fee charge". Together they bill 800 + 120.25 +
    // 30 + 5 = 955.25.
    QList<FirestoreDoc> fees{
        doc(QStringLiteral("f1"), {{"createdAt", at(2025, 1, 10)}, {"description", "Tuition, Term 2"},
                                   {"name", "Tuition"}, {"term", "2"}, {"amount", 800}}),
        doc(QStringLiteral("f2"), {{"name", "Books"}, {"amount", 120.25}}),
        doc(QStringLiteral("f3"), {{"description", ""}, {"amount", 30}}),
        doc(QStringLiteral("f4"), {{"amount", 5}}),
    };
    // A payment without a status counts like a verified one; pending and failed ones are listed
    // but not added. Paid is therefore 500 + 100 = 600, and 955.25 - 600 leaves 355.25.
    QList<FirestoreDoc> payments{
        doc(QStringLiteral("p1"), {{"createdAt", at(2025, 1, 15)}, {"method", "bank_transfer"}, {"reference", "BT-1"},
                                   {"amount", 500}, {"status", "verified"}}),
        doc(QStringLiteral("p2"), {{"createdAt", at(2025, 2, 1)}, {"method", "cash"}, {"amount", 100}}),
        doc(QStringLiteral("p3"), {{"method", "card"}, {"amount", 300}, {"status", "pending"}}),
        doc(QStringLiteral("p4"), {{"method", "mobile_money"}, {"amount", 75}, {"status", "failed"}}),
    };
};

TEST_F(MiniStatementTest, PdfListsEverythingButTotalsVerifiedPaymentsOnly)
{
    // Fees and payments without createdAt are listed although a period is given; their date column
    // shows a dash.
    const PdfInfo info = readPdf(finished(
        DocumentExport::miniStatementPdf(QStringLiteral("AKW-7"), QStringLiteral("Basic 6"), fees,
                                         localMoment(2025, 1, 1), payments, akwaaba(), QStringLiteral("BOATENG, Yaa"),
                                         localMoment(2025, 3, 31)),
        QStringLiteral("mini-statement")));
    // "Basic 6 1 Jan 2025" is the class from the left column followed by the period from the right
    // one. In "— — GHS 30.00" the dashes are date and term: the empty description between them
    // vanishes when blanks are collapsed.
    expectInOrder(info.text(), {
        QStringLiteral("STUDENT MINI STATEMENT"), QStringLiteral("Student: BOATENG, Yaa Period"),
        QStringLiteral("Class: Basic 6 1 Jan 2025 — 31 Mar 2025"), QStringLiteral("Admission No: AKW-7"),
        QStringLiteral("Fee Charges"),
        QStringLiteral("Date Description Term Amount"), QStringLiteral("10 Jan 2025 Tuition, Term 2 2 GHS 800.00"),
        QStringLiteral("— Books — GHS 120.25"), QStringLiteral("— — GHS 30.00"),
        QStringLiteral("— Fee charge — GHS 5.00"), QStringLiteral("Payment History"),
        QStringLiteral("Date Method Reference Amount"), QStringLiteral("15 Jan 2025 Bank Transfer BT-1 GHS 500.00"),
        QStringLiteral("1 Feb 2025 Cash — GHS 100.00"), QStringLiteral("— card (pending) — GHS 300.00"),
        QStringLiteral("— Mobile Money (failed) — GHS 75.00"), QStringLiteral("Total Billed GHS 955.25"),
        QStringLiteral("Total Paid GHS 600.00"), QStringLiteral("Outstanding Balance GHS 355.25")});
}

TEST_F(MiniStatementTest, WorkbookHoldsTheSameLinesWithNumbersAsNumbers)
{
    // Unlike the PDF, the workbook is returned as finished bytes, not as a future, so there is
    // nothing to await.
    const QByteArray xlsx = DocumentExport::miniStatementExcel(
        QStringLiteral("AKW-7"), QStringLiteral("Basic 6"), fees, localMoment(2025, 1, 1), payments,
        QStringLiteral("BOATENG, Yaa"), localMoment(2025, 3, 31));
    keepForLooking(QStringLiteral("mini-statement"), xlsx, QStringLiteral("xlsx"));
    const Workbook book = readWorkbook(xlsx);
    EXPECT_EQ(book.sheetNames, QStringList{QStringLiteral("Mini Statement")});
    EXPECT_EQ(book.activeSheet, 0);
    // Amounts are expected as doubles: one stored as text would be read back as a QString and
    // differ. The term "2" stays text. The empty description appears as an invalid QVariant, which
    // keeps the columns after it in place.
    const QList<QVariantList> expected{
        {QStringLiteral("Student"), QStringLiteral("BOATENG, Yaa")},
        {QStringLiteral("Class"), QStringLiteral("Basic 6")},
        {QStringLiteral("Admission No"), QStringLiteral("AKW-7")},
        {QStringLiteral("Period"), QStringLiteral("1 Jan 2025 — 31 Mar 2025")},
        {QStringLiteral("Generated On"), QStringLiteral("5 Mar 2025 14:07")},
        {QStringLiteral("Fee Charges")},
        {QStringLiteral("Date"), QStringLiteral("Description"), QStringLiteral("Term"), QStringLiteral("Amount (GHS)")},
        {QStringLiteral("10 Jan 2025"), QStringLiteral("Tuition, Term 2"), QStringLiteral("2"), 800.0},
        {QStringLiteral("—"), QStringLiteral("Books"), QStringLiteral("—"), 120.25},
        {QStringLiteral("—"), QVariant(), QStringLiteral("—"), 30.0},
        {QStringLiteral("—"), QStringLiteral("Fee charge"), QStringLiteral("—"), 5.0},
        {QStringLiteral("Payment History")},
        {QStringLiteral("Date"), QStringLiteral("Method"), QStringLiteral("Reference"), QStringLiteral("Amount (GHS)")},
        {QStringLiteral("15 Jan 2025"), QStringLiteral("Bank Transfer"), QStringLiteral("BT-1"), 500.0},
        {QStringLiteral("1 Feb 2025"), QStringLiteral("Cash"), QStringLiteral("—"), 100.0},
        {QStringLiteral("—"), QStringLiteral("card (pending)"), QStringLiteral("—"), 300.0},
        {QStringLiteral("—"), QStringLiteral("Mobile Money (failed)"), QStringLiteral("—"), 75.0},
        {QStringLiteral("Total Billed"), 955.25},
        {QStringLiteral("Total Paid"), 600.0},
        {QStringLiteral("Outstanding Balance"), 355.25},
    };
    // Compares the complete list, so an additional, missing or moved row fails as well as a wrong
    // cell.
    EXPECT_EQ(book.rows, expected);
}

TEST_F(MiniStatementTest, AllTimeWithNothingInIt)
{
    // No fees, no start and no end, and one payment without a status, which counts as paid: 0 - 90
    // gives the balance of -90.
    const PdfInfo info = readPdf(finished(
        DocumentExport::miniStatementPdf(QString(), QStringLiteral("KG 2"), {}, std::nullopt,
                                         {doc(QStringLiteral("p"), {{"amount", 90}})}, akwaaba(),
                                         QStringLiteral("Kojo"), std::nullopt),
        QStringLiteral("mini-statement-empty")));
    // The period is a dash for the start, the separating dash and a dash for the end. The
    // placeholder row likewise fills date, term and amount with dashes around its text.
    expectInOrder(info.text(), {QStringLiteral("— — —"), QStringLiteral("— No fee records in this period — —"),
                                QStringLiteral("Outstanding Balance GHS -90.00")});
    EXPECT_FALSE(info.text().contains(QStringLiteral("Admission No")));

    const Workbook book = readWorkbook(DocumentExport::miniStatementExcel(
        QString(), QStringLiteral("KG 2"), {}, std::nullopt, {}, QStringLiteral("Kojo"), std::nullopt));
    // Four rows of details, two sections of title and header, and three totals make 11. The
    // admission number is left out when empty, which puts the period at index 2 instead of 3. The
    // size is asserted first because fixed rows are read below.
    ASSERT_EQ(book.rows.size(), 11);
    EXPECT_EQ(book.rows[2], (QVariantList{QStringLiteral("Period"), QStringLiteral("— — —")}));
    // The charges header runs straight into the next section: no placeholder row.
    EXPECT_EQ(book.rows[6], QVariantList{QStringLiteral("Payment History")});
    EXPECT_EQ(book.rows[10], (QVariantList{QStringLiteral("Outstanding Balance"), 0.0}));
}

class ReportTest : public DocumentTest {};

TEST_F(ReportTest, PdfKeepsTheCallersOrderAndColoursTheNet)
{
    // The categories add up to the totals passed below: 15000 + 4200.50 + 800 = 20000.50 of
    // income, and 21000 + 950 = 21950 of expenses.
    const CategoryTotals income{{QStringLiteral("Tuition"), 15000}, {QStringLiteral("Feeding"), 4200.5},
                                {QStringLiteral("Books"), 800}};
    const CategoryTotals expenses{{QStringLiteral("Salaries"), 21000}, {QStringLiteral("Utilities"), 950}};
    // Expenses come before income, both in the category lists and in the two totals at the end.
    // The pairs have the same types, so swapping them would still compile; the unequal figures
    // make it show. The net is 20000.50 - 21950 = -1949.50.
    const PdfInfo info = readPdf(finished(
        DocumentExport::reportPdf(expenses, localMoment(2025, 1, 6), income, QStringLiteral("This Term"), akwaaba(),
                                  localMoment(2025, 4, 11), 21950, 20000.5),
        QStringLiteral("report")));
    expectInOrder(info.text(), {
        QStringLiteral("INCOME & EXPENSE REPORT"), QStringLiteral("Period: This Term (6 Jan 2025 — 11 Apr 2025)"),
        // Three boxes side by side: the labels on one line, the figures under them.
        QStringLiteral("Total Income Total Expenses Net Position"),
        QStringLiteral("GHS 20,000.50 GHS 21,950.00 GHS -1,949.50"),
        QStringLiteral("Income by Category"), QStringLiteral("Tuition GHS 15,000.00"),
        QStringLiteral("Feeding GHS 4,200.50"), QStringLiteral("Books GHS 800.00"),
        QStringLiteral("Expenses by Category"), QStringLiteral("Salaries GHS 21,000.00"),
        QStringLiteral("Utilities GHS 950.00")});
}

TEST_F(ReportTest, EmptyPeriodAndItsWorkbook)
{
    const PdfInfo info = readPdf(finished(
        DocumentExport::reportPdf({}, localMoment(2025, 3, 1), {}, QStringLiteral("This Month"), akwaaba(),
                                  localMoment(2025, 3, 31), 0, 0),
        QStringLiteral("report-empty")));
    // Exactly three zeros, one each for income, expenses and net. The placeholder rows for the
    // empty categories must not add a zero amount of their own.
    EXPECT_EQ(info.text().count(QStringLiteral("GHS 0.00")), 3);
    expectInOrder(info.text(), {QStringLiteral("— No income recorded"), QStringLiteral("— No expenses recorded")});

    // The workbook takes no letterhead; otherwise the arguments follow the order of the PDF, again
    // with expenses first. 200 of income less 300 of expenses gives the net of -100.
    const QByteArray xlsx = DocumentExport::reportExcel(
        {{QStringLiteral("Salaries"), 300}}, localMoment(2025, 3, 1), {{QStringLiteral("Tuition"), 200}},
        QStringLiteral("This Month"), localMoment(2025, 3, 31), 300, 200);
    keepForLooking(QStringLiteral("report"), xlsx, QStringLiteral("xlsx"));
    const Workbook book = readWorkbook(xlsx);
    EXPECT_EQ(book.sheetNames, QStringList{QStringLiteral("Report")});
    // Rows follow one another without blank ones between the sections. The net stays a negative
    // number in its cell, not a formatted text.
    const QList<QVariantList> expected{
        {QStringLiteral("Period"), QStringLiteral("This Month (1 Mar 2025 — 31 Mar 2025)")},
        {QStringLiteral("Generated On"), QStringLiteral("5 Mar 2025 14:07")},
        {QStringLiteral("Total Income"), 200.0},
        {QStringLiteral("Total Expenses"), 300.0},
        {QStringLiteral("Net Position"), -100.0},
        {QStringLiteral("Income by Category")},
        {QStringLiteral("Category"), QStringLiteral("Amount (GHS)")},
        {QStringLiteral("Tuition"), 200.0},
        {QStringLiteral("Expenses by Category")},
        {QStringLiteral("Category"), QStringLiteral("Amount (GHS)")},
        {QStringLiteral("Salaries"), 300.0},
    };
    EXPECT_EQ(book.rows, expected);
}
