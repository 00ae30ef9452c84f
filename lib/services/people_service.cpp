#include "lib/services/people_service.h"

#include "records/school_records.h"

namespace lorvane {

namespace f = records::field;
namespace c = records::collection;

namespace {

cloud::ValueMap withDisplayName(cloud::ValueMap fields)
{
    fields.insert(f::displayName, records::joinedName(fields));
    return fields;
}

}  // namespace

PeopleService::PeopleService(cloud::Database &database, QObject *parent) : QObject(parent), database_(database) {}

QFuture<cloud::DocumentSnapshot> PeopleService::privilegesRecord(const QString &schoolId, const QString &uid)
{
    return database_.get(records::schoolRecord(schoolId, c::userPrivileges, uid));
}

QFuture<void> PeopleService::saveAccountantPrivileges(const QString &schoolId, const QString &uid,
                                                      const QStringList &keys)
{
    cloud::ValueList list;
    for (const QString &key : keys)
        list.append(key);
    return database_.merge(records::schoolRecord(schoolId, c::userPrivileges, uid), {{f::accountantPrivileges, list}});
}

QFuture<QString> PeopleService::addStaffProfile(const QString &schoolId, cloud::ValueMap fields)
{
    fields = withDisplayName(std::move(fields));
    if (!fields.contains(f::inviteStatus) || fields.value(f::inviteStatus).isNull())
        fields.insert(f::inviteStatus, records::value::inviteNone);
    if (!fields.contains(f::userId))
        fields.insert(f::userId, nullptr);
    fields.insert(f::createdAt, cloud::Value::serverTimestamp());
    fields.insert(f::updatedAt, cloud::Value::serverTimestamp());
    return database_.add(records::schoolCollection(schoolId, c::staffProfiles), fields);
}

QFuture<void> PeopleService::updateStaffProfile(const QString &schoolId, const QString &profileId,
                                                cloud::ValueMap fields)
{
    if (fields.contains(f::firstName) || fields.contains(f::lastName))
        fields = withDisplayName(std::move(fields));
    fields.insert(f::updatedAt, cloud::Value::serverTimestamp());
    return database_.update(records::schoolRecord(schoolId, c::staffProfiles, profileId), fields);
}

QFuture<void> PeopleService::deleteStaffProfile(const QString &schoolId, const QString &profileId)
{
    return database_.remove(records::schoolRecord(schoolId, c::staffProfiles, profileId));
}

}  // namespace lorvane
