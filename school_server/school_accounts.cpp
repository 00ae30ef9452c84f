#include "school_server/school_accounts.h"

#include "records/school_records.h"

namespace lorvane::server {

namespace {

namespace c = records::collection;
namespace f = records::field;
namespace v = records::value;

QString accountText(const cloud::ValueMap &map, const QString &field)
{
    const auto it = map.constFind(field);
    return it != map.cend() && it->isString() ? it->toString() : QString();
}

class SchoolAccountSchema final : public AccountSchema {
public:
    cloud::DocumentPath accountDoc(const QString &uid) const override { return records::topLevelDoc(c::users, uid); }
    cloud::DocumentPath schoolDoc(const QString &schoolId) const override { return records::schoolDoc(schoolId); }

    AccountFacts readAccount(const cloud::ValueMap &record) const override
    {
        AccountFacts facts;
        // A record without a textual role is a student's, as the application reads it.
        const cloud::Value role = record.value(f::role);
        facts.role = role.isString() ? role.toString() : v::roleStudent;
        facts.schoolId = accountText(record, f::schoolId);
        facts.organizationId = accountText(record, f::organizationId);
        // A missing or non-boolean `active` counts as enabled.
        const cloud::Value active = record.value(f::active);
        facts.active = active.isBool() ? active.toBool() : true;
        return facts;
    }

    // A school without a status is active.
    bool isSuspended(const cloud::ValueMap &school) const override
    {
        return accountText(school, f::status) == v::schoolSuspended;
    }

    bool isOperatorRole(const QString &role) const override { return role == v::roleSuperAdmin; }
    bool isCentralAdminRole(const QString &role) const override { return role == v::roleCentralAdmin; }
    bool isSchoolAdminRole(const QString &role) const override { return role == v::roleAdmin; }
};

}  // namespace

std::shared_ptr<const AccountSchema> schoolAccountSchema()
{
    static const auto schema = std::make_shared<const SchoolAccountSchema>();
    return schema;
}

}  // namespace lorvane::server
