/*
 * Lays out documents in points and turns them into drawing operations on a PDF writer. Builders
 * such as textItem and tableItems measure text through a const Canvas and return items holding a
 * height and a paint closure; the page functions stack those items downwards and run the closures.
 * The closures append operations to the canvas, which paint later replays in order, while place
 * computes where the text of one operation lands. The canvas reads the writer's resolution once,
 * when it is constructed, so setUpWriter has to run before that.
 */
#include "lib/utils/document_export/pdf_layout.h"

#include "lib/utils/document_export/document_export.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace lorvane::documents {

namespace {

constexpr double kPointsPerInch = 72.0;
// Device units per inch: fine enough that rounding to device units is invisible.
constexpr int kResolution = 300;
// Far taller than any page: the height limit for measuring wrapped text.
constexpr double kUnbounded = 1e6;

}  // namespace

// k_ is the number of device units per point: at 300 units per inch it is 300 / 72, about 4.17.
// Lengths are multiplied by it on the way to Qt and divided by it on the way back.
Canvas::Canvas(QPdfWriter &writer) : writer_(writer), k_(writer.resolution() / kPointsPerInch) {}

// Looks up the font and its measurements for a style, building them on first use. Measuring and
// painting both come through here, so they work from the same font and metrics.
const Canvas::Font &Canvas::resolved(const TextStyle &style) const
{
    // Colour is left out of the key because it changes no measurement; paintText takes it from the
    // style itself. Anything added to TextStyle that alters glyph widths or heights has to join
    // the key, or two styles would share one entry.
    const auto key = std::make_tuple(style.size, style.bold, style.italic, style.letterSpacing);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
        QFont f(DocumentExport::fontFamily());
        f.setPointSizeF(style.size);
        f.setBold(style.bold);
        f.setItalic(style.italic);
        // Hinting tuned for screens would move glyphs off the metrics the layout measured.
        f.setHintingPreference(QFont::PreferNoHinting);
        // The spacing is given in points; Qt scales it with the font to the device.
        if (style.letterSpacing != 0)
            f.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
        // Metrics are taken against the writer, so they are in device units, while printedSize is
        // turned back into points. QFontInfo reports whole pixels, so the printed size can differ
        // from the requested one: 10 points is 41.67 units, and a font set at 42 gives 10.08.
        Font resolvedFont{f, QFontMetricsF(f, &writer_), QFontInfo(QFont(f, &writer_)).pixelSize() / k_, 0, 0, 0, {}};
        if (style.letterSpacing != 0) {
            // What the engine adds after each letter, in device units, as it scales the spacing.
            QFont unspaced = f;
            // Measuring the same letter with and without spacing and subtracting cancels the
            // glyph's own width, which leaves the spacing alone.
            unspaced.setLetterSpacing(QFont::AbsoluteSpacing, 0);
            const QString probe = QStringLiteral("H");
            resolvedFont.printedSpacing =
                (resolvedFont.metrics.horizontalAdvance(probe) - QFontMetricsF(unspaced, &writer_).horizontalAdvance(probe)) / k_;
        }
        // The line box comes from a real layout rather than from the font metrics, so that the
        // short path in place() puts its baseline where a QTextLayout line would. Both values stay
        // in device units.
        QTextLayout probe(QStringLiteral("H"), f, &writer_);
        probe.beginLayout();
        QTextLine probeLine = probe.createLine();
        probeLine.setLineWidth(kUnbounded);
        resolvedFont.lineAscent = probeLine.ascent();
        resolvedFont.lineBoxHeight = probeLine.height();
        probe.endLayout();
        it = fonts_.emplace(key, std::move(resolvedFont)).first;
    }
    return it->second;
}

QFont Canvas::font(const TextStyle &style) const
{
    return resolved(style).font;
}

double Canvas::printedSize(const TextStyle &style) const
{
    return resolved(style).printedSize;
}

