/*
 * Paints grouped bars and eases them from one data set to the next. setData keeps a start and a
 * target for each bar and for the axis maximum, motion_ gives the value in between, and paintEvent
 * draws shown() against the eased axis. Hit testing and the tooltip work from target_ and axisMax_
 * instead, so they answer for the final layout even while bars still move. A non-empty emptyText_
 * takes over the painting and switches hovering off.
 */
#include "lib/widgets/charts/bar_chart_view.h"

#include "lib/widgets/charts/chart_painting.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace lorvane::charts {

BarChartView::BarChartView(Config config, QWidget *parent)
    : QWidget(parent), config_(std::move(config)), motion_(this, config_.animationMs, QEasingCurve::OutCubic)
{
    // Without tracking, Qt sends move events only while a mouse button is held, and hovering would
    // go unnoticed.
    setMouseTracking(true);
}

void BarChartView::setData(const QStringList &labels, const QList<QList<double>> &values, double axisMax)
{
    // Start from what is on screen now, so a change in mid-animation stays smooth.
    QList<QList<double>> current;
    // Takes the shape of the new data: a bar that had no counterpart grows from 0. shown() reads
    // start_ and target_, so this has to run before either is replaced below.
    for (int g = 0; g < values.size(); ++g) {
        QList<double> row;
        for (int b = 0; b < values[g].size(); ++b) {
            row.append(g < target_.size() && b < target_[g].size() ? shown(g, b) : 0.0);
        }
        current.append(row);
    }
    const double currentAxis = motion_.between(startAxisMax_, axisMax_);
    const bool first = target_.isEmpty();
    labels_ = labels;
    start_ = current;
    target_ = values;
    // The first data has no earlier scale to leave, so the axis stands at its final maximum at
    // once and only the bars rise.
    startAxisMax_ = first ? axisMax : currentAxis;
    axisMax_ = axisMax;
    // The old indices may not exist in the new data, and tooltipText() uses them unchecked.
    hovered_.reset();
    motion_.restart(first);
}

void BarChartView::setEmptyText(const QString &text)
{
    emptyText_ = text;
    hovered_.reset();
    update();
}

// group and bar must be valid in target_. A bar without a start value stands at its target.
double BarChartView::shown(int group, int bar) const
{
    const double to = target_[group][bar];
    const double from = group < start_.size() && bar < start_[group].size() ? start_[group][bar] : to;
    return motion_.between(from, to);
}

QRectF BarChartView::plotRect() const
{
    // Clamped so that a widget smaller than its margins gives an empty plot, not a negative one.
    // With the default margins, 300 by 200 pixels leave a plot 266 wide and 166 high.
    return QRectF(config_.leftReserved, 6, qMax(0, width() - config_.leftReserved - 4),
                  qMax(0, height() - config_.bottomReserved - 6));
}

QRectF BarChartView::barRectFor(int group, int bar, double value, double axisMax) const
{
    const QRectF plot = plotRect();
    const int groups = int(target_.size());
    if (groups == 0 || axisMax <= 0) {
        return {};
    }
    // Groups share the free width evenly around and between them.
    QList<qreal> widths;
    qreal used = 0;
    for (const auto &g : target_) {
        const qreal w = g.size() * config_.barWidth + qMax(0, int(g.size()) - 1) * config_.barGap;
        widths.append(w);
        used += w;
    }
    // Two groups of two default bars are 32 wide each, so a plot of 266 leaves (266 - 64) / 3,
    // about 67, before, between and after them.
    const qreal space = (plot.width() - used) / (groups + 1);
    qreal x = plot.left() + space;
    for (int g = 0; g < group; ++g) {
        x += widths[g] + space;
    }
    x += bar * (config_.barWidth + config_.barGap);
    // A value above the axis fills the plot, and a negative one gets no height, which paintEvent
    // skips.
    const qreal h = plot.height() * qBound(0.0, value / axisMax, 1.0);
    return QRectF(x, plot.bottom() - h, config_.barWidth, h);
}

QRectF BarChartView::barRect(int group, int bar) const
{
    if (group < 0 || group >= target_.size() || bar < 0 || bar >= target_[group].size()) {
        return {};
    }
    return barRectFor(group, bar, target_[group][bar], axisMax_);
}

