#pragma once

#include "lib/widgets/busy_button.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace lorvane::finance {
class PaymentChoices;
}  // namespace lorvane::finance

namespace lorvane {
class BottomSheet;
class FinanceService;
}

namespace lorvane::accountant {

class OutcomeBox;

// Records one payment for a chosen student (an amount, optionally taken from
// a fee template, a method, a reference and a note), which is paid into the
// student's open fee records.
class NewInvoiceSheet : public QWidget {
    Q_OBJECT
public:
    static NewInvoiceSheet *open(QWidget *anchor, FinanceService &finance, const QString &schoolId);

    QComboBox *studentBox() const;
    QComboBox *templateBox() const;
    QComboBox *methodBox() const { return method_; }
    QLineEdit *amountField() const;
    QLineEdit *referenceField() const { return reference_; }
    QPlainTextEdit *notesField() const { return notes_; }
    BusyButton *submitButton() const { return submit_; }
    QString error() const;

    void submit();

private:
    NewInvoiceSheet(FinanceService &finance, const QString &schoolId);

    FinanceService &finance_;
    QString schoolId_;
    QPointer<BottomSheet> sheet_;
    OutcomeBox *error_;
    finance::PaymentChoices *choices_;
    QComboBox *method_;
    QLineEdit *reference_;
    QPlainTextEdit *notes_;
    BusyButton *submit_;
};

}  // namespace lorvane::accountant
