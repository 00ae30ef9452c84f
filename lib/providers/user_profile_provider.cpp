/*
 * Follows the `users` record of whoever is signed in and turns its snapshots into one AsyncValue.
 * An auth change runs follow(), which swaps the listener when needed, and setState() drops states
 * equal to the current one.
 */
#include "lib/providers/user_profile_provider.h"

#include "lib/providers/auth_state_provider.h"
#include "records/school_records.h"

namespace lorvane {

using cloud::DocumentPath;
using cloud::DocumentSnapshot;
using Profile = AsyncValue<std::optional<UserProfile>>;

UserProfileStore::UserProfileStore(AuthStateStore &auth, cloud::Database &database, QObject *parent)
    : QObject(parent), auth_(auth), database_(database)
{
    connect(&auth_, &AuthStateStore::changed, this, &UserProfileStore::follow);
    // Called once by hand, because `changed` says nothing about a user who signed in earlier.
    follow();
}

std::optional<UserProfile> UserProfileStore::profile() const
{
    return state_.hasValue() ? state_.value() : std::nullopt;
}

void UserProfileStore::follow()
{
    const QString uid = auth_.user() ? auth_.user()->uid : QString();
    // An auth change with the same uid keeps a running listener; with an inactive one it listens
    // again.
    if (uid == uid_ && (listener_.isActive() || uid.isEmpty()))
        return;
    uid_ = uid;
    // Dropped before the state changes, so the previous account's listener is not kept while the
    // next one loads.
    listener_.reset();
    if (uid.isEmpty()) {
        setState(Profile::data(std::nullopt));
        return;
    }
    setState(Profile::loading());
    listener_ = database_.listen(
        records::topLevelDoc(records::collection::users, uid), this,
        [this](const DocumentSnapshot &snapshot) {
            if (!snapshot.exists)
                setState(Profile::data(std::nullopt));
            else
                setState(Profile::data(UserProfile::fromMap(snapshot.id(), snapshot.data)));
        },
        [this](const Error &error) { setState(Profile::failure(error)); });
}

void UserProfileStore::setState(Profile state)
{
    if (state == state_)
        return;
    state_ = std::move(state);
    emit changed();
}

}  // namespace lorvane
