/*
 * Paints the dot grid from a pixmap that is drawn once and copied at each later paint. The pixmap
 * is made anew when the widget's size in device pixels changes.
 */
#include "lib/widgets/dot_pattern.h"

#include "lib/theme/app_colors.h"

#include <QPainter>

namespace lorvane {

DotPattern::DotPattern(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QList<QPointF> DotPattern::dotCentres(const QSizeF &size)
{
    QList<QPointF> centres;
    // Starting half a step in: a width of 40 gives columns at 9 and 27, as 45 is past the edge.
    for (qreal y = kSpacing / 2; y < size.height(); y += kSpacing) {
        for (qreal x = kSpacing / 2; x < size.width(); x += kSpacing) {
            centres.append(QPointF(x, y));
        }
    }
    return centres;
}

void DotPattern::paintEvent(QPaintEvent *)
{
    const qreal dpr = devicePixelRatioF();
    const QSize device = (QSizeF(size()) * dpr).toSize();
    if (cache_.size() != device) {
        cache_ = QPixmap(device);
        // With the ratio set, the dots below are placed in widget coordinates yet drawn at full
        // device resolution.
        cache_.setDevicePixelRatio(dpr);
        cache_.fill(Qt::transparent);
        QPainter p(&cache_);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::withOpacity(AppColors::white(), 0.08));
        for (const QPointF &centre : dotCentres(QSizeF(size()))) {
            p.drawEllipse(centre, kRadius, kRadius);
        }
    }
    QPainter p(this);
    p.drawPixmap(0, 0, cache_);
}

}  // namespace lorvane
