#pragma once

// The small layout engine behind every PDF of the document builder: a canvas
// that speaks points and records what it draws, items of known height, text
// tables whose header row repeats on each page, and the two page frames (one
// page, or pages that flow with a letterhead on the first and a footer on
// every one).

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <tuple>
#include <variant>
#include <vector>

namespace lorvane::documents {

namespace colors {
inline const QColor navy = QColor::fromRgba(0xFF001948);
inline const QColor label = QColor::fromRgba(0xFF616161);       // motto, field labels
inline const QColor smallPrint = QColor::fromRgba(0xFF757575);  // footer, signature lines
inline const QColor rule = QColor::fromRgba(0xFFBDBDBD);        // thin rules, boxes, empty cells
inline const QColor statBorder = QColor::fromRgba(0xFFE0E0E0);
inline const QColor money = QColor::fromRgba(0xFF388E3C);
inline const QColor loss = QColor::fromRgba(0xFFD32F2F);
inline const QColor legendHeader = QColor::fromRgba(0xFF44464F);
inline const QColor teacher = QColor::fromRgba(0xFF6B7280);
inline const QColor shadedRow = QColor::fromRgba(0xFFF3F4F6);
}  // namespace colors

struct TextStyle {
    double size = 9;  // points
    bool bold = false;
    bool italic = false;
    QColor color = Qt::black;
    double letterSpacing = 0;  // points between letters

    TextStyle withColor(const QColor &c) const { auto s = *this; s.color = c; return s; }
    TextStyle asBold() const { auto s = *this; s.bold = true; return s; }
};

inline TextStyle style(double size, bool bold = false, QColor color = Qt::black)
{
    TextStyle s;
    s.size = size;
    s.bold = bold;
    s.color = color;
    return s;
}

// What the canvas was asked to draw, in points, kept until the document is
// complete: only then is it known whether the standard PDF fonts can show all
// of its text, and so which PDF output writes it.
namespace drawing {
struct Text {
    QRectF rect;
    int flags = 0;
    TextStyle style;
    QString text;
};
struct Fill {
    QRectF rect;
    QColor color;
};
struct Frame {
    QRectF rect;
    QColor color;
    double width = 0;
};
struct RoundedFrame {
    QRectF rect;
    double radius = 0;
    QColor color;
    double width = 0;
};
struct Line {
    QPointF from;
    QPointF to;
    QColor color;
    double width = 0;
};
struct Logo {
    QRectF rect;
    QImage image;
    double inset = 0;
    QColor border;
    double width = 0;
};
struct PageBreak {};
using Operation = std::variant<Text, Fill, Frame, RoundedFrame, Line, Logo, PageBreak>;
}  // namespace drawing

// A text placed as Qt's painter places it in its rectangle: runs of letters,
// each from the left end of its baseline, in points.
struct PlacedText {
    struct Run {
        QString text;
        QPointF origin;
    };
    std::vector<Run> runs;
    // Part of the text lies outside its rectangle, which clips it.
    bool clipped = false;
};

// Everything in points. The layout measures with the document font on the PDF
// writer; the drawing is recorded and written out at the end, either with the
// standard PDF fonts or by Qt's PDF engine on the writer (see paint()).
class Canvas {
public:
    explicit Canvas(QPdfWriter &writer);

    QFont font(const TextStyle &style) const;
    double textWidth(const TextStyle &style, const QString &text) const;
    double lineHeight(const TextStyle &style) const;
    // Height of the text wrapped at word boundaries into `width`.
    double textHeight(const TextStyle &style, const QString &text, double width) const;
    // The lines the text breaks into across `width`: at its line breaks, between
    // words, and inside a word too long for a line of its own.
    QStringList wrappedLines(const TextStyle &style, const QString &text, double width) const;

    void text(const QRectF &rect, int flags, const TextStyle &style, const QString &text);
    void fillRect(const QRectF &rect, const QColor &color);
    void strokeRect(const QRectF &rect, const QColor &color, double width);
    void roundedRect(const QRectF &rect, double radius, const QColor &border, double width);
    void line(const QPointF &from, const QPointF &to, const QColor &color, double width);
    // A circular logo: white disc, image fitted and centred inside `inset`, border.
    void logoCircle(const QRectF &rect, const QImage &image, double inset, const QColor &border, double width);
    void newPage();

    const std::vector<drawing::Operation> &operations() const { return operations_; }
    // Plays the drawing into a painter open on the writer, page breaks included.
    void paint(QPainter &painter) const;

