#pragma once

#include "lib/widgets/busy_button.h"

#include "lib/widgets/bottom_sheet.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QComboBox;
class QLineEdit;

namespace lorvane::finance {
class PaymentChoices;
}  // namespace lorvane::finance

namespace lorvane {
class FormBanner;
class FinanceService;
}  // namespace lorvane

namespace lorvane::accountant {

// The sheet in which the accountant records one student's fee payment: the
// student, an optional fee template that fills in its amount, the amount,
// the method and a reference. The payment is stored as verified and paid into
// the student's open fee records by the finance service's recordPayment.
class RecordPaymentSheet : public QWidget {
    Q_OBJECT
public:
    static RecordPaymentSheet *open(QWidget *anchor, FinanceService &finance, const QString &schoolId);

    QComboBox *studentBox() const;
    QComboBox *templateBox() const;
    QComboBox *methodBox() const { return method_; }
    QLineEdit *amountField() const;
    QLineEdit *referenceField() const { return reference_; }
    BusyButton *submitButton() const { return submit_; }
    QString error() const;
    BottomSheet *sheet() const { return sheet_; }

    void submit();

private:
    QWidget *footer_ = nullptr;
    RecordPaymentSheet(FinanceService &finance, const QString &schoolId);
    void setError(const std::optional<QString> &error);
    void close();

    FinanceService &finance_;
    QString schoolId_;
    QPointer<BottomSheet> sheet_;
    FormBanner *banner_;
    finance::PaymentChoices *choices_;
    QComboBox *method_;
    QLineEdit *reference_;
    BusyButton *submit_;
};

}  // namespace lorvane::accountant