// Result in points; 0 for a style without letter spacing, since the probe is then skipped.
double Canvas::printedLetterSpacing(const TextStyle &style) const
{
    return resolved(style).printedSpacing;
}

// Works in device units and remembers the width of each distinct string per font, because the same
// text is measured when it is sized, painted and placed. Callers that want points divide by k_.
double Canvas::advance(const Font &font, const QString &text) const
{
    auto it = font.advances.constFind(text);
    if (it == font.advances.cend())
        it = font.advances.insert(text, font.metrics.horizontalAdvance(text));
    return *it;
}

double Canvas::textWidth(const TextStyle &style, const QString &text) const
{
    const Font &f = resolved(style);
    return advance(f, text) / k_;
}

// Ascent plus descent in points, without the leading that separates lines inside one wrapped
// block.
double Canvas::lineHeight(const TextStyle &style) const
{
    return resolved(style).metrics.height() / k_;
}

// Gives at least one line height, even for empty text, so blank cells keep their row open. With a
// width of 100 points the limit is about 416.7 units: text of 400 units counts as one line, text
// of 500 goes through the wrapping measurement. A line break also forces the latter.
double Canvas::textHeight(const TextStyle &style, const QString &text, double width) const
{
    const Font &f = resolved(style);
    const QFontMetricsF &fm = f.metrics;
    // Most texts fit on one line; only the others need a wrapping layout.
    if (text.isEmpty() || (!text.contains(u'\n') && advance(f, text) <= width * k_))
        return fm.height() / k_;
    const QRectF r = fm.boundingRect(QRectF(0, 0, width * k_, kUnbounded), Qt::TextWordWrap, text);
    return std::max(r.height() / k_, fm.height() / k_);
}

// Splits text into lines that can be drawn separately. Empty text still gives one empty line, and
// "a\n\nb" gives "a", an empty line and "b", so blank lines keep their space.
QStringList Canvas::wrappedLines(const TextStyle &style, const QString &text, double width) const
{
    const Font &f = resolved(style);
    QTextOption option;
    // A word wider than the column is broken inside the word here, unlike in textHeight and
    // paintText, which break at word boundaries.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QStringList lines;
    for (const QString &paragraph : text.split(u'\n')) {
        if (paragraph.trimmed().isEmpty()) {
            lines.append(QString());
            continue;
        }
        QTextLayout layout(paragraph, f.font, &writer_);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Setting the width is what breaks the line, so textStart and textLength can be read
            // only afterwards.
            line.setLineWidth(width * k_);
            lines.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
    }
    return lines;
}

// Records the text with its rectangle in points; nothing reaches the painter until paint runs.
// Empty text leaves no operation behind.
void Canvas::text(const QRectF &rect, int flags, const TextStyle &style, const QString &text)
{
    if (text.isEmpty())
        return;
    operations_.emplace_back(drawing::Text{rect, flags, style, text});
}

void Canvas::fillRect(const QRectF &rect, const QColor &color)
{
    operations_.emplace_back(drawing::Fill{rect, color});
}

void Canvas::strokeRect(const QRectF &rect, const QColor &color, double width)
{
    operations_.emplace_back(drawing::Frame{rect, color, width});
}

void Canvas::roundedRect(const QRectF &rect, double radius, const QColor &border, double width)
{
    operations_.emplace_back(drawing::RoundedFrame{rect, radius, border, width});
}

void Canvas::line(const QPointF &from, const QPointF &to, const QColor &color, double width)
{
    operations_.emplace_back(drawing::Line{from, to, color, width});
}

void Canvas::logoCircle(const QRectF &rect, const QImage &image, double inset, const QColor &border, double width)
{
    operations_.emplace_back(drawing::Logo{rect, image, inset, border, width});
}

// The break is an operation in the same list as the drawing, so its position decides which
// operations fall on the next page.
void Canvas::newPage()
{
    operations_.emplace_back(drawing::PageBreak{});
}