    // The size in points at which Qt's engine prints the style: the font is
    // scaled to whole device pixels, and the layout measured at that size.
    double printedSize(const TextStyle &style) const;
    // The letter spacing in points as that engine scales it.
    double printedLetterSpacing(const TextStyle &style) const;
    // Where the painter would put the text's letters. `advance` gives a
    // letter's width in the output's own font, in points, spacing included:
    // a run breaks wherever the layout's positions (kerning, rounding) part
    // from those widths by more than a hair, so every letter lands where the
    // layout put it.
    PlacedText place(const drawing::Text &text, const std::function<double(QChar)> &advance) const;

private:
    struct Font {
        QFont font;
        QFontMetricsF metrics;
        double printedSize = 0;
        double printedSpacing = 0;
        // One line of Qt's text layout in this font, device units (see place()).
        double lineAscent = 0;
        double lineBoxHeight = 0;
        // Advances of the texts measured so far: the layout measures a text
        // before the output places it, and the shaping is what costs.
        mutable QHash<QString, double> advances;
    };
    double advance(const Font &font, const QString &text) const;
    PlacedText placeLaidOut(const drawing::Text &text, const std::function<double(QChar)> &advance) const;
    // Resolving a font goes through the process-wide font database (and its lock);
    // a document asks for the same handful of styles hundreds of times.
    const Font &resolved(const TextStyle &style) const;

    QRectF dev(const QRectF &r) const { return {r.x() * k_, r.y() * k_, r.width() * k_, r.height() * k_}; }
    QPointF dev(const QPointF &p) const { return p * k_; }
    void paintText(QPainter &painter, const drawing::Text &text) const;
    void paintLogo(QPainter &painter, const drawing::Logo &logo) const;

    QPdfWriter &writer_;
    double k_;  // device units per point
    mutable std::map<std::tuple<double, bool, bool, double>, Font> fonts_;
    std::vector<drawing::Operation> operations_;
};

// One part of a page of known height, painted at (x, y) across `width`.
struct Item {
    double height = 0;
    std::function<void(Canvas &, double x, double y, double width)> paint;
    // A table's header row: painted first when this item opens a new page.
    std::shared_ptr<const Item> repeatHeader;
    // Moves to the next page together with the following item (and that one
    // with its own, while they are chained).
    bool keepWithNext = false;
    // Space that is dropped at the top of a continued page.
    bool gap = false;
};
using Items = std::vector<Item>;

Item gapItem(double height);
// A paragraph wrapped across the width.
Item textItem(const Canvas &canvas, double width, const TextStyle &style, const QString &text,
              Qt::Alignment align = Qt::AlignLeft);
// A paragraph as one item per line, so that a long one continues on the next
// page instead of running off this one.
Items paragraphItems(const Canvas &canvas, double width, const TextStyle &style, const QString &text);
// Two texts on one line, one at each edge.
Item edgeRowItem(const Canvas &canvas, const TextStyle &leftStyle, const QString &left,
                 const TextStyle &rightStyle, const QString &right);

// Items painted as one, so they never part across a page break.
Item keepTogether(const Items &items);

struct TableLayout {
    QStringList headers;
    QList<QStringList> rows;
    // A table with no rows still gets exactly this one row.
    QStringList placeholder;
    // Per column; a missing entry means left for cells and centred for headers.
    QList<Qt::Alignment> align;
    QList<Qt::Alignment> headerAlign;
    // Relative column widths; empty means equal shares.
    QList<double> flex;
    double headerSize = 9;
    double cellSize = 9;
    QColor headerFill = colors::navy;
    QColor gridColor = Qt::black;
    double gridWidth = 1;
    double inset = 5;
    // Above and below the text of a cell, when it differs from `inset`.
    std::optional<double> verticalInset;
};

// The header item (kept with the first row) followed by one item per row.
Items tableItems(const Canvas &canvas, double width, const TableLayout &layout);

struct PageFrame {
    QPageSize::PageSizeId size = QPageSize::A4;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    double margin = 32;
};

// Prepares the writer for the frame (page size, no printer margins, metadata).
void setUpWriter(QPdfWriter &writer, const PageFrame &frame, const QString &title);
double contentWidth(const PageFrame &frame);
// The page in points, turned for landscape.
QSizeF pageSizePoints(const PageFrame &frame);

// Pages that flow: `header` on the first page only, `continued` (when it has a
// painter) at the top of every later page, `footer` at the bottom of every
// page, the body items placed one after another across as many pages as they
// need.
void paintFlowingPages(Canvas &canvas, const PageFrame &frame, const Item &header, const Items &body,
                       const Item &footer, const Item &continued = {});

// Whether the header and every body item fit on the first page above the footer.
bool fitsOnePage(const PageFrame &frame, const Item &header, const Items &body, const Item &footer);

// One page: the items one after another, then the footer either at the bottom
// of the page or directly below the last item.
void paintSinglePage(Canvas &canvas, const PageFrame &frame, const Items &items, const Item &footer,
                     bool footerAtBottom);

}  // namespace lorvane::documents
