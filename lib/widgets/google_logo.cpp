#include "lib/widgets/google_logo.h"

#include <QPainter>
#include <QPainterPath>

namespace lorvane {
namespace {

// An arc band of the ring between two angles (degrees, counter-clockwise from
// three o'clock) on the 24-unit design grid.
QPainterPath band(qreal startDeg, qreal sweepDeg)
{
    const QRectF outer(2, 2, 20, 20);
    const QRectF inner(6.2, 6.2, 11.6, 11.6);
    QPainterPath path;
    path.arcMoveTo(outer, startDeg);
    path.arcTo(outer, startDeg, sweepDeg);
    QPointF innerEnd;
    {
        QPainterPath probe;
        probe.arcMoveTo(inner, startDeg + sweepDeg);
        innerEnd = probe.currentPosition();
    }
    path.lineTo(innerEnd);
    path.arcTo(inner, startDeg + sweepDeg, -sweepDeg);
    path.closeSubpath();
    return path;
}

}  // namespace

GoogleLogo::GoogleLogo(QWidget *parent) : QWidget(parent)
{
    setFixedSize(20, 20);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GoogleLogo::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal scale = qMin(width(), height()) / 24.0;
    p.translate((width() - 24 * scale) / 2, (height() - 24 * scale) / 2);
    p.scale(scale, scale);

    // Blue: the crossbar and the right-hand arc below it.
    QPainterPath crossbar;
    crossbar.addRect(QRectF(12, 10.1, 10, 3.8));
    p.setBrush(QColor(0xFF4285F4u));
    p.drawPath(band(-42, 42).united(crossbar));
    p.setBrush(QColor(0xFF34A853u));
    p.drawPath(band(-142, 100));
    p.setBrush(QColor(0xFFFBBC05u));
    p.drawPath(band(158, 60));
    p.setBrush(QColor(0xFFEA4335u));
    p.drawPath(band(42, 116));
}

}  // namespace lorvane
