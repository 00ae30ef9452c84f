#include "lib/widgets/busy_button.h"

#include <QTimer>

namespace lorvane {

BusyButton::BusyButton(const QString &label, QWidget *parent)
    : QPushButton(label, parent), label_(label), timer_(new QTimer(this))
{
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 8) % 360;
        update();
    });
}

void BusyButton::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    // Disabled, a focused button would hand the focus to the next control,
    // and a screen reader would announce that control as if the user had
    // moved there. The focus waits instead, and comes back when the work
    // ends unless what the work did (a new page, a field at fault) took it.
    if (busy && hasFocus()) {
        keepsFocus_ = true;
        clearFocus();
    }
    setEnabled(!busy);
    if (!busy && keepsFocus_) {
        keepsFocus_ = false;
        if (isVisible() && !window()->focusWidget())
            setFocus(Qt::OtherFocusReason);
    }
    setText(busy ? QString() : label_);
    busy ? timer_->start() : timer_->stop();
    update();
}

void BusyButton::setLabel(const QString &label)
{
    label_ = label;
    setAccessibleName(label);
    if (!busy_)
        setText(label);
}

}  // namespace lorvane
