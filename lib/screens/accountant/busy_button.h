#pragma once

#include <QPushButton>

class QTimer;

namespace lorvane::accountant {

// A form's action button: while busy it is disabled and shows a small
// turning ring instead of its label, so a second submit cannot start.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    BusyButton(const QString &label, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    QString label() const { return label_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString label_;
    bool busy_ = false;
    int angle_ = 0;
    QTimer *timer_;
};

}  // namespace lorvane::accountant
