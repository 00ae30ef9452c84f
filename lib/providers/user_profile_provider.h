#pragma once

#include "lib/models/user_profile.h"
#include "lib/providers/async_value.h"
#include "platform/cloud/database.h"

#include <QObject>
#include <optional>

namespace lorvane {

class AuthStateStore;

// `userProfileProvider`: the signed-in user's `users` record, followed live.
// None when signed out or when the record does not exist; loading until the
// record's first snapshot; the listener's failure as an error.
class UserProfileStore : public QObject {
    Q_OBJECT
public:
    UserProfileStore(AuthStateStore &auth, cloud::Database &database, QObject *parent = nullptr);

    const AsyncValue<std::optional<UserProfile>> &state() const { return state_; }
    // What readers that want no loading or error states see: none for both.
    std::optional<UserProfile> profile() const;

signals:
    // The state changed (a snapshot that changes nothing is not announced).
    void changed();

private:
    void follow();
    void setState(AsyncValue<std::optional<UserProfile>> state);

    AuthStateStore &auth_;
    cloud::Database &database_;
    QString uid_;
    cloud::ListenerRegistration listener_;
    AsyncValue<std::optional<UserProfile>> state_ = AsyncValue<std::optional<UserProfile>>::data(std::nullopt);
};

}  // namespace lorvane
