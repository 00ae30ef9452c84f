#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/widgets/charts/chart_card.h"

namespace lorvane {

namespace charts {
class DonutChartView;
}

// Collected against outstanding fees; `currency` goes before short amounts
// ("₵" or "GHS"). The caller floors outstanding at 0.
class FeeCollectionDonut : public ChartCard {
    Q_OBJECT
public:
    FeeCollectionDonut(double collected, double outstanding, const QString &currency, QWidget *parent = nullptr);
    void setData(double collected, double outstanding, const QString &currency);
    charts::DonutChartView *view() const { return view_; }

private:
    charts::DonutChartView *view_;
};

// Published against pending grade submissions (teacher dashboard).
class GradeStatusDonut : public ChartCard {
    Q_OBJECT
public:
    GradeStatusDonut(int pending, int published, QWidget *parent = nullptr);
    void setData(int pending, int published);
    charts::DonutChartView *view() const { return view_; }

private:
    charts::DonutChartView *view_;
};

// Verified collections by payment method (accountant dashboard).
class PaymentMethodsPie : public ChartCard {
    Q_OBJECT
public:
    explicit PaymentMethodsPie(const QList<FirestoreDoc> &payments, QWidget *parent = nullptr);
    void setPayments(const QList<FirestoreDoc> &payments);
    charts::DonutChartView *view() const { return view_; }

private:
    charts::DonutChartView *view_;
};

// Schools by health after a diagnostics scan (operator dashboard).
class TenantHealthDonut : public ChartCard {
    Q_OBJECT
public:
    TenantHealthDonut(int healthy, int warnings, int critical, QWidget *parent = nullptr);
    void setData(int healthy, int warnings, int critical);
    charts::DonutChartView *view() const { return view_; }

private:
    charts::DonutChartView *view_;
};

}  // namespace lorvane
