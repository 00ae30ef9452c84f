#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtPlugin>

namespace lorvane::file_selector {

// One entry of a dialog's type list: "Spreadsheets" with {"xlsx", "xls"}.
// Extensions are given without the dot; an empty list accepts every file.
struct TypeGroup {
    QString label;
    QStringList extensions;
};

// File and image selection. Every operation opens a dialog over the
// application's window and completes when it closes: with the chosen path(s),
// or empty when the user cancelled.
class FileSelectorPlugin
{
public:
    static constexpr char registrationName[] = "file_selector";

    virtual ~FileSelectorPlugin() = default;

    virtual QFuture<QString> openFile(const QList<TypeGroup> &accept,
                                      const QString &initialDirectory = {}) = 0;
    virtual QFuture<QStringList> openFiles(const QList<TypeGroup> &accept,
                                           const QString &initialDirectory = {}) = 0;
    // An image file (PNG, JPEG, GIF, WebP, BMP).
    virtual QFuture<QString> pickImage(const QString &initialDirectory = {}) = 0;
    virtual QFuture<QString> saveLocation(const QList<TypeGroup> &accept,
                                          const QString &suggestedName,
                                          const QString &initialDirectory = {}) = 0;
    virtual QFuture<QString> directoryPath(const QString &initialDirectory = {}) = 0;
};

}  // namespace lorvane::file_selector

Q_DECLARE_INTERFACE(lorvane::file_selector::FileSelectorPlugin,
                    "org.lorvane.plugins.FileSelector/1")
