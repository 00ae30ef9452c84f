#pragma once

#include <QColor>
#include <QWidget>

class QPainter;
class QTimer;

namespace lorvane {

// Three quarters of a circle with round ends, turning while something loads or
// saves. It turns only while shown and is named "Loading" for screen readers.
// By default it is drawn in the theme's primary colour, a tenth of its
// diameter wide (at least 2 pixels), turning 12 degrees a frame.
class LoadingRing : public QWidget {
    Q_OBJECT
public:
    explicit LoadingRing(int diameter = 36, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {diameter_, diameter_}; }

    // Draws in `color` instead of the theme's primary colour.
    void setColor(const QColor &color);
    void setStroke(qreal width);
    // Degrees turned a frame; the sign-in pages and the settings page turn slower.
    void setStep(int degrees);
    int step() const { return step_; }

    // Draws the arc inside `box`, `angle` degrees on, one style for every
    // turning arc of the program (rings and busy buttons alike).
    static void paintArc(QPainter &p, const QRectF &box, int angle, const QColor &color, qreal width);
    // The angle a turning arc reaches after one frame of `step` degrees.
    static int nextAngle(int angle, int step) { return (angle + step) % 360; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int diameter_;
    QColor color_;
    qreal stroke_;
    int step_ = 12;
    int angle_ = 0;
    QTimer *timer_;
};

// A page that stands while a list or a portal waits for its first data: an
// endless busy bar, at most 160 pixels wide, centred and named "Loading".
QWidget *loadingPage(QWidget *parent);

}  // namespace lorvane
