/*
 * Lets the push button paint itself first, then, while busy, draws a three-quarter ring over its
 * centre.
 */
#include "lib/screens/shared/busy_button.h"

#include <QPainter>

namespace lorvane::accountant {

void BusyButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (!isBusy())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::ButtonText), 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const int d = 16;
    const QRectF ring(width() / 2.0 - d / 2.0, height() / 2.0 - d / 2.0, d, d);
    // drawArc counts sixteenths of a degree counter-clockwise, so 270 * 16 is 4320, and the minus
    // sign makes a growing angle turn clockwise.
    p.drawArc(ring, -spinAngle() * 16, 270 * 16);
}

}  // namespace lorvane::accountant
