/*
 * Connects the engine to its native plug-ins through one ordered table of names and entry
 * functions. Registration walks the table, asks the engine for a registrar under each name and
 * hands it to the entry together with the data folder. Entries that take no folder are adapted to
 * the common signature, so the loop treats all rows alike.
 */
#include "host/plugin_registration.h"

#include <functional>

#include "host/cloud_plugins.h"
#include "platform/engine/cloud_plugin_api.h"
#include "platform/engine/engine.h"
#include "platform/engine/plugin_registrar.h"
#include "platform/prefs/preferences.h"
#include "platform/plugins/connectivity/network_connectivity.h"
#include "platform/plugins/file_selector/file_selector.h"
#include "platform/plugins/printing/qt_printing.h"
#include "platform/plugins/sharing/desktop_sharing.h"
#include "platform/plugins/url_launcher/desktop_url_launcher.h"

namespace lorvane::host {

namespace {

using Entry = std::function<void(engine::PluginRegistrar *, const QString &)>;

// The function is a template argument, so each instantiation is a plain two-parameter function
// that fits Entry without capturing anything.
template <void (*Register)(engine::PluginRegistrar *)>
void withoutFolder(engine::PluginRegistrar *registrar, const QString &)
{
    Register(registrar);
}

}  // namespace

void registerNativePlugins(engine::Engine &engine, const QString &userDataDirectory)
{
    // Row order is registration order. It follows the same sequence as kNativePluginOrder in
    // host_rules.h, but nothing here reads that list, so a reordering has to be made in both
    // places.
    const std::pair<const char *, Entry> plugins[] = {
        {engine::CloudDatabasePlugin::registrationName, registerCloudDatabasePlugin},
        {connectivity::ConnectivityPlugin::registrationName,
         withoutFolder<connectivity::registerPlugin>},
        {file_selector::FileSelectorPlugin::registrationName,
         withoutFolder<file_selector::registerPlugin>},
        {engine::AuthPlugin::registrationName, registerAuthPlugin},
        {engine::CloudCorePlugin::registrationName, registerCloudCorePlugin},
        {engine::StoragePlugin::registrationName, registerStoragePlugin},
        {printing::PrintingPlugin::registrationName, withoutFolder<printing::registerPlugin>},
        {sharing::SharingPlugin::registrationName, withoutFolder<sharing::registerPlugin>},
        {url_launcher::UrlLauncherPlugin::registrationName,
         withoutFolder<url_launcher::registerPlugin>},
    };
    // Runs on every successful engine creation, so a window opened again registers the whole table
    // with its new engine.
    for (const auto &[name, entry] : plugins)
        entry(engine.registrarForPlugin(QString::fromLatin1(name)), userDataDirectory);
}

QString userDataDirectory()
{
    // One rule for the folder, shared with the preferences kept in it.
    return prefs::dataDirectory();
}

}  // namespace lorvane::host
