#pragma once

#include "lib/widgets/charts/chart_legend_item.h"

#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace lorvane {

class FlowLayout;

// The frame of every dashboard chart: title, optional subtitle, the chart in an
// area of fixed height and an optional wrapping legend.
class ChartCard : public QWidget {
    Q_OBJECT
public:
    ChartCard(const QString &title, std::optional<QString> subtitle, QWidget *chart,
              const QList<ChartLegendItem> &legend, int chartHeight, QWidget *parent = nullptr);

    QString title() const { return title_; }
    std::optional<QString> subtitle() const { return subtitle_; }
    QList<ChartLegendItem> legend() const { return legend_; }
    int chartHeight() const { return chartHeight_; }
    QWidget *chart() const { return chart_; }

protected:
    // Charts whose frame changes with their data (subtitle, legend, height).
    void setSubtitle(std::optional<QString> subtitle);
    void setLegend(const QList<ChartLegendItem> &legend);
    void setChartHeight(int height);
    void paintEvent(QPaintEvent *event) override;

private:
    QString title_;
    std::optional<QString> subtitle_;
    QList<ChartLegendItem> legend_;
    int chartHeight_;
    QWidget *chart_;
    QWidget *subtitleView_ = nullptr;
    QWidget *legendView_ = nullptr;
    QWidget *subtitleGap_ = nullptr;
    QWidget *legendGap_ = nullptr;
    FlowLayout *legendLayout_ = nullptr;
};

}  // namespace lorvane