namespace {

// Merges several lambdas into one object with an overload for each, so that std::visit picks the
// one matching the operation's type. With no catch-all among them, a new operation type without a
// lambda fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The same text as the painter lays it out: a line break starts a line,
// carriage returns and tabs are blanks.
QString painterText(QString text)
{
    // Each character is replaced by exactly one other, so positions in the result match those in
    // the original text.
    for (QChar &c : text) {
        if (c == u'\n')
            c = QChar::LineSeparator;
        else if (c == u'\r' || c == u'\t')
            c = u' ';
    }
    return text;
}

// Below this many device units (a tenth of a point at 300 dpi) a letter is
// where the layout put it.
constexpr double kPositionTolerance = 0.4;
// Device units a text block may pass its rectangle by without being clipped.
constexpr double kClipSlack = 1;

}  // namespace

// Replays the recorded operations without clearing them. Page breaks go to the writer, not through
// the painter, so the painter has to be active on that same writer for drawing and breaks to stay
// in step.
void Canvas::paint(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const drawing::Operation &operation : operations_) {
        std::visit(Overloaded{
                       [&](const drawing::Text &t) { paintText(painter, t); },
                       [&](const drawing::Fill &f) { painter.fillRect(dev(f.rect), f.color); },
                       [&](const drawing::Frame &f) {
                           painter.save();
                           // Pen widths are scaled like coordinates: 0.5 points becomes about 2.08
                           // units. A width of 0 is Qt's cosmetic hairline, not an absent line.
                           QPen pen(f.color, f.width * k_);
                           // Qt's default join bevels the corners; a miter keeps them square.
                           pen.setJoinStyle(Qt::MiterJoin);
                           painter.setPen(pen);
                           painter.setBrush(Qt::NoBrush);
                           painter.drawRect(dev(f.rect));
                           painter.restore();
                       },
                       [&](const drawing::RoundedFrame &f) {
                           painter.save();
                           painter.setPen(QPen(f.color, f.width * k_));
                           painter.setBrush(Qt::NoBrush);
                           painter.drawRoundedRect(dev(f.rect), f.radius * k_, f.radius * k_);
                           painter.restore();
                       },
                       [&](const drawing::Line &l) {
                           painter.save();
                           // A flat cap ends the line at its end points. Qt's default square cap
                           // would lengthen a 1 point line by half a point at each end.
                           painter.setPen(QPen(l.color, l.width * k_, Qt::SolidLine, Qt::FlatCap));
                           painter.drawLine(dev(l.from), dev(l.to));
                           painter.restore();
                       },
                       [&](const drawing::Logo &l) { paintLogo(painter, l); },
                       [&](const drawing::PageBreak &) { writer_.newPage(); },
                   },
                   operation);
    }
}

void Canvas::paintText(QPainter &painter, const drawing::Text &t) const
{
    const Font &f = resolved(t.style);
    painter.setFont(f.font);
    painter.setPen(t.style.color);
    const QRectF target = dev(t.rect);
    // This is the same test as in textHeight, so text measured as one line is also painted as one.
    // Wrapping is switched on only when the text has a line break or is too wide for its
    // rectangle.
    const bool oneLine = !t.text.contains(u'\n') && advance(f, t.text) <= target.width();
    painter.drawText(target, oneLine ? t.flags : t.flags | Qt::TextWordWrap, t.text);
}

