#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/database.h"

#include <QList>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace lorvane {
class Chip;
}

namespace lorvane::finance {

// The finance console's billing view: the school's newest fee records, one
// card each with what is owed, paid and left, under three totals, narrowed by
// status and by part of the student's name. It writes nothing.
class BillingTab : public QWidget {
    Q_OBJECT
public:
    explicit BillingTab(const QString &schoolId, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return search_; }
    QList<Chip *> statusChips() const { return chips_; }
    // The fee records on show, in list order.
    QList<FirestoreDoc> shownRecords() const;
    // The three totals as shown: receivable, collected, outstanding.
    QStringList totalTexts() const;

private:
    void rebuild();
    void applyFilter();
    void setFilter(const std::optional<QString> &status);
    QWidget *recordCard(const FirestoreDoc &fee, QWidget *parent) const;

    QString schoolId_;
    cloud::ListenerRegistration listener_;
    std::optional<QList<FirestoreDoc>> fees_;
    std::optional<QString> status_;
    QStackedWidget *area_;
    QList<QLabel *> totals_;
    QLineEdit *search_;
    QList<Chip *> chips_;
    QStackedWidget *listArea_;
    QWidget *listHost_;
    QVBoxLayout *listLayout_;
    QList<QWidget *> cards_;
};

}  // namespace lorvane::finance
