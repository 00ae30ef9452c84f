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
    // The storage folder (beside the database). With `postgres`, the folder an
    // earlier version kept the files in: they are moved into the database on
    // the first start and the folder renamed; none is made.
    QString folder;
    qint64 maxUploadBytes = 10 * 1024 * 1024;
    // The files in tables of this schema of a PostgreSQL server (a libpq
    // connection string), shared by every replica on it; empty = the folder.
    QString postgres;
    QString postgresSchema = QStringLiteral("lorvane");
};

// Object storage: bytes kept at a path such as "schools/{id}/logo.png", read back
// through a download address. Addresses of our own objects use the scheme
// "lorvane-storage"; fetch() also reads http and https addresses and refuses
// every other scheme. The bytes live in files of the storage folder, or in
// PostgreSQL when the server's documents are there; paths, limits, addresses
// and errors are the same on both.
class ObjectStorage : public QObject {
    Q_OBJECT
public:
    static constexpr auto Scheme = "lorvane-storage";

    // Opening on PostgreSQL connects (and moves in an earlier folder's files):
    // throws lorvane::Error "unavailable" when the database cannot be reached.
    explicit ObjectStorage(StorageOptions options, QObject *parent = nullptr);
    ~ObjectStorage() override;

    // Stores the bytes at `path`, replacing what was there, and answers the
    // download address. Fails with "invalid-argument" for a bad path and
    // "resource-exhausted" above the size limit.
    QFuture<QString> upload(const QString &path, const QByteArray &bytes, const QString &contentType);

    // Removes the object and its content type; answers whether there was one.
    // "invalid-argument" for a bad path.
    QFuture<bool> remove(const QString &path);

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
