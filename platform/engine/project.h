#pragma once

#include <QString>
#include <QStringList>

namespace lorvane::engine {

// Where the application lives and what it is started with. Built by the host
// from a data folder; the engine reads everything it loads from here.
struct Project {
    QString dataDirectory;   // absolute
    QString assetsDirectory;  // data/assets: fonts, images, legal texts
    QString applicationLibrary;  // data/app.so
    QString entryPoint;       // empty: the application's default entry
    QStringList arguments;    // command-line arguments after the program path

    // A relative folder is taken relative to the program's own folder, not the
    // working directory, so that the program starts the same from anywhere.
    static Project fromFolder(const QString &folder);
};

}  // namespace lorvane::engine
