/*
 * Keeps the identity service's current user, refreshed before changed() is emitted, so listeners
 * read the new state.
 */
#include "lib/providers/auth_state_provider.h"

namespace lorvane {

AuthStateStore::AuthStateStore(auth::Identity &identity, QObject *parent)
    : QObject(parent), identity_(identity), user_(identity.currentUser())
{
    identity_.onAuthStateChanged(this, [this] {
        user_ = identity_.currentUser();
        emit changed();
    });
}

}  // namespace lorvane
