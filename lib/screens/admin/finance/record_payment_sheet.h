#pragma once

#include "lib/widgets/busy_button.h"

#include "lib/widgets/bottom_sheet.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QLabel;

namespace lorvane::finance {
class PaymentChoices;
}  // namespace lorvane::finance

namespace lorvane {
class FormBanner;
class FinanceService;
class StudentsService;
}  // namespace lorvane

namespace lorvane::finance {

// The administrator's record-payment sheet: a student, an optional fee
// template that fills in the amount, the amount, the method and the
// references that method asks for. The finance service's recordPayment stores
// the payment as verified and pays it into the student's open fee records, oldest
// due date first.
class RecordPaymentSheet : public QWidget {
    Q_OBJECT
public:
    static RecordPaymentSheet *open(QWidget *anchor, FinanceService &finance, StudentsService &students,
                                    const QString &schoolId, const QString &recorderUid,
                                    const QString &recorderName);

    QComboBox *studentBox() const;
    QComboBox *templateBox() const;
    QComboBox *methodBox() const { return method_; }
    QLineEdit *amountField() const;
    QLineEdit *transactionField() const { return transaction_; }
    QLineEdit *mobileField() const { return mobile_; }
    QLineEdit *receiptField() const { return receipt_; }
    QLineEdit *chequeField() const { return cheque_; }
    QLineEdit *bankField() const { return bank_; }
    lorvane::BusyButton *submitButton() const { return submit_; }
    QString error() const;
    BottomSheet *sheet() const { return sheet_; }

    // Whether the references the chosen method asks for are filled in.
    bool refFieldsValid() const;
    void submit();

private:
    RecordPaymentSheet(FinanceService &finance, StudentsService &students, const QString &schoolId,
                       const QString &recorderUid, const QString &recorderName);
    void showMethod();
    void clearRefFields();
    void fail(const QString &message);
    void close();

    FinanceService &finance_;
    QString schoolId_;
    QString recorderUid_;
    QString recorderName_;
    QPointer<BottomSheet> sheet_;
    FormBanner *banner_;
    finance::PaymentChoices *choices_;
    QComboBox *method_;
    QLineEdit *transaction_;
    QLineEdit *mobile_;
    QLineEdit *receipt_;
    QLineEdit *cheque_;
    QLineEdit *bank_;
    QWidget *transactionBox_;
    QWidget *mobileBox_;
    QWidget *receiptBox_;
    QWidget *chequeBox_;
    QWidget *bankBox_;
    QLabel *transactionCaption_ = nullptr;
    lorvane::BusyButton *submit_;
};

}  // namespace lorvane::finance
