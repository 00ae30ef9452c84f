#pragma once

#include "lib/widgets/busy_button.h"

#include "lib/models/firestore_doc.h"

#include <QDate>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lorvane::finance {
class LiveList;
}  // namespace lorvane::finance

namespace lorvane::accountant {
class OutcomeBox;
}  // namespace lorvane::accountant

namespace lorvane {

class FinanceService;

// Bills one fee to every active student of a school level (pre-school,
// primary or JHS) at once: one fee record per student, written side by side;
// the page tells how many were created and how many failed.
class BatchBillingScreen : public QWidget {
    Q_OBJECT
public:
    explicit BatchBillingScreen(FinanceService &finance, QWidget *parent = nullptr);

    QString category() const { return category_; }
    void selectCategory(const QString &category);
    QPushButton *categoryCard(const QString &category) const;
    QLineEdit *feeNameField() const { return feeName_; }
    QLineEdit *amountField() const { return amount_; }
    QLineEdit *termField() const { return term_; }
    QPushButton *dueDateButton() const { return dueButton_; }
    lorvane::BusyButton *submitButton() const { return submit_; }
    QString summary() const;
    QString banner() const;
    QString error() const;
    QString feeNameError() const;
    QString amountError() const;
    QString dueDate() const { return dueDate_; }

    void pickDueDate(const QDate &day);
    void openDatePicker();
    void submit();

private:
    void refresh();
    QList<FirestoreDoc> studentsOf(const QString &category) const;

    FinanceService &finance_;
    QString schoolId_;
    QString category_ = QStringLiteral("primary");
    QString dueDate_;
    bool busy_ = false;
    std::optional<int> created_;
    std::optional<int> failed_;
    QPointer<finance::LiveList> students_;
    accountant::OutcomeBox *result_;
    accountant::OutcomeBox *error_;
    QList<QPushButton *> cards_;
    QLineEdit *feeName_;
    QLabel *feeNameError_;
    QLineEdit *amount_;
    QLabel *amountError_;
    QPushButton *dueButton_;
    QLineEdit *term_;
    QLabel *summary_;
    QLabel *total_;
    lorvane::BusyButton *submit_;
};

}  // namespace lorvane
