#include "lib/services/people_service.h"

#include "records/school_records.h"

namespace lorvane {

PeopleService::PeopleService(cloud::Database &database, QObject *parent) : QObject(parent), database_(database) {}

QFuture<cloud::DocumentSnapshot> PeopleService::privilegesRecord(const QString &schoolId, const QString &uid)
{
    return database_.get(records::schoolRecord(schoolId, records::collection::userPrivileges, uid));
}

}  // namespace lorvane
