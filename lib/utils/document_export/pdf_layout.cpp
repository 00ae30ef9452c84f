#include "lib/utils/document_export/pdf_layout.h"

#include "lib/utils/document_export/document_export.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>

namespace lorvane::documents {

namespace {

constexpr double kPointsPerInch = 72.0;
// Device units per inch: fine enough that rounding to device units is invisible.
constexpr int kResolution = 300;
// Far taller than any page: the height limit for measuring wrapped text.
constexpr double kUnbounded = 1e6;

}  // namespace

Canvas::Canvas(QPdfWriter &writer, QPainter &painter)
    : writer_(writer), painter_(painter), k_(writer.resolution() / kPointsPerInch)
{
    painter_.setRenderHint(QPainter::Antialiasing, true);
}

const Canvas::Font &Canvas::resolved(const TextStyle &style) const
{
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
        it = fonts_.emplace(key, Font{f, QFontMetricsF(f, &writer_)}).first;
    }
    return it->second;
}

QFont Canvas::font(const TextStyle &style) const
{
    return resolved(style).font;
}

double Canvas::textWidth(const TextStyle &style, const QString &text) const
{
    return resolved(style).metrics.horizontalAdvance(text) / k_;
}

double Canvas::lineHeight(const TextStyle &style) const
{
    return resolved(style).metrics.height() / k_;
}

double Canvas::textHeight(const TextStyle &style, const QString &text, double width) const
{
    const QFontMetricsF &fm = resolved(style).metrics;
    // Most texts fit on one line; only the others need a wrapping layout.
    if (text.isEmpty() || (fm.horizontalAdvance(text) <= width * k_ && !text.contains(u'\n')))
        return fm.height() / k_;
    const QRectF r = fm.boundingRect(QRectF(0, 0, width * k_, kUnbounded), Qt::TextWordWrap, text);
    return std::max(r.height() / k_, fm.height() / k_);
}

QStringList Canvas::wrappedLines(const TextStyle &style, const QString &text, double width) const
{
    const Font &f = resolved(style);
    QTextOption option;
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
            line.setLineWidth(width * k_);
            lines.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
    }
    return lines;
}

void Canvas::text(const QRectF &rect, int flags, const TextStyle &style, const QString &text)
{
    if (text.isEmpty())
        return;
    const Font &f = resolved(style);
    painter_.setFont(f.font);
    painter_.setPen(style.color);
    const QRectF target = dev(rect);
    const bool oneLine = f.metrics.horizontalAdvance(text) <= target.width() && !text.contains(u'\n');
    painter_.drawText(target, oneLine ? flags : flags | Qt::TextWordWrap, text);
}

void Canvas::fillRect(const QRectF &rect, const QColor &color)
{
    painter_.fillRect(dev(rect), color);
}

void Canvas::strokeRect(const QRectF &rect, const QColor &color, double width)
{
    painter_.save();
    QPen pen(color, width * k_);
    pen.setJoinStyle(Qt::MiterJoin);
    painter_.setPen(pen);
    painter_.setBrush(Qt::NoBrush);
    painter_.drawRect(dev(rect));
    painter_.restore();
}

void Canvas::roundedRect(const QRectF &rect, double radius, const QColor &border, double width)
{
    painter_.save();
    painter_.setPen(QPen(border, width * k_));
    painter_.setBrush(Qt::NoBrush);
    painter_.drawRoundedRect(dev(rect), radius * k_, radius * k_);
    painter_.restore();
}

void Canvas::line(const QPointF &from, const QPointF &to, const QColor &color, double width)
{
    painter_.save();
    painter_.setPen(QPen(color, width * k_, Qt::SolidLine, Qt::FlatCap));
    painter_.drawLine(dev(from), dev(to));
    painter_.restore();
}

void Canvas::logoCircle(const QRectF &rect, const QImage &image, double inset, const QColor &border, double width)
{
    const QRectF disc = dev(rect);
    painter_.save();
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(Qt::white);
    painter_.drawEllipse(disc);
    if (!image.isNull()) {
        const QRectF box = dev(rect.adjusted(inset, inset, -inset, -inset));
        QSizeF fitted = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), fitted);
        target.moveCenter(box.center());
        QPainterPath clip;
        clip.addEllipse(disc.adjusted(width * k_, width * k_, -width * k_, -width * k_));
        painter_.setClipPath(clip);
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter_.drawImage(target, image);
        painter_.setClipping(false);
    }
    painter_.setPen(QPen(border, width * k_));
    painter_.setBrush(Qt::NoBrush);
    const double half = width * k_ / 2;
    painter_.drawEllipse(disc.adjusted(half, half, -half, -half));
    painter_.restore();
}

