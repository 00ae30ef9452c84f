/*
 * Builds the blocks that printed documents share and turns a laid-out document into PDF bytes. A
 * block function measures its text first, fixes the item's height from that, and stores a paint
 * closure that draws later at the position and width it is given; the two must agree on gaps and
 * widths, or neighbouring blocks overlap. buildPdf waits for the logo and then runs renderPdf on
 * the work pool, where the document's own renderer fills the canvas, for flowing pages through
 * paintFlowingDocument. The filled canvas is written by standardFontPdf or, failing that, by a
 * QPainter.
 */
#include "lib/utils/document_export/document_blocks.h"

#include "lib/utils/document_export/standard_font_pdf.h"
#include "platform/core/clock.h"
#include "platform/core/futures.h"

#include <QBuffer>
#include <stdexcept>
#include <algorithm>
#include <atomic>

namespace lorvane::documents {

namespace {

constexpr double kLogoSize = 48;
constexpr double kLogoInset = 4;
constexpr double kLogoGap = 12;

// Atomic because renderPdf reads it on pool threads while setPdfOutput may write it from another.
std::atomic<PdfOutput> pdfOutput{PdfOutput::StandardFontsWhenPossible};

}  // namespace

// Also reaches a document still being laid out, since renderPdf reads the choice only after its
// renderer has returned.
void setPdfOutput(PdfOutput output)
{
    pdfOutput = output;
}

// The text heights are measured for `width`, so the item must be painted at that same width; a
// narrower one could wrap lines beyond the heights reserved here.
Item letterheadItem(const Canvas &canvas, double width, const SchoolLetterhead &letterhead, const QImage &logo,
                    const QString &title)
{
    TextStyle nameStyle = style(18, true, colors::navy);
    TextStyle mottoStyle = style(9, false, colors::label);
    mottoStyle.italic = true;
    TextStyle lineStyle = style(9);
    TextStyle titleStyle = style(14, true);
    titleStyle.letterSpacing = 1.2;

    QStringList contact;
    // Empty fields are left out of the list, so the bullet appears only between a phone and an
    // email that are both present.
    if (!letterhead.phone.isEmpty())
        contact << QStringLiteral("Tel: ") + letterhead.phone;
    if (!letterhead.email.isEmpty())
        contact << letterhead.email;

    QList<ColumnLine> lines{{letterhead.name, nameStyle}};
    if (!letterhead.motto.isEmpty())
        lines.append({letterhead.motto, mottoStyle});
    if (!letterhead.address.isEmpty())
        lines.append({letterhead.address, lineStyle});
    // Added without a check, unlike the motto and address: a school with neither phone nor email
    // still gets this line, with empty text.
    lines.append({contact.join(QStringLiteral("  •  ")), lineStyle});

    // At a width of 515 the column gets 515 - 48 - 12 = 455 points. The paint closure repeats this
    // sum with its own `w`, so change both together.
    const double textWidth = width - kLogoSize - kLogoGap;
    QList<double> heights;
    double columnHeight = 0;
    for (const ColumnLine &line : lines) {
        heights.append(canvas.textHeight(line.style, line.text, textWidth));
        columnHeight += heights.last();
    }
    // The taller of logo and text sets the row, and the other is centred in it: beside a text
    // column 70 high, the 48-point logo starts 11 points down.
    const double rowHeight = std::max(kLogoSize, columnHeight);
    const double titleHeight = canvas.textHeight(titleStyle, title, width);

    Item item;
    // Row, gap, 2-point rule, gap, title, gap below. With a row of 48 and a title of 16 that is
    // 96. The offsets in the closure walk the same steps.
    item.height = rowHeight + 10 + 2 + 10 + titleHeight + 10;
    // Captures by value because painting happens after this function has returned and its locals
    // are gone.
    item.paint = [=](Canvas &c, double x, double y, double w) {
        c.logoCircle(QRectF(x, y + (rowHeight - kLogoSize) / 2, kLogoSize, kLogoSize), logo, kLogoInset, colors::navy,
                     1);
        double ty = y + (rowHeight - columnHeight) / 2;
        const double tx = x + kLogoSize + kLogoGap;
        for (int i = 0; i < lines.size(); ++i) {
            c.text(QRectF(tx, ty, w - kLogoSize - kLogoGap, heights[i]), Qt::AlignLeft | Qt::AlignTop, lines[i].style,
                   lines[i].text);
            ty += heights[i];
        }
        double ry = y + rowHeight + 10;
        c.fillRect(QRectF(x, ry, w, 2), colors::navy);
        ry += 2 + 10;
        c.text(QRectF(x, ry, w, titleHeight), Qt::AlignHCenter | Qt::AlignTop, titleStyle, title);
    };
    return item;
}

Item footerItem(const Canvas &canvas, const QDateTime &generatedAt)
{
    const TextStyle small = style(8, false, colors::smallPrint);
    const double lineHeight = canvas.lineHeight(small);
    const QString left = QStringLiteral("Generated on ") + DocumentExport::fmtDateTime(generatedAt);
    const QString right = QStringLiteral("Brackwell GH — Lorvane");

    Item item;
    // Gap, rule, gap and one text line; the closure places the text at the same 8 + 0.5 + 4.
    item.height = 8 + 0.5 + 4 + lineHeight;
    item.paint = [=](Canvas &c, double x, double y, double w) {
        c.fillRect(QRectF(x, y + 8, w, 0.5), colors::rule);
        const double ty = y + 8 + 0.5 + 4;
        // Each text has half the width and the height of a single line, so longer wording on
        // either side has to fit in w / 2.
        c.text(QRectF(x, ty, w / 2, lineHeight), Qt::AlignLeft | Qt::AlignTop, small, left);
        c.text(QRectF(x + w / 2, ty, w / 2, lineHeight), Qt::AlignRight | Qt::AlignTop, small, right);
    };
    return item;
}

Item summaryRowItem(const Canvas &canvas, const QString &label, const QString &value, bool bold)
{
    const TextStyle textStyle = style(10, bold);
    const double lineHeight = canvas.lineHeight(textStyle);
    Item item;
    item.height = 2 + lineHeight + 2;
    // A figure in the millions is wider than its 80-point box; the box grows
    // to the left rather than wrapping the figure over two lines.
    const double valueWidth = std::max(80.0, canvas.textWidth(textStyle, value) + 1);
    // The label box grows to the left in the same way. The extra point leaves slack, so that text
    // measured at exactly the box's width does not wrap through rounding.
    const double labelWidth = std::max(140.0, canvas.textWidth(textStyle, label) + 1);
    item.paint = [=](Canvas &c, double x, double y, double w) {
        // Placed from the right edge inwards, which lines up the figures of successive rows
        // whatever their widths. With w = 515 and the minimum boxes, the value starts at 435 and
        // the label at 435 - 16 - 140 = 279.
        const double valueLeft = x + w - valueWidth;
        const double labelLeft = valueLeft - 16 - labelWidth;
        c.text(QRectF(labelLeft, y + 2, labelWidth, lineHeight), Qt::AlignRight | Qt::AlignTop, textStyle, label);
        c.text(QRectF(valueLeft, y + 2, valueWidth, lineHeight), Qt::AlignRight | Qt::AlignTop, textStyle, value);
    };
    return item;
}

Items summaryBlock(const Canvas &canvas, const std::pair<QString, QString> &first,
                   const std::pair<QString, QString> &second, const std::pair<QString, QString> &last)
{
    Item rule;
    rule.height = 0.5;
    // Anchored to the right edge like the rows, but of fixed length: it does not grow with a wide
    // figure.
    rule.paint = [](Canvas &c, double x, double y, double w) {
        c.fillRect(QRectF(x + w - 200, y, 200, 0.5), colors::rule);
    };

    // One item, so the block stays together: a total never starts a page on its own.
    return {keepTogether({summaryRowItem(canvas, first.first, first.second),
                          summaryRowItem(canvas, second.first, second.second), gapItem(4), rule,
                          summaryRowItem(canvas, last.first, last.second, true)})};
}

Item statBoxRowItem(const Canvas &canvas, const QList<StatBox> &boxes, double spacing)
{
    const TextStyle labelStyle = style(8, false, colors::smallPrint);
    const TextStyle valueStyle = style(13, true);
    const double inner = canvas.lineHeight(labelStyle) + 4 + canvas.lineHeight(valueStyle);
    Item item;
    item.height = 10 + inner + 10;
    // The closure copies `item` as it stands here and reads its height when painting, so the
    // height must be set before this line.
    item.paint = [=](Canvas &c, double x, double y, double w) {
        const int n = int(boxes.size());
        // n boxes have n - 1 gaps: four boxes 10 apart in 515 points are (515 - 30) / 4 = 121.25
        // wide each.
        const double boxWidth = (w - spacing * (n - 1)) / n;
        for (int i = 0; i < n; ++i) {
            const QRectF box(x + i * (boxWidth + spacing), y, boxWidth, item.height);
            // Drawn in by half the line width, so a 1-point stroke centred on the path stays
            // inside the box.
            c.roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, colors::statBorder, 1);
            // The padding matches the two 10s in the item's height; changing one without the other
            // pushes the value out of the box.
            const QRectF content = box.adjusted(10, 10, -10, -10);
            c.text(QRectF(content.x(), content.y(), content.width(), c.lineHeight(labelStyle)),
                   Qt::AlignLeft | Qt::AlignTop, labelStyle, boxes[i].label);
            c.text(QRectF(content.x(), content.y() + c.lineHeight(labelStyle) + 4, content.width(),
                          c.lineHeight(valueStyle)),
                   Qt::AlignLeft | Qt::AlignTop, valueStyle.withColor(boxes[i].color), boxes[i].value);
        }
    };
    return item;
}

