#pragma once

#include "lib/services/cloud_app.h"

#include <QObject>
#include <optional>

namespace lorvane {

// `authStateProvider`: who is signed in to the identity service right now.
class AuthStateStore : public QObject {
    Q_OBJECT
public:
    explicit AuthStateStore(auth::Identity &identity, QObject *parent = nullptr);

    // None when signed out.
    const std::optional<AccountInfo> &user() const { return user_; }
    bool isSignedIn() const { return user_.has_value(); }

signals:
    // Every state the identity service announces (a sign-in, a sign-out, ...).
    void changed();

private:
    auth::Identity &identity_;
    std::optional<AccountInfo> user_;
};

}  // namespace lorvane
