#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/widgets/bottom_sheet.h"

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace lorvane::accountant {

class BusyButton;
class FormBanner;

// The form that adds an expense or edits one: description, amount, category
// and the date it was spent.
class ExpenseFormSheet : public QWidget {
    Q_OBJECT
public:
    static ExpenseFormSheet *open(QWidget *anchor, const QString &schoolId, const std::optional<FirestoreDoc> &expense);

    QLineEdit *descriptionField() const { return description_; }
    QLineEdit *amountField() const { return amount_; }
    QComboBox *categoryBox() const { return categoryBox_; }
    QPushButton *dateButton() const { return dateButton_; }
    BusyButton *submitButton() const { return submit_; }
    QString category() const { return category_; }
    QDateTime date() const { return date_; }
    QString error() const;
    BottomSheet *sheet() const { return sheet_; }

    // The calendar: from 1 January 2020 to 1 January 2100, on the form's date.
    void openDatePicker();
    QDialog *datePicker() const { return picker_; }
    // A picked day replaces the date by that day at midnight, local time.
    void pickDay(const QDate &day);

    void submit();

private:
    ExpenseFormSheet(const QString &schoolId, const std::optional<FirestoreDoc> &expense);
    void showDate();
    void close();

    QString schoolId_;
    std::optional<FirestoreDoc> editing_;
    QString category_;
    QDateTime date_;
    QPointer<BottomSheet> sheet_;
    QPointer<QDialog> picker_;
    FormBanner *banner_;
    QLineEdit *description_;
    QLineEdit *amount_;
    QComboBox *categoryBox_;
    QPushButton *dateButton_;
    BusyButton *submit_;
};

}  // namespace lorvane::accountant
