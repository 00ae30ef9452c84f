/*
 * Paints a rounded track and, over it, a fill as wide as the share. The share is clamped wherever
 * it is set, so painting can use it as it is; a theme switch just repaints, since both colours are
 * looked up while painting.
 */
#include "lib/widgets/share_bar.h"

#include "lib/theme/app_theme.h"

#include <QPainter>
#include <algorithm>
#include <utility>

namespace lorvane {

ShareBar::ShareBar(double share, std::function<QColor()> color, int height, QWidget *parent)
    : QWidget(parent), share_(std::clamp(share, 0.0, 1.0)), color_(std::move(color))
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    AppTheme::follow(this, [this] { update(); });
}

// Wraps a fixed colour in a function, so painting has one way to get it.
ShareBar::ShareBar(double share, const QColor &color, int height, QWidget *parent)
    : ShareBar(share, [color] { return color; }, height, parent)
{
}

void ShareBar::setShare(double share)
{
    // Clamped before the comparison: 1.3 on a full bar becomes 1 and causes no repaint.
    share = std::clamp(share, 0.0, 1.0);
    if (share == share_)
        return;
    share_ = share;
    update();
}

void ShareBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal radius = height() / 2.0;
    painter.setBrush(AppTheme::color(ThemeRole::SurfaceContainerHigh));
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    // An empty share draws the track alone; 0.25 of a bar 80 wide fills 20 pixels.
    if (share_ > 0) {
        painter.setBrush(color_());
        painter.drawRoundedRect(QRectF(0, 0, width() * share_, height()), radius, radius);
    }
}

}  // namespace lorvane
