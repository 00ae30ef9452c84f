#pragma once

// The toolkit engine library (lorvane_engine.dll) and the native plug-in
// libraries as the Windows host imports them: a C interface, bound by name
// when the program is loaded.

#include <windows.h>

#ifdef LORVANE_ENGINE_EXPORTS
#define LORVANE_ENGINE_API extern "C" __declspec(dllexport)
#else
#define LORVANE_ENGINE_API extern "C" __declspec(dllimport)
#endif

#ifdef LORVANE_PLUGINS_EXPORTS
#define LORVANE_PLUGIN_API extern "C" __declspec(dllexport)
#else
#define LORVANE_PLUGIN_API extern "C" __declspec(dllimport)
#endif

struct LorvaneViewController;
struct LorvaneEngine;
struct LorvaneView;
struct LorvanePluginRegistrar;

// Where the application lives, in the engine's terms. Paths are UTF-16,
// the entry-point arguments UTF-8.
struct LorvaneProjectDescription {
    const wchar_t *assetsFolder;
    const wchar_t *icuDataFile;
    const wchar_t *applicationLibrary;
    const char *entryPoint;  // null: the application's default entry
    int argumentCount;
    const char *const *arguments;
};

using LorvaneFrameCallback = void (*)(void *userData);

// Null when the engine could not be set up at all; otherwise check Engine and
// View: either missing means the start failed.
LORVANE_ENGINE_API LorvaneViewController *LorvaneCreateViewController(
    int width, int height, const LorvaneProjectDescription *project);
// Destroys the view and shuts the engine down.
LORVANE_ENGINE_API void LorvaneReleaseViewController(LorvaneViewController *controller);
LORVANE_ENGINE_API LorvaneEngine *LorvaneControllerEngine(LorvaneViewController *controller);
LORVANE_ENGINE_API LorvaneView *LorvaneControllerView(LorvaneViewController *controller);
LORVANE_ENGINE_API HWND LorvaneViewNativeWindow(LorvaneView *view);
LORVANE_ENGINE_API void LorvaneControllerForceRedraw(LorvaneViewController *controller);
// True when the engine handled the message; `result` is its answer then.
LORVANE_ENGINE_API bool LorvaneControllerHandleTopLevelMessage(
    LorvaneViewController *controller, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
    LRESULT *result);
LORVANE_ENGINE_API LorvanePluginRegistrar *LorvaneEngineRegistrarForPlugin(LorvaneEngine *engine,
                                                                          const char *name);
// Runs once, on the thread of the message loop, after the next frame.
LORVANE_ENGINE_API void LorvaneEngineSetNextFrameCallback(LorvaneEngine *engine,
                                                         LorvaneFrameCallback callback,
                                                         void *userData);
LORVANE_ENGINE_API void LorvaneEngineReloadSystemFonts(LorvaneEngine *engine);
LORVANE_ENGINE_API UINT LorvaneGetDpiForMonitor(HMONITOR monitor);
// Re-points the engine's own output streams after the host opened a console.
LORVANE_ENGINE_API void LorvaneResyncOutputStreams();

// Registration entries of the plug-ins that live in separate libraries.
LORVANE_PLUGIN_API void ConnectivityPluginRegisterWithRegistrar(LorvanePluginRegistrar *);
LORVANE_PLUGIN_API void FileSelectorPluginRegisterWithRegistrar(LorvanePluginRegistrar *);
LORVANE_PLUGIN_API void PrintingPluginRegisterWithRegistrar(LorvanePluginRegistrar *);
LORVANE_PLUGIN_API void SharingPluginRegisterWithRegistrar(LorvanePluginRegistrar *);
LORVANE_PLUGIN_API void UrlLauncherPluginRegisterWithRegistrar(LorvanePluginRegistrar *);
