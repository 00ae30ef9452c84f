#pragma once

#include "lib/screens/shared/settings_kit.h"

#include <optional>

class QLineEdit;

namespace lorvane {

// The Security card of a settings page: changes the signed-in account's
// password after signing in again with the current one; the outcome shows in
// the card's banner. Nothing is written to the database. Each page keeps its
// own words, passed in.
class PasswordCard : public settings::SectionCard {
    Q_OBJECT
public:
    struct Texts {
        // A heading over the fields; none when empty.
        QString heading;
        // What the fields show while empty.
        QString placeholder;
        // Said when a field is empty; without it an empty field refuses silently.
        std::optional<QString> bothRequired;
        QString tooShort;
        // The failure when no account with an e-mail address is signed in.
        QString noUser;
    };

    explicit PasswordCard(Texts texts, QWidget *parent = nullptr);

    void changePassword();

    QLineEdit *currentField() const { return current_; }
    QLineEdit *newField() const { return next_; }
    settings::SaveButton *updateButton() const { return update_; }
    // The message of the last attempt; none before one.
    std::optional<QString> message() const;
    bool messageIsSuccess() const { return banner_->isSuccess(); }

private:
    void finish(std::optional<QString> failure);
    void showMessage(const QString &text, bool success);

    Texts texts_;
    QLineEdit *current_;
    QLineEdit *next_;
    settings::Banner *banner_;
    settings::SaveButton *update_;
    bool hasMessage_ = false;
};

}  // namespace lorvane
