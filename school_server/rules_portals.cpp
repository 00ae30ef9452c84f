#include "school_server/rules_portals.h"

#include "records/school_records.h"

#include "school_server/portal_callables.h"

namespace lorvane::server {

namespace c = records::collection;
namespace f = records::field;
namespace v = records::value;

namespace {

bool isCentralAdminOfOrg(const RuleRequest &r, const QString &orgId)
{
    return r.signedIn() && r.auth()->isCentralAdmin() && !r.auth()->organizationId.isEmpty()
           && r.auth()->organizationId == orgId;
}

const Rule kOperatorOnly = [](const RuleRequest &r) { return r.isOperator(); };

// Organisations: the operator keeps them; each central administrator reads its
// own and keeps its fee structure.
void addOrganizationRules(RuleSet &rules)
{
    const Rule readOwn = [](const RuleRequest &r) {
        return r.isOperator() || isCentralAdminOfOrg(r, r.param(QStringLiteral("orgId")));
    };
    CollectionRules feeStructure;
    feeStructure.get = readOwn;
    feeStructure.list = readOwn;
    feeStructure.create = readOwn;
    feeStructure.update = readOwn;
    feeStructure.remove = readOwn;
    rules.add(QStringLiteral("%1/{orgId}/%2/{docId}").arg(c::organizations, c::feeStructure), std::move(feeStructure));

    CollectionRules orgs;
    orgs.get = readOwn;
    orgs.list = readOwn;
    orgs.create = kOperatorOnly;
    orgs.update = kOperatorOnly;
    orgs.remove = kOperatorOnly;
    rules.add(QStringLiteral("%1/{orgId}").arg(c::organizations), std::move(orgs));
}

// Transfers: written only by the transfer callables, which keep the state
// machine; read by the organisation's central administrators and by the
// administrators of the two schools.
void addTransferRules(RuleSet &rules)
{
    CollectionRules transfers;
    const auto adminOfSchoolIn = [](const QString &field) {
        return [field](const RuleRequest &r) { return r.signedIn() && r.auth()->isAdminOf(r.resourceText(field)); };
    };
    const Rule read = anyOf({
        [](const RuleRequest &r) { return r.isOperator(); },
        [](const RuleRequest &r) { return isCentralAdminOfOrg(r, r.resourceText(f::organizationId)); },
        adminOfSchoolIn(f::fromSchoolId),
        adminOfSchoolIn(f::toSchoolId),
    });
    transfers.get = read;
    transfers.list = read;
    rules.add(QStringLiteral("%1/{transferId}").arg(c::transfers), std::move(transfers));
}

// The latency probe reads one document that need not exist.
void addProbeRules(RuleSet &rules)
{
    CollectionRules probe;
    probe.get = [](const RuleRequest &r) { return r.signedIn(); };
    rules.add(QStringLiteral("%1/{docId}").arg(c::ping), std::move(probe));
}

}  // namespace

void addPortalRules(RuleSet &rules)
{
    addOrganizationRules(rules);
    addTransferRules(rules);
    addProbeRules(rules);
}

}  // namespace lorvane::server
