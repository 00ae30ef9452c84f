#include "host/cloud_plugins.h"

#include "platform/engine/plugin_registrar.h"

// These four entries are where the embedded cloud services (platform/cloud,
// platform/auth, platform/storage, platform/server) are created and handed to
// their registrars. Until those services are wired in, each entry reserves
// its name only, so the application's look-ups answer null rather than
// finding a different plug-in, and the registration order stays fixed.

namespace lorvane::host {

void registerCloudDatabasePlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory)
{
    Q_UNUSED(registrar);
    Q_UNUSED(userDataDirectory);
}

void registerAuthPlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory)
{
    Q_UNUSED(registrar);
    Q_UNUSED(userDataDirectory);
}

void registerCloudCorePlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory)
{
    Q_UNUSED(registrar);
    Q_UNUSED(userDataDirectory);
}

void registerStoragePlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory)
{
    Q_UNUSED(registrar);
    Q_UNUSED(userDataDirectory);
}

}  // namespace lorvane::host