Item continuationItem(const Canvas &canvas, const QString &left, const QString &right)
{
    const Item row = edgeRowItem(canvas, style(9, true), left, style(9, false, colors::label), right);
    Item item;
    // The last 10 points are blank space under the rule, keeping the page's content off it.
    item.height = row.height + 4 + 0.5 + 10;
    item.paint = [row](Canvas &c, double x, double y, double w) {
        row.paint(c, x, y, w);
        c.fillRect(QRectF(x, y + row.height + 4, w, 0.5), colors::rule);
    };
    return item;
}

Item signatureRowItem(const Canvas &canvas, const QString &left, const QString &right, double lineLength)
{
    const TextStyle caption = style(8, false, colors::smallPrint);
    const double captionHeight = canvas.lineHeight(caption);
    Item item;
    item.height = 0.5 + 2 + captionHeight;
    item.paint = [=](Canvas &c, double x, double y, double w) {
        // At least the line's length, and wide enough for the longer caption, so neither wraps.
        // Both captions use this one width.
        const double captionWidth = std::max(lineLength, std::max(c.textWidth(caption, left), c.textWidth(caption, right)) + 1);
        c.fillRect(QRectF(x, y, lineLength, 0.5), colors::smallPrint);
        c.fillRect(QRectF(x + w - lineLength, y, lineLength, 0.5), colors::smallPrint);
        c.text(QRectF(x, y + 2.5, captionWidth, captionHeight), Qt::AlignLeft | Qt::AlignTop, caption, left);
        // The right caption sits under its line, starting where the line starts.
        const double rightStart = std::min(x + w - lineLength, x + w - captionWidth);
        // A caption box wider than the line moves left to end at the right edge. With w = 515,
        // lines of 150 and a caption box of 181, it starts at min(365, 334) = 334.
        c.text(QRectF(rightStart, y + 2.5, captionWidth, captionHeight), Qt::AlignLeft | Qt::AlignTop, caption, right);
    };
    return item;
}

