#pragma once

#include "lib/screens/shared/settings_kit.h"

class QLineEdit;

namespace lorvane {

// The Security card: changes the signed-in administrator's password after
// signing in again with the current one. Nothing is written to the database.
class SecurityCard : public settings::SectionCard {
    Q_OBJECT
public:
    explicit SecurityCard(QWidget *parent = nullptr);

    void changePassword();

private:
    void finish(std::optional<QString> failure);

    QLineEdit *current_;
    QLineEdit *next_;
    settings::Banner *banner_;
    settings::SaveButton *update_;
};

}  // namespace lorvane
