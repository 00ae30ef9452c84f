#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/admin/finance/finance_figures.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QWidget>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace lorvane {
class Chip;
}

namespace lorvane {
class FinanceService;
}

namespace lorvane::finance {

// The finance console's billing view: every fee record of the school, newest
// first, one card each with what is owed, paid and left, a page at a time,
// under three totals the database sums over all of them; narrowed by status
// and by part of the student's name. It writes nothing.
class BillingTab : public QWidget {
    Q_OBJECT
public:
    BillingTab(FinanceService &finance, const QString &schoolId, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return search_; }
    QList<Chip *> statusChips() const { return chips_; }
    // The fee records that pass the filter, in list order (every page), as listed.
    QList<FirestoreDoc> shownRecords() const;
    // The cards of the page on show, in order; while they are being made
    // (a slice at a time, see fillInSlices), those made so far.
    QList<QWidget *> pageCards() const { return cards_; }
    bool isFillingCards() const;
    // The three totals as shown: receivable, collected, outstanding.
    QStringList totalTexts() const;
    QPushButton *previousButton() const { return previous_; }
    QPushButton *nextButton() const { return next_; }
    // "Showing 1–10 of 230".
    QString showingText() const;

private:
    void rebuild();
    void index(const QList<FirestoreDoc> &fees);
    void applyFilter();
    void showPage();
    void setFilter(const std::optional<QString> &status);
    QWidget *recordCard(const FirestoreDoc &fee, QWidget *parent) const;

    FinanceService &finance_;
    QString schoolId_;
    cloud::ListenerRegistration listener_;
    // The newest delivery of fee records made ready for the filter, none before
    // the first; it goes on the work pool, as thousands of records take a frame.
    std::shared_ptr<const QList<BillingEntry>> entries_;
    quint64 feesGeneration_ = 0;  // the delivery last handed to the pool
    QList<FirestoreDoc> filtered_;
    int page_ = 1;
    std::optional<QString> status_;
    QStackedWidget *area_;
    QList<QLabel *> totals_;
    QLineEdit *search_;
    QList<Chip *> chips_;
    QStackedWidget *listArea_;
    QWidget *listHost_;
    QVBoxLayout *listLayout_;
    QList<QWidget *> cards_;
    QWidget *pager_;
    QPushButton *previous_;
    QPushButton *next_;
    QLabel *showing_;
};

}  // namespace lorvane::finance