// The right column takes the width of its widest line and the left column gets the rest less a
// 12-point gap. Both widths are fixed here from `width`, so the row must be painted at that width.
Item twoColumnRowItem(const Canvas &canvas, double width, const QList<ColumnLine> &left,
                      const QList<ColumnLine> &right)
{
    double rightWidth = 0;
    for (const ColumnLine &line : right)
        rightWidth = std::max(rightWidth, canvas.textWidth(line.style, line.text) + 1);
    // Capped at half, so a long line on the right wraps instead of squeezing the left column: at
    // 515, a right line of 300 gets 257.5 and the left column 245.5.
    rightWidth = std::min(rightWidth, width / 2);
    const double leftWidth = width - rightWidth - 12;

    auto heightsOf = [&](const QList<ColumnLine> &lines, double w) {
        QList<double> hs;
        for (const ColumnLine &line : lines)
            hs.append(canvas.textHeight(line.style, line.text, w));
        return hs;
    };
    // Measured only after the cap, since wrapping at the final widths decides the heights.
    const QList<double> leftHeights = heightsOf(left, leftWidth);
    const QList<double> rightHeights = heightsOf(right, rightWidth);
    double leftTotal = 0;
    double rightTotal = 0;
    for (double h : leftHeights)
        leftTotal += h;
    for (double h : rightHeights)
        rightTotal += h;

    Item item;
    item.height = std::max(leftTotal, rightTotal);
    item.paint = [=](Canvas &c, double x, double y, double w) {
        double ly = y;
        for (int i = 0; i < left.size(); ++i) {
            c.text(QRectF(x, ly, leftWidth, leftHeights[i]), Qt::AlignLeft | Qt::AlignTop, left[i].style, left[i].text);
            ly += leftHeights[i];
        }
        double ry = y;
        for (int i = 0; i < right.size(); ++i) {
            c.text(QRectF(x + w - rightWidth, ry, rightWidth, rightHeights[i]), Qt::AlignRight | Qt::AlignTop,
                   right[i].style, right[i].text);
            ry += rightHeights[i];
        }
    };
    return item;
}

