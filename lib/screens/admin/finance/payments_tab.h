#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"

#include <QHash>
#include <QList>
#include <QWidget>
#include <optional>

class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace lorvane {
class FinanceService;
class StudentsService;
}

namespace lorvane::finance {

// The finance console's payments: the school's 100 newest payments, a search
// over them by student name or reference, and "Record", which opens the
// record-payment sheet. From 700 logical pixels of width the list is a table,
// below it a column of cards. The rows are made a slice at a time (see
// fillInSlices); a delivery remakes only the rows of payments that came or
// changed, and the search only shows and hides rows.
class PaymentsTab : public QWidget {
    Q_OBJECT
public:
    PaymentsTab(FinanceService &finance, StudentsService &students, const QString &schoolId,
                const QString &recorderUid, const QString &recorderName, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return search_; }
    QPushButton *recordButton() const { return record_; }
    // The payments that pass the search, newest first.
    QList<FirestoreDoc> shownPayments() const;
    bool showsTable() const { return table_; }
    static bool matches(const FirestoreDoc &payment, const QString &search);

    void openRecordPayment();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A made row or card and the payment it shows.
    struct Row {
        FirestoreDoc payment;
        QWidget *widget = nullptr;
        bool shown = false;
    };

    void refresh();
    void applyFilter();
    // Shows or hides the row at `at` for the search; in the table, shaded and
    // ruled by its place among the shown rows above it.
    void placeRow(qsizetype at, const QString &needle, int shownBefore);
    void showEmptyOrList();
    void setTableHead(bool table);
    QWidget *tableRow(const FirestoreDoc &payment, QWidget *parent) const;
    QWidget *card(const FirestoreDoc &payment, QWidget *parent) const;

    FinanceService &finance_;
    StudentsService &students_;
    QString schoolId_;
    QString recorderUid_;
    QString recorderName_;
    cloud::ListenerRegistration listener_;
    std::optional<QList<FirestoreDoc>> payments_;
    QLineEdit *search_;
    QPushButton *record_;
    QStackedWidget *area_;
    QWidget *listHost_;
    QVBoxLayout *listLayout_;
    QWidget *head_ = nullptr;      // the table's column headings and their rule
    QWidget *headRule_ = nullptr;
    // The rows in list order; while a fill runs, those placed so far.
    QList<Row> rows_;
    // Rows of a delivery before, kept for payments unchanged, waiting for the
    // fill to reach their place.
    QHash<QString, Row> waiting_;
    bool table_ = false;
};

}  // namespace lorvane::finance
