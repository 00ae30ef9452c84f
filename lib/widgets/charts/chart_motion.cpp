/*
 * Drives a chart's progress from 0 to 1 and requests a repaint at each step. A restart resets
 * progress, so a chart must capture its displayed state beforehand.
 */
#include "lib/widgets/charts/chart_motion.h"

#include <QVariantAnimation>
#include <QWidget>

namespace lorvane::charts {

ChartMotion::ChartMotion(QWidget *chart, int durationMs, QEasingCurve::Type easing)
    : chart_(chart), animation_(new QVariantAnimation(this))
{
    animation_->setDuration(durationMs);
    animation_->setEasingCurve(easing);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        progress_ = value.toReal();
        chart_->update();
    });
}

void ChartMotion::restart(bool firstData)
{
    // Starting a running animation does nothing, so it is stopped first.
    animation_->stop();
    if (firstData || !chart_->isVisible()) {
        progress_ = 1;
    } else {
        progress_ = 0;
        animation_->start();
    }
    chart_->update();
}

}  // namespace lorvane::charts
