#pragma once

#include "lib/widgets/busy_button.h"

namespace lorvane::accountant {

// A form's action button: while busy it is disabled and shows a small
// turning ring instead of its label, so a second submit cannot start.
class BusyButton : public lorvane::BusyButton {
    Q_OBJECT
public:
    using lorvane::BusyButton::BusyButton;

protected:
    void paintEvent(QPaintEvent *event) override;
};

}  // namespace lorvane::accountant
