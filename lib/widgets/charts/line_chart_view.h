#pragma once

#include "lib/widgets/charts/chart_motion.h"

#include <QColor>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

namespace lorvane::charts {

// A smooth line through evenly spaced points with dots, a gradient under the
// line, a value axis with horizontal grid lines only, and a tooltip at the
// point nearest the pointer.
class LineChartView : public QWidget {
    Q_OBJECT
public:
    struct Config {
        QColor color;
        qreal lineWidth = 2.5;
        qreal smoothness = 0.35;
        qreal dotRadius = 3;
        int leftReserved = 38;
        int bottomReserved = 26;
        int fontSize = 9;
        std::function<QString(double)> axisLabel;
        std::function<QString(double)> tooltip;
        int animationMs = 600;
    };

    explicit LineChartView(Config config, QWidget *parent = nullptr);

    void setData(const QStringList &labels, const QList<double> &values, double axisMax);
    void setEmptyText(const QString &text);
    QString emptyText() const { return emptyText_; }

    double axisMax() const { return axisMax_; }
    const QList<double> &values() const { return target_; }
    std::optional<int> hovered() const { return hovered_; }
    QString tooltipText() const;
    // Where point `index` sits once any animation has finished.
    QPointF pointPosition(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRectF plotRect() const;
    QPointF position(int index, double value, double axisMax) const;

    Config config_;
    QStringList labels_;
    QList<double> start_;
    QList<double> target_;
    double axisMax_ = 100;
    double startAxisMax_ = 100;
    QString emptyText_;
    std::optional<int> hovered_;
    ChartMotion motion_;
};

}  // namespace lorvane::charts
