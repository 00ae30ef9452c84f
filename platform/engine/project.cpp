/*
 * Derives a project's absolute paths from its data folder, without checking that they exist.
 */
#include "platform/engine/project.h"

#include <QCoreApplication>
#include <QDir>

namespace lorvane::engine {

Project Project::fromFolder(const QString &folder)
{
    const QDir base(QCoreApplication::applicationDirPath());
    // An absolute folder passes through absoluteFilePath unchanged; cleanPath then folds
    // "x/../data" into "data".
    const QDir data(QDir::cleanPath(base.absoluteFilePath(folder)));
    Project project;
    project.dataDirectory = data.absolutePath();
    project.assetsDirectory = data.absoluteFilePath(QStringLiteral("assets"));
    project.applicationLibrary = data.absoluteFilePath(QStringLiteral("app.so"));
    return project;
}

}  // namespace lorvane::engine
