#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <QtPlugin>

namespace lorvane::sharing {

enum class ShareStatus {
    success,      // the files reached where the user sent them
    dismissed,    // the user closed the dialog
    unavailable,  // nothing to share, or it could not be written
};

struct ShareResult {
    ShareStatus status = ShareStatus::unavailable;
    QStringList savedPaths;  // where the copies went, on success
    QString error;           // why, when unavailable
};

// Hands files to the user's desktop. On desktops without a share sheet this
// means saving a copy where the user chooses and showing it in the file
// manager, from where it can be attached or sent on.
class SharingPlugin
{
public:
    static constexpr char registrationName[] = "sharing";

    virtual ~SharingPlugin() = default;

    virtual QFuture<ShareResult> shareFiles(const QStringList &paths) = 0;
    // Bytes that exist only in memory (a generated document), under a file name.
    virtual QFuture<ShareResult> shareData(const QByteArray &bytes, const QString &fileName) = 0;
};

}  // namespace lorvane::sharing

Q_DECLARE_INTERFACE(lorvane::sharing::SharingPlugin, "org.lorvane.plugins.Sharing/1")
