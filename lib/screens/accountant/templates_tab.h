#pragma once

#include "lib/screens/accountant/finance_list_tab.h"

namespace lorvane {
class FinanceService;
}

namespace lorvane::accountant {

// The finance screen's fee templates: one card per template, newest first,
// with "Edit" (the template form) and "Delete" (at once, without a question).
class TemplatesTab : public FinanceListTab {
    Q_OBJECT
public:
    TemplatesTab(FinanceService &finance, const QString &schoolId, QWidget *parent = nullptr);

    void openForm(const std::optional<FirestoreDoc> &feeTemplate) override;

private:
    finance::FinanceCardContent cardFor(const FirestoreDoc &feeTemplate) override;

    FinanceService &finance_;
};

}  // namespace lorvane::accountant
