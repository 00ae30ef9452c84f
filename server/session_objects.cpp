#include "server/session.h"

#include "platform/remote/wire.h"
#include "platform/server/access_rules.h"
#include "platform/storage/object_storage.h"
#include "school_server/server_runtime.h"
#include "server/caller_record.h"
#include "server/object_access.h"
#include "server/request_args.h"
#include "server/server_host.h"

#include <QUrl>

namespace lorvane::server_host {

namespace wire = remote::wire;
using namespace request;

// ---- callables and objects

Session::Answer Session::call(const QCborMap &args)
{
    const QString caller = uid_.isEmpty() ? QString() : requireAccount();
    const QCborValue data = field(args, "data");
    const cloud::ValueMap decoded = data.isUndefined() ? cloud::ValueMap() : wire::decodeMap(data);
    return host_.runtime()
        .callables()
        .call(text(args, "name", 256), decoded, server::Principal{caller})
        .then([](const cloud::ValueMap &result) {
            QCborMap answer;
            answer.insert(QLatin1String("data"), wire::encodeMap(result));
            return answer;
        });
}

Session::Answer Session::upload(const QCborMap &args)
{
    const QString uid = requireAccount();
    const QString path = text(args, "path", 1024);
    if (const QString problem = storage::ObjectStorage::pathProblem(path); !problem.isEmpty())
        throw invalid(problem);
    const QCborValue bytes = field(args, "bytes");
    if (!bytes.isByteArray())
        throw invalid(QStringLiteral("An upload carries its bytes."));
    const QString contentType = optionalText(args, "contentType");
    return loadCallerRecord(host_.runtime().server(), uid)
        .then(this,
              [this, path, data = bytes.toByteArray(), contentType](const CallerRecord &writer) {
                  if (!mayWriteObject(path, writer))
                      throw lorvane::Error(errc::PermissionDenied, QStringLiteral("You may not store a file there."));
                  return host_.objects().upload(path, data, contentType);
              })
        .unwrap()
        .then([](const QString &url) {
            QCborMap answer;
            answer.insert(QLatin1String("url"), url);
            return answer;
        });
}

namespace {

// Settles once the account may read the object at `path`, by the rules of the
// record the object belongs to; fails with "permission-denied" otherwise. It is
// decided before the object is looked for, so a refusal says nothing of whether
// the object exists.
QFuture<void> objectReadable(const server::ServerRuntime &runtime, const QString &uid, const QString &path)
{
    const std::optional<cloud::DocumentPath> record = recordOfObject(path);
    if (!record)
        return QtFuture::makeExceptionalFuture(std::make_exception_ptr(server::permissionDenied()));
    return runtime.clientFor(uid)->get(*record).then([](const cloud::DocumentSnapshot &) {});
}

}  // namespace

Session::Answer Session::downloadUrl(const QCborMap &args)
{
    const QString uid = requireAccount();
    const QString path = text(args, "path", 1024);
    return objectReadable(host_.runtime(), uid, path).then(this, [this, path] {
        QCborMap answer;
        answer.insert(QLatin1String("url"), host_.objects().downloadUrl(path));
        return answer;
    });
}

Session::Answer Session::fetch(const QCborMap &args)
{
    const QString uid = requireAccount();
    const QString url = text(args, "url", 4096);
    // Only our own objects: the server fetches nothing else on a client's behalf.
    // Read as strictly as the storage reads it, so the file judged is the file read.
    const QUrl address(url, QUrl::StrictMode);
    if (address.scheme() != QLatin1String(storage::ObjectStorage::Scheme))
        throw invalid(QStringLiteral("The server hands out only its own files."));
    const QString path = address.path(QUrl::FullyDecoded).mid(1);
    return objectReadable(host_.runtime(), uid, path)
        .then(this, [this, url] { return host_.objects().fetch(url); })
        .unwrap()
        .then([](const QByteArray &bytes) {
            QCborMap answer;
            answer.insert(QLatin1String("bytes"), bytes);
            return answer;
        });
}

}  // namespace lorvane::server_host
