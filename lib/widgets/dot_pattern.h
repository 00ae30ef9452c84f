#pragma once

#include <QPixmap>
#include <QPointF>
#include <QWidget>

namespace lorvane {

// A grid of faint white dots filling all its space; laid over the dark
// backgrounds of the splash and welcome screens. Transparent for the mouse.
class DotPattern : public QWidget {
    Q_OBJECT
public:
    explicit DotPattern(QWidget *parent = nullptr);

    static constexpr qreal kSpacing = 18;
    static constexpr qreal kRadius = 1;
    // The dot centres for an area of `size`: one every 18 pixels from (9, 9)
    // while the coordinate stays below the width or height.
    static QList<QPointF> dotCentres(const QSizeF &size);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Kept between paints so that a rebuilding parent does not repaint the dots.
    QPixmap cache_;
};

}  // namespace lorvane