// Draws from back to front: white disc, image, then border. A null image leaves the disc and its
// border.
void Canvas::paintLogo(QPainter &painter, const drawing::Logo &l) const
{
    const QRectF disc = dev(l.rect);
    const double width = l.width * k_;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(disc);
    if (!l.image.isNull()) {
        const QRectF box = dev(l.rect.adjusted(l.inset, l.inset, -l.inset, -l.inset));
        // Scales the image to the largest size that fits the box without distortion, then centres
        // it. An image of 400 by 200 in a box of 100 by 100 becomes 100 by 50, with 25 free above
        // and below.
        QSizeF fitted = QSizeF(l.image.size()).scaled(box.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), fitted);
        target.moveCenter(box.center());
        QPainterPath clip;
        // The clip ends at the inner edge of the border, one full border width inside the disc, so
        // image corners cannot show through or beyond the ring.
        clip.addEllipse(disc.adjusted(width, width, -width, -width));
        painter.setClipPath(clip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(target, l.image);
        // The border lies outside the clip, so the clip has to go before it is drawn. The final
        // restore brings back whatever clip the painter had on entry.
        painter.setClipping(false);
    }
    painter.setPen(QPen(l.border, width));
    painter.setBrush(Qt::NoBrush);
    // A stroke straddles its path, so moving the path in by half the width puts the outer edge of
    // the ring exactly on the disc's edge.
    const double half = width / 2;
    painter.drawEllipse(disc.adjusted(half, half, -half, -half));
    painter.restore();
}

// Follows QPainter::drawText(rect, flags, text): lines laid out from the top
// with the font's leading between them, the block aligned in the rectangle (a
// centred block on whole device units), each line aligned by its advance, and
// the rectangle clipping a block that does not fit in it.
PlacedText Canvas::place(const drawing::Text &t, const std::function<double(QChar)> &advanceOf) const
{
    // Most texts are one line that fits, set with the output's own widths:
    // placed from the font's line box without a layout of their own.
    const Font &f = resolved(t.style);
    const QRectF r = dev(t.rect);
    if (t.text.contains(u'\n') || t.text.contains(u'\r') || t.text.contains(u'\t'))
        return placeLaidOut(t, advanceOf);
    const double width = advance(f, t.text);
    if (width > r.width())
        return placeLaidOut(t, advanceOf);
    // advanceOf gives the output's width of a character in points. If the sum is more than 0.4
    // units away from the width the layout measured, one run would let letters drift, and the
    // slower path splits the text instead.
    double expected = 0;
    for (QChar c : t.text)
        expected += advanceOf(c) * k_;
    if (std::abs(expected - width) > kPositionTolerance)
        return placeLaidOut(t, advanceOf);

    const double height = f.lineBoxHeight;
    // Top alignment keeps 0. Centring rounds halves down: a 43 unit line in a 50 unit rectangle
    // has 7 to spare, and -floor(-3.5 + 0.5) gives 3.
    double yoff = 0;
    if (t.flags & Qt::AlignBottom)
        yoff = r.height() - height;
    else if (t.flags & Qt::AlignVCenter)
        yoff = -std::floor(-(r.height() - height) / 2 + 0.5);
    double xoff = 0;
    if (t.flags & Qt::AlignRight)
        xoff = r.width() - width;
    else if (t.flags & Qt::AlignHCenter)
        xoff = (r.width() - width) / 2;
    PlacedText placed;
    // The test uses the full line box, not the inked area, and allows one unit on each side: a box
    // 0.8 units too tall passes, one 2 units too tall is marked as clipped.
    placed.clipped = !r.adjusted(-kClipSlack, -kClipSlack, kClipSlack, kClipSlack)
                          .contains(QRectF(r.x() + xoff, r.y() + yoff, width, height));
    // Trailing blanks are dropped from the run but were counted in the width, so they still affect
    // right and centred alignment. Text made only of blanks yields no run.
    qsizetype end = t.text.size();
    while (end > 0 && t.text.at(end - 1).isSpace())
        --end;
    if (end > 0)
        placed.runs.push_back({t.text.left(end), QPointF(r.x() + xoff, r.y() + yoff + f.lineAscent) / k_});
    return placed;
}

