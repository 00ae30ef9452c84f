/*
 * Declares the QFileDialog-based file selection plug-in. Its operations return futures at once and
 * are completed later, when the user closes the dialog.
 */
#pragma once

#include <QObject>
#include <QPointer>

#include "platform/plugins/file_selector/file_dialogs.h"
#include "platform/plugins/file_selector/file_selector_plugin.h"

class QWidget;

namespace lorvane::engine {
class PluginRegistrar;
}

namespace lorvane::file_selector {

// QFileDialog behind the file selection interface.
class FileSelector final : public QObject, public FileSelectorPlugin
{
    Q_OBJECT
    Q_INTERFACES(lorvane::file_selector::FileSelectorPlugin)

public:
    // `dialogParent` is the widget the dialogs open over and is not owned; `parent` is the usual
    // QObject owner.
    explicit FileSelector(QWidget *dialogParent, QObject *parent = nullptr);

    QFuture<QString> openFile(const QList<TypeGroup> &accept,
                              const QString &initialDirectory = {}) override;
    QFuture<QStringList> openFiles(const QList<TypeGroup> &accept,
                                   const QString &initialDirectory = {}) override;
    QFuture<QString> pickImage(const QString &initialDirectory = {}) override;
    QFuture<QString> saveLocation(const QList<TypeGroup> &accept, const QString &suggestedName,
                                  const QString &initialDirectory = {}) override;
    QFuture<QString> directoryPath(const QString &initialDirectory = {}) override;

private:
    // Runs a dialog and keeps only the first chosen path, or an empty string when there is none.
    QFuture<QString> single(const DialogRequest &request);
    // Becomes null when the widget is destroyed; a dialog opened after that has no parent window.
    QPointer<QWidget> m_dialogParent;
};

// The plug-in's registration entry.
void registerPlugin(engine::PluginRegistrar *registrar);

}  // namespace lorvane::file_selector
