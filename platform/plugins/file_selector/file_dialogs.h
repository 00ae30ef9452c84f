#pragma once

// Asynchronous file dialogs shared by the native plug-ins (file selection,
// sharing, printing). They are window-modal over `parent` and never block in a
// nested event loop, so the application keeps drawing while a dialog is open.

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/plugins/file_selector/file_selector_plugin.h"

class QWidget;

namespace lorvane::file_selector {

// "Spreadsheets (*.xlsx *.xls)" lines for QFileDialog; groups without
// extensions become "(*)". Empty input gives no filter at all.
QStringList nameFilters(const QList<TypeGroup> &groups);

enum class DialogKind { openFile, openFiles, saveFile, directory };

struct DialogRequest {
    DialogKind kind = DialogKind::openFile;
    QString title;
    QString directory;
    QString suggestedName;  // save dialogs
    QList<TypeGroup> accept;
};

// Chosen paths, or an empty list when the dialog was cancelled or closed.
QFuture<QStringList> runFileDialog(QWidget *parent, const DialogRequest &request);

}  // namespace lorvane::file_selector
