#pragma once

#include "host/windows/engine_api.h"

// Registration entries of the plug-ins linked into the program, exported so
// that other modules can reach them by name.
extern "C" __declspec(dllexport) void CloudDatabasePluginRegisterWithRegistrar(LorvanePluginRegistrar *);
extern "C" __declspec(dllexport) void AuthPluginRegisterWithRegistrar(LorvanePluginRegistrar *);
extern "C" __declspec(dllexport) void CloudCorePluginRegisterWithRegistrar(LorvanePluginRegistrar *);
extern "C" __declspec(dllexport) void StoragePluginRegisterWithRegistrar(LorvanePluginRegistrar *);

// Registers all nine plug-ins in their fixed order, whether or not the
// application uses them.
void RegisterNativePlugins(LorvaneEngine *engine);
