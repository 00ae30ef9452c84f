// One separate plug-in library as an empty stand-in, built once per plug-in
// with LORVANE_STUB_PLUGIN_ENTRY naming its registration entry: the stub
// engine records which registrar each was handed.
#include "host/windows/engine_api.h"

void LORVANE_STUB_PLUGIN_ENTRY(LorvanePluginRegistrar *) {}