// Lays the text out in full, aligns each line, and cuts a line into runs wherever the output's
// widths stray from the layout. The advance parameter hides the member function of that name,
// hence this->advance for the measured width.
PlacedText Canvas::placeLaidOut(const drawing::Text &t, const std::function<double(QChar)> &advance) const
{
    PlacedText placed;
    const Font &f = resolved(t.style);
    const QRectF r = dev(t.rect);
    const bool oneLine = !t.text.contains(u'\n') && this->advance(f, t.text) <= r.width();
    const int flags = oneLine ? t.flags : t.flags | Qt::TextWordWrap;
    const bool wordWrap = flags & Qt::TextWordWrap;

    const QString text = painterText(t.text);
    QTextLayout layout(text, f.font, &writer_);
    QTextOption option;
    // Lines are laid out flush left and shifted by hand below, because the alignment arrives as
    // painter flags.
    option.setAlignment(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WordWrap);
    if (!wordWrap)
        option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    // A line that must not wrap gets a width far beyond any page, so the layout finds no reason to
    // break it. A negative rectangle width is raised to 0.
    const double lineWidth = wordWrap ? std::max(0.0, r.width()) : double(0x01000000);
    const double leading = f.metrics.leading();
    double height = -leading;
    double width = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        height += leading;
        line.setPosition(QPointF(0, height));
        height += line.height();
        width = std::max(width, line.naturalTextWidth());
        // The line that reaches the bottom is kept and later ones are not laid out. In a rectangle
        // 80 high, the lines above stop after the second, and the block's height of 102 then marks
        // it as clipped.
        if (height >= r.height())
            break;
    }
    layout.endLayout();

    double yoff = 0;
    if (flags & Qt::AlignBottom)
        yoff = r.height() - height;
    else if (flags & Qt::AlignVCenter)
        yoff = -std::floor(-(r.height() - height) / 2 + 0.5);
    // This offset of the widest line serves the clip test alone; each line gets its own offset in
    // the loop below.
    double blockX = 0;
    if (flags & Qt::AlignRight)
        blockX = r.width() - width;
    else if (flags & Qt::AlignHCenter)
        blockX = std::floor((r.width() - width) / 2 + 0.5);
    // The painter clips a block that leaves its rectangle; a line box taller
    // than the rectangle by its rounding up to whole device units cuts no ink,
    // and a clip for it would cost every text a few operators.
    const QRectF bounds(r.x() + blockX, r.y() + yoff, width, height);
    placed.clipped = !r.adjusted(-kClipSlack, -kClipSlack, kClipSlack, kClipSlack).contains(bounds);

    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const double lineAdvance = line.horizontalAdvance();
        double xoff = 0;
        if (flags & Qt::AlignRight)
            xoff = r.width() - lineAdvance;
        else if (flags & Qt::AlignHCenter)
            xoff = (r.width() - lineAdvance) / 2;
        const double left = r.x() + xoff + line.x();
        const double baseline = r.y() + yoff + line.y() + line.ascent();

        const int start = line.textStart();
        int end = start + line.textLength();
        // The line separator counts as a space too, so it goes along with trailing blanks. A blank
        // line produces no run, though it has already taken its height in the block.
        while (end > start && text.at(end - 1).isSpace())
            --end;
        if (end == start)
            continue;
        const double lineStart = line.cursorToX(start);
        // Where the output's own widths put the letters, from the run's start.
        double runX = 0;
        int runStart = start;
        // Ends the current run before the given index. Its origin is on the baseline and is
        // converted back to points.
        auto closeRun = [&](int at) {
            placed.runs.push_back({text.mid(runStart, at - runStart), QPointF(left + runX, baseline) / k_});
        };
        // Compares the layout's position of each letter with the sum of the output's widths. If
        // the output has 20 units a letter and the layout 20.3, the second letter is off by 0.3
        // and stays, the third is off by 0.6 and opens a new run at 40.6. Restarting from the
        // actual position keeps the error from building up along the line.
        double expected = 0;
        for (int c = start; c < end; ++c) {
            if (c > start) {
                const double actual = line.cursorToX(c) - lineStart;
                if (std::abs(actual - expected) > kPositionTolerance) {
                    closeRun(c);
                    runStart = c;
                    runX = actual;
                    expected = actual;
                }
            }
            expected += advance(text.at(c)) * k_;
        }
        closeRun(end);
    }
    return placed;
}