std::optional<BarChartView::Hit> BarChartView::hitAt(const QPointF &point) const
{
    if (!emptyText_.isEmpty()) {
        return std::nullopt;
    }
    const QRectF plot = plotRect();
    for (int g = 0; g < target_.size(); ++g) {
        for (int b = 0; b < target_[g].size(); ++b) {
            // The whole column above a bar counts, so short bars are easy to hover.
            const QRectF r = barRect(g, b);
            // Half a gap on either side makes the columns of a group meet, so the hover does not
            // flicker between bars: a 14-pixel bar with a gap of 4 answers over 18 pixels.
            const QRectF column(r.left() - config_.barGap / 2.0, plot.top(), r.width() + config_.barGap,
                                plot.height());
            if (column.contains(point)) {
                return Hit{g, b};
            }
        }
    }
    return std::nullopt;
}

QString BarChartView::tooltipText() const
{
    if (!hovered_ || !config_.tooltip) {
        return {};
    }
    return config_.tooltip(hovered_->group, hovered_->bar, target_[hovered_->group][hovered_->bar]);
}

void BarChartView::mouseMoveEvent(QMouseEvent *event)
{
    const auto hit = hitAt(event->position());
    if (hit != hovered_) {
        hovered_ = hit;
        update();
    }
}

void BarChartView::leaveEvent(QEvent *)
{
    if (hovered_) {
        hovered_.reset();
        update();
    }
}

void BarChartView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!emptyText_.isEmpty()) {
        paintEmptyText(p, QRectF(rect()), emptyText_);
        return;
    }
    const QRectF plot = plotRect();
    const double axis = motion_.between(startAxisMax_, axisMax_);
    paintValueAxis(p, plot, axis, config_.leftReserved, config_.leftFontSize, config_.axisLabel);

    for (int g = 0; g < target_.size(); ++g) {
        for (int b = 0; b < target_[g].size(); ++b) {
            const QRectF r = barRectFor(g, b, shown(g, b), axis);
            if (r.height() <= 0) {
                continue;
            }
            const BarStyle style = b < config_.barStyles.size() ? config_.barStyles[b] : BarStyle{Qt::gray, {}};
            // Keeps the corners within the bar: one 3 pixels high gets a radius of 3 instead of
            // the default 4.
            const qreal radius = qMin(config_.topRadius, qMin(r.width() / 2, r.height()));
            QPainterPath path;
            path.moveTo(r.bottomLeft());
            path.lineTo(r.left(), r.top() + radius);
            path.quadTo(r.topLeft(), QPointF(r.left() + radius, r.top()));
            path.lineTo(r.right() - radius, r.top());
            path.quadTo(r.topRight(), QPointF(r.right(), r.top() + radius));
            path.lineTo(r.bottomRight());
            path.closeSubpath();
            if (style.topColor) {
                QLinearGradient gradient(r.bottomLeft(), r.topLeft());
                gradient.setColorAt(0, style.color);
                gradient.setColorAt(1, *style.topColor);
                p.fillPath(path, gradient);
            } else {
                p.fillPath(path, style.color);
            }
            if (hovered_ && hovered_->group == g && hovered_->bar == b) {
                p.fillPath(path, QColor(255, 255, 255, 50));
            }
        }
    }

    p.setFont(chartFont(config_.bottomFontSize));
    p.setPen(axisLabelColor());
    for (int g = 0; g < target_.size() && g < labels_.size(); ++g) {
        if (target_[g].isEmpty()) {
            continue;
        }
        // Only the horizontal edges are used here, so the value can be 0.
        const QRectF first = barRectFor(g, 0, 0, axis);
        const QRectF last = barRectFor(g, int(target_[g].size()) - 1, 0, axis);
        const qreal centre = (first.left() + last.right()) / 2;
        p.drawText(QRectF(centre - 60, plot.bottom() + 6, 120, config_.bottomReserved - 6),
                   Qt::AlignHCenter | Qt::AlignTop, labels_[g]);
    }

    // Painted last to lie above bars and labels, and anchored to the bar's final top, so it stays
    // still during the animation.
    if (hovered_) {
        const QRectF r = barRect(hovered_->group, hovered_->bar);
        paintTooltip(p, tooltipText(), QPointF(r.center().x(), r.top()), QRectF(rect()));
    }
}

}  // namespace lorvane::charts
