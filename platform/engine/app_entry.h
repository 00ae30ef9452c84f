#pragma once

// The contract between the engine and the application library: data/app.so
// exports one C function with this signature. The engine calls it once, on the
// UI thread, after the host has registered every plug-in; the application builds
// its widgets inside engine->view() and returns 0, or a non-zero code when it
// cannot start (the engine then reports the failure and stops).

#include <QtGlobal>

namespace lorvane::engine {
class Engine;
}

extern "C" {
using LorvaneAppEntry = int (*)(lorvane::engine::Engine *engine);
}

namespace lorvane::engine {
// The exported name of the default entry.
inline constexpr char kDefaultEntryPoint[] = "lorvane_app_main";
}  // namespace lorvane::engine

// Declares the application's entry with the right linkage and visibility:
//   LORVANE_APP_ENTRY(engine) { ...; return 0; }
#define LORVANE_APP_ENTRY(engineParam) \
    extern "C" Q_DECL_EXPORT int lorvane_app_main(lorvane::engine::Engine *engineParam)
