/*
 * Holds the fonts, colours, tooltip, empty message and value axis that the painted charts share.
 * Each paint function saves the painter on entry and restores it on exit, so a caller's pen, brush
 * and font survive the call. Text is measured with the same font it is drawn in, which keeps boxes
 * and labels aligned.
 */
#include "lib/widgets/charts/chart_painting.h"

#include "lib/theme/app_colors.h"
#include "lib/theme/app_fonts.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/charts/chart_data.h"

#include <QFontMetricsF>
#include <QPainter>

namespace lorvane::charts {

QColor gridLineColor() { return AppTheme::color(ThemeRole::OutlineVariant); }
QColor axisLabelColor() { return AppTheme::color(ThemeRole::OnSurfaceVariant); }

QFont chartFont(int pixelSize, int weight)
{
    AppFonts::ensureLoaded();
    QFont font(AppFonts::family());
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

void paintTooltip(QPainter &painter, const QString &text, const QPointF &anchor, const QRectF &bounds)
{
    painter.save();
    const QFont font = chartFont(12, 700);
    const QFontMetricsF metrics(font);
    const QStringList lines = text.split(QLatin1Char('\n'));
    qreal textWidth = 0;
    for (const QString &line : lines) {
        textWidth = qMax(textWidth, metrics.horizontalAdvance(line));
    }
    // Leaves 8 pixels beside the widest line and 5 above and below the text.
    const QSizeF size(textWidth + 16, metrics.height() * lines.size() + 10);
    QRectF box(anchor.x() - size.width() / 2, anchor.y() - size.height() - 6, size.width(), size.height());
    // With no room above the anchor, the box flips to 6 pixels below it.
    if (box.top() < bounds.top()) {
        box.moveTop(anchor.y() + 6);
    }
    // With bounds from 0 to 200, an 80-wide box centred on 190 starts at 150 and is moved to 120.
    // The inner qMax keeps the upper limit from falling below the lower one when the box is wider
    // than the bounds; it then starts at the left edge.
    box.moveLeft(qBound(bounds.left(), box.left(), qMax(bounds.left(), bounds.right() - box.width())));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::withOpacity(AppColors::navy(), 0.92));
    painter.drawRoundedRect(box, 6, 6);
    painter.setFont(font);
    painter.setPen(QColor(0xFFF1F4FFu));
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

void paintEmptyText(QPainter &painter, const QRectF &area, const QString &text)
{
    painter.save();
    painter.setFont(chartFont(13));
    painter.setPen(AppTheme::color(ThemeRole::OnSurfaceVariant));
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text);
    painter.restore();
}

void paintValueAxis(QPainter &painter, const QRectF &plot, double axisMax, int reserved, int fontSize,
                    const std::function<QString(double)> &label)
{
    painter.save();
    painter.setFont(chartFont(fontSize));
    const QFontMetricsF metrics(painter.font());
    for (double tick : axisTicks(axisMax, plot.height())) {
        // The half pixel centres a one-pixel line on a pixel row. With the bottom at 200, a height
        // of 160 and an axis to 2000, tick 500 lands at 160.5.
        const qreal y = qRound(plot.bottom() - plot.height() * tick / axisMax) + 0.5;
        painter.setPen(QPen(gridLineColor(), 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(axisLabelColor());
        const QRectF box(plot.left() - reserved, y - metrics.height() / 2, reserved - 6, metrics.height());
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, label(tick));
    }
    // The base line at 0 keeps the bars standing on something.
    painter.setPen(QPen(gridLineColor(), 1));
    painter.drawLine(QPointF(plot.left(), plot.bottom() - 0.5), QPointF(plot.right(), plot.bottom() - 0.5));
    painter.restore();
}

}  // namespace lorvane::charts
