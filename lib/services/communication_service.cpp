/*
 * Follows a school's announcements, audit entries and login sessions live, and posts or deletes
 * announcements. Each live list hands followDocs a function that builds its query, together with
 * the caller's context and callbacks. Posting takes two steps: reserve an id, then write under it,
 * using the same id again for a retry.
 */
#include "lib/services/communication_service.h"

#include "lib/services/store_steps.h"
#include "records/school_records.h"

namespace lorvane {

using namespace lorvane::cloud;
using store_steps::guarded;
namespace f = records::field;
namespace c = records::collection;
namespace v = records::value;

// The database is held by reference and not owned, so it must outlive this service.
CommunicationService::CommunicationService(Database &database, QObject *parent)
    : QObject(parent), database_(database)
{
}

ListenerRegistration CommunicationService::announcements(const QString &schoolId, QObject *context,
                                                         DocsCallback onData, ErrorCallback onError)
{
    return store_steps::followDocs(
        database_,
        [&] {
            // Sorting before the cut is what makes these the newest 50: with 60 announcements, the
            // 10 oldest stay out until newer ones are deleted.
            return Query::collection(records::schoolCollection(schoolId, c::announcements))
                .orderBy(f::createdAt, Direction::Descending)
                .limit(50);
        },
        context, std::move(onData), std::move(onError));
}

QString CommunicationService::reserveAnnouncementId()
{
    return database_.newId();
}

QFuture<void> CommunicationService::postAnnouncement(const QString &schoolId, const QString &id, ValueMap fields)
{
    return guarded([&] {
        const Value pinned = fields.value(f::pinned);
        fields.insert(f::pinned, pinned.isBool() ? pinned.toBool() : false);
        // Replaces a createdAt the caller may have put in the map. Posting again under an old id
        // therefore sets a new time and moves the announcement to the top of the list.
        fields.insert(f::createdAt, Value::serverTimestamp());
        return database_.set(records::schoolRecord(schoolId, c::announcements, id), fields);
    });
}

QFuture<void> CommunicationService::deleteAnnouncement(const QString &schoolId, const QString &announcementId)
{
    return guarded([&] { return database_.remove(records::schoolRecord(schoolId, c::announcements, announcementId)); });
}

ListenerRegistration CommunicationService::auditLogs(const QString &schoolId, const QString &resource,
                                                     QObject *context, DocsCallback onData, ErrorCallback onError)
{
    return store_steps::followDocs(
        database_,
        [&] {
            // Audit entries of all schools share one root collection, unlike announcements and
            // login sessions, which lie under their school. This filter is what keeps other
            // schools' entries out of the list, so it must stay in both cases below.
            Query q = Query::collection(CollectionPath::root(c::auditLogs)).whereEqualTo(f::schoolId, schoolId);
            if (resource != v::auditAll)
                q = q.whereEqualTo(f::resource, resource);
            return q.orderBy(f::timestamp, Direction::Descending).limit(100);
        },
        context, std::move(onData), std::move(onError));
}

ListenerRegistration CommunicationService::loginSessions(const QString &schoolId, QObject *context,
                                                         DocsCallback onData, ErrorCallback onError)
{
    return store_steps::followDocs(
        database_,
        [&] {
            return Query::collection(records::schoolCollection(schoolId, c::loginSessions))
                .orderBy(f::loginAt, Direction::Descending)
                .limit(100);
        },
        context, std::move(onData), std::move(onError));
}

}  // namespace lorvane
