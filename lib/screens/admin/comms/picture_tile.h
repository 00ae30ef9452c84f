#pragma once

class QPixmap;
class QWidget;

namespace lorvane::comms {

// Paints `pixmap` over the whole of `tile`, cropped to fill it and clipped to
// rounded corners, on the theme's raised surface (all that shows while the
// picture is still loading or could not be read).
void paintPictureTile(QWidget *tile, const QPixmap &pixmap);

}  // namespace lorvane::comms
