#pragma once

#include "platform/core/error.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

namespace lorvane::storage {

struct StorageOptions {
    QString folder;                        // the storage folder (beside the database)
    qint64 maxUploadBytes = 10 * 1024 * 1024;
};

// Object storage: bytes kept at a path such as "schools/{id}/logo.png", read back
// through a download address. Addresses of our own objects use the scheme
// "lorvane-storage"; fetch() also reads http and https addresses and refuses
// every other scheme.
class ObjectStorage : public QObject {
    Q_OBJECT
public:
    static constexpr auto Scheme = "lorvane-storage";

    explicit ObjectStorage(StorageOptions options, QObject *parent = nullptr);
    ~ObjectStorage() override;

    // Stores the bytes at `path`, replacing what was there, and answers the
    // download address. Fails with "invalid-argument" for a bad path and
    // "resource-exhausted" above the size limit.
    QFuture<QString> upload(const QString &path, const QByteArray &bytes, const QString &contentType);

    // The download address of a stored object; throws "not-found" when there is
    // none and "invalid-argument" for a bad path.
    QString downloadUrl(const QString &path) const;

    // The content type given at upload ("" when unknown).
    QString contentType(const QString &path) const;

    // Reads the bytes behind a download address (ours, http or https). Our own
    // objects are read on a worker thread; http(s) goes through the event loop of
    // the thread that owns this object. "not-found", "invalid-argument" for a
    // refused address, "unavailable" for a failed download.
    QFuture<QByteArray> fetch(const QString &url);

    // The reason a path is refused, or an empty string for a good one.
    static QString pathProblem(const QString &path);

    // Downloads an http or https address through `network` (on its thread),
    // refusing bodies far above `maxBytes`. "not-found" or "unavailable".
    static QFuture<QByteArray> fetchOverHttp(QNetworkAccessManager *network, const QUrl &url, qint64 maxBytes);

private:
    struct Private;
    std::shared_ptr<Private> d;
    QNetworkAccessManager *network_ = nullptr;
};

}  // namespace lorvane::storage
