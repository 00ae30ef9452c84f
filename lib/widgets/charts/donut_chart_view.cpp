/*
 * Paints a list of sections as a ring or pie, finds the one under the pointer and animates between
 * states. New data and a change of touched section both produce target shapes, and the motion then
 * blends from the shapes on screen to those, repainting as it goes. Painting and caption placement
 * use the blended shapes, while hit testing uses the target ones, so the answer does not shift
 * during an animation. Both sides take their angles and scale from the same helpers. While an
 * empty text is set, it replaces sections, captions and centre text, and no section can be hit.
 */
#include "lib/widgets/charts/donut_chart_view.h"

#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/charts/chart_painting.h"

#include <QMouseEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <QPainterPath>
#include <QtMath>

namespace lorvane::charts {
namespace {

// A point at `radius` from `centre`, `degrees` clockwise from twelve o'clock.
QPointF polar(const QPointF &centre, qreal radius, qreal degrees)
{
    // Subtracting 90 puts zero at twelve o'clock. Widget y grows downward, so larger angles run
    // clockwise: 90 degrees gives the point straight to the right.
    const qreal rad = qDegreesToRadians(degrees - 90);
    return centre + QPointF(radius * std::cos(rad), radius * std::sin(rad));
}

// The band of a ring between two angles (clockwise degrees from twelve o'clock).
QPainterPath ringSector(const QPointF &centre, qreal inner, qreal outer, qreal start, qreal sweep)
{
    QPainterPath path;
    const QRectF outerRect(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer);
    // QPainterPath angles run counter-clockwise from three o'clock.
    const qreal qtStart = 90 - start;
    // Without a hole the shape is a wedge that starts and closes at the centre.
    if (inner <= 0) {
        path.moveTo(centre);
        path.arcTo(outerRect, qtStart, -sweep);
        path.closeSubpath();
        return path;
    }
    const QRectF innerRect(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner);
    path.arcMoveTo(outerRect, qtStart);
    path.arcTo(outerRect, qtStart, -sweep);
    // The inner arc runs back the opposite way, and arcTo adds the straight edge leading to it.
    // For start 0 and sweep 90, the outer arc goes from 90 to 0 in Qt angles and the inner one
    // from 0 back to 90.
    path.arcTo(innerRect, qtStart - sweep, sweep);
    path.closeSubpath();
    return path;
}

// A strip of width `gap` along the ray at `degrees`, used to cut the gaps.
QPainterPath gapStrip(const QPointF &centre, qreal length, qreal gap, qreal degrees)
{
    QPainterPath strip;
    // The strip points straight up from the origin, so rotating it by the section angle and then
    // moving it to the centre lays it along that boundary.
    strip.addRect(QRectF(-gap / 2, -length, gap, length));
    QTransform transform;
    transform.translate(centre.x(), centre.y());
    transform.rotate(degrees);
    return transform.map(strip);
}

}  // namespace

DonutChartView::DonutChartView(Geometry geometry, QWidget *parent)
    : QWidget(parent), geometry_(geometry), motion_(this, geometry_.animationMs, QEasingCurve::OutQuad)
{
    // Without tracking, move events arrive only while a button is held, and hovering would touch
    // nothing.
    setMouseTracking(true);
}

QList<DonutChartView::Shown> DonutChartView::targetShapes() const
{
    QList<Shown> shapes;
    for (int i = 0; i < target_.size(); ++i) {
        shapes.append(Shown{target_[i].value, i == touched_ ? geometry_.touchedRadius : geometry_.radius});
    }
    return shapes;
}

QList<DonutChartView::Shown> DonutChartView::currentShapes() const
{
    QList<Shown> shapes;
    for (int i = 0; i < to_.size(); ++i) {
        // A section with no earlier counterpart grows from value 0 at its final radius. Sections
        // are matched by index, and old ones past the new count vanish at once. Halfway through a
        // move from 10 to 30, the value drawn is 20.
        const Shown from = i < from_.size() ? from_[i] : Shown{0, to_[i].radius};
        shapes.append(Shown{motion_.between(from.value, to_[i].value), motion_.between(from.radius, to_[i].radius)});
    }
    return shapes;
}

void DonutChartView::animateTo(const QList<Shown> &target)
{
    const bool first = to_.isEmpty();
    // The current shapes must be taken before to_ is replaced and the progress reset. A change
    // made in mid-motion then continues from what is on screen instead of jumping.
    from_ = currentShapes();
    to_ = target;
    motion_.restart(first);
}

void DonutChartView::setSections(const QList<DonutSection> &sections)
{
    target_ = sections;
    animateTo(targetShapes());
}

void DonutChartView::setCentreText(const QString &figure, const QString &label)
{
    centreFigure_ = figure;
    centreLabel_ = label;
    update();
}

void DonutChartView::setEmptyState(const QString &text, std::function<void(QPainter &, const QRectF &)> icon)
{
    emptyText_ = text;
    emptyIcon_ = std::move(icon);
    update();
}

void DonutChartView::setTouched(int index)
{
    // Each mouse move ends up here, so an unchanged index must not restart the animation.
    if (index == touched_) {
        return;
    }
    touched_ = index;
    animateTo(targetShapes());
}

QString DonutChartView::captionOf(int index) const
{
    if (index < 0 || index >= target_.size()) {
        return {};
    }
    return index == touched_ ? target_[index].touchedCaption : target_[index].caption;
}

qreal DonutChartView::scale() const
{
    // The sections are measured outward from the hole; shrink the whole chart
    // when its touched size would not fit the area it was given.
    const qreal needed = geometry_.holeRadius + geometry_.touchedRadius + 2;
    const qreal available = qMin(width(), height()) / 2.0;
    return needed > available && needed > 0 ? available / needed : 1.0;
}

// Negative values count as 0, and a total of 0 gives zero sweeps instead of a division by zero.
// Values 3 and 1 give 270 degrees from 0, then 90 degrees from 270.
QList<std::pair<qreal, qreal>> DonutChartView::angles(const QList<Shown> &shapes) const
{
    double total = 0;
    for (const Shown &s : shapes) {
        total += qMax(0.0, s.value);
    }
    QList<std::pair<qreal, qreal>> result;
    qreal start = 0;
    for (const Shown &s : shapes) {
        const qreal sweep = total > 0 ? 360.0 * qMax(0.0, s.value) / total : 0;
        result.append({start, sweep});
        start += sweep;
    }
    return result;
}

int DonutChartView::sectionAt(const QPointF &point) const
{
    if (!emptyText_.isEmpty() || target_.isEmpty()) {
        return -1;
    }
    const QList<Shown> shapes = targetShapes();
    const auto spans = angles(shapes);
    const QPointF d = point - centre();
    const qreal distance = std::hypot(d.x(), d.y());
    // atan2 measures from three o'clock, so adding 90 makes twelve o'clock zero and leaves a range
    // of -90 to 270. A point to the upper left gives -45, which wraps to 315.
    qreal degrees = qRadiansToDegrees(std::atan2(d.y(), d.x())) + 90;
    if (degrees < 0) {
        degrees += 360;
    }
    const qreal k = scale();
    for (int i = 0; i < spans.size(); ++i) {
        const auto [start, sweep] = spans[i];
        if (sweep <= 0 || degrees < start || degrees >= start + sweep) {
            continue;
        }
        const qreal inner = geometry_.holeRadius * k;
        const qreal outer = (geometry_.holeRadius + shapes[i].radius) * k;
        // Spans do not overlap, so once the angle matches, the distance alone decides between this
        // section and none.
        return distance >= inner && distance <= outer ? i : -1;
    }
    return -1;
}

QPointF DonutChartView::sectionCentre(int index) const
{
    const QList<Shown> shapes = targetShapes();
    const auto spans = angles(shapes);
    if (index < 0 || index >= spans.size()) {
        return {};
    }
    const qreal k = scale();
    return polar(centre(), (geometry_.holeRadius + shapes[index].radius / 2) * k,
                 spans[index].first + spans[index].second / 2);
}

QList<std::pair<int, QRectF>> DonutChartView::placedCaptions() const
{
    QList<std::pair<int, QRectF>> placed;
    if (!emptyText_.isEmpty())
        return placed;
    const QList<Shown> shapes = currentShapes();
    const auto spans = angles(shapes);
    const qreal k = scale();
    const QPointF c = centre();
    QList<int> order;
    // Placing the touched caption first means no other caption can push it out. The index is
    // checked because it may outlast the section it named.
    if (touched_ >= 0 && touched_ < spans.size())
        order.append(touched_);
    for (int i = 0; i < spans.size(); ++i) {
        if (i != touched_)
            order.append(i);
    }
    for (int i : order) {
        const auto [start, sweep] = spans[i];
        const QString caption = captionOf(i);
        if (sweep <= 0 || i >= target_.size() || caption.isEmpty())
            continue;
        const QFontMetricsF metrics(
            chartFont(i == touched_ ? geometry_.touchedCaptionSize : geometry_.captionSize, 700));
        // With hole 50, thickness 60 and position 0.65, the caption is centred 89 pixels from the
        // middle before scaling.
        const QPointF at = polar(c, (geometry_.holeRadius + shapes[i].radius * geometry_.captionPosition) * k,
                                 start + sweep / 2);
        const QRectF box = metrics.boundingRect(QRectF(at.x() - 60, at.y() - 30, 120, 60), Qt::AlignCenter, caption);
        // Placed boxes are widened by 2 pixels on each side, so captions that nearly touch also
        // count as overlapping.
        const bool clashes = std::any_of(placed.cbegin(), placed.cend(), [&box](const auto &other) {
            return other.second.adjusted(-2, -2, 2, 2).intersects(box);
        });
        if (!clashes)
            placed.append({i, box});
    }
    return placed;
}

void DonutChartView::mouseMoveEvent(QMouseEvent *event) { setTouched(sectionAt(event->position())); }
void DonutChartView::mousePressEvent(QMouseEvent *event) { setTouched(sectionAt(event->position())); }
void DonutChartView::mouseReleaseEvent(QMouseEvent *) { setTouched(-1); }
void DonutChartView::leaveEvent(QEvent *) { setTouched(-1); }

void DonutChartView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (!emptyText_.isEmpty()) {
        if (emptyIcon_) {
            const QRectF iconBox(width() / 2.0 - 16, height() / 2.0 - 32, 32, 32);
            emptyIcon_(p, iconBox);
            paintEmptyText(p, QRectF(0, height() / 2.0 + 8, width(), 24), emptyText_);
        } else {
            paintEmptyText(p, QRectF(rect()), emptyText_);
        }
        return;
    }
    const QList<Shown> shapes = currentShapes();
    const auto spans = angles(shapes);
    const qreal k = scale();
    const QPointF c = centre();
    int visible = 0;
    for (const auto &span : spans) {
        visible += span.second > 0 ? 1 : 0;
    }
    // The gaps are cut along the boundaries between sections that show.
    QPainterPath gaps;
    // A lone section has no boundary, and a strip would cut a slit into its full ring.
    if (visible > 1 && geometry_.gap > 0) {
        // The strip must reach beyond the touched radius, or a widened section would stay joined
        // at its outer edge.
        const qreal length = (geometry_.holeRadius + geometry_.touchedRadius) * k + 4;
        for (int i = 0; i < spans.size(); ++i) {
            if (spans[i].second > 0) {
                gaps.addPath(gapStrip(c, length, geometry_.gap, spans[i].first));
            }
        }
    }
    for (int i = 0; i < spans.size() && i < target_.size(); ++i) {
        const auto [start, sweep] = spans[i];
        if (sweep <= 0) {
            continue;
        }
        const qreal inner = geometry_.holeRadius * k;
        const qreal outer = (geometry_.holeRadius + shapes[i].radius) * k;
        QPainterPath sector = sweep >= 359.999 ? QPainterPath() : ringSector(c, inner, outer, start, sweep);
        // A full turn is built from two ellipses. The path's default odd-even fill leaves the
        // inner one open as the hole.
        if (sweep >= 359.999) {
            sector.addEllipse(c, outer, outer);
            if (inner > 0) {
                sector.addEllipse(c, inner, inner);
            }
        }
        if (!gaps.isEmpty()) {
            sector = sector.subtracted(gaps);
        }
        p.fillPath(sector, target_[i].color);
    }
    p.setPen(Qt::white);
    for (const auto &[i, box] : placedCaptions()) {
        p.setFont(chartFont(i == touched_ ? geometry_.touchedCaptionSize : geometry_.captionSize, 700));
        p.drawText(box, Qt::AlignCenter, captionOf(i));
    }
    if (!centreFigure_.isEmpty() || !centreLabel_.isEmpty()) {
        const TextStyle figure = AppText::headlineMd(AppTheme::color(ThemeRole::OnSurface)).withWeight(800);
        const TextStyle label = AppText::labelSm(AppTheme::color(ThemeRole::OnSurfaceVariant));
        const qreal figureHeight = figure.lineSpacing();
        const qreal labelHeight = label.lineSpacing() + 2;
        // Figure and label are centred as one block: heights of 30 and 16 start it 23 pixels above
        // the centre.
        const qreal top = c.y() - (figureHeight + labelHeight) / 2;
        p.setFont(figure.font);
        p.setPen(figure.color);
        p.drawText(QRectF(c.x() - 60, top, 120, figureHeight), Qt::AlignCenter, centreFigure_);
        p.setFont(label.font);
        p.setPen(label.color);
        p.drawText(QRectF(c.x() - 60, top + figureHeight, 120, labelHeight), Qt::AlignCenter, centreLabel_);
    }
}

}  // namespace lorvane::charts
