#pragma once

#include "lib/widgets/busy_button.h"

#include <QDate>
#include <QPointer>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace lorvane::finance {
class LiveList;
class RecordChoice;
}  // namespace lorvane::finance

namespace lorvane {
class BottomSheet;
class FinanceService;
}

namespace lorvane::accountant {

class OutcomeBox;

// Bills one fee (a description, an amount and a due date, optionally taken
// from a fee template) to every active student of one class, after showing
// how many students that is.
class BulkFeeBillSheet : public QWidget {
    Q_OBJECT
public:
    static BulkFeeBillSheet *open(QWidget *anchor, FinanceService &finance, const QString &schoolId);

    QComboBox *classBox() const { return classes_; }
    QComboBox *templateBox() const { return templates_; }
    QLineEdit *descriptionField() const { return description_; }
    QLineEdit *amountField() const { return amount_; }
    QPushButton *dueDateButton() const { return dueButton_; }
    BusyButton *createButton() const { return create_; }
    QString preview() const;
    QString error() const;
    std::optional<int> studentCount() const { return count_; }
    bool isCounting() const { return counting_; }

    void chooseClass(const QString &className);
    // What picking a day in the calendar does.
    void pickDueDate(const QDate &day);
    void openDatePicker();
    void submit();

private:
    BulkFeeBillSheet(FinanceService &finance, const QString &schoolId);
    void fillClasses();
    void loadStudentCount(const QString &className);
    void showPreview();
    void setError(const std::optional<QString> &error);

    FinanceService &finance_;
    QString schoolId_;
    QString selectedClass_;
    std::optional<QDate> dueDate_;
    std::optional<int> count_;
    bool counting_ = false;
    int countRequest_ = 0;
    QPointer<finance::LiveList> students_;
    QPointer<BottomSheet> sheet_;
    QPointer<QWidget> anchor_;
    OutcomeBox *error_;
    QComboBox *classes_;
    QComboBox *templates_;
    finance::RecordChoice *template_;
    QLineEdit *description_;
    QLineEdit *amount_;
    QPushButton *dueButton_;
    QWidget *previewBox_;
    QLabel *previewText_;
    QProgressBar *progress_;
    QPushButton *cancel_;
    BusyButton *create_;
};

}  // namespace lorvane::accountant
