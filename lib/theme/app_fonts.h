#pragma once

#include <QString>
#include <QStringList>

namespace lorvane {

// Loads the Inter font files shipped in the data folder into the application's
// font database, once. Safe to call before or after a QGuiApplication exists
// (it does nothing until one does).
class AppFonts {
public:
    static QString family() { return QStringLiteral("Inter"); }
    // Loads the fonts from the first folder that holds them; returns whether
    // the "Inter" family is available afterwards.
    static bool ensureLoaded();
    // The folders searched, in order (the data folder beside the program first).
    static QStringList searchFolders();
};

}  // namespace lorvane
