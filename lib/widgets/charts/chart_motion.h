#pragma once

#include <QEasingCurve>
#include <QObject>

class QVariantAnimation;
class QWidget;

namespace lorvane::charts {

// How far a chart has moved from the data it showed to the data it was given
// last, from 0 to 1, repainting the chart at every step. A chart keeps both
// sets and draws what lies `progress()` of the way between them.
// Owned by value by its chart, so it has no Qt parent of its own.
class ChartMotion : public QObject {
public:
    ChartMotion(QWidget *chart, int durationMs, QEasingCurve::Type easing);

    qreal progress() const { return progress_; }
    // `from` moved toward `to` as far as the motion has gone.
    double between(double from, double to) const { return from + (to - from) * progress_; }
    // Starts a move toward newly given data. The first data, or data given to a
    // chart nobody sees, stands at once: there is nothing on screen to move from.
    void restart(bool firstData);

private:
    QWidget *chart_;
    QVariantAnimation *animation_;
    qreal progress_ = 1;
};

}  // namespace lorvane::charts
