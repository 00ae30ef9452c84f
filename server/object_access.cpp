#include "server/object_access.h"

#include "platform/storage/object_storage.h"
#include "records/school_records.h"

#include <QStringList>
#include <QUrl>

namespace lorvane::server_host {

bool mayWriteObject(const QString &path, const CallerRecord &writer)
{
    if (writer.uid.isEmpty())
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.contains(QString()))
        return false;
    // A deactivated account stores nothing, not even its own photo.
    if (writer.hasRecord && !writer.facts.active)
        return false;

    // users/{uid}/avatar
    if (parts.size() == 3 && parts[0] == QLatin1String("users") && parts[2] == QLatin1String("avatar"))
        return parts[1] == writer.uid || writer.operatorRole;

    // schools/{schoolId}/logo and announcement_images/{schoolId}/{month}/{announcementId}/{file}
    QString school;
    if (parts.size() == 3 && parts[0] == QLatin1String("schools") && parts[2] == QLatin1String("logo"))
        school = parts[1];
    else if (parts.size() == 5 && parts[0] == QLatin1String("announcement_images"))
        school = parts[1];
    else
        return false;

    if (!writer.hasRecord)
        return false;
    if (writer.operatorRole)
        return true;
    return writer.schoolAdminRole && !writer.schoolSuspended && writer.facts.schoolId == school;
}

std::optional<cloud::DocumentPath> recordOfObject(const QString &path)
{
    if (!storage::ObjectStorage::pathProblem(path).isEmpty())
        return std::nullopt;
    const QStringList parts = path.split(QLatin1Char('/'));
    namespace c = records::collection;
    // users/{uid}/avatar
    if (parts.size() == 3 && parts[0] == QLatin1String("users") && parts[2] == QLatin1String("avatar"))
        return cloud::DocumentPath({c::users, parts[1]});
    // schools/{schoolId}/logo
    if (parts.size() == 3 && parts[0] == QLatin1String("schools") && parts[2] == QLatin1String("logo"))
        return cloud::DocumentPath({c::schools, parts[1]});
    // announcement_images/{schoolId}/{month}/{announcementId}/{file}
    if (parts.size() == 5 && parts[0] == QLatin1String("announcement_images"))
        return cloud::DocumentPath({c::schools, parts[1], c::announcements, parts[3]});
    return std::nullopt;
}

QString objectPathOfAddress(const QString &url)
{
    // The same reading of an address as the storage's own fetch.
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QLatin1String(storage::ObjectStorage::Scheme)
        || !address.host().isEmpty() || address.hasQuery() || address.hasFragment()
        || !address.path().startsWith(QLatin1Char('/')))
        return {};
    return address.path(QUrl::FullyDecoded).mid(1);
}

}  // namespace lorvane::server_host
