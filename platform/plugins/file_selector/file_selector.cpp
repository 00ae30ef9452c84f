/*
 * Implements the file selection plug-in on top of runFileDialog. Its operations differ only in the
 * DialogRequest they fill in; those that yield one path go through single(), which reduces the
 * list to a string, while openFiles returns the list itself.
 */
#include "platform/plugins/file_selector/file_selector.h"

#include <QWidget>

#include "platform/engine/plugin_registrar.h"
#include "platform/plugins/file_selector/file_dialogs.h"

namespace lorvane::file_selector {

FileSelector::FileSelector(QWidget *dialogParent, QObject *parent)
    : QObject(parent), m_dialogParent(dialogParent)
{
}

// An empty list, meaning cancelled or closed, becomes a null QString, so callers test isEmpty().
// The continuation runs when the dialog's promise finishes.
QFuture<QString> FileSelector::single(const DialogRequest &request)
{
    return runFileDialog(m_dialogParent, request).then([](const QStringList &paths) {
        return paths.isEmpty() ? QString() : paths.first();
    });
}

QFuture<QString> FileSelector::openFile(const QList<TypeGroup> &accept,
                                        const QString &initialDirectory)
{
    // Fields are given in DialogRequest's order: kind, title, directory, suggested name, accepted
    // types. An empty directory falls back to the Documents folder.
    return single({DialogKind::openFile, tr("Open File"), initialDirectory, {}, accept});
}

QFuture<QStringList> FileSelector::openFiles(const QList<TypeGroup> &accept,
                                             const QString &initialDirectory)
{
    return runFileDialog(m_dialogParent,
                         {DialogKind::openFiles, tr("Open Files"), initialDirectory, {}, accept});
}

QFuture<QString> FileSelector::pickImage(const QString &initialDirectory)
{
    // Becomes the single filter "Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp)". It goes by file
    // name; the contents are not checked.
    const TypeGroup images{tr("Images"), {"png", "jpg", "jpeg", "gif", "webp", "bmp"}};
    return single({DialogKind::openFile, tr("Choose Image"), initialDirectory, {}, {images}});
}

QFuture<QString> FileSelector::saveLocation(const QList<TypeGroup> &accept,
                                            const QString &suggestedName,
                                            const QString &initialDirectory)
{
    return single({DialogKind::saveFile, tr("Save As"), initialDirectory, suggestedName, accept});
}

QFuture<QString> FileSelector::directoryPath(const QString &initialDirectory)
{
    return single({DialogKind::directory, tr("Choose Folder"), initialDirectory, {}, {}});
}

void registerPlugin(engine::PluginRegistrar *registrar)
{
    // The view is passed as the dialogs' parent, not as the QObject parent, so destroying the view
    // does not delete the plug-in.
    registrar->setInstance(new FileSelector(registrar->view()));
}

}  // namespace lorvane::file_selector
