/*
 * Draws a turning three-quarter ring, advanced by a timer that starts when the widget is shown and
 * stops when it is hidden. A separate helper builds a page with a centred busy bar.
 */
#include "lib/widgets/loading_ring.h"

#include "lib/theme/app_theme.h"

#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace lorvane {

// The stroke is a tenth of the diameter but at least 2: a diameter of 48 gives 4.8, one of 12
// gives 2.
LoadingRing::LoadingRing(int diameter, QWidget *parent)
    : QWidget(parent), diameter_(diameter), stroke_(std::max(2.0, diameter / 10.0)), timer_(new QTimer(this))
{
    setFixedSize(diameter_, diameter_);
    setAccessibleName(QStringLiteral("Loading"));
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = nextAngle(angle_, step_);
        update();
    });
}

void LoadingRing::setColor(const QColor &color)
{
    color_ = color;
    update();
}

void LoadingRing::setStroke(qreal width)
{
    stroke_ = width;
    update();
}

void LoadingRing::setStep(int degrees)
{
    step_ = degrees;
}

void LoadingRing::paintArc(QPainter &p, const QRectF &box, int angle, const QColor &color, qreal width)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the minus sign makes a
    // growing angle turn clockwise. The 270-degree sweep leaves a quarter open.
    p.drawArc(box, -angle * 16, 270 * 16);
}

void LoadingRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor ink = color_.isValid() ? color_ : AppTheme::color(ThemeRole::Primary);
    // The pen is centred on the arc, so the box is inset to keep the stroke's outer half inside
    // the widget.
    paintArc(p, QRectF(rect()).adjusted(stroke_, stroke_, -stroke_, -stroke_), angle_, ink, stroke_);
}

void LoadingRing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    timer_->start();
}

void LoadingRing::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    timer_->stop();
}

QWidget *loadingPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    auto *bar = new QProgressBar(page);
    // An empty range makes the progress bar show a busy indicator instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(160);
    bar->setAccessibleName(QStringLiteral("Loading"));
    column->addStretch(1);
    column->addWidget(bar, 0, Qt::AlignCenter);
    column->addStretch(1);
    return page;
}

}  // namespace lorvane
