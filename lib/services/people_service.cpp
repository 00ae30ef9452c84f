#include "lib/services/people_service.h"

#include "records/school_records.h"

namespace lorvane {

PeopleService::PeopleService(cloud::Database &database, QObject *parent) : QObject(parent), database_(database) {}

QFuture<cloud::DocumentSnapshot> PeopleService::privilegesRecord(const QString &schoolId, const QString &uid)
{
    return database_.get(records::schoolRecord(schoolId, records::collection::userPrivileges, uid));
}

QFuture<void> PeopleService::saveAccountantPrivileges(const QString &schoolId, const QString &uid,
                                                      const QStringList &keys)
{
    cloud::ValueList list;
    for (const QString &key : keys)
        list.append(key);
    return database_.merge(records::schoolRecord(schoolId, records::collection::userPrivileges, uid),
                           {{records::field::accountantPrivileges, list}});
}

}  // namespace lorvane
