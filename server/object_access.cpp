/*
 * Decides by the shape of an object's path who may write it and which record it belongs to. Both
 * functions split the path at its slashes and know the same three shapes, so a new kind of object
 * has to be added to both. A path of another shape is refused by the first and gives nothing from
 * the second.
 */
#include "server/object_access.h"

#include <QStringList>

namespace lorvane::server_host {

bool mayWriteObject(const QString &path, const CallerRecord &writer)
{
    if (writer.uid.isEmpty())
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    // An empty part, as in "schools//logo", would otherwise give an empty school id, which could
    // equal that of a writer without a school.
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

    // This comes after the avatar case, so an account without a record can still store its own
    // photo.
    if (!writer.hasRecord)
        return false;
    if (writer.operatorRole)
        return true;
    return writer.schoolAdminRole && !writer.schoolSuspended && writer.facts.schoolId == school;
}

std::optional<cloud::DocumentPath> recordOfObject(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.contains(QString()))
        return std::nullopt;
    if (parts.size() == 3 && parts[0] == QLatin1String("users") && parts[2] == QLatin1String("avatar"))
        return cloud::DocumentPath({parts[0], parts[1]});
    if (parts.size() == 3 && parts[0] == QLatin1String("schools") && parts[2] == QLatin1String("logo"))
        return cloud::DocumentPath({parts[0], parts[1]});
    // The pictures follow the school, not the announcement: announcement_images/s1/m/a/f belongs
    // to schools/s1.
    if (parts.size() == 5 && parts[0] == QLatin1String("announcement_images"))
        return cloud::DocumentPath({QStringLiteral("schools"), parts[1]});
    return std::nullopt;
}

}  // namespace lorvane::server_host
