/*
 * Fills a tile with the raised surface and then, once a picture is there, draws it scaled and
 * centred under a rounded clip.
 */
#include "lib/screens/admin/comms/picture_tile.h"

#include "lib/theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

namespace lorvane::comms {

void paintPictureTile(QWidget *tile, const QPixmap &pixmap)
{
    QPainter p(tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(tile->rect()), 8, 8);
    p.setClipPath(clip);
    p.fillPath(clip, AppTheme::color(ThemeRole::SurfaceContainerHigh));
    if (pixmap.isNull())
        return;
    // A 400 x 200 picture on a 100 x 100 tile scales to 200 x 100 and starts at x = -50, so the
    // clip cuts 50 pixels from each side.
    const QSizeF size = QSizeF(pixmap.size()).scaled(QSizeF(tile->rect().size()), Qt::KeepAspectRatioByExpanding);
    p.drawPixmap(QRectF((tile->width() - size.width()) / 2, (tile->height() - size.height()) / 2, size.width(),
                        size.height()),
                 pixmap, QRectF(pixmap.rect()));
}

}  // namespace lorvane::comms
