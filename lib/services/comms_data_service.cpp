/*
 * Lets a caller reserve an id first and then post an announcement under it, so that a retry can
 * reuse the id.
 */
#include "lib/services/comms_data_service.h"

#include "lib/services/school_data_service_p.h"

namespace lorvane {

using namespace school_data_detail;
namespace c = records::collection;
namespace f = records::field;

QString CommsDataService::reserveAnnouncementId()
{
    return db().newId();
}

QFuture<void> CommsDataService::postAnnouncement(const QString &schoolId, const QString &id, cloud::ValueMap fields)
{
    return guarded([&] {
        const cloud::Value pinned = fields.value(f::pinned);
        // A missing or non-boolean `pinned` is stored as false, so readers find a boolean in each
        // record written here.
        fields.insert(f::pinned, pinned.isBool() ? pinned.toBool() : false);
        fields.insert(f::createdAt, serverTime());
        return db().set(records::schoolRecord(schoolId, c::announcements, id), fields);
    });
}

}  // namespace lorvane
