/*
 * Colours an icon by drawing it into a transparent pixmap and then flooding its shape with one
 * colour. paintTintedIcon() picks the size and pixel ratio for tintedPixmap() and centres the
 * result.
 */
#include "lib/widgets/paint_utils.h"

#include <QPainter>

namespace lorvane {

QPixmap tintedPixmap(const QIcon &icon, int size, const QColor &color, qreal devicePixelRatio)
{
    // At least one pixel, so the pixmap is never null; size 18 at a ratio of 1.5 gives 27.
    const int device = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(device, device);
    pixmap.fill(Qt::transparent);
    if (icon.isNull()) {
        return pixmap;
    }
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    icon.paint(&p, QRect(0, 0, device, device));
    // SourceIn takes the fill's colour but scales it by the alpha already drawn, so soft edges
    // stay soft.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pixmap.rect(), color);
    p.end();
    // Set after painting, so that the drawing above works in device pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

void paintTintedIcon(QPainter &painter, const QIcon &icon, const QRectF &target, const QColor &color)
{
    const int size = qRound(qMin(target.width(), target.height()));
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = tintedPixmap(icon, size, color, dpr);
    const QPointF topLeft(target.center().x() - size / 2.0, target.center().y() - size / 2.0);
    painter.drawPixmap(topLeft, pixmap);
}

}  // namespace lorvane
