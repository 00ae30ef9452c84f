#pragma once

#include <QString>
#include <QStringList>

namespace lorvane::engine {
class PluginRegistrar;
}

namespace lorvane::host {

// The plug-ins linked into the program itself: the cloud database, the
// identity service, the cloud app set-up and file storage. Each entry receives
// its registrar and the user's data folder, where the embedded services keep
// their files. The application finds them by the registration names of their
// interfaces in platform/engine/cloud_plugin_api.h.

// Where the records are kept: a school server's addresses ("wss://host:port",
// one for each of its replicas, the first tried first) and the certificates to
// trust for them besides the system's authorities (one PEM file may hold
// several), or nothing for the embedded services in the data folder.
struct ServerChoice {
    QStringList addresses;
    QString certificateFile;
    bool isRemote() const { return !addresses.isEmpty(); }
};

// The choice named on the command line (--server wss://…, repeated or with the
// addresses separated by commas; --server-certificate FILE), else in the
// settings ("server/address", a list or one comma-separated text;
// "server/certificate").
ServerChoice serverChoice(const QStringList &arguments);
// Made once at start, before the plug-ins are registered; embedded until then.
void useServer(const ServerChoice &choice);

void registerCloudDatabasePlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory);
void registerAuthPlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory);
void registerCloudCorePlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory);
void registerStoragePlugin(engine::PluginRegistrar *registrar, const QString &userDataDirectory);

}  // namespace lorvane::host
