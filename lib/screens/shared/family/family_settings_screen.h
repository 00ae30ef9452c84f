#pragma once

#include "lib/screens/shared/family/family_subject.h"

#include <QWidget>
#include <optional>

class QLineEdit;
class QPushButton;

namespace lorvane {

class PasswordCard;
class ToggleSwitch;

namespace settings {
class SaveButton;
}  // namespace settings

// The settings page of a student or a parent: the account's name and e-mail
// (and a parent's phone), the password change after the current password,
// notification switches that live only as long as the page, and sign-out.
class FamilySettingsScreen : public QWidget {
    Q_OBJECT
public:
    void updatePassword();

    QLineEdit *currentPassword() const;
    QLineEdit *newPassword() const;
    settings::SaveButton *updateButton() const;
    QPushButton *signOutButton() const { return signOut_; }
    // The message of the last attempt; none before one.
    std::optional<QString> message() const;
    bool messageIsSuccess() const;
    QList<ToggleSwitch *> switches() const { return switches_; }
    // The account rows as shown: label and value.
    QList<std::pair<QString, QString>> accountRows() const { return rows_; }

protected:
    FamilySettingsScreen(FamilyRole role, QWidget *parent);

private:
    FamilyRole role_;
    PasswordCard *password_;
    QPushButton *signOut_;
    QList<ToggleSwitch *> switches_;
    QList<std::pair<QString, QString>> rows_;
};

}  // namespace lorvane
