/*
 * Gives a group of schools its live views and its few writes, with each method building a path or
 * query and passing it straight to the store. Campus data is read from the collections of the one
 * school named in the call, while the fee structure and the organisation document live under the
 * organisation's id. The follow methods return a registration and report through the two
 * callbacks; the others return a future. The only state is the database reference, so calls need
 * no particular order.
 */
#include "lib/services/group_service.h"

#include "records/school_records.h"

namespace lorvane {

namespace f = records::field;
namespace c = records::collection;

namespace {

// The one place that spells out this path. Following, adding and removing all go through it, so
// they cannot drift to different collections.
cloud::CollectionPath feeStructureOf(const QString &orgId)
{
    return cloud::CollectionPath::root(c::organizations).doc(orgId).collection(c::feeStructure);
}

}  // namespace

// Only a reference is kept, so the database must outlive this service.
GroupService::GroupService(cloud::Database &database, QObject *parent) : QObject(parent), database_(database) {}

cloud::ListenerRegistration GroupService::followCampus(const QString &schoolId, QObject *context,
                                                       cloud::DocumentCallback onData, cloud::ErrorCallback onError)
{
    return database_.listen(records::schoolDoc(schoolId), context, std::move(onData), std::move(onError));
}

cloud::ListenerRegistration GroupService::followCampusStudents(const QString &schoolId, QObject *context,
                                                               cloud::QueryCallback onData,
                                                               cloud::ErrorCallback onError)
{
    // Ordering by last name also filters: a pupil record without that field is not in the result.
    // Inactive pupils are included, as there is no filter on `active`.
    return database_.listen(
        cloud::Query::collection(records::schoolCollection(schoolId, c::students)).orderBy(f::lastName), context,
        std::move(onData), std::move(onError));
}

cloud::ListenerRegistration GroupService::followLatestPayments(const QString &schoolId, QObject *context,
                                                               cloud::QueryCallback onData,
                                                               cloud::ErrorCallback onError)
{
    // The descending order has to go with the limit; in ascending order the same limit would give
    // the oldest payments.
    return database_.listen(cloud::Query::collection(records::schoolCollection(schoolId, c::payments))
                                .orderBy(f::createdAt, cloud::Direction::Descending)
                                .limit(kLatestPayments),
                            context, std::move(onData), std::move(onError));
}

QFuture<void> GroupService::broadcast(const QStringList &campusIds, const Notice &notice)
{
    // One batch gathers the notices for the whole group and is committed once, after the loop.
    cloud::WriteBatch batch;
    for (const QString &campusId : campusIds) {
        // Each campus gets its own copy under a new id, so three campuses make three documents,
        // and an id listed twice gets the notice twice. `readBy` starts as an empty list, not as a
        // missing field.
        batch.set(records::schoolCollection(campusId, c::notifications).doc(database_.newId()),
                  {{f::title, notice.title},
                   {QStringLiteral("body"), notice.body},
                   {QStringLiteral("type"), notice.type},
                   {QStringLiteral("audience"), notice.audience},
                   {f::sentBy, notice.sentBy},
                   {QStringLiteral("sentByName"), notice.sentByName},
                   {QStringLiteral("readBy"), cloud::ValueList{}},
                   {f::source, QStringLiteral("group_broadcast")},
                   {f::createdAt, cloud::Value::serverTimestamp()}});
    }
    return database_.commit(batch);
}

cloud::ListenerRegistration GroupService::followFeeStructure(const QString &orgId, QObject *context,
                                                             cloud::QueryCallback onData, cloud::ErrorCallback onError)
{
    // Only items holding a creation time show up in this order, which is why addFeeItem stamps
    // one.
    return database_.listen(
        cloud::Query::collection(feeStructureOf(orgId)).orderBy(f::createdAt, cloud::Direction::Descending), context,
        std::move(onData), std::move(onError));
}

QFuture<QString> GroupService::addFeeItem(const QString &orgId, const FeeItem &item)
{
    // The future yields the new document's id, which is what removeFeeItem expects as `itemId`.
    return database_.add(feeStructureOf(orgId), {{f::feeName, item.name},
                                                 {f::amount, item.amount},
                                                 {f::category, item.category},
                                                 {f::term, item.term},
                                                 {f::createdAt, cloud::Value::serverTimestamp()}});
}

QFuture<void> GroupService::removeFeeItem(const QString &orgId, const QString &itemId)
{
    return database_.remove(feeStructureOf(orgId).doc(itemId));
}

cloud::ListenerRegistration GroupService::followOrganisation(const QString &orgId, QObject *context,
                                                             cloud::DocumentCallback onData,
                                                             cloud::ErrorCallback onError)
{
    // Follows the organisation's own document; changes in its fee structure collection need
    // followFeeStructure.
    return database_.listen(records::topLevelDoc(c::organizations, orgId), context, std::move(onData),
                            std::move(onError));
}

QFuture<cloud::DocumentSnapshot> GroupService::user(const QString &uid)
{
    // A single read, not a live one: later changes to the user do not reach the caller.
    return database_.get(records::topLevelDoc(c::users, uid));
}

}  // namespace lorvane
