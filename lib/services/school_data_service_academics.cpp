// Announcements, audit log and login sessions.

#include "lib/services/school_data_service_p.h"
#include "lib/services/school_reads.h"
#include "lib/utils/class_order.h"

#include "platform/core/clock.h"

#include <QSet>

#include <algorithm>

namespace lorvane {

using namespace lorvane::cloud;
using namespace lorvane::school_data_detail;
namespace f = records::field;
namespace c = records::collection;
namespace v = records::value;

using school_reads::inSchool;

// ---- Announcements, audit and sessions ---------------------------------------

ListenerRegistration SchoolDataService::announcements(const QString &schoolId, QObject *context, DocsCallback onData,
                                                      ErrorCallback onError)
{
    return streamDocs(
        [&] { return inSchool(schoolId, c::announcements).orderBy(f::createdAt, Direction::Descending).limit(50); },
        context, std::move(onData), std::move(onError));
}

QFuture<QString> SchoolDataService::createAnnouncement(const QString &schoolId, ValueMap fields)
{
    return guarded([&] {
        const Value pinned = fields.value(f::pinned);
        fields.insert(f::pinned, pinned.isBool() ? pinned.toBool() : false);
        fields.insert(f::createdAt, serverTime());
        return db().add(records::schoolCollection(schoolId, c::announcements), fields);
    });
}

QFuture<void> SchoolDataService::deleteAnnouncement(const QString &schoolId, const QString &announcementId)
{
    return guarded([&] { return db().remove(records::schoolRecord(schoolId, c::announcements, announcementId)); });
}

ListenerRegistration SchoolDataService::auditLogs(const QString &schoolId, const QString &resource, QObject *context,
                                                  DocsCallback onData, ErrorCallback onError)
{
    return streamDocs(
        [&] {
            Query q = Query::collection(CollectionPath::root(c::auditLogs)).whereEqualTo(f::schoolId, schoolId);
            if (resource != v::auditAll)
                q = q.whereEqualTo(f::resource, resource);
            return q.orderBy(f::timestamp, Direction::Descending).limit(100);
        },
        context, std::move(onData), std::move(onError));
}

ListenerRegistration SchoolDataService::loginSessions(const QString &schoolId, QObject *context, DocsCallback onData,
                                                      ErrorCallback onError)
{
    return streamDocs(
        [&] { return inSchool(schoolId, c::loginSessions).orderBy(f::loginAt, Direction::Descending).limit(100); },
        context, std::move(onData), std::move(onError));
}

}  // namespace lorvane
