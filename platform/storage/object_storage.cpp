/*
 * Keeps files under slash-separated paths, either in a folder or in PostgreSQL, and gives them out
 * through addresses of its own scheme. The constructor chooses the backend once, and later calls
 * branch on whether `database` is set. In folder mode an object's bytes and its content type lie
 * in two parallel trees under the same relative path. Uploads, removals and reads of own addresses
 * run in a pool and share ownership of the private state, so they can outlast the storage object;
 * the address and content type lookups work on the calling thread. Fetching also takes http and
 * https addresses, which go through the network manager.
 */
#include "platform/storage/object_storage.h"

#include "platform/core/futures.h"
#include "platform/storage/pg_file_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QSaveFile>

namespace lorvane::storage {

namespace {

constexpr int MaxPathLength = 1024;

Error badPath(const QString &problem)
{
    return Error(errc::InvalidArgument, QStringLiteral("Invalid storage path: %1").arg(problem));
}

// "lorvane-storage:///a/b c.png" -> "lorvane-storage:///a/b%20c.png"; the empty
// authority keeps the first segment out of the (case-folded) host part.
QString addressOf(const QString &path)
{
    // Slashes stay as they are to keep the segments apart, while "%", "?" and "#" are encoded. A
    // single full decoding in fetch() therefore gives back the exact path.
    return QString::fromLatin1(ObjectStorage::Scheme) + QStringLiteral(":///")
           + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

// The added slash keeps a sibling with the same beginning out: "/s/objects2/a" is not inside
// "/s/objects". The root itself does not count as inside either, so checkFolder compares it
// separately.
bool isInside(const QString &candidate, const QString &root)
{
    return candidate.startsWith(root + QLatin1Char('/'));
}

}  // namespace

// Held by a shared pointer that the pool jobs copy. With `database` set, both roots stay empty and
// the file helpers below are not used.
struct ObjectStorage::Private {
    StorageOptions options;
    QString objectsRoot;  // absolute, canonical once it exists
    QString typesRoot;
    std::shared_ptr<PgFileStore> database;  // set when the files live in PostgreSQL

    // The folder is made first because a missing one has no canonical path. Later checks compare
    // text with canonical paths, so a root reached through a link must be resolved too: if "/data"
    // links to "/mnt/d", "/data/objects" becomes "/mnt/d/objects". The absolute path is the
    // fallback when the folder could not be made.
    QString root(const QString &folder)
    {
        QDir().mkpath(folder);
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        return canonical.isEmpty() ? QFileInfo(folder).absoluteFilePath() : canonical;
    }

    // The file of a checked path. Its folder is made (when `create`) and must,
    // with every link resolved, stay inside the storage folder.
    QString fileFor(const QString &base, const QString &path, bool create) const
    {
        if (const QString problem = ObjectStorage::pathProblem(path); !problem.isEmpty())
            throw badPath(problem);
        const QString file = base + QLatin1Char('/') + path;
        const QString folder = QFileInfo(file).absolutePath();
        const auto checkFolder = [&base](const QString &existing) {
            // The canonical path of a missing folder is empty and fails both tests, so a root that
            // has disappeared is refused as well.
            const QString canonical = QFileInfo(existing).canonicalFilePath();
            if (canonical != base && !isInside(canonical, base))
                throw badPath(QStringLiteral("it leads outside the storage folder"));
        };
        // Check the deepest folder that exists before making any, so that a link
        // cannot get folders made outside.
        QString existing = folder;
        // Climbs from the wanted folder towards the root: for "a/b/c.png" with only "a" present,
        // it goes from "<base>/a/b" to "<base>/a". The length test stops it at the root.
        while (!QFileInfo::exists(existing) && existing.size() > base.size())
            existing = QFileInfo(existing).absolutePath();
        checkFolder(existing);
        if (create) {
            if (!QDir().mkpath(folder))
                throw Error(errc::Unavailable, QStringLiteral("The storage folder cannot be written."));
            // The first check saw only the part that already existed; this one covers the complete
            // folder now that it has been made.
            checkFolder(folder);
        }
        const QFileInfo info(file);
        // The last segment may itself be a link, which the folder checks do not see. A name that
        // does not exist yet passes: an upload creates it, and readers report it as not found.
        if (info.exists() && !isInside(info.canonicalFilePath(), base))
            throw badPath(QStringLiteral("it leads outside the storage folder"));
        return file;
    }

    // Separate trees keep a type file from ever taking an object's name: "a.png" has its bytes in
    // "objects/a.png" and its type in "types/a.png".
    QString objectFile(const QString &path, bool create = false) const { return fileFor(objectsRoot, path, create); }
    QString typeFile(const QString &path, bool create = false) const { return fileFor(typesRoot, path, create); }

