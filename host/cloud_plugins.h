#pragma once

#include <QString>

namespace lorvane::engine {
class PluginRegistrar;
}

namespace lorvane::host {

// The plug-ins linked into the program itself: the cloud database, the
// identity service, the cloud app set-up and file storage. Each entry receives
// its registrar and the user's data folder, where the embedded services keep
// their files. The application finds them by the registration names of their
// interfaces in platform/engine/cloud_plugin_api.h.

void registerCloudDatabasePlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory);
void registerAuthPlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory);
void registerCloudCorePlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory);
void registerStoragePlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory);

}  // namespace lorvane::host
