#pragma once

#include <QColor>
#include <QString>
#include <functional>

class QFrame;
class QWidget;

namespace lorvane::accountant {

// The card of one template or expense: a bold title, an optional caption and
// description, the amount at the right in its accent, then "Edit" and a red
// "Delete" under a divider.
struct FinanceCardContent {
    QString title;
    QString caption;      // empty: none
    QString description;  // empty: none
    QString amount;
    QColor amountAccent;
    std::function<void()> onEdit;
    std::function<void()> onDelete;
};
QFrame *financeCard(const FinanceCardContent &content, QWidget *parent);

// A thin rule in the theme's divider colour.
QFrame *themedDivider(QWidget *parent);

// The centred progress ring of a list that has not delivered yet.
QWidget *loadingView(QWidget *parent);

}  // namespace lorvane::accountant
