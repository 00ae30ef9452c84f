#pragma once

#include "lib/models/user_profile.h"
#include "platform/cloud/database.h"
#include "platform/core/error.h"

#include <QFuture>
#include <QObject>
#include <functional>
#include <optional>

namespace lorvane {

class AuthStateStore;
class UserProfileStore;

// Shuts a signed-in account out as soon as its `users` record is disabled or its
// school is suspended (the platform operator excepted), also for a session that
// was restored at start-up rather than signed in. It follows the profile store
// and the school record and signs out through `signOut` (AuthService's in the
// program), which also closes the login session.
//
// The router takes the profile from here, so that a refused account never
// reaches a portal while it is being signed out, and the sign-in screen stays
// on screen to show why.
class AccountAccessGuard : public QObject {
    Q_OBJECT
public:
    AccountAccessGuard(AuthStateStore &auth, UserProfileStore &profile, cloud::Database &database,
                       std::function<QFuture<void>()> signOut, QObject *parent = nullptr);

    // The profile once the account's access is confirmed: none while the school's
    // status is not yet known, and none for an account that is shut out.
    std::optional<UserProfile> admittedProfile() const;

signals:
    // admittedProfile() may have changed.
    void changed();
    // The account was shut out for this reason (the message can be shown as it is).
    void accessRefused(const lorvane::Error &reason);

private:
    void followProfile();
    void check();
    std::optional<Error> refusal() const;
    static std::optional<Error> refusedRead(const Error &error);

    AuthStateStore &auth_;
    UserProfileStore &profile_;
    cloud::Database &database_;
    std::function<QFuture<void>()> signOut_;
    QString schoolId_;
    QString schoolStatus_;
    bool schoolStatusKnown_ = true;  // no school to wait for
    std::optional<Error> schoolError_;
    cloud::ListenerRegistration schoolListener_;
    bool signingOut_ = false;
};

}  // namespace lorvane
