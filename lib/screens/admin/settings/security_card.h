#pragma once

#include "lib/screens/shared/password_card.h"

namespace lorvane {

// The administrator's Security card: the password change with the words of
// the school's settings page.
class SecurityCard : public PasswordCard {
    Q_OBJECT
public:
    explicit SecurityCard(QWidget *parent = nullptr);
};

}  // namespace lorvane
