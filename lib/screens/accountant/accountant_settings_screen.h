#pragma once

#include "lib/widgets/busy_button.h"

#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lorvane {

namespace accountant {
class PasswordChangeCard;
}  // namespace accountant

// The accountant's settings page: the account's name, e-mail and role, the
// password change, the light/dark switch, signing out and the version.
class AccountantSettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit AccountantSettingsScreen(QWidget *parent = nullptr);

    // The first letters of the display name's first two words, upper-cased;
    // "?" without a display name.
    static QString initials(const std::optional<QString> &displayName);

    QLineEdit *currentPasswordField() const;
    QLineEdit *newPasswordField() const;
    lorvane::BusyButton *updateButton() const;
    QPushButton *signOutButton() const { return signOut_; }
    QString message() const;
    bool messageIsSuccess() const;
    QString profileText() const;

private:
    void refreshProfile();

    QLabel *avatar_;
    QLabel *name_;
    QLabel *email_;
    QLabel *role_;
    accountant::PasswordChangeCard *passwordCard_;
    QPushButton *signOut_;
};

}  // namespace lorvane