Item gapItem(double height)
{
    Item item;
    item.height = height;
    item.gap = true;
    // The page functions call paint without testing it, so a gap needs a function that does
    // nothing rather than none.
    item.paint = [](Canvas &, double, double, double) {};
    return item;
}

Item textItem(const Canvas &canvas, double width, const TextStyle &style, const QString &text, Qt::Alignment align)
{
    Item item;
    item.height = canvas.textHeight(style, text, width);
    // Painting happens after this function has returned, so everything is captured by value. The
    // height holds only for the width it was measured with, so the item should be painted at that
    // same width.
    item.paint = [style, text, align, h = item.height](Canvas &c, double x, double y, double w) {
        c.text(QRectF(x, y, w, h), int(align | Qt::AlignTop), style, text);
    };
    return item;
}

// Makes one item per wrapped line, which lets a page break fall between the lines of a paragraph.
// Empty text still gives one blank line of height.
Items paragraphItems(const Canvas &canvas, double width, const TextStyle &style, const QString &text)
{
    Items items;
    const double height = canvas.lineHeight(style);
    for (const QString &line : canvas.wrappedLines(style, text, width)) {
        Item item;
        item.height = height;
        item.paint = [style, line, height](Canvas &c, double x, double y, double w) {
            c.text(QRectF(x, y, w, height), int(Qt::AlignLeft | Qt::AlignTop), style, line);
        };
        items.push_back(std::move(item));
    }
    return items;
}

Item edgeRowItem(const Canvas &canvas, const TextStyle &leftStyle, const QString &left, const TextStyle &rightStyle,
                 const QString &right)
{
    Item item;
    const double lh = canvas.lineHeight(leftStyle);
    const double rh = canvas.lineHeight(rightStyle);
    item.height = std::max(lh, rh);
    // The closure copies item as it stands at this point, so the height has to be set before it.
    // The shorter text is centred: with line heights of 12 and 20, the first moves down by 4.
    item.paint = [=](Canvas &c, double x, double y, double w) {
        // The right text gets its own width plus one point of slack, but at most half the row. In
        // a row of 500, a right text of 80 leaves 419 for the left one, and a right text of 300 is
        // held to 250.
        const double rightWidth = std::min(w / 2, c.textWidth(rightStyle, right) + 1);
        c.text(QRectF(x, y + (item.height - lh) / 2, w - rightWidth, lh), Qt::AlignLeft | Qt::AlignTop, leftStyle,
               left);
        c.text(QRectF(x + w - rightWidth, y + (item.height - rh) / 2, rightWidth, rh), Qt::AlignRight | Qt::AlignTop,
               rightStyle, right);
    };
    return item;
}

// Joins the parts into one item, which the page loop cannot split. The parts' gap, keepWithNext
// and repeatHeader marks are not carried over, so any that are still wanted have to be set on the
// result.
Item keepTogether(const Items &items)
{
    Item whole;
    for (const Item &part : items)
        whole.height += part.height;
    whole.paint = [items](Canvas &c, double x, double y, double w) {
        for (const Item &part : items) {
            part.paint(c, x, y, w);
            y += part.height;
        }
    };
    return whole;
}

