/*
 * Shows a QFileDialog without blocking and delivers its outcome through a future. runFileDialog
 * sets the dialog up from the request, opens it and returns at once; the promise, shared by two
 * signal handlers, is completed when the dialog finishes or is destroyed, whichever comes first.
 * nameFilters turns the accepted types into the dialog's filter lines.
 */
#include "platform/plugins/file_selector/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QPromise>
#include <QStandardPaths>
#include <memory>

namespace lorvane::file_selector {

QStringList nameFilters(const QList<TypeGroup> &groups)
{
    QStringList filters;
    for (const TypeGroup &group : groups) {
        QStringList patterns;
        for (QString extension : group.extensions) {
            extension = extension.trimmed();
            // One leading dot is dropped, so ".xlsx" and "xlsx" both give "*.xlsx"; blank entries
            // are skipped.
            if (extension.startsWith(u'.'))
                extension.remove(0, 1);
            if (!extension.isEmpty())
                patterns << QStringLiteral("*.") + extension;
        }
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        const QString label = group.label.isEmpty() ? QStringLiteral("Files") : group.label;
        // The two-argument arg() replaces both places in one pass, so a "%2" inside a label stays
        // as it is.
        filters << QStringLiteral("%1 (%2)").arg(label, patterns.join(u' '));
    }
    return filters;
}

QFuture<QStringList> runFileDialog(QWidget *parent, const DialogRequest &request)
{
    // Shared because the handlers outlive this call; the last one to go frees it.
    auto promise = std::make_shared<QPromise<QStringList>>();
    promise->start();

    QString directory = request.directory;
    if (directory.isEmpty())
        directory = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

    auto *dialog = new QFileDialog(parent, request.title, directory);
    dialog->setObjectName(QStringLiteral("lorvaneFileDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    switch (request.kind) {
    case DialogKind::openFile:
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case DialogKind::openFiles:
        dialog->setFileMode(QFileDialog::ExistingFiles);
        break;
    case DialogKind::saveFile:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // Comes after the file mode, as a name that does not exist yet needs AnyFile. "report.pdf"
        // in /home/u/Documents preselects /home/u/Documents/report.pdf.
        if (!request.suggestedName.isEmpty())
            dialog->selectFile(QDir(directory).filePath(request.suggestedName));
        break;
    case DialogKind::directory:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    const QStringList filters = nameFilters(request.accept);
    if (!filters.isEmpty() && request.kind != DialogKind::directory)
        dialog->setNameFilters(filters);

    // The paths are read here, while the dialog still exists: WA_DeleteOnClose deletes it after
    // closing.
    QObject::connect(dialog, &QDialog::finished, dialog, [promise, dialog](int result) {
        promise->addResult(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
        promise->finish();
    });
    // Destroyed without an answer (its window went away): nothing was chosen.
    QObject::connect(dialog, &QObject::destroyed, [promise] {
        // After a normal finish the dialog is destroyed too, and a second answer must not be
        // added.
        if (promise->future().isFinished())
            return;
        promise->addResult(QStringList());
        promise->finish();
    });
    dialog->open();
    return promise->future();
}

}  // namespace lorvane::file_selector
