#pragma once

#include <QWidget>
#include <optional>

class QLabel;

namespace lorvane {

namespace settings {
class SaveButton;
}

// Asks the server side to send the parent an online payment link for a child's
// outstanding balance. Idle, sending ("Sending link…") or sent ("Link Sent",
// no longer pressable); a message box under it tells how the request ended.
// Given another child, it starts idle again.
class PaymentLinkButton : public QWidget {
    Q_OBJECT
public:
    enum class State { Idle, Sending, Sent };

    explicit PaymentLinkButton(QWidget *parent = nullptr);

    // The child and the amount in cedis the next request is for.
    void setTarget(const QString &schoolId, const QString &studentId, const QString &studentName, double amount);
    void requestLink();

    State state() const { return state_; }
    QString label() const;
    std::optional<QString> message() const { return message_; }
    settings::SaveButton *button() const { return button_; }

private:
    void show(State state, std::optional<QString> message, bool success);

    QString schoolId_;
    QString studentId_;
    QString studentName_;
    double amount_ = 0;
    State state_ = State::Idle;
    std::optional<QString> message_;
    quint64 generation_ = 0;
    settings::SaveButton *button_;
    QLabel *messageLabel_;
};

}  // namespace lorvane
