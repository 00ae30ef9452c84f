#pragma once

#include "lib/screens/shared/family/family_subject.h"

#include <QWidget>
#include <optional>

class QLineEdit;
class QPushButton;

namespace lorvane {

class ToggleSwitch;

namespace settings {
class Banner;
class SaveButton;
}  // namespace settings

// The settings page of a student or a parent: the account's name and e-mail
// (and a parent's phone), the password change after the current password,
// notification switches that live only as long as the page, and sign-out.
class FamilySettingsScreen : public QWidget {
    Q_OBJECT
public:
    void updatePassword();

    QLineEdit *currentPassword() const { return current_; }
    QLineEdit *newPassword() const { return next_; }
    settings::SaveButton *updateButton() const { return update_; }
    QPushButton *signOutButton() const { return signOut_; }
    // The message of the last attempt; none before one.
    std::optional<QString> message() const;
    bool messageIsSuccess() const { return success_; }
    QList<ToggleSwitch *> switches() const { return switches_; }
    // The account rows as shown: label and value.
    QList<std::pair<QString, QString>> accountRows() const { return rows_; }

protected:
    FamilySettingsScreen(FamilyRole role, QWidget *parent);

private:
    void finish(std::optional<QString> failure);

    FamilyRole role_;
    QLineEdit *current_;
    QLineEdit *next_;
    settings::Banner *banner_;
    settings::SaveButton *update_;
    QPushButton *signOut_;
    QList<ToggleSwitch *> switches_;
    QList<std::pair<QString, QString>> rows_;
    bool hasMessage_ = false;
    bool success_ = false;
};

}  // namespace lorvane
