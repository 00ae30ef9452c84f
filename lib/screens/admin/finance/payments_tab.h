#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/database.h"

#include <QList>
#include <QWidget>
#include <optional>

class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace lorvane::finance {

// The finance console's payments: the school's 100 newest payments, a search
// over them by student name or reference, and "Record", which opens the
// record-payment sheet. From 700 logical pixels of width the list is a table,
// below it a column of cards.
class PaymentsTab : public QWidget {
    Q_OBJECT
public:
    PaymentsTab(const QString &schoolId, const QString &recorderUid, const QString &recorderName,
                QWidget *parent = nullptr);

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
    void refresh();
    QWidget *tableRow(const FirestoreDoc &payment, int index, QWidget *parent) const;
    QWidget *card(const FirestoreDoc &payment, QWidget *parent) const;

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
    bool table_ = false;
};

}  // namespace lorvane::finance
