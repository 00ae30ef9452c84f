/*
 * Turns file storage and callable functions into requests over the shared connection: arguments go
 * out as a CBOR map with named keys, and a small function given to ask unpacks the reply. fetch
 * first looks at the address's scheme, because the storage's own addresses go to the server while
 * web addresses are downloaded through this object's network manager. An address it cannot use
 * comes back as a failed future, not as an exception.
 */
#include "platform/remote/remote_storage.h"

#include "platform/core/futures.h"
#include "platform/remote/protocol.h"
#include "platform/remote/remote_connection.h"
#include "platform/remote/wire.h"
#include "platform/storage/object_storage.h"

#include <QNetworkAccessManager>
#include <QUrl>

namespace lorvane::remote {

namespace {

QString storageCodeText(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

// What the embedded storage accepts at most; downloads are held in memory.
constexpr qint64 kMaxDownloadBytes = 40 * 1024 * 1024;

}  // namespace

RemoteStorage::RemoteStorage(std::shared_ptr<RemoteConnection> connection, QObject *parent)
    : QObject(parent), connection_(std::move(connection)), network_(new QNetworkAccessManager(this))
{
    // Redirects are followed, but not from https down to http.
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

RemoteStorage::~RemoteStorage() = default;

QFuture<void> RemoteStorage::upload(const QString &path, const QByteArray &bytes, const QString &contentType)
{
    const QCborMap args{{QStringLiteral("path"), path},
                        {QStringLiteral("bytes"), bytes},
                        {QStringLiteral("contentType"), contentType}};
    return ask<void>(*connection_, storageCodeText(protocol::Upload), args, [](const QCborMap &) {});
}

QFuture<QString> RemoteStorage::downloadUrl(const QString &path)
{
    return ask<QString>(*connection_, storageCodeText(protocol::DownloadUrl), QCborMap{{QStringLiteral("path"), path}},
                        [](const QCborMap &ok) { return ok.value(QStringLiteral("url")).toString(); });
}

QFuture<QByteArray> RemoteStorage::fetch(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    // Strict parsing refuses an address with malformed parts, where the tolerant mode would try to
    // repair it.
    if (!url.isValid())
        return failedFuture<QByteArray>(Error(storageCodeText(errc::InvalidArgument), QStringLiteral("The address is not valid.")));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String(storage::ObjectStorage::Scheme))
        return ask<QByteArray>(*connection_, storageCodeText(protocol::Fetch), QCborMap{{QStringLiteral("url"), address}},
                               [](const QCborMap &ok) {
                                   const QCborValue bytes = ok.value(QStringLiteral("bytes"));
                                   // toByteArray() gives empty bytes for a value of another type,
                                   // so without this check a missing file would look like an empty
                                   // one. A file of zero bytes passes.
                                   if (!bytes.isByteArray())
                                       throw Error(storageCodeText(errc::Internal), QStringLiteral("The school server sent no file."));
                                   return bytes.toByteArray();
                               });
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return failedFuture<QByteArray>(Error(storageCodeText(errc::InvalidArgument),
                                              QStringLiteral("Addresses of the kind \"%1\" cannot be read.").arg(scheme)));
    // The limit handed on is 40 * 1024 * 1024 = 41943040 bytes.
    return storage::ObjectStorage::fetchOverHttp(network_, url, kMaxDownloadBytes);
}

QFuture<cloud::ValueMap> callFunction(RemoteConnection &connection, const QString &name, const cloud::ValueMap &data)
{
    // The data goes through the wire encoding, so that timestamps and write markers keep their
    // type. The reply's data must be a map too, or decodeMap throws.
    const QCborMap args{{QStringLiteral("name"), name}, {QStringLiteral("data"), wire::encodeMap(data)}};
    return ask<cloud::ValueMap>(connection, storageCodeText(protocol::Call), args,
                                [](const QCborMap &ok) { return wire::decodeMap(ok.value(QStringLiteral("data"))); });
}

}  // namespace lorvane::remote
