#include "host/windows/plugin_registration.h"

#include <iterator>
#include <string>

#include "host/common/host_rules.h"

namespace {

using Entry = void (*)(LorvanePluginRegistrar *);

// The linked plug-ins talk to the cloud SDK, which this build does not carry
// (see README): their entries register the name and nothing behind it.
void registerNameOnly(LorvanePluginRegistrar *) {}

}  // namespace

void CloudDatabasePluginRegisterWithRegistrar(LorvanePluginRegistrar *r) { registerNameOnly(r); }
void AuthPluginRegisterWithRegistrar(LorvanePluginRegistrar *r) { registerNameOnly(r); }
void CloudCorePluginRegisterWithRegistrar(LorvanePluginRegistrar *r) { registerNameOnly(r); }
void StoragePluginRegisterWithRegistrar(LorvanePluginRegistrar *r) { registerNameOnly(r); }

void RegisterNativePlugins(LorvaneEngine *engine)
{
    // Same order as kNativePluginOrder, entry by entry.
    static constexpr Entry entries[] = {
        CloudDatabasePluginRegisterWithRegistrar, ConnectivityPluginRegisterWithRegistrar,
        FileSelectorPluginRegisterWithRegistrar,  AuthPluginRegisterWithRegistrar,
        CloudCorePluginRegisterWithRegistrar,     StoragePluginRegisterWithRegistrar,
        PrintingPluginRegisterWithRegistrar,      SharingPluginRegisterWithRegistrar,
        UrlLauncherPluginRegisterWithRegistrar,
    };
    static_assert(std::size(entries) == lorvane::host::kNativePluginOrder.size());
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        const std::string name(lorvane::host::kNativePluginOrder[i]);
        entries[i](LorvaneEngineRegistrarForPlugin(engine, name.c_str()));
    }
}
