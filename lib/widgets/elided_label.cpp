/*
 * Wraps a text into a limited number of lines and draws them itself. One wrapping routine serves
 * both the height told to the layout and the painting, so the space reserved matches the lines
 * drawn. Changes of text or style ask for a new layout and a repaint.
 */
#include "lib/widgets/elided_label.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace lorvane {

// At least one line is kept, since the wrapping compares its count with `maxLines_ - 1`.
ElidedLabel::ElidedLabel(const QString &text, const TextStyle &style, int maxLines, QWidget *parent)
    : QWidget(parent), text_(text), style_(style), maxLines_(qMax(1, maxLines))
{
    // The palette carries the colour too, so that it reads like a label's.
    style_.applyTo(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text_);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == text_) {
        return;
    }
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

void ElidedLabel::setStyle(const TextStyle &style)
{
    style_ = style;
    style_.applyTo(this);
    updateGeometry();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    // Alignment moves the text inside the same lines, so a repaint is enough.
    alignment_ = alignment;
    update();
}

int ElidedLabel::lineHeight() const
{
    const QFontMetricsF metrics(style_.font);
    // Rounded up to whole pixels so that stacked lines do not overlap by a fraction.
    return int(std::ceil(qMax(metrics.height(), style_.lineSpacing())));
}

QStringList ElidedLabel::linesFor(int width) const
{
    QStringList lines;
    if (text_.isEmpty() || width <= 0) {
        return lines;
    }
    const QFontMetricsF metrics(style_.font);
    QTextLayout layout(text_, style_.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // The width must be set before the line's length is read, as it decides where the line
        // breaks.
        line.setLineWidth(width);
        // With two lines allowed, the first is taken as wrapped; at the second, the list holds one
        // entry and all remaining text is elided into it.
        if (lines.size() == maxLines_ - 1) {
            // Everything that is left goes on the last line, cut with an ellipsis.
            const QString rest = text_.mid(line.textStart()).simplified();
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetricsF metrics(style_.font);
    // The extra pixel keeps rounding from eliding a text that would just fit.
    const int natural = int(std::ceil(metrics.horizontalAdvance(text_))) + 1;
    return {natural, lineHeight()};
}

QSize ElidedLabel::minimumSizeHint() const { return {0, lineHeight()}; }

int ElidedLabel::heightForWidth(int width) const
{
    if (maxLines_ <= 1)
        return lineHeight();
    // An empty text still takes one line's height.
    return qMax(1, int(linesFor(width).size())) * lineHeight();
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(style_.font);
    p.setPen(style_.resolvedColor());
    const int h = lineHeight();
    int y = 0;
    for (const QString &line : linesFor(width())) {
        p.drawText(QRect(0, y, width(), h), int(alignment_ | Qt::AlignVCenter), line);
        y += h;
    }
}

}  // namespace lorvane
