// Entry of the application library. The engine resolves this symbol after
// loading data/app.so and calls it on the UI thread once the plug-ins are
// registered; a failure to start reaches the engine as an exception.
#include "lib/root/app_start.h"
#include "platform/engine/app_entry.h"

LORVANE_APP_ENTRY(engine)
{
    if (!engine)
        return 1;
    lorvane::startApplication(*engine);
    return 0;
}
