#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QPainter;
class QRectF;

namespace lorvane {

// The icon drawn in one flat colour (its own alpha kept), as the kit tints its
// monochrome icons with an accent colour.
QPixmap tintedPixmap(const QIcon &icon, int size, const QColor &color, qreal devicePixelRatio = 1.0);

// Paints `icon` tinted into `target`, centred.
void paintTintedIcon(QPainter &painter, const QIcon &icon, const QRectF &target, const QColor &color);

}  // namespace lorvane
