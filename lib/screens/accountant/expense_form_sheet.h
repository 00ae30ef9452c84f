#pragma once

#include "lib/screens/shared/amount_form_sheet.h"

#include <QDateTime>
#include <QDialog>

class QPushButton;

namespace lorvane {
class FinanceService;
}

namespace lorvane::accountant {

// The form that adds an expense or edits one: description, amount, category
// and the date it was spent.
class ExpenseFormSheet : public finance::AmountFormSheet {
    Q_OBJECT
public:
    static ExpenseFormSheet *open(QWidget *anchor, FinanceService &finance, const QString &schoolId,
                                  const std::optional<FirestoreDoc> &expense);

    QLineEdit *descriptionField() const { return description_; }
    QPushButton *dateButton() const { return dateButton_; }
    QDateTime date() const { return date_; }

    // The calendar: from 1 January 2020 to 1 January 2100, on the form's date.
    void openDatePicker();
    QDialog *datePicker() const { return picker_; }
    // A picked day replaces the date by that day at midnight, local time.
    void pickDay(const QDate &day);

    void submit() override;

private:
    ExpenseFormSheet(FinanceService &finance, const QString &schoolId, const std::optional<FirestoreDoc> &expense);
    void showDate();

    FinanceService &finance_;
    QDateTime date_;
    QPointer<QDialog> picker_;
    QLineEdit *description_;
    QPushButton *dateButton_;
};

}  // namespace lorvane::accountant