    static void writeAtomically(const QString &file, const QByteArray &bytes)
    {
        // QSaveFile writes to a temporary file and renames it on commit, so readers meet the old
        // content or the new, never half of it. If a step fails, the later ones are not tried and
        // the old file stays.
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            throw Error(errc::Unavailable, QStringLiteral("The file could not be stored: %1").arg(out.errorString()));
    }

    QByteArray read(const QString &path) const
    {
        if (database) {
            // fileFor() checks the path in folder mode; the database branch does not pass through
            // it and has to check for itself.
            if (const QString problem = ObjectStorage::pathProblem(path); !problem.isEmpty())
                throw badPath(problem);
            std::optional<StoredFile> stored = database->get(path);
            if (!stored)
                throw Error(errc::NotFound, QStringLiteral("No stored file at %1.").arg(path));
            return std::move(stored->bytes);
        }
        const QString file = objectFile(path);
        QFile in(file);
        // The isFile() test keeps a folder at this path from counting as an object. A file that
        // exists but cannot be opened is reported as not found too.
        if (!QFileInfo(file).isFile() || !in.open(QIODevice::ReadOnly))
            throw Error(errc::NotFound, QStringLiteral("No stored file at %1.").arg(path));
        return in.readAll();
    }
};

ObjectStorage::ObjectStorage(StorageOptions options, QObject *parent)
    : QObject(parent), d(std::make_shared<Private>()), network_(new QNetworkAccessManager(this))
{
    // Redirects are followed, except from https down to http.
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // PostgreSQL wins when both are configured: the folder is then only handed to the database
    // store, and the roots are never set. From the move on, `options` is spent and `d->options`
    // must be read instead.
    if (!options.postgres.isEmpty()) {
        d->options = std::move(options);
        d->database = std::make_shared<PgFileStore>(d->options.postgres, d->options.postgresSchema);
        if (!d->options.folder.isEmpty())
            d->database->moveInFolder(d->options.folder);
        return;
    }
    if (options.folder.isEmpty())
        throw Error(errc::InvalidArgument, QStringLiteral("Object storage needs a folder."));
    d->options = std::move(options);
    d->objectsRoot = d->root(d->options.folder + QStringLiteral("/objects"));
    d->typesRoot = d->root(d->options.folder + QStringLiteral("/types"));
}

ObjectStorage::~ObjectStorage() = default;

// Returns the first problem, worded to follow "Invalid storage path:", or an empty string for a
// usable path. It looks at the text alone and serves both backends, so links are left to
// fileFor().
QString ObjectStorage::pathProblem(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("it is empty");
    if (path.size() > MaxPathLength)
        return QStringLiteral("it is longer than %1 characters").arg(MaxPathLength);
    if (path.startsWith(QLatin1Char('/')))
        return QStringLiteral("it must not be absolute");
    if (path.contains(QLatin1Char('\\')))
        return QStringLiteral("it must not contain backslashes");
    // A colon would name a drive on Windows.
    if (path.contains(QLatin1Char(':')))
        return QStringLiteral("it must not contain colons");
    for (const QChar c : path) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("it must not contain control characters");
    }
    // Splitting "a//b" or "a/" yields an empty segment, so doubled and trailing slashes are
    // refused here.
    for (const QString &segment : path.split(QLatin1Char('/'))) {
        if (segment.isEmpty())
            return QStringLiteral("it must not contain empty segments");
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return QStringLiteral("it must not contain \".\" or \"..\" segments");
    }
    return {};
}

QFuture<QString> ObjectStorage::upload(const QString &path, const QByteArray &bytes, const QString &contentType)
{
    if (const QString problem = pathProblem(path); !problem.isEmpty())
        return failedFuture<QString>(badPath(problem));
    // Refused before any work is queued; a file of exactly the limit is accepted.
    if (bytes.size() > d->options.maxUploadBytes)
        return failedFuture<QString>(Error(errc::ResourceExhausted,
                                     QStringLiteral("The file is larger than the limit of %1 bytes.")
                                         .arg(d->options.maxUploadBytes)));
    return lorvane::runInPool([d = d, path, bytes, contentType] {
        if (d->database) {
            d->database->put(path, bytes, contentType);
            return addressOf(path);
        }
        // Each write is atomic by itself. The bytes go first, so a new object may briefly have no
        // type, but a new type never stands without its object.
        Private::writeAtomically(d->objectFile(path, true), bytes);
        Private::writeAtomically(d->typeFile(path, true), contentType.toUtf8());
        return addressOf(path);
    });
}

// The result is false when there was nothing to remove in the folder; a file that is there but
// resists removal is an error.
QFuture<bool> ObjectStorage::remove(const QString &path)
{
    if (const QString problem = pathProblem(path); !problem.isEmpty())
        return failedFuture<bool>(badPath(problem));
    return lorvane::runInPool([d = d, path] {
        if (d->database)
            return d->database->remove(path);
        const QString object = d->objectFile(path);
        if (!QFileInfo(object).isFile())
            return false;
        // The type first: an object left without one reads as of unknown type,
        // one type left without its object would never be cleared.
        QFile::remove(d->typeFile(path));
        if (!QFile::remove(object))
            throw Error(errc::Unavailable, QStringLiteral("The stored file at %1 cannot be removed.").arg(path));
        return true;
    });
}

// Checks on the calling thread and throws instead of returning a failed future. The address
// depends on the path alone, so it stays the same when the file is uploaded again.
QString ObjectStorage::downloadUrl(const QString &path) const
{
    if (d->database) {
        if (const QString problem = pathProblem(path); !problem.isEmpty())
            throw badPath(problem);
        if (!d->database->exists(path))
            throw Error(errc::NotFound, QStringLiteral("No stored file at %1.").arg(path));
        return addressOf(path);
    }
    if (!QFileInfo(d->objectFile(path)).isFile())
        throw Error(errc::NotFound, QStringLiteral("No stored file at %1.").arg(path));
    return addressOf(path);
}

// An empty string means that no type is known, which includes a missing object in folder mode once
// its type file is gone.
QString ObjectStorage::contentType(const QString &path) const
{
    if (d->database) {
        if (const QString problem = pathProblem(path); !problem.isEmpty())
            throw badPath(problem);
        return d->database->contentType(path).value_or(QString());
    }
    QFile in(d->typeFile(path));
    return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
}

QFuture<QByteArray> ObjectStorage::fetch(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return failedFuture<QByteArray>(Error(errc::InvalidArgument, QStringLiteral("The address is not valid.")));
    const QString scheme = url.scheme().toLower();

    if (scheme == QLatin1String(Scheme)) {
        if (!url.host().isEmpty() || url.hasQuery() || url.hasFragment() || !url.path().startsWith(QLatin1Char('/')))
            return failedFuture<QByteArray>(Error(errc::InvalidArgument, QStringLiteral("The address is not valid.")));
        // "/a/b%20c.png" decodes to "/a/b c.png" and loses its leading slash. Decoding can also
        // bring out "..", so the path check in read() has to come after it.
        const QString path = url.path(QUrl::FullyDecoded).mid(1);
        return lorvane::runInPool([d = d, path] { return d->read(path); });
    }

    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return failedFuture<QByteArray>(Error(errc::InvalidArgument,
                                        QStringLiteral("Addresses of the kind \"%1\" cannot be read.").arg(scheme)));

    // With an upload limit of 10 MiB, a download may reach 40 MiB.
    return fetchOverHttp(network_, url, 4 * d->options.maxUploadBytes);
}

// Must be called on the network manager's thread, whose event loop delivers the reply's signals.
// The promise is shared because the finishing handler needs it after this function has returned.
QFuture<QByteArray> ObjectStorage::fetchOverHttp(QNetworkAccessManager *network, const QUrl &url, qint64 maxBytes)
{
    auto promise = std::make_shared<QPromise<QByteArray>>();
    promise->start();
    QNetworkReply *reply = network->get(QNetworkRequest(url));
    // Counts the bytes that really arrived, so a missing or wrong length from the server does not
    // matter. Aborting still emits finished, and the handler below then fails the future.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64) {
        // Downloads are held in memory: refuse ones far beyond what we would store.
        if (received > maxBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, reply, [reply, promise] {
        // The reply is still emitting its signal here, so it may only be deleted once control is
        // back in the event loop.
        reply->deleteLater();
        // Stays 0 when no HTTP response came, as after a failed connection; that case ends as
        // Unavailable.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError) {
            promise->addResult(reply->readAll());
        } else if (status == 404) {
            promise->setException(Error(errc::NotFound, QStringLiteral("Nothing was found at the address.")));
        } else {
            promise->setException(Error(errc::Unavailable,
                                        QStringLiteral("The download failed: %1").arg(reply->errorString())));
        }
        // Every branch must reach this, or whoever waits on the future would not be told that it
        // is done.
        promise->finish();
    });
    return promise->future();
}

}  // namespace lorvane::storage
