#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/accountant/accountant_tab.h"
#include "lib/screens/accountant/report_stores.h"

#include <QPointer>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace lorvane {

class FeeCollectionDonut;
class KpiCard;
class MonthlyCollectionsBar;
class PaymentMethodsPie;

namespace accountant {
class LiveList;
}

// The accountant's "Home" tab: fee collected, expected, outstanding and today's
// collections, the net position against expenses, the charts, each class's
// collections and the newest payments. The totals are read over every record
// of the school, not over the newest lists.
class AccountantDashboardScreen : public accountant::AccountantTab {
    Q_OBJECT
public:
    explicit AccountantDashboardScreen(QWidget *parent = nullptr);

    using Totals = accountant::DashboardTotals;

    bool isBusy() const { return !totals_.has_value(); }
    const std::optional<Totals> &totals() const { return totals_; }
    QList<KpiCard *> kpiCards() const { return kpis_; }
    QString netPosition() const;
    QStringList classLines() const;
    QStringList recentLines() const;
    QString subtitle() const;

signals:
    // The totals were read afresh and shown.
    void refreshed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString barTitle() const override;
    QString barSubtitle() const override;
    void buildBody() override;
    void scheduleRead();
    void readTotals();
    void showTotals();
    void layoutCharts();

    QPointer<accountant::LiveList> payments_;
    QPointer<accountant::LiveList> feeRecords_;
    QPointer<accountant::LiveList> students_;
    QPointer<accountant::LiveList> expenses_;
    std::optional<Totals> totals_;
    bool readScheduled_ = false;
    bool reading_ = false;
    bool readAgain_ = false;

    QWidget *kpiHost_ = nullptr;
    QList<KpiCard *> kpis_;
    QLabel *net_ = nullptr;
    QLabel *income_ = nullptr;
    QLabel *spent_ = nullptr;
    QWidget *charts_ = nullptr;
    FeeCollectionDonut *donut_ = nullptr;
    PaymentMethodsPie *pie_ = nullptr;
    MonthlyCollectionsBar *monthly_ = nullptr;
    QVBoxLayout *classes_ = nullptr;
    QVBoxLayout *recent_ = nullptr;
};

}  // namespace lorvane
