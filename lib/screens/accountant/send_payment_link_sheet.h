#pragma once

#include "lib/widgets/busy_button.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QPushButton;

namespace lorvane {
class BottomSheet;
}

namespace lorvane::accountant {

class OutcomeBox;

// Asks the server to send a student's parent an online payment link for the
// balance of one fee record; the outcome shows in place.
class SendPaymentLinkSheet : public QWidget {
    Q_OBJECT
public:
    static SendPaymentLinkSheet *open(QWidget *anchor, const QString &schoolId, const QString &studentId,
                                      const QString &studentName, double amount);

    QString announcement() const;
    BusyButton *sendButton() const { return send_; }
    QPushButton *closeButton() const { return close_; }
    OutcomeBox *outcome() const { return outcome_; }
    bool isSent() const { return sent_; }

    void send();

private:
    QWidget *footer_ = nullptr;
    SendPaymentLinkSheet(const QString &schoolId, const QString &studentId, const QString &studentName, double amount);

    QString schoolId_;
    QString studentId_;
    QString studentName_;
    double amount_;
    bool sent_ = false;
    QPointer<BottomSheet> sheet_;
    OutcomeBox *outcome_;
    BusyButton *send_;
    QPushButton *close_;
    QString announcement_;
};

}  // namespace lorvane::accountant
