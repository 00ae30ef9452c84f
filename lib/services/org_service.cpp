#include "lib/services/org_service.h"

#include "lib/services/portal_streams.h"
#include "records/school_records.h"

namespace lorvane {

using namespace lorvane::cloud;
using namespace lorvane::portal_detail;
namespace f = records::field;
namespace c = records::collection;

OrgService::OrgService(QObject *parent) : QObject(parent) {}

OrgService &OrgService::instance()
{
    QObject *scope = CloudApp::serviceScope();
    if (auto *existing = scope->findChild<OrgService *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new OrgService(scope);
}

ListenerRegistration OrgService::watchOrg(const QString &orgId, QObject *context, OrgCallback onData,
                                          ErrorCallback onError)
{
    return streamDocMapped<OrgModel>(
        [&] { return records::topLevelDoc(c::organizations, orgId); }, context,
        [](const DocumentSnapshot &s) { return OrgModel::fromMap(s.data); }, std::move(onData), std::move(onError));
}

ListenerRegistration OrgService::watchOrgSchools(const QString &orgId, QObject *context, SchoolsCallback onData,
                                                 ErrorCallback onError)
{
    return streamMapped<QList<SchoolSummary>>(
        [&] { return Query::collection(CollectionPath::root(c::schools)).whereEqualTo(f::organizationId, orgId); },
        context,
        [](const QuerySnapshot &s) {
            QList<SchoolSummary> schools;
            schools.reserve(s.documents.size());
            for (const DocumentSnapshot &d : s.documents)
                schools.append(SchoolSummary::fromMap(d.id(), d.data));
            return schools;
        },
        std::move(onData), std::move(onError));
}

}  // namespace lorvane
