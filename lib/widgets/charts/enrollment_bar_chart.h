/*
 * Declares a card that keeps a typed pointer to its bar chart, so new counts can be loaded without
 * rebuilding the card.
 */
#pragma once

#include "lib/widgets/charts/chart_card.h"

namespace lorvane {

namespace charts {
class BarChartView;
}

// Boys against girls per school level (administrator dashboard).
class EnrollmentBarChart : public ChartCard {
    Q_OBJECT
public:
    EnrollmentBarChart(const QStringList &labels, const QList<int> &boys, const QList<int> &girls,
                       QWidget *parent = nullptr);

    // The labels set the number of pairs.
    void setData(const QStringList &labels, const QList<int> &boys, const QList<int> &girls);
    charts::BarChartView *view() const { return view_; }

private:
    charts::BarChartView *view_;
};

}  // namespace lorvane