namespace {

QList<double> columnWidths(const TableLayout &layout, int columns, double width)
{
    // Columns without a share count as 1 and surplus shares are ignored. For three columns, a
    // width of 400 and shares of just {2}, the widths are 200, 100 and 100. The shares used must
    // not add up to 0, since their sum is the divisor.
    QList<double> flex = layout.flex;
    while (flex.size() < columns)
        flex.append(1.0);
    double total = 0;
    for (int i = 0; i < columns; ++i)
        total += flex[i];
    QList<double> widths;
    for (int i = 0; i < columns; ++i)
        widths.append(width * flex[i] / total);
    return widths;
}

// The tallest cell sets the height for the whole row. Missing cells are treated as empty but still
// get their fill and border, and cells beyond the last column are ignored.
Item rowItem(const Canvas &canvas, const QList<double> &widths, const QStringList &cells, const TextStyle &style,
             const QList<Qt::Alignment> &align, const QColor &fill, const TableLayout &layout)
{
    const double inset = layout.inset;
    // The vertical padding falls back to the horizontal inset when it is not set. It is added once
    // above and once below the tallest text.
    const double pad = layout.verticalInset.value_or(inset);
    double height = 0;
    for (int i = 0; i < widths.size(); ++i) {
        const QString text = i < cells.size() ? cells[i] : QString();
        height = std::max(height, canvas.textHeight(style, text, std::max(1.0, widths[i] - 2 * inset)));
    }
    height += 2 * pad;

    Item item;
    item.height = height;
    // The two grid values are captured on their own because using layout inside the closure would
    // copy the whole table into each row. The passed width is ignored: the column widths were
    // fixed when the heights were measured.
    item.paint = [=, grid = layout.gridColor, gridWidth = layout.gridWidth](Canvas &c, double x, double y, double) {
        double cx = x;
        for (int i = 0; i < widths.size(); ++i) {
            const QRectF cell(cx, y, widths[i], height);
            if (fill.isValid())
                c.fillRect(cell, fill);
            const QString text = i < cells.size() ? cells[i] : QString();
            c.text(cell.adjusted(inset, pad, -inset, -pad), int(align.value(i, Qt::AlignLeft) | Qt::AlignTop),
                   style, text);
            // The border comes last because the next cell's fill covers half of the shared edge;
            // that cell's own border then draws the edge again.
            c.strokeRect(cell, grid, gridWidth);
            cx += widths[i];
        }
    };
    return item;
}

}  // namespace

Items tableItems(const Canvas &canvas, double width, const TableLayout &layout)
{
    const int columns = int(layout.headers.size());
    const QList<double> widths = columnWidths(layout, columns, width);

    QList<Qt::Alignment> headerAlign;
    QList<Qt::Alignment> cellAlign;
    for (int i = 0; i < columns; ++i) {
        // A header without its own alignment takes that of its column and is centred if there is
        // none, whereas body cells fall back to the left.
        headerAlign.append(layout.headerAlign.value(i, layout.align.value(i, Qt::AlignHCenter)));
        cellAlign.append(layout.align.value(i, Qt::AlignLeft));
    }

    TextStyle headerStyle = style(layout.headerSize, true, Qt::white);
    TextStyle cellStyle = style(layout.cellSize);

    // Shared because each body row points to the same header, ready to be repeated at the top of a
    // later page.
    auto header = std::make_shared<Item>(
        rowItem(canvas, widths, layout.headers, headerStyle, headerAlign, layout.headerFill, layout));
    // Set before the header is copied into the list, since the page loop reads the mark from that
    // copy.
    header->keepWithNext = true;

    Items items;
    items.push_back(*header);
    // A table without rows shows the placeholder as its single row, so the header has something to
    // stay with.
    const QList<QStringList> rows = layout.rows.isEmpty() ? QList<QStringList>{layout.placeholder} : layout.rows;
    for (const QStringList &row : rows) {
        Item item = rowItem(canvas, widths, row, cellStyle, cellAlign, QColor(), layout);
        item.repeatHeader = header;
        items.push_back(std::move(item));
    }
    return items;
}

void setUpWriter(QPdfWriter &writer, const PageFrame &frame, const QString &title)
{
    // The writer's margins are zero so that the origin is the corner of the sheet; frame.margin is
    // applied by the page functions instead.
    writer.setPageLayout(QPageLayout(QPageSize(frame.size), frame.orientation, QMarginsF(0, 0, 0, 0),
                                     QPageLayout::Point));
    writer.setResolution(kResolution);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Lorvane"));
}

