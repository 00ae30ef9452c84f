#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/admin/finance/finance_figures.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QWidget>
#include <optional>

class QBoxLayout;
class QStackedWidget;
class QVBoxLayout;

namespace lorvane {
class KpiCard;
}

namespace lorvane {
class FinanceService;
}

namespace lorvane::finance {

// The finance console's overview: four key figures over all of the school's
// payments and fee records, the collections of the last six months and the
// five latest payments, all following the records live. The fee records,
// every one of a school's thousands, are summed by the money rules on the
// work pool; the money received is summed by the store.
class OverviewTab : public QWidget {
    Q_OBJECT
public:
    OverviewTab(FinanceService &finance, const QString &schoolId, QWidget *parent = nullptr);

    bool isLoaded() const;
    QList<KpiCard *> cards() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void readTotals();
    void sumFees(const QList<FirestoreDoc> &fees);
    void settle();
    void rebuild();
    QWidget *recentCard(QWidget *parent) const;
    void arrange();

    FinanceService &finance_;
    QString schoolId_;
    cloud::ListenerRegistration latest_;
    cloud::ListenerRegistration fees_;
    std::optional<QList<FirestoreDoc>> latestPayments_;
    std::optional<money::FeeSummary> feeSums_;
    quint64 feesGeneration_ = 0;  // the delivery of fee records last handed to the pool
    std::optional<double> collected_;
    std::optional<QList<double>> months_;  // collected in each month of the chart
    bool reading_ = false;
    bool stale_ = false;
    QStackedWidget *area_;
    QWidget *content_;
    QVBoxLayout *column_;
    QBoxLayout *pair_ = nullptr;
};

}  // namespace lorvane::finance
