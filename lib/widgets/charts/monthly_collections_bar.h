#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/widgets/charts/chart_card.h"

namespace lorvane {

namespace charts {
class BarChartView;
}

// Verified collections per month over the last six months (accountant dashboard).
class MonthlyCollectionsBar : public ChartCard {
    Q_OBJECT
public:
    explicit MonthlyCollectionsBar(const QList<FirestoreDoc> &payments, QWidget *parent = nullptr);

    void setPayments(const QList<FirestoreDoc> &payments);
    charts::BarChartView *view() const { return view_; }

private:
    charts::BarChartView *view_;
};

}  // namespace lorvane
