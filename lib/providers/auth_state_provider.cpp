#include "lib/providers/auth_state_provider.h"

namespace lorvane {

AuthStateStore::AuthStateStore(IdentityClient &identity, QObject *parent)
    : QObject(parent), identity_(identity), user_(identity.currentUser())
{
    connect(&identity_, &IdentityClient::authStateChanged, this, [this] {
        user_ = identity_.currentUser();
        emit changed();
    });
}

}  // namespace lorvane
