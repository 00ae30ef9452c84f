#pragma once

#include "lib/screens/accountant/finance_list_tab.h"

class QLabel;

namespace lorvane {
class FinanceService;
}

namespace lorvane::accountant {

// The finance screen's expenses: the newest 200 with their total, one card
// each with "Edit" (the expense form) and "Delete" (at once).
class ExpensesTab : public FinanceListTab {
    Q_OBJECT
public:
    ExpensesTab(FinanceService &finance, const QString &schoolId, QWidget *parent = nullptr);

    QString totalText() const;
    void openForm(const std::optional<FirestoreDoc> &expense) override;

private:
    finance::FinanceCardContent cardFor(const FirestoreDoc &expense) override;
    void listChanged(const finance::LiveList *expenses) override;

    FinanceService &finance_;
    QLabel *total_;
};

}  // namespace lorvane::accountant
