#pragma once

#include <QString>

namespace lorvane::engine {
class Engine;
}

namespace lorvane::host {

// Registers all nine plug-ins, in their fixed order, whether or not the
// application uses them.
void registerNativePlugins(engine::Engine &engine, const QString &userDataDirectory);

// The folder the application keeps its data in: LORVANE_DATA_DIR when set
// (tests and portable installs), else the platform's application data folder.
QString userDataDirectory();

}  // namespace lorvane::host
