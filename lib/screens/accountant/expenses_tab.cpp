/*
 * Shows a school's expenses as cards below their running total. The base class follows the shared
 * list from FinanceStores and, on each change, calls listChanged for the total before it asks
 * cardFor for the cards it has to make. Adding and editing both go through openForm, while
 * deleting goes straight to the finance service.
 */
#include "lib/screens/accountant/expenses_tab.h"

#include "lib/screens/accountant/expense_form_sheet.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/services/finance_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/utils/formats.h"
#include "records/school_records.h"

#include <QLabel>

namespace lorvane::accountant {

namespace f = records::field;

ExpensesTab::ExpensesTab(FinanceService &finance, const QString &schoolId, QWidget *parent)
    : FinanceListTab(schoolId,
                     {QStringLiteral("Expenses"), QStringLiteral("expenseList"),
                      QStringLiteral("No expenses recorded yet"), QStringLiteral("Tap \"New\" to record one")},
                     parent),
      finance_(finance)
{
    setObjectName(QStringLiteral("ExpensesTab"));
    total_ = new QLabel(this);
    total_->setObjectName(QStringLiteral("expenseTotal"));
    total_->setTextFormat(Qt::PlainText);
    AppText::bodyLg().withWeight(QFont::Bold).applyTo(total_);
    finance::setAccentText(total_, AppColors::chartRed());
    addAboveList(total_);
    // This refreshes the tab at once and so calls listChanged, which writes to total_: the label
    // must exist by then.
    follow(FinanceStores::expenses(schoolId));
}

QString ExpensesTab::totalText() const
{
    return total_->text();
}

void ExpensesTab::listChanged(const finance::LiveList *expenses)
{
    double total = 0;
    // With no list, or before its first delivery, the total is that of zero. Otherwise it is
    // summed afresh each time, so a changed or deleted expense needs no correction.
    if (expenses && expenses->delivered())
        for (const FirestoreDoc &doc : expenses->docs())
            total += doc.doubleOr(f::amount);
    total_->setText(QStringLiteral("Total: ") + finance::fmtGhs(total));
    total_->setAccessibleName(total_->text());
}

finance::FinanceCardContent ExpensesTab::cardFor(const FirestoreDoc &expense)
{
    // onEdit stays unset here, as the base class fills it in with a call to openForm.
    finance::FinanceCardContent content;
    content.title = expense.str(f::description).value_or(QStringLiteral("Expense"));
    if (const auto category = expense.str(f::category))
        content.caption = finance::categoryLabel(finance::expenseCategories(), *category);
    if (const auto date = expense.dateTime(f::date))
        content.caption += QStringLiteral(" · ") + formats::slashDate(*date);
    content.amount = finance::fmtGhs(expense.doubleOr(f::amount));
    content.amountAccent = AppColors::chartRed();
    // The school and record ids are copied because the card outlives this call. Deleting doesn't
    // touch the card itself; it goes when a refresh no longer finds the record in the list.
    content.onDelete = [&finance = finance_, schoolId = schoolId(), id = expense.id()] {
        finance.deleteExpense(schoolId, id);
    };
    return content;
}

void ExpensesTab::openForm(const std::optional<FirestoreDoc> &expense)
{
    ExpenseFormSheet::open(this, finance_, schoolId(), expense);
}

}  // namespace lorvane::accountant
