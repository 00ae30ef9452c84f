#pragma once

#include "lib/models/user_profile.h"
#include "lib/screens/shared/settings_kit.h"

#include <optional>

class QLabel;

namespace lorvane {

// The Account card: the signed-in administrator's e-mail and role, and the
// sign-out button.
class AccountCard : public settings::SectionCard {
    Q_OBJECT
public:
    AccountCard(const std::optional<UserProfile> &profile, const FirestoreDoc &school, QWidget *parent = nullptr);

    // The e-mail falls back on the school's while the profile has none.
    void followDocument(const FirestoreDoc &school) override;
    QString email() const;
    QPushButton *signOutButton() const { return signOut_; }

private:
    std::optional<QString> profileEmail_;
    QLabel *email_ = nullptr;
    QPushButton *signOut_;
};

}  // namespace lorvane