QByteArray renderPdf(const PageFrame &frame, const QString &title, const QImage &logo, const QDateTime &generatedAt,
                     const PdfRenderer &render)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The layout measures on the writer; it writes nothing until a painter opens on it.
    QPdfWriter writer(&buffer);
    // Must come before the layout, whose measurements depend on how the writer is set up.
    setUpWriter(writer, frame, title);
    Canvas canvas(writer);
    PdfContext ctx{canvas, logo, generatedAt};
    render(ctx);
    // An empty result means the standard fonts could not produce this document; the same filled
    // canvas then goes to Qt's engine, without a second layout.
    if (pdfOutput == PdfOutput::StandardFontsWhenPossible) {
        if (QByteArray standard = standardFontPdf(canvas, pageSizePoints(frame), title); !standard.isEmpty())
            return standard;
    }
    QPainter painter(&writer);
    canvas.paint(painter);
    // Ending the painter completes the PDF in the buffer. Left to the destructor, that would
    // happen only after `bytes` had been taken as the return value.
    painter.end();
    return bytes;
}

QFuture<QByteArray> buildPdf(const SchoolLetterhead &letterhead, const PageFrame &frame, const QString &title,
                             PdfRenderer render)
{
    // Loads the shipped fonts on the caller's thread before any worker needs them.
    DocumentExport::fontFamily();
    // The document is finished on the thread that asked for it, never by the
    // worker: every caller attaches its continuation after this returns, and
    // Qt 6.4 runs a continuation twice (a crash) when it is attached while
    // another thread finishes the future (see HomePromise).
    auto promise = std::make_shared<HomePromise<QByteArray>>();
    promise->start();
    QFuture<QByteArray> result = promise->future();
    // The logo's future finishes on this thread too, so nothing else finishes it
    // while this continuation is attached; it only hands the layout over.
    DocumentExport::logo(letterhead).then(QtFuture::Launch::Sync,
                                          [promise, frame, title, render = std::move(render)](QFuture<QImage> logo) {
        // On the work pool, not Qt's global one: the raster engine splits the
        // window's large fills over the global pool and waits for them.
        startInPool([promise, frame, title, render, logo]() mutable {
            try {
                // A failed logo fails the document as it failed.
                logo.waitForFinished();
                // A future can finish with neither a result nor an exception, for instance when
                // cancelled; result() must not be called on it then.
                if (logo.resultCount() == 0)
                    throw std::runtime_error("the letterhead's logo was not loaded");
                const QImage image = logo.result();
                // One moment for every footer of the document, taken once the logo is in.
                const QDateTime generatedAt = lorvane::clock().localNow();
                promise->addResult(renderPdf(frame, title, image, generatedAt, render));
            } catch (...) {
                // Whatever the logo or the renderer throws reaches the caller through the future
                // instead of escaping into the pool.
                promise->setException(std::current_exception());
            }
            // Runs after success and failure alike; without it the caller's future would never
            // finish.
            promise->finish();
        });
    });
    return result;
}

// `body` must have been measured for contentWidth(frame), the width used for the header here.
// `title` is the heading printed under the letterhead, separate from the title given to renderPdf.
void paintFlowingDocument(PdfContext &ctx, const PageFrame &frame, const SchoolLetterhead &letterhead,
                          const QString &title, const Items &body, const Item &continued)
{
    const double width = contentWidth(frame);
    const Item header = letterheadItem(ctx.canvas, width, letterhead, ctx.logo, title);
    const Item footer = footerItem(ctx.canvas, ctx.generatedAt);
    paintFlowingPages(ctx.canvas, frame, header, body, footer, continued);
}

}  // namespace lorvane::documents
