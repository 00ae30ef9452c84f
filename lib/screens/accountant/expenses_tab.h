#pragma once

#include "lib/models/firestore_doc.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace lorvane::accountant {

class LiveList;

// The finance screen's expenses: the newest 200 with their total, one card
// each with "Edit" (the expense form) and "Delete" (at once).
class ExpensesTab : public QWidget {
    Q_OBJECT
public:
    explicit ExpensesTab(const QString &schoolId, QWidget *parent = nullptr);

    QString totalText() const;
    void openForm(const std::optional<FirestoreDoc> &expense);

private:
    void refresh();

    QString schoolId_;
    QPointer<LiveList> expenses_;
    QLabel *total_;
    QStackedWidget *area_;
    QWidget *listHost_;
    QVBoxLayout *listLayout_;
};

}  // namespace lorvane::accountant
