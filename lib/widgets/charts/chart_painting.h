#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <functional>

class QPainter;

// Pieces shared by the painted charts.
namespace lorvane::charts {

QColor gridLineColor();
QColor axisLabelColor();
// A chart's own small text (axis labels, captions) in the interface font.
QFont chartFont(int pixelSize, int weight = 400);

// The hover tooltip: light bold centred text on dark navy, placed above
// `anchor` (centre x, top y) and kept inside `bounds`.
void paintTooltip(QPainter &painter, const QString &text, const QPointF &anchor, const QRectF &bounds);

// The centred message a chart area shows instead of an empty chart.
void paintEmptyText(QPainter &painter, const QRectF &area, const QString &text);

// Horizontal grid lines and left-axis labels for a value axis from 0 to
// `axisMax` over `plot`; labels are right-aligned in the `reserved` strip.
void paintValueAxis(QPainter &painter, const QRectF &plot, double axisMax, int reserved, int fontSize,
                    const std::function<QString(double)> &label);

}  // namespace lorvane::charts
