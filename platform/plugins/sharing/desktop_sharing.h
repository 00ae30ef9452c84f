#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

#include "platform/plugins/sharing/sharing_plugin.h"

class QWidget;

namespace lorvane::engine {
class PluginRegistrar;
}

namespace lorvane::sharing {

// The folder a save dialog opens in: Downloads, else Documents, where the
// computer has one; else the home folder. Always a folder that exists.
QString defaultSaveFolder();

// Sharing on a desktop: a save dialog (one file) or a folder dialog (several),
// a crash-safe copy, then the folder shown in the file manager.
class DesktopSharing final : public QObject, public SharingPlugin
{
    Q_OBJECT
    Q_INTERFACES(lorvane::sharing::SharingPlugin)

public:
    // The user's choice of a target; an empty answer means cancelled.
    using ChooseFile = std::function<QFuture<QString>(const QString &suggestedName)>;
    using ChooseFolder = std::function<QFuture<QString>()>;
    using Reveal = std::function<bool(const QUrl &folder)>;

    // Real dialogs over `dialogParent` and QDesktopServices.
    explicit DesktopSharing(QWidget *dialogParent, QObject *parent = nullptr);
    // For tests and other front ends.
    DesktopSharing(ChooseFile chooseFile, ChooseFolder chooseFolder, Reveal reveal,
                   QObject *parent = nullptr);

    QFuture<ShareResult> shareFiles(const QStringList &paths) override;
    QFuture<ShareResult> shareData(const QByteArray &bytes, const QString &fileName) override;

private:
    ShareResult finish(const QStringList &saved);

    ChooseFile m_chooseFile;
    ChooseFolder m_chooseFolder;
    Reveal m_reveal;
};

// Writes `bytes` to `path` all at once or not at all.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error);

// The name a generated file is offered under: no folders, nothing the file
// system cannot hold; "document" when nothing usable is left.
QString safeFileName(const QString &name);

// The plug-in's registration entry.
void registerPlugin(engine::PluginRegistrar *registrar);

}  // namespace lorvane::sharing
