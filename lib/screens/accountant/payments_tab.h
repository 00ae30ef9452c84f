#pragma once

#include "lib/models/firestore_doc.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace lorvane::finance {
class LiveList;
}  // namespace lorvane::finance

namespace lorvane {
class FinanceService;
}

namespace lorvane::accountant {

class LiveDoc;
class PaymentHistoryRow;

// The finance screen's payment history: the newest 100 payments of the
// school, a search over the loaded ones, the "Record" button that opens the
// record-payment sheet, and a receipt button on every row. The rows are made
// a slice at a time (see fillInSlices), and a change remakes only the rows of
// payments that came or changed.
class PaymentsTab : public QWidget {
    Q_OBJECT
public:
    PaymentsTab(FinanceService &finance, const QString &schoolId, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return search_; }
    // The payments that pass the search, newest first.
    QList<FirestoreDoc> shownPayments() const;
    // Whether a payment passes the search `text`: its student's name contains
    // it in any case, or its reference contains it exactly as typed.
    static bool matches(const FirestoreDoc &payment, const QString &text);

    void openRecordPayment();
    void showReceiptPreview(const FirestoreDoc &payment);

private:
    void bind();
    void refresh();
    void applyFilter();
    // Shows or hides the row at `at` for the search, ruled off from any shown row above it.
    void showRow(qsizetype at);
    void showEmptyOrList();

    FinanceService &finance_;
    QString schoolId_;
    QPointer<finance::LiveList> payments_;
    QPointer<LiveDoc> school_;
    QLineEdit *search_;
    QStackedWidget *area_;
    QWidget *listHost_;
    QVBoxLayout *listLayout_;
    // The rows in list order; while a fill runs, those made so far.
    QList<PaymentHistoryRow *> rows_;
};

}  // namespace lorvane::accountant
