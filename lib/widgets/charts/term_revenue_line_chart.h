#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/widgets/charts/chart_card.h"

namespace lorvane {

namespace charts {
class LineChartView;
}

// Verified collections per week over the last eight weeks (administrator dashboard).
class TermRevenueLineChart : public ChartCard {
    Q_OBJECT
public:
    explicit TermRevenueLineChart(const QList<FirestoreDoc> &payments, QWidget *parent = nullptr);

    void setPayments(const QList<FirestoreDoc> &payments);
    charts::LineChartView *view() const { return view_; }

private:
    charts::LineChartView *view_;
};

}  // namespace lorvane