Item gapItem(double height)
{
    Item item;
    item.height = height;
    item.gap = true;
    item.paint = [](Canvas &, double, double, double) {};
    return item;
}

Item textItem(const Canvas &canvas, double width, const TextStyle &style, const QString &text, Qt::Alignment align)
{
    Item item;
    item.height = canvas.textHeight(style, text, width);
    item.paint = [style, text, align, h = item.height](Canvas &c, double x, double y, double w) {
        c.text(QRectF(x, y, w, h), int(align | Qt::AlignTop), style, text);
    };
    return item;
}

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
    item.paint = [=](Canvas &c, double x, double y, double w) {
        const double rightWidth = std::min(w / 2, c.textWidth(rightStyle, right) + 1);
        c.text(QRectF(x, y + (item.height - lh) / 2, w - rightWidth, lh), Qt::AlignLeft | Qt::AlignTop, leftStyle,
               left);
        c.text(QRectF(x + w - rightWidth, y + (item.height - rh) / 2, rightWidth, rh), Qt::AlignRight | Qt::AlignTop,
               rightStyle, right);
    };
    return item;
}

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

Item rowItem(const Canvas &canvas, const QList<double> &widths, const QStringList &cells, const TextStyle &style,
             const QList<Qt::Alignment> &align, const QColor &fill, const TableLayout &layout)
{
    const double inset = layout.inset;
    const double pad = layout.verticalInset.value_or(inset);
    double height = 0;
    for (int i = 0; i < widths.size(); ++i) {
        const QString text = i < cells.size() ? cells[i] : QString();
        height = std::max(height, canvas.textHeight(style, text, std::max(1.0, widths[i] - 2 * inset)));
    }
    height += 2 * pad;

    Item item;
    item.height = height;
    item.paint = [=, grid = layout.gridColor, gridWidth = layout.gridWidth](Canvas &c, double x, double y, double) {
        double cx = x;
        for (int i = 0; i < widths.size(); ++i) {
            const QRectF cell(cx, y, widths[i], height);
            if (fill.isValid())
                c.fillRect(cell, fill);
            const QString text = i < cells.size() ? cells[i] : QString();
            c.text(cell.adjusted(inset, pad, -inset, -pad), int(align.value(i, Qt::AlignLeft) | Qt::AlignTop),
                   style, text);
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
        headerAlign.append(layout.headerAlign.value(i, layout.align.value(i, Qt::AlignHCenter)));
        cellAlign.append(layout.align.value(i, Qt::AlignLeft));
    }

    TextStyle headerStyle = style(layout.headerSize, true, Qt::white);
    TextStyle cellStyle = style(layout.cellSize);

    auto header = std::make_shared<Item>(
        rowItem(canvas, widths, layout.headers, headerStyle, headerAlign, layout.headerFill, layout));
    header->keepWithNext = true;

    Items items;
    items.push_back(*header);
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
    writer.setPageLayout(QPageLayout(QPageSize(frame.size), frame.orientation, QMarginsF(0, 0, 0, 0),
                                     QPageLayout::Point));
    writer.setResolution(kResolution);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Lorvane"));
}

namespace {

QSizeF pageSizePoints(const PageFrame &frame)
{
    QSizeF size = QPageSize(frame.size).size(QPageSize::Point);
    if (frame.orientation == QPageLayout::Landscape)
        size.transpose();
    return size;
}

}  // namespace

double contentWidth(const PageFrame &frame)
{
    return pageSizePoints(frame).width() - 2 * frame.margin;
}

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
        for (size_t j = i; body[j].keepWithNext && j + 1 < body.size(); ++j)
            needed += body[j + 1].height;
        if (y + needed > bottom && placedOnPage) {
            paintFooter();
            canvas.writer().newPage();
            firstPage = false;
            y = top;
            placedOnPage = false;
            if (continued.paint) {
                continued.paint(canvas, left, y, width);
                y += continued.height;
            }
            if (item.gap)
                continue;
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
    const double footerTop = footerAtBottom ? page.height() - frame.margin - footer.height : y;
    footer.paint(canvas, left, footerTop, width);
}

}  // namespace lorvane::documents