QSizeF pageSizePoints(const PageFrame &frame)
{
    QSizeF size = QPageSize(frame.size).size(QPageSize::Point);
    // Turns a portrait size on its side: A4 goes from 595 by 842 points to 842 by 595.
    if (frame.orientation == QPageLayout::Landscape)
        size.transpose();
    return size;
}

// The page functions paint at this same width, so items should be built with it or their heights
// will not match. A4 portrait with margins of 40 leaves 595 - 80 = 515 points.
double contentWidth(const PageFrame &frame)
{
    return pageSizePoints(frame).width() - 2 * frame.margin;
}

// Puts the header on the first page, the footer on each page and the continued item, if it has a
// paint function, at the top of later pages. An empty body still gives one page with header and
// footer.
void paintFlowingPages(Canvas &canvas, const PageFrame &frame, const Item &header, const Items &body,
                       const Item &footer, const Item &continued)
{
    const QSizeF page = pageSizePoints(frame);
    const double left = frame.margin;
    const double width = page.width() - 2 * frame.margin;
    const double top = frame.margin;
    const double bottom = page.height() - frame.margin - footer.height;

    auto paintFooter = [&] { footer.paint(canvas, left, bottom, width); };

    header.paint(canvas, left, top, width);
    double y = top + header.height;
    bool firstPage = true;
    bool placedOnPage = false;  // body items on the current page

    for (size_t i = 0; i < body.size(); ++i) {
        const Item &item = body[i];
        // A gap never opens a continued page.
        if (item.gap && !placedOnPage && !firstPage)
            continue;
        // A heading, the gap under it and a table's header row go with the
        // first thing that follows them.
        double needed = item.height;
        // Follows the chain of keepWithNext marks and adds the item that ends it. A heading of 20,
        // a gap of 6 and a row of 18, the first two marked, need 44 together. A mark on the last
        // item has nothing to add.
        for (size_t j = i; body[j].keepWithNext && j + 1 < body.size(); ++j)
            needed += body[j + 1].height;
        // A break requires something already placed on the page. An item too tall for the space is
        // therefore painted where it stands instead of leaving a page without body content.
        if (y + needed > bottom && placedOnPage) {
            // The footer has to be recorded before the break, or it would land on the next page.
            paintFooter();
            canvas.newPage();
            firstPage = false;
            y = top;
            placedOnPage = false;
            if (continued.paint) {
                continued.paint(canvas, left, y, width);
                y += continued.height;
            }
            // A gap that caused the break has done its work, and the next item starts directly at
            // the top.
            if (item.gap)
                continue;
            // Table body rows carry this header but the header row itself does not, so a break
            // just before a table does not print the header twice.
            if (item.repeatHeader) {
                item.repeatHeader->paint(canvas, left, y, width);
                y += item.repeatHeader->height;
            }
        }
        item.paint(canvas, left, y, width);
        y += item.height;
        placedOnPage = true;
    }
    paintFooter();
}

// Adds up full heights, gaps included, and accepts an exact fit. paintSinglePage does no such
// check, so this is the test to make before choosing it.
bool fitsOnePage(const PageFrame &frame, const Item &header, const Items &body, const Item &footer)
{
    double height = header.height + footer.height;
    for (const Item &item : body)
        height += item.height;
    return height <= pageSizePoints(frame).height() - 2 * frame.margin;
}

void paintSinglePage(Canvas &canvas, const PageFrame &frame, const Items &items, const Item &footer,
                     bool footerAtBottom)
{
    const QSizeF page = pageSizePoints(frame);
    const double left = frame.margin;
    const double width = page.width() - 2 * frame.margin;
    double y = frame.margin;
    for (const Item &item : items) {
        item.paint(canvas, left, y, width);
        y += item.height;
    }
    // The footer either sits on the bottom margin or follows directly under the last item.
    const double footerTop = footerAtBottom ? page.height() - frame.margin - footer.height : y;
    footer.paint(canvas, left, footerTop, width);
}

}  // namespace lorvane::documents
