/*
 * Adds a busy state to a push button: setBusy disables it, swaps the label for a ring and runs the
 * timer that turns it, and paintEvent draws the ring over the normal button.
 */
#include "lib/screens/accountant/busy_button.h"

#include <QPainter>
#include <QTimer>

namespace lorvane::accountant {

BusyButton::BusyButton(const QString &label, QWidget *parent) : QPushButton(label, parent), label_(label)
{
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    timer_ = new QTimer(this);
    timer_->setInterval(60);
    connect(timer_, &QTimer::timeout, this, [this] {
        // 30 degrees every 60 ms makes a full turn in 12 steps, about 720 ms.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void BusyButton::setBusy(bool busy)
{
    busy_ = busy;
    setEnabled(!busy);
    setText(busy ? QString() : label_);
    if (busy)
        timer_->start();
    else
        timer_->stop();
    update();
}

void BusyButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (!busy_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::ButtonText), 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const int d = 16;
    const QRectF ring(width() / 2.0 - d / 2.0, height() / 2.0 - d / 2.0, d, d);
    // drawArc counts in sixteenths of a degree, anticlockwise, so the minus sign turns this
    // three-quarter ring clockwise.
    p.drawArc(ring, -angle_ * 16, 270 * 16);
}

}  // namespace lorvane::accountant
