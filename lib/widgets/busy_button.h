#pragma once

#include <QPushButton>

class QTimer;

namespace lorvane {

// A button that, while its work runs, is disabled and shows a turning arc
// instead of its label. Kinds of button differ only in how they paint that arc.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString &label, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    void setLabel(const QString &label);
    QString label() const { return label_; }

protected:
    // Where the arc's turn has got to, in degrees.
    int spinAngle() const { return angle_; }

private:
    QString label_;
    bool busy_ = false;
    bool keepsFocus_ = false;
    int angle_ = 0;
    QTimer *timer_;
};

}  // namespace lorvane
