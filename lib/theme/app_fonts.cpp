/*
 * Finds the Inter font files in a list of folders, registers those of the first folder that yields
 * a usable one, and remembers success so that later calls return at once.
 */
#include "lib/theme/app_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>

namespace lorvane {

QStringList AppFonts::searchFolders()
{
    QStringList folders;
    const QString appDir = QCoreApplication::applicationDirPath();
    if (!appDir.isEmpty()) {
        folders << appDir + QStringLiteral("/data/fonts") << appDir + QStringLiteral("/fonts");
    }
#ifdef LORVANE_BUILD_FONTS_DIR
    // Development runs and tests start from the build tree, not the data folder.
    folders << QStringLiteral(LORVANE_BUILD_FONTS_DIR);
#endif
    folders << QStringLiteral("/usr/share/fonts/opentype/inter");
    return folders;
}

bool AppFonts::ensureLoaded()
{
    static bool loaded = false;
    if (loaded) {
        return true;
    }
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        return false;
    }
    for (const QString &folder : searchFolders()) {
        const QDir dir(folder);
        const QStringList files = dir.entryList({QStringLiteral("Inter-*.otf"), QStringLiteral("Inter-*.ttf")}, QDir::Files);
        bool any = false;
        for (const QString &file : files) {
            // A file that cannot be loaded gives -1, so a folder with only such files does not end
            // the search.
            if (QFontDatabase::addApplicationFont(dir.filePath(file)) >= 0) {
                any = true;
            }
        }
        if (any) {
            break;
        }
    }
    // Asks the font database rather than the loop, so an Inter installed on the system counts too.
    // While the answer is false, the next call searches again.
    loaded = QFontDatabase::families().contains(family());
    return loaded;
}

}  // namespace lorvane
