// Receipts, term bills, mini statements and income & expense reports.

#include "lib/utils/document_export/document_blocks.h"
#include "lib/utils/document_export/document_export.h"
#include "lib/utils/document_export/xlsx_book.h"

#include "lib/models/payment.h"
#include "lib/utils/formats.h"
#include "lib/utils/money_rules.h"
#include "platform/core/clock.h"

#include <QRegularExpression>

namespace lorvane {

using namespace documents;

namespace {

// Lays out the school's money papers as PDF pages and lists two of them as workbook rows too. A
// PDF builder hands buildPdf a callback that turns its records into a list of Items, top to
// bottom, with headings and tables made by the shared block helpers. The A4 documents then go to
// paintFlowingDocument, while the receipt measures its own header, body and footer first so that
// it can try to stay on one page. The mini statement's PDF and workbook both take their rows and
// totals from statementLines, so their figures agree. Workbook builders append rows in sheet order
// and return the finished bytes directly.
const QString kMoneyDash = QStringLiteral("—");

// A non-empty text, or nothing.
std::optional<QString> nonEmpty(const std::optional<QString> &text)
{
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

double amountOf(const FirestoreDoc &doc)
{
    return doc.doubleOr(QStringLiteral("amount"));
}

// The rows of a mini statement in two forms: ready-made text for the PDF table, and the raw
// numbers for the workbook. The lists run in parallel, so charges[i] belongs to chargeAmounts[i]
// and payments[i] to paymentAmounts[i]; whatever adds to one must add to the other.
struct StatementLines {
    QList<QStringList> charges;  // date, description, term, amount text
    QList<double> chargeAmounts;
    QList<QStringList> payments;  // date, method, reference, amount text
    QList<double> paymentAmounts;
    double totalBilled = 0;
    double totalPaid = 0;
    // Goes below zero when the pupil has paid more than was billed: 500 billed and 600 paid gives
    // -100.
    double outstanding() const { return totalBilled - totalPaid; }
};

// Takes both lists as they come, in their order, and does no filtering by date. The caller must
// pass only the records of the period that it prints on the statement.
StatementLines statementLines(const QList<FirestoreDoc> &feeRecords, const QList<FirestoreDoc> &payments)
{
    StatementLines lines;
    for (const FirestoreDoc &fee : feeRecords) {
        // The first of description and name that is present labels the charge; "Fee charge" stands
        // in only when both are absent.
        QString description = fee.str(QStringLiteral("description"))
                                  .value_or(fee.str(QStringLiteral("name")).value_or(QStringLiteral("Fee charge")));
        const double amount = amountOf(fee);
        lines.charges.append({DocumentExport::fmtDate(fee.dateTime(QStringLiteral("createdAt"))), description,
                              fee.str(QStringLiteral("term")).value_or(kMoneyDash), DocumentExport::fmtGhsPdf(amount)});
        lines.chargeAmounts.append(amount);
        lines.totalBilled += amount;
    }
    for (const FirestoreDoc &document : payments) {
        // The typed Payment supplies the amount, method and status, and the same object goes to
        // the counting rule, so the listed row and the total are judged on the same data.
        const Payment payment = Payment::from(document);
        const double amount = payment.amount;
        QString method = DocumentExport::paymentMethodLabel(payment.method);
        // A payment that is still pending (or failed) is listed, marked, but
        // left out of the total paid.
        if (!money::isCountedPayment(payment)) {
            // The mark follows the method, as in "Mobile Money (pending)". A payment left out of
            // the total that has no status, or an empty one, reads "(unverified)".
            const QString status = payment.status.value_or(QString());
            method += QStringLiteral(" (") + (status.isEmpty() ? QStringLiteral("unverified") : status) + u')';
        } else
            lines.totalPaid += amount;
        lines.payments.append({DocumentExport::fmtDate(payment.createdAtLocal()), method,
                               payment.reference.value_or(kMoneyDash), DocumentExport::fmtGhsPdf(amount)});
        // Appended for uncounted payments as well, to stay in step with the text rows. The sum of
        // paymentAmounts can therefore exceed totalPaid: a counted 300 and a pending 200 list 500
        // but total 300.
        lines.paymentAmounts.append(amount);
    }
    return lines;
}

ColumnLine line(const QString &text, const TextStyle &s)
{
    return {text, s};
}

// Gives the space above, the title and a small gap below it. Title and gap both carry
// keepWithNext, because the chain has to reach the first item of the table that follows; if the
// gap lacked it, a page could end right after the heading. The space above is not tied, so a page
// may break before the heading.
Items sectionHeading(const Canvas &canvas, double width, const QString &heading)
{
    Item title = textItem(canvas, width, style(12, true), heading);
    title.keepWithNext = true;
    Item gap = gapItem(4);
    gap.keepWithNext = true;
    return {gapItem(16), title, gap};
}

// Copies the items and leaves the source as it was. The two lists must be different objects, since
// inserting a vector's own range into itself is not allowed.
void append(Items &to, const Items &from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// Student identity at the left, a labelled figure at the right.
Item studentRow(const Canvas &canvas, double width, const QString &studentName, const QString &className,
                const QString &admissionNumber, const QString &rightLabel, const QString &rightValue)
{
    QList<ColumnLine> left{line(QStringLiteral("Student: ") + studentName, style(11, true)),
                           line(QStringLiteral("Class: ") + className, style(10))};
    // Without an admission number the line is dropped altogether, so no bare label is printed.
    if (!admissionNumber.isEmpty())
        left.append(line(QStringLiteral("Admission No: ") + admissionNumber, style(10)));
    const QList<ColumnLine> right{line(rightLabel, style(9, false, colors::smallPrint)),
                                  line(rightValue, style(10))};
    return twoColumnRowItem(canvas, width, left, right);
}

// The one frame for the A4 documents here. Each of them measures its items with contentWidth of
// this frame and paints with the same frame; using another frame for only one of the two steps
// would make the measured widths and line breaks wrong.
const PageFrame kA4Money{QPageSize::A4, QPageLayout::Portrait, 32};

}  // namespace

// ---------------------------------------------------------------------------
// Receipt

QString DocumentExport::receiptNumberFor(const FirestoreDoc &document)
{
    const Payment payment = Payment::from(document);
    // The number the cashier wrote on the school's own receipt is the
    // payment's receipt number wherever a receipt is printed.
    const QString entered = payment.receiptNumber.value_or(QString()).trimmed();
    if (!entered.isEmpty())
        return entered;
    // A payment without a creation time takes the current month, so the number generated for it
    // can differ when it is asked for again in a later month.
    const QDateTime when = payment.createdAtLocal().value_or(lorvane::clock().localNow());
    const QDate date = when.toLocalTime().date();
    // The month is padded to two digits, so March gives "03", and the id is cut to six characters
    // and put in capitals: "ab12cd34" becomes "AB12CD". A shorter id is used whole.
    return QStringLiteral("RCT-") + formats::integerText(date.year()) +
           QString::number(date.month()).rightJustified(2, u'0') + u'-' + payment.id.left(6).toUpper();
}

QFuture<QByteArray> DocumentExport::receiptPdf(const QString &className, const FirestoreDoc &document,
                                               const QString &receiptNumber, const SchoolLetterhead &letterhead,
                                               const QString &studentName)
{
    const PageFrame frame{QPageSize::A5, QPageLayout::Portrait, 28};
    const Payment payment = Payment::from(document);
    // The callback captures by value because the layout runs after this function has returned;
    // references to the parameters would no longer be valid by then.
    return buildPdf(letterhead, frame, QStringLiteral("Receipt ") + receiptNumber, [=](PdfContext &ctx) {
        Canvas &canvas = ctx.canvas;
        const double width = contentWidth(frame);
        const double amount = payment.amount;
        // Falls back to the moment of generation that the footer is also given, so an undated
        // payment does not bring a second, slightly different time onto the page.
        const QDateTime paidOn = payment.createdAtLocal().value_or(ctx.generatedAt);

        // Header and footer are built here, ahead of the body, because the one-page test further
        // down has to measure them together with it.
        const Item header =
            letterheadItem(canvas, width, letterhead, ctx.logo, QStringLiteral("OFFICIAL PAYMENT RECEIPT"));
        const Item footer = footerItem(canvas, ctx.generatedAt);
        const QString dateText = QStringLiteral("Date: ") + fmtDate(paidOn);

        Items items;
        items.push_back(edgeRowItem(canvas, style(10, true), QStringLiteral("Receipt No: ") + receiptNumber, style(10),
                                    dateText));
        items.push_back(gapItem(12));
        items.push_back(textItem(canvas, width, style(11), QStringLiteral("Received from: ") + studentName));
        items.push_back(textItem(canvas, width, style(10), QStringLiteral("Class: ") + className));
        items.push_back(gapItem(12));

        // The amount box.
        {
            const TextStyle labelStyle = style(10, false, colors::label);
            const TextStyle figureStyle = style(16, true);
            TextStyle wordsStyle = style(9);
            wordsStyle.italic = true;
            const QString words = QStringLiteral("Amount in words: ") + amountInWords(amount);
            const QString figure = fmtGhsPdf(amount);
            // Ten units of padding on the left and ten on the right. The words are wrapped to this
            // width both when they are measured and when they are painted, so the two must stay
            // the same.
            const double inner = width - 20;
            const double topRow = std::max(canvas.lineHeight(labelStyle), canvas.lineHeight(figureStyle));
            const double wordsHeight = canvas.textHeight(wordsStyle, words, inner);
            Item box;
            // Padding, the label and figure row, a gap of 4, the wrapped words, padding. With a
            // row of 20 and words of 12 this makes 56. The offsets in the paint callback repeat
            // these numbers, so change both together.
            box.height = 10 + topRow + 4 + wordsHeight + 10;
            // The callback captures a copy of box, taken at this moment, to read its height. The
            // height must therefore be set before this line; a later change to it would not reach
            // the painted outline.
            box.paint = [=](Canvas &c, double x, double y, double w) {
                // Moved in by half a unit and made one unit smaller, so that a line one unit thick
                // stays within the item's own area instead of spilling over its edge.
                c.roundedRect(QRectF(x + 0.5, y + 0.5, w - 1, box.height - 1), 4, colors::rule, 1);
                const double lh = c.lineHeight(labelStyle);
                const double fh = c.lineHeight(figureStyle);
                // Label and figure differ in height, so each is centred within the taller one's
                // row by half of the difference.
                c.text(QRectF(x + 10, y + 10 + (topRow - lh) / 2, inner / 2, lh), Qt::AlignLeft | Qt::AlignTop,
                       labelStyle, QStringLiteral("Amount Paid"));
                // The figure gets the right two thirds of the width to leave room for long
                // amounts. With an inner width of 300 it spans 100 to 300 and the label 0 to 150;
                // the areas overlap, but the short label is set from the left and the figure from
                // the right.
                c.text(QRectF(x + 10 + inner / 3, y + 10 + (topRow - fh) / 2, inner * 2 / 3, fh),
                       Qt::AlignRight | Qt::AlignTop, figureStyle, figure);
                c.text(QRectF(x + 10, y + 10 + topRow + 4, inner, wordsHeight), Qt::AlignLeft | Qt::AlignTop,
                       wordsStyle, words);
            };
            items.push_back(box);
        }

        items.push_back(gapItem(10));
        items.push_back(textItem(canvas, width, style(10),
                                 QStringLiteral("Payment Method: ") +
                                     paymentMethodLabel(payment.method)));
        // Typed by the accountant, so of any length: laid out line by line.
        // The reference the payment was entered with: the accountant's, else the
        // Mobile Money transaction or cheque the administrator's form asks for;
        // the receipt number heads the receipt already.
        std::optional<QString> reference;
        // The test inside the loop keeps the first text found, and empty texts are passed over: an
        // empty reference with the transaction id "TX9" prints "TX9". If all three are empty or
        // absent, the receipt has no reference line.
        for (const std::optional<QString> &entered : {payment.reference, payment.transactionId, payment.chequeNumber})
            if (!reference)
                reference = nonEmpty(entered);
        if (reference)
            append(items, paragraphItems(canvas, width, style(10), QStringLiteral("Reference: ") + *reference));
        std::optional<QString> notes;
        // A payment made from a template shows the notes line even when it has no notes, and then
        // prints a dash. Without a template the line appears only for notes that are not empty.
        if (nonEmpty(payment.templateId) || nonEmpty(payment.notes))
            notes = QStringLiteral("Notes: ") + payment.notes.value_or(kMoneyDash);

        // The signatures never stand alone at the top of a page.
        const Item signatures = keepTogether(
            {gapItem(28), signatureRowItem(canvas, QStringLiteral("Accountant Signature"),
                                           QStringLiteral("Official Stamp"), 120)});
        // Builds a full body from a fresh copy of items, so each trial size starts from the same
        // content and nothing from an earlier trial is left over. It captures by reference and
        // must not outlive this callback.
        auto withNotes = [&](double size) {
            Items body = items;
            if (notes)
                append(body, paragraphItems(canvas, width, style(size), *notes));
            // Ties the last line, whether notes, reference or method, to the signatures. The flag
            // is set on the copy, so items stays unmarked for the next trial. The body is never
            // empty here, since the receipt lines above are always added.
            body.back().keepWithNext = true;
            body.push_back(signatures);
            return body;
        };

        // A receipt is one page whenever the notes can be read in slightly
        // smaller type; a note too long for that continues, in full and in the
        // ordinary size, on further pages headed by the receipt number.
        Items body = withNotes(10);
        if (notes && !fitsOnePage(frame, header, body, footer)) {
            // The larger size is tried first and the first that fits wins. body is replaced only
            // on a fit, so when 8 is still too large the version in size 10 is the one painted.
            for (const double smaller : {9.0, 8.0}) {
                Items shrunk = withNotes(smaller);
                if (fitsOnePage(frame, header, shrunk, footer)) {
                    body = std::move(shrunk);
                    break;
                }
            }
        }
        const Item continued = continuationItem(canvas, QStringLiteral("Receipt No: ") + receiptNumber +
                                                            QStringLiteral(" (continued)"),
                                                dateText);
        paintFlowingPages(canvas, frame, header, body, footer, continued);
    });
}

// ---------------------------------------------------------------------------
// Term fee bill

QString DocumentExport::termText(const QString &term)
{
    // Matches exactly one digit: "2" becomes "Term 2", while "10", "Term 2" and an empty text come
    // back unchanged.
    static const QRegularExpression bareNumber(QStringLiteral("^[0-9]$"));
    return bareNumber.match(term).hasMatch() ? QStringLiteral("Term ") + term : term;
}

QFuture<QByteArray> DocumentExport::termBillPdf(const QString &academicYear, const QString &admissionNumber,
                                                const QString &className, const QList<FirestoreDoc> &feeRecords,
                                                const SchoolLetterhead &letterhead, const QString &studentName,
                                                double amountPaid, const QString &term)
{
    return buildPdf(letterhead, kA4Money, QStringLiteral("Term Fee Bill"), [=](PdfContext &ctx) {
        Canvas &canvas = ctx.canvas;
        const double width = contentWidth(kA4Money);

        // Added up from the same amounts that are printed as rows, so the total always matches the
        // table above it.
        double totalDue = 0;
        TableLayout table;
        table.headers = QStringList{QStringLiteral("Item"), QStringLiteral("Amount")};
        table.align = {Qt::AlignLeft, Qt::AlignRight};
        table.flex = {3, 1};
        table.placeholder = QStringList{kMoneyDash, QStringLiteral("No fee charges for this term")};
        for (const FirestoreDoc &fee : feeRecords) {
            const double amount = amountOf(fee);
            totalDue += amount;
            QString item;
            // The first key whose text is not blank wins: a feeName of spaces with the description
            // "Bus" prints "Bus". If all four are blank, item is left empty and the row below
            // falls back to "Fee charge".
            for (const char *key : {"feeName", "description", "name", "category"}) {
                item = fee.strOr(QString::fromLatin1(key)).trimmed();
                if (!item.isEmpty())
                    break;
            }
            table.rows.append({item.isEmpty() ? QStringLiteral("Fee charge") : item, fmtGhsPdf(amount)});
        }
        // Negative when more was paid than is due. With 500 due and 620 paid, the summary gets
        // -120.
        const double balance = totalDue - amountPaid;

        Items body;
        // Blank parts are left out before joining, so no stray dash appears. "1" and "2024/2025"
        // give "Term 1 — 2024/2025", the year alone gives just the year, and neither gives a
        // single dash.
        const QStringList termParts = QStringList{termText(term.trimmed()), academicYear.trimmed()};
        QStringList named;
        for (const QString &part : termParts)
            if (!part.isEmpty())
                named.append(part);
        body.push_back(studentRow(canvas, width, studentName, className, admissionNumber, QStringLiteral("Term"),
                                  named.isEmpty() ? kMoneyDash : named.join(QStringLiteral(" — "))));
        append(body, sectionHeading(canvas, width, QStringLiteral("Fee Charges")));
        append(body, tableItems(canvas, width, table));
        body.push_back(gapItem(16));
        append(body, summaryBlock(canvas, {QStringLiteral("Total Due"), fmtGhsPdf(totalDue)},
                                  {QStringLiteral("Amount Paid"), fmtGhsPdf(amountPaid)},
                                  {QStringLiteral("Balance"), fmtGhsPdf(balance)}));
        body.push_back(gapItem(8));
        TextStyle words = style(9);
        words.italic = true;
        // The words never describe a negative sum: a balance of -120 is spelled out as zero, while
        // the summary above keeps the signed figure.
        body.push_back(textItem(canvas, width, words,
                                QStringLiteral("Amount in words: ") + amountInWords(balance > 0 ? balance : 0)));
        paintFlowingDocument(ctx, kA4Money, letterhead, QStringLiteral("TERM FEE BILL"), body);
    });
}

// ---------------------------------------------------------------------------
// Mini statement

QFuture<QByteArray> DocumentExport::miniStatementPdf(const QString &admissionNumber, const QString &className,
                                                     const QList<FirestoreDoc> &feeRecords,
                                                     const std::optional<QDateTime> &periodStart,
                                                     const QList<FirestoreDoc> &payments,
                                                     const SchoolLetterhead &letterhead, const QString &studentName,
                                                     const std::optional<QDateTime> &periodEnd)
{
    return buildPdf(letterhead, kA4Money, QStringLiteral("Mini Statement"), [=](PdfContext &ctx) {
        Canvas &canvas = ctx.canvas;
        const double width = contentWidth(kA4Money);
        const StatementLines lines = statementLines(feeRecords, payments);

        TableLayout charges;
        charges.headers = QStringList{QStringLiteral("Date"), QStringLiteral("Description"), QStringLiteral("Term"),
                                      QStringLiteral("Amount")};
        charges.align = {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight};
        charges.flex = {1.2, 2.6, 1, 1.4};
        charges.rows = lines.charges;
        charges.placeholder = QStringList{kMoneyDash, QStringLiteral("No fee records in this period"), kMoneyDash, kMoneyDash};

        // Starts as a copy of the charges table to take over its column alignment; headings,
        // widths, rows and placeholder are then replaced. Anything else set on charges before this
        // line would carry over to the payments table too.
        TableLayout paid = charges;
        paid.headers = QStringList{QStringLiteral("Date"), QStringLiteral("Method"), QStringLiteral("Reference"),
                                   QStringLiteral("Amount")};
        paid.flex = {1.2, 1.8, 1.8, 1.4};
        paid.rows = lines.payments;
        paid.placeholder = QStringList{kMoneyDash, QStringLiteral("No payments in this period"), kMoneyDash, kMoneyDash};

        Items body;
        // The period is only printed here and selects nothing. A missing start or end shows as a
        // dash.
        body.push_back(studentRow(canvas, width, studentName, className, admissionNumber, QStringLiteral("Period"),
                                  fmtDate(periodStart) + QStringLiteral("  —  ") + fmtDate(periodEnd)));
        append(body, sectionHeading(canvas, width, QStringLiteral("Fee Charges")));
        append(body, tableItems(canvas, width, charges));
        append(body, sectionHeading(canvas, width, QStringLiteral("Payment History")));
        append(body, tableItems(canvas, width, paid));
        body.push_back(gapItem(16));
        append(body, summaryBlock(canvas, {QStringLiteral("Total Billed"), fmtGhsPdf(lines.totalBilled)},
                                  {QStringLiteral("Total Paid"), fmtGhsPdf(lines.totalPaid)},
                                  {QStringLiteral("Outstanding Balance"), fmtGhsPdf(lines.outstanding())}));
        paintFlowingDocument(ctx, kA4Money, letterhead, QStringLiteral("STUDENT MINI STATEMENT"), body);
    });
}

QByteArray DocumentExport::miniStatementExcel(const QString &admissionNumber, const QString &className,
                                              const QList<FirestoreDoc> &feeRecords,
                                              const std::optional<QDateTime> &periodStart,
                                              const QList<FirestoreDoc> &payments, const QString &studentName,
                                              const std::optional<QDateTime> &periodEnd)
{
    const StatementLines lines = statementLines(feeRecords, payments);
    QList<XlsxRow> rows;
    rows.append({QStringLiteral("Student"), studentName});
    rows.append({QStringLiteral("Class"), className});
    if (!admissionNumber.isEmpty())
        rows.append({QStringLiteral("Admission No"), admissionNumber});
    rows.append({QStringLiteral("Period"), fmtDate(periodStart) + QStringLiteral(" — ") + fmtDate(periodEnd)});
    rows.append({QStringLiteral("Generated On"), fmtDateTime(lorvane::clock().localNow())});
    rows.append({QStringLiteral("Fee Charges")});
    rows.append({QStringLiteral("Date"), QStringLiteral("Description"), QStringLiteral("Term"),
                 QStringLiteral("Amount (GHS)")});
    // The first three cells reuse the PDF's text, but the amount is the raw number rather than
    // l[3], so the sheet holds a figure that can be calculated with; the currency stands in the
    // column heading instead. With no charges only the headings appear, as the workbook has no
    // placeholder row.
    for (int i = 0; i < lines.charges.size(); ++i) {
        const QStringList &l = lines.charges[i];
        rows.append({l[0], l[1], l[2], lines.chargeAmounts[i]});
    }
    rows.append({QStringLiteral("Payment History")});
    rows.append({QStringLiteral("Date"), QStringLiteral("Method"), QStringLiteral("Reference"),
                 QStringLiteral("Amount (GHS)")});
    for (int i = 0; i < lines.payments.size(); ++i) {
        const QStringList &l = lines.payments[i];
        rows.append({l[0], l[1], l[2], lines.paymentAmounts[i]});
    }
    // The totals are written as finished numbers, not formulas. Adding up the payments column can
    // give more than this total paid, because uncounted payments are listed there as well.
    rows.append({QStringLiteral("Total Billed"), lines.totalBilled});
    rows.append({QStringLiteral("Total Paid"), lines.totalPaid});
    rows.append({QStringLiteral("Outstanding Balance"), lines.outstanding()});
    return writeWorkbook(QStringLiteral("Mini Statement"), rows);
}

// ---------------------------------------------------------------------------
// Income and expense report

namespace {

// The caller chooses the space between label and dates: the PDF passes two spaces, the workbook
// one. "Term 1" with one space gives "Term 1 (5 Jan 2025 — 11 Apr 2025)".
QString periodText(const QString &label, const QDateTime &start, const QDateTime &end, const QString &space)
{
    return label + space + u'(' + DocumentExport::fmtDate(start) + QStringLiteral(" — ") +
           DocumentExport::fmtDate(end) + u')';
}

// Keeps the caller's order of categories and adds no total row. The message goes in the second
// cell of the placeholder, beside a dash, to match the two columns.
TableLayout categoryTable(const CategoryTotals &totals, const QString &emptyMessage)
{
    TableLayout table;
    table.headers = QStringList{QStringLiteral("Category"), QStringLiteral("Amount")};
    table.align = {Qt::AlignLeft, Qt::AlignRight};
    table.flex = {3, 1};
    table.placeholder = QStringList{kMoneyDash, emptyMessage};
    for (const auto &[category, amount] : totals)
        table.rows.append({category, DocumentExport::fmtGhsPdf(amount)});
    return table;
}

}  // namespace

QFuture<QByteArray> DocumentExport::reportPdf(const CategoryTotals &expensesByCategory, const QDateTime &start,
                                              const CategoryTotals &incomeByCategory, const QString &periodLabel,
                                              const SchoolLetterhead &letterhead, const QDateTime &end,
                                              double totalExpenses, double totalIncome)
{
    return buildPdf(letterhead, kA4Money, QStringLiteral("Income & Expense Report"), [=](PdfContext &ctx) {
        Canvas &canvas = ctx.canvas;
        const double width = contentWidth(kA4Money);
        // Worked out from the totals passed in, not from the category lists. Nothing here checks
        // that the categories add up to those totals, so the caller must keep them in agreement.
        const double net = totalIncome - totalExpenses;

        Items body;
        body.push_back(textItem(canvas, width, style(10),
                                QStringLiteral("Period: ") + periodText(periodLabel, start, end, QStringLiteral("  "))));
        body.push_back(gapItem(16));
        // The net box changes colour with its sign, and a net of exactly zero takes the same
        // colour as a gain.
        body.push_back(statBoxRowItem(canvas,
                                      {{QStringLiteral("Total Income"), fmtGhsPdf(totalIncome), colors::money},
                                       {QStringLiteral("Total Expenses"), fmtGhsPdf(totalExpenses), colors::loss},
                                       {QStringLiteral("Net Position"), fmtGhsPdf(net),
                                        net >= 0 ? colors::money : colors::loss}},
                                      10));
        append(body, sectionHeading(canvas, width, QStringLiteral("Income by Category")));
        append(body, tableItems(canvas, width, categoryTable(incomeByCategory, QStringLiteral("No income recorded"))));
        append(body, sectionHeading(canvas, width, QStringLiteral("Expenses by Category")));
        append(body,
               tableItems(canvas, width, categoryTable(expensesByCategory, QStringLiteral("No expenses recorded"))));
        paintFlowingDocument(ctx, kA4Money, letterhead, QStringLiteral("INCOME & EXPENSE REPORT"), body);
    });
}

QFuture<QByteArray> DocumentExport::collectionReportPdf(double expected, double collected, double outstanding,
                                                        const QString &rate, const QString &selection,
                                                        const QList<CollectionReportLine> &lines,
                                                        const SchoolLetterhead &letterhead)
{
    return buildPdf(letterhead, kA4Money, QStringLiteral("Term Financial Report"), [=](PdfContext &ctx) {
        Canvas &canvas = ctx.canvas;
        const double width = contentWidth(kA4Money);
        Items body;
        body.push_back(textItem(canvas, width, style(10), QStringLiteral("Classes: ") + selection));
        body.push_back(gapItem(16));
        // The three sums and the rate are printed as passed in and are not recomputed from the
        // class lines, so they have to describe the same selection as those lines.
        body.push_back(statBoxRowItem(canvas,
                                      {{QStringLiteral("Expected"), fmtGhsPdf(expected), colors::navy},
                                       {QStringLiteral("Collected"), fmtGhsPdf(collected), colors::money},
                                       {QStringLiteral("Outstanding"), fmtGhsPdf(outstanding), colors::loss},
                                       {QStringLiteral("Collection Rate"), rate, colors::navy}},
                                      10));
        TableLayout table;
        table.headers = QStringList{QStringLiteral("Class"),     QStringLiteral("Students"),
                                    QStringLiteral("Expected"),  QStringLiteral("Collected"),
                                    QStringLiteral("Outstanding"), QStringLiteral("Progress")};
        // Six columns: the headings, alignments, widths, placeholder and row cells each need six
        // entries in the same order, so a new column means a change in all five places.
        table.align = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight};
        table.flex = {2, 1, 2, 2, 2, 1};
        table.placeholder =
            QStringList{kMoneyDash, QStringLiteral("No fee records found."), QString(), QString(), QString(), QString()};
        // Rows keep the order in which the caller sorted them, which the selection text above
        // describes. Inside this loop the name line means the class line and hides the helper
        // function of that name.
        for (const CollectionReportLine &line : lines)
            table.rows.append({line.className, QString::number(line.students), fmtGhsPdf(line.expected),
                               fmtGhsPdf(line.collected), fmtGhsPdf(line.outstanding),
                               QString::number(line.percent) + u'%'});
        append(body, sectionHeading(canvas, width, QStringLiteral("Collection by Class")));
        append(body, tableItems(canvas, width, table));
        paintFlowingDocument(ctx, kA4Money, letterhead, QStringLiteral("TERM FINANCIAL REPORT"), body);
    });
}

QByteArray DocumentExport::reportExcel(const CategoryTotals &expensesByCategory, const QDateTime &start,
                                       const CategoryTotals &incomeByCategory, const QString &periodLabel,
                                       const QDateTime &end, double totalExpenses, double totalIncome)
{
    QList<XlsxRow> rows;
    rows.append({QStringLiteral("Period"), periodText(periodLabel, start, end, QStringLiteral(" "))});
    rows.append({QStringLiteral("Generated On"), fmtDateTime(lorvane::clock().localNow())});
    rows.append({QStringLiteral("Total Income"), totalIncome});
    rows.append({QStringLiteral("Total Expenses"), totalExpenses});
    // The same subtraction as in the PDF, written as a raw number; a loss appears as a negative
    // value.
    rows.append({QStringLiteral("Net Position"), totalIncome - totalExpenses});
    // Appends straight to rows through the reference, so the order of the two calls below is the
    // order of the sections in the sheet. An empty list still leaves its heading and column
    // titles, with no rows under them.
    const auto section = [&rows](const QString &heading, const CategoryTotals &totals) {
        rows.append({heading});
        rows.append({QStringLiteral("Category"), QStringLiteral("Amount (GHS)")});
        for (const auto &[category, amount] : totals)
            rows.append({category, amount});
    };
    section(QStringLiteral("Income by Category"), incomeByCategory);
    section(QStringLiteral("Expenses by Category"), expensesByCategory);
    return writeWorkbook(QStringLiteral("Report"), rows);
}

}  // namespace lorvane
