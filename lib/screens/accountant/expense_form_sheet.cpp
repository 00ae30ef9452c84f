/*
 * Builds the form for a new or stored expense and hands the finished record to the finance
 * service. The constructor lays out the fields and then fills them from the record, if there is
 * one. The date lives in date_, not in a widget; showDate copies it to the button after each
 * change. A click on that button opens a calendar, whose picks come back through pickDay. On
 * submit, the base class's save gets a function that turns an amount into the record and starts
 * the add or the update.
 */
#include "lib/screens/accountant/expense_form_sheet.h"

#include "lib/screens/shared/finance_texts.h"
#include "lib/services/finance_service.h"
#include "lib/utils/formats.h"
#include "platform/core/clock.h"
#include "records/school_records.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lorvane::accountant {

namespace f = records::field;

ExpenseFormSheet *ExpenseFormSheet::open(QWidget *anchor, FinanceService &finance, const QString &schoolId,
                                         const std::optional<FirestoreDoc> &expense)
{
    return openIn(anchor, new ExpenseFormSheet(finance, schoolId, expense));
}

ExpenseFormSheet::ExpenseFormSheet(FinanceService &finance, const QString &schoolId,
                                   const std::optional<FirestoreDoc> &expense)
    : finance::AmountFormSheet(schoolId, expense,
                               expense ? QStringLiteral("Edit Expense") : QStringLiteral("New Expense")),
      finance_(finance)
{
    setObjectName(QStringLiteral("ExpenseFormSheet"));
    description_ = new QLineEdit;
    description_->setObjectName(QStringLiteral("descriptionField"));
    description_->setPlaceholderText(QStringLiteral("e.g. Electricity bill — June"));
    description_->setMaxLength(finance::kMaxDescriptionLength);
    addField(QStringLiteral("Description *"), description_);

    addAmountAndCategory(finance::expenseCategories(), QStringLiteral("other"));

    dateButton_ = new QPushButton;
    dateButton_->setObjectName(QStringLiteral("dateButton"));
    dateButton_->setProperty("lvVariant", QStringLiteral("outlined"));
    dateButton_->setCursor(Qt::PointingHandCursor);
    dateButton_->setAccessibleName(QStringLiteral("Date"));
    connect(dateButton_, &QPushButton::clicked, this, &ExpenseFormSheet::openDatePicker);
    addField(QStringLiteral("Date"), dateButton_);

    addButtons(expense ? QStringLiteral("Save Changes") : QStringLiteral("Add Expense"));

    // A new expense starts at the current moment, time of day included. A stored date replaces it,
    // while an expense without one keeps the current moment, which saving then writes.
    date_ = clock().localNow();
    if (expense) {
        description_->setText(expense->strOr(f::description));
        if (const auto stored = expense->dateTime(f::date))
            date_ = *stored;
    }
    showDate();
}

void ExpenseFormSheet::showDate()
{
    dateButton_->setText(formats::slashDate(date_));
    dateButton_->setAccessibleDescription(dateButton_->text());
}

void ExpenseFormSheet::openDatePicker()
{
    // The dialog deletes itself once closed, and picker_, a QPointer, then turns null by itself.
    // Until that happens, further clicks open no second calendar.
    if (picker_)
        return;
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("expenseDatePicker"));
    dialog->setWindowTitle(QStringLiteral("Date"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    auto *calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("expenseCalendar"));
    calendar->setMinimumDate(QDate(2020, 1, 1));
    calendar->setMaximumDate(QDate(2100, 1, 1));
    calendar->setSelectedDate(date_.date());
    calendar->setAccessibleName(QStringLiteral("Date"));
    layout->addWidget(calendar);
    // Clicking a day and pressing Enter on it raise different signals, so both are connected. A
    // double click may raise both, which is harmless as the same day is set again. With the dialog
    // as context, the connections end with it.
    connect(calendar, &QCalendarWidget::clicked, dialog, [this, dialog](const QDate &day) {
        pickDay(day);
        dialog->accept();
    });
    connect(calendar, &QCalendarWidget::activated, dialog, [this, dialog](const QDate &day) {
        pickDay(day);
        dialog->accept();
    });
    picker_ = dialog;
    // This returns at once, so the pick is handled later by the lambdas above. Closing the dialog
    // without a pick leaves date_ as it was.
    dialog->open();
}

void ExpenseFormSheet::pickDay(const QDate &day)
{
    if (!day.isValid())
        return;
    date_ = QDateTime(day, QTime(0, 0));
    showDate();
}

void ExpenseFormSheet::submit()
{
    const QString description = description_->text().trimmed();
    // The description is fixed here, trimmed, while category and date are read when the function
    // runs with the amount.
    save(description, QStringLiteral("Description and amount required."), [this, description](double amount) {
        const cloud::ValueMap record{{f::description, description},
                                     {f::amount, amount},
                                     {f::category, category()},
                                     {f::date, date_}};
        // Adding yields a string that the form has no use for; the empty continuation drops it, so
        // that both branches have the same type.
        return editing() ? finance_.updateExpense(schoolId(), editing()->id(), record)
                         : finance_.addExpense(schoolId(), record).then([](const QString &) {});
    });
}

}  // namespace lorvane::accountant
