#pragma once

#include "lib/widgets/charts/chart_motion.h"

#include <QColor>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

namespace lorvane::charts {

// A grouped bar chart painted with QPainter: groups stand evenly spaced at
// x = their index, bars of a group side by side, a value axis on the left with
// horizontal grid lines only, a tooltip over the hovered bar, and animated
// changes of the data.
class BarChartView : public QWidget {
    Q_OBJECT
public:
    struct BarStyle {
        QColor color;                    // the fill, or the bottom of a gradient
        std::optional<QColor> topColor;  // a vertical gradient up to this colour
    };
    struct Config {
        int barWidth = 14;
        int barGap = 4;
        qreal topRadius = 4;
        int leftReserved = 30;
        int bottomReserved = 28;
        int bottomFontSize = 10;
        int leftFontSize = 10;
        QList<BarStyle> barStyles;  // one per bar of a group
        std::function<QString(double)> axisLabel;
        std::function<QString(int group, int bar, double value)> tooltip;
        int animationMs = 600;
    };
    struct Hit {
        int group = -1;
        int bar = -1;
        friend bool operator==(const Hit &, const Hit &) = default;
    };

    explicit BarChartView(Config config, QWidget *parent = nullptr);

    // Replaces the data; the bars move to their new heights over the animation.
    void setData(const QStringList &labels, const QList<QList<double>> &values, double axisMax);
    // A non-empty text replaces the chart with that centred text.
    void setEmptyText(const QString &text);
    QString emptyText() const { return emptyText_; }

    double axisMax() const { return axisMax_; }
    const QList<QList<double>> &values() const { return target_; }
    std::optional<Hit> hovered() const { return hovered_; }
    // The tooltip of the hovered bar, empty when none is hovered.
    QString tooltipText() const;
    // Where a bar stands once the animation has finished.
    QRectF barRect(int group, int bar) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRectF plotRect() const;
    QRectF barRectFor(int group, int bar, double value, double axisMax) const;
    std::optional<Hit> hitAt(const QPointF &point) const;
    double shown(int group, int bar) const;

    Config config_;
    QStringList labels_;
    QList<QList<double>> start_;
    QList<QList<double>> target_;
    double axisMax_ = 1;
    double startAxisMax_ = 1;
    QString emptyText_;
    std::optional<Hit> hovered_;
    ChartMotion motion_;
};

}  // namespace lorvane::charts
