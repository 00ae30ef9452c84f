/*
 * Draws a value series as a smoothed, filled line that moves from the old data to the new. setData
 * records a start and a target for the points and the axis, and paintEvent blends the two by the
 * progress of the shared motion. Hovering and tooltips use the target positions instead, so they
 * don't shift during an animation. A non-empty empty text replaces the whole chart and turns
 * hovering off.
 */
#include "lib/widgets/charts/line_chart_view.h"

#include "lib/widgets/charts/chart_painting.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace lorvane::charts {

LineChartView::LineChartView(Config config, QWidget *parent)
    : QWidget(parent), config_(std::move(config)), motion_(this, config_.animationMs, QEasingCurve::OutCubic)
{
    // Without tracking, Qt sends move events only while a button is held, and plain hovering would
    // find no point.
    setMouseTracking(true);
}

void LineChartView::setData(const QStringList &labels, const QList<double> &values, double axisMax)
{
    // Samples where each point is drawn right now, before start_ and target_ are overwritten, so
    // data arriving mid-animation continues from the visible line instead of jumping. Points past
    // the old end start at 0.
    QList<double> current;
    for (int i = 0; i < values.size(); ++i) {
        const double from = i < start_.size() ? start_[i] : (i < target_.size() ? target_[i] : 0.0);
        const double to = i < target_.size() ? target_[i] : 0.0;
        current.append(motion_.between(from, to));
    }
    const bool first = target_.isEmpty();
    const double currentAxis = motion_.between(startAxisMax_, axisMax_);
    labels_ = labels;
    start_ = current;
    target_ = values;
    // The first data takes its own axis at once; otherwise the scale would slide in from the
    // default of 100.
    startAxisMax_ = first ? axisMax : currentAxis;
    axisMax_ = axisMax;
    hovered_.reset();
    motion_.restart(first);
}

void LineChartView::setEmptyText(const QString &text)
{
    emptyText_ = text;
    hovered_.reset();
    update();
}

// With a width of 400 and 38 reserved on the left, the plot runs from x = 44 to 378. The qMax
// calls keep a very small widget from producing a negative size.
QRectF LineChartView::plotRect() const
{
    // Room at both ends for the dots and the centred week labels.
    return QRectF(config_.leftReserved + 6, 8, qMax(0, width() - config_.leftReserved - 6 - 22),
                  qMax(0, height() - config_.bottomReserved - 8));
}

// Spreads the points evenly from edge to edge, so the last of 8 lands exactly on the right edge. A
// single point is centred, which also avoids dividing by n - 1 = 0, and an axis of 0 or less puts
// everything on the baseline.
QPointF LineChartView::position(int index, double value, double axisMax) const
{
    const QRectF plot = plotRect();
    const int n = int(target_.size());
    const qreal x = n > 1 ? plot.left() + plot.width() * index / (n - 1) : plot.center().x();
    const qreal y = axisMax > 0 ? plot.bottom() - plot.height() * value / axisMax : plot.bottom();
    return {x, y};
}

QPointF LineChartView::pointPosition(int index) const
{
    if (index < 0 || index >= target_.size()) {
        return {};
    }
    return position(index, target_[index], axisMax_);
}

QString LineChartView::tooltipText() const
{
    if (!hovered_ || !config_.tooltip) {
        return {};
    }
    return config_.tooltip(target_[*hovered_]);
}

void LineChartView::mouseMoveEvent(QMouseEvent *event)
{
    // Picks the point nearest in x alone, so the pointer may be far above or below the line. On a
    // tie the earlier point stays. The 8 pixel margin keeps the end dots reachable from just
    // outside the plot.
    std::optional<int> hit;
    if (emptyText_.isEmpty() && !target_.isEmpty() && plotRect().adjusted(-8, -8, 8, 8).contains(event->position())) {
        qreal best = 0;
        for (int i = 0; i < target_.size(); ++i) {
            const qreal distance = qAbs(pointPosition(i).x() - event->position().x());
            if (!hit || distance < best) {
                hit = i;
                best = distance;
            }
        }
    }
    if (hit != hovered_) {
        hovered_ = hit;
        update();
    }
}

void LineChartView::leaveEvent(QEvent *)
{
    if (hovered_) {
        hovered_.reset();
        update();
    }
}

void LineChartView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!emptyText_.isEmpty()) {
        paintEmptyText(p, QRectF(rect()), emptyText_);
        return;
    }
    const QRectF plot = plotRect();
    // The axis blends with the same progress as the points, so grid, labels and line stay in step.
    const double axis = motion_.between(startAxisMax_, axisMax_);
    paintValueAxis(p, QRectF(plot.left() - 6, plot.top(), plot.width() + 12, plot.height()), axis,
                   config_.leftReserved, config_.fontSize, config_.axisLabel);

    QList<QPointF> points;
    for (int i = 0; i < target_.size(); ++i) {
        const double from = i < start_.size() ? start_[i] : target_[i];
        points.append(position(i, motion_.between(from, target_[i]), axis));
    }
    if (!points.isEmpty()) {
        // Cubic segments whose control points follow the neighbouring points,
        // scaled by the smoothness.
        QPainterPath line(points.first());
        // Holds the tangent at the point just reached. Using it on both sides of a point lets
        // neighbouring segments meet without a corner. For x = 0, 10, 20 and smoothness 0.35 it is
        // 3.5 at the middle point, giving controls at 6.5 and 13.5. It starts at zero, so the
        // first segment leaves without a tangent of its own.
        QPointF carry;
        for (int i = 1; i < points.size(); ++i) {
            const QPointF previous = points[i - 1];
            const QPointF current = points[i];
            const QPointF next = i + 1 < points.size() ? points[i + 1] : current;
            const QPointF control1 = previous + carry;
            carry = (next - previous) / 2 * config_.smoothness;
            const QPointF control2 = current - carry;
            line.cubicTo(control1, control2, current);
        }
        QPainterPath area = line;
        area.lineTo(points.last().x(), plot.bottom());
        area.lineTo(points.first().x(), plot.bottom());
        area.closeSubpath();
        QLinearGradient gradient(0, plot.top(), 0, plot.bottom());
        QColor top = config_.color;
        top.setAlphaF(0.18f);
        QColor bottom = config_.color;
        bottom.setAlphaF(0.02f);
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        p.save();
        // The smoothed curve can dip under the baseline between points, so fill and line are
        // clipped there. The dots come after restore() so that those at 0 stay whole.
        p.setClipRect(QRectF(0, 0, width(), plot.bottom()));
        p.fillPath(area, gradient);
        p.setPen(QPen(config_.color, config_.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(line);
        p.restore();
        for (int i = 0; i < points.size(); ++i) {
            const qreal r = hovered_ == i ? config_.dotRadius + 1.5 : config_.dotRadius;
            p.setPen(QPen(Qt::white, 1.5));
            p.setBrush(config_.color);
            p.drawEllipse(points[i], r, r);
        }
    }

    p.setFont(chartFont(config_.fontSize));
    p.setPen(axisLabelColor());
    for (int i = 0; i < target_.size() && i < labels_.size(); ++i) {
        const qreal x = position(i, 0, axis).x();
        p.drawText(QRectF(x - 30, plot.bottom() + 8, 60, config_.bottomReserved - 8),
                   Qt::AlignHCenter | Qt::AlignTop, labels_[i]);
    }

    if (hovered_) {
        const QPointF at = pointPosition(*hovered_);
        paintTooltip(p, tooltipText(), QPointF(at.x(), at.y() - config_.dotRadius), QRectF(rect()));
    }
}

}  // namespace lorvane::charts
