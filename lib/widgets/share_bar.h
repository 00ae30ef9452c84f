#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

namespace lorvane {

// A thin rounded bar filled to a share (0 to 1) over the theme's track: the
// one such bar of the program, so a fee class, a campus, a subject's average
// and a card's progress read alike. The caller names it for the screen reader
// (what the share is of), since that differs on every screen.
class ShareBar : public QWidget {
    Q_OBJECT
public:
    // `color` is asked at every paint, for a fill that follows the theme.
    ShareBar(double share, std::function<QColor()> color, int height, QWidget *parent = nullptr);
    ShareBar(double share, const QColor &color, int height, QWidget *parent = nullptr);
    double share() const { return share_; }
    void setShare(double share);
    QColor color() const { return color_(); }
    QSize sizeHint() const override { return {80, height()}; }
    QSize minimumSizeHint() const override { return {24, height()}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double share_;
    std::function<QColor()> color_;
};

}  // namespace lorvane
