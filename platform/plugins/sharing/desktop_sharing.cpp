/*
 * Saves copies of files, or of bytes held in memory, where the user chooses, then shows the
 * folder. Both share calls check their input before asking, and return a future that completes
 * once the chooser has answered and the copying is over. An empty answer becomes dismissed and a
 * write error unavailable, while success passes through finish. The choosers and the reveal step
 * are stored functions, so the same flow runs over real dialogs or substitutes.
 */
#include "platform/plugins/sharing/desktop_sharing.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>
#include <memory>

#include "platform/engine/plugin_registrar.h"
#include "platform/plugins/file_selector/file_dialogs.h"

namespace lorvane::sharing {

// A folder the dialog cannot open would leave the person in an empty,
// unnamed place.
QString defaultSaveFolder()
{
    // Downloads is tried first. The system may name a standard folder that was never created, or
    // none at all, so both cases are checked.
    for (const auto location : {QStandardPaths::DownloadLocation, QStandardPaths::DocumentsLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && QDir(folder).exists())
            return folder;
    }
    return QDir::homePath();
}

namespace {

// A future that is already finished, for answers known without asking the user.
template <typename T>
QFuture<T> ready(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

ShareResult unavailable(const QString &error)
{
    return {ShareStatus::unavailable, {}, error};
}

}  // namespace

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    // QSaveFile writes to a temporary file and commit() moves it over the target. When opening,
    // writing or committing fails, or fewer bytes are written than given, the temporary file is
    // dropped and an existing target keeps its old content.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// Folders go first, then forbidden and control characters become underscores: "reports/Q1:
// totals.pdf" gives "Q1_ totals.pdf". Spaces are trimmed before leading dots, so that a dot behind
// a space is found too. The empty check comes last because a name such as "..." has nothing left
// by then.
QString safeFileName(const QString &name)
{
    QString result = QFileInfo(name).fileName();
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    for (QChar &c : result) {
        if (c.unicode() < 0x20 || forbidden.contains(c))
            c = u'_';
    }
    result = result.trimmed();
    while (result.startsWith(u'.'))
        result.remove(0, 1);
    return result.isEmpty() ? QStringLiteral("document") : result;
}

DesktopSharing::DesktopSharing(QWidget *dialogParent, QObject *parent) : QObject(parent)
{
    // The choosers run later, perhaps after the parent widget is gone; the QPointer then reads as
    // null instead of dangling.
    QPointer<QWidget> owner(dialogParent);
    m_chooseFile = [owner](const QString &suggestedName) {
        file_selector::DialogRequest request;
        request.kind = file_selector::DialogKind::saveFile;
        request.title = tr("Save a Copy");
        request.directory = defaultSaveFolder();
        request.suggestedName = suggestedName;
        return file_selector::runFileDialog(owner, request).then([](const QStringList &paths) {
            // A dialog that returns no paths gives the empty string that the share calls read as a
            // cancel.
            return paths.isEmpty() ? QString() : paths.first();
        });
    };
    m_chooseFolder = [owner] {
        file_selector::DialogRequest request;
        request.kind = file_selector::DialogKind::directory;
        request.title = tr("Save Copies To");
        request.directory = defaultSaveFolder();
        return file_selector::runFileDialog(owner, request).then([](const QStringList &paths) {
            return paths.isEmpty() ? QString() : paths.first();
        });
    };
    m_reveal = [](const QUrl &folder) { return QDesktopServices::openUrl(folder); };
}

DesktopSharing::DesktopSharing(ChooseFile chooseFile, ChooseFolder chooseFolder, Reveal reveal,
                               QObject *parent)
    : QObject(parent),
      m_chooseFile(std::move(chooseFile)),
      m_chooseFolder(std::move(chooseFolder)),
      m_reveal(std::move(reveal))
{
}

ShareResult DesktopSharing::finish(const QStringList &saved)
{
    // Showing the folder is a courtesy; the copy is made whether or not a file
    // manager answers.
    if (m_reveal && !saved.isEmpty())
        m_reveal(QUrl::fromLocalFile(QFileInfo(saved.first()).absolutePath()));
    return {ShareStatus::success, saved, {}};
}

QFuture<ShareResult> DesktopSharing::shareFiles(const QStringList &paths)
{
    QStringList sources;
    for (const QString &path : paths) {
        // The whole set is checked before a dialog opens: one missing path, or one that is a
        // folder, refuses all of them.
        if (!QFileInfo(path).isFile())
            return ready(unavailable(tr("%1 does not exist.").arg(path)));
        // Made absolute now, so that a change of working directory while the dialog is open cannot
        // point the copy elsewhere.
        sources << QFileInfo(path).absoluteFilePath();
    }
    if (sources.isEmpty())
        return ready(unavailable(tr("Nothing to share.")));

    QPointer<DesktopSharing> self(this);
    // Source i is copied to target i, so both lists must have the same length and order. The first
    // failure ends the loop: if the second of three cannot be read, the first copy stays on disk,
    // but the result is unavailable and lists no paths.
    auto copyTo = [self, sources](const QStringList &targets) -> ShareResult {
        if (!self)
            return unavailable(tr("Sharing stopped."));
        for (qsizetype i = 0; i < sources.size(); ++i) {
            // A skipped file still counts as saved, since finish gets the full target list.
            if (QFileInfo(sources[i]) == QFileInfo(targets[i]))
                continue;  // saved onto itself: already there
            QFile source(sources[i]);
            if (!source.open(QIODevice::ReadOnly))
                return unavailable(source.errorString());
            QString error;
            if (!writeFileAtomically(targets[i], source.readAll(), &error))
                return unavailable(error);
        }
        return self->finish(targets);
    };

    // A single file may be renamed in the save dialog; several keep their own names in the chosen
    // folder.
    if (sources.size() == 1) {
        return m_chooseFile(QFileInfo(sources.first()).fileName())
            .then(this, [copyTo, sources](const QString &target) {
                if (target.isEmpty())
                    return ShareResult{ShareStatus::dismissed, {}, {}};
                return copyTo({target});
            });
    }
    return m_chooseFolder().then(this, [copyTo, sources](const QString &folder) {
        if (folder.isEmpty())
            return ShareResult{ShareStatus::dismissed, {}, {}};
        QStringList targets;
        for (const QString &source : sources)
            targets << QDir(folder).filePath(QFileInfo(source).fileName());
        return copyTo(targets);
    });
}

QFuture<ShareResult> DesktopSharing::shareData(const QByteArray &bytes, const QString &fileName)
{
    if (bytes.isEmpty())
        return ready(unavailable(tr("Nothing to share.")));
    QPointer<DesktopSharing> self(this);
    // The bytes are captured by value, so the caller's array need not outlive the dialog. Only the
    // suggested name is cleaned; the path the user picks is used as it is.
    return m_chooseFile(safeFileName(fileName)).then(this, [self, bytes](const QString &target) {
        if (target.isEmpty())
            return ShareResult{ShareStatus::dismissed, {}, {}};
        QString error;
        if (!writeFileAtomically(target, bytes, &error))
            return unavailable(error);
        return self->finish({target});
    });
}

void registerPlugin(engine::PluginRegistrar *registrar)
{
    registrar->setInstance(new DesktopSharing(registrar->view()));
}

}  // namespace lorvane::sharing
