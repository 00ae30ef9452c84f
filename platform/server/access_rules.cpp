#include "platform/server/access_rules.h"

#include <QSet>
#include <algorithm>

namespace lorvane::server {

using cloud::AccessRequest;
using cloud::Value;
using cloud::ValueMap;

namespace {

const ValueMap &emptyMap()
{
    static const ValueMap empty;
    return empty;
}

QString textOf(const ValueMap &map, const QString &field)
{
    const auto it = map.constFind(field);
    return it != map.cend() && it->isString() ? it->toString() : QString();
}

}  // namespace

AuthInfo AuthInfo::load(const QString &uid, const AccountSchema &schema, const cloud::PrivilegedReader &reader)
{
    AuthInfo info;
    info.uid = uid;
    const std::optional<ValueMap> profile = reader.read(schema.accountDoc(uid));
    if (!profile)
        return info;
    info.hasProfile = true;
    info.profile = *profile;
    const AccountFacts facts = schema.readAccount(*profile);
    info.role = facts.role;
    info.schoolId = facts.schoolId;
    info.organizationId = facts.organizationId;
    info.active = facts.active;
    info.operatorRole = schema.isOperatorRole(info.role);
    info.centralAdminRole = schema.isCentralAdminRole(info.role);
    info.schoolAdminRole = schema.isSchoolAdminRole(info.role);
    if (!info.schoolId.isEmpty()) {
        const std::optional<ValueMap> school = reader.read(schema.schoolDoc(info.schoolId));
        info.schoolSuspended = school && schema.isSuspended(*school);
    }
    return info;
}

RuleRequest::RuleRequest(const AccessRequest &request, const AuthInfo *auth, QMap<QString, QString> params,
                         const cloud::PrivilegedReader &reader)
    : request_(request), auth_(auth), params_(std::move(params)), reader_(reader)
{
}

const ValueMap &RuleRequest::resource() const
{
    return request_.existing ? *request_.existing : emptyMap();
}

const ValueMap &RuleRequest::incoming() const
{
    return request_.incoming ? *request_.incoming : emptyMap();
}

QString RuleRequest::resourceText(const QString &field) const
{
    return textOf(resource(), field);
}

QString RuleRequest::incomingText(const QString &field) const
{
    return textOf(incoming(), field);
}

QStringList RuleRequest::changedFields() const
{
    const ValueMap &before = resource();
    const ValueMap &after = incoming();
    QStringList changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.cend() || *old != it.value())
            changed.append(it.key());
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            changed.append(it.key());
    }
    return changed;
}

bool RuleRequest::changesOnly(const QStringList &allowed) const
{
    const QStringList changed = changedFields();
    return std::all_of(changed.cbegin(), changed.cend(), [&](const QString &field) { return allowed.contains(field); });
}

bool RuleRequest::changesAny(const QStringList &fields) const
{
    const QStringList changed = changedFields();
    return std::any_of(changed.cbegin(), changed.cend(), [&](const QString &field) { return fields.contains(field); });
}

void RuleSet::add(const QString &pattern, CollectionRules rules)
{
    entries_.append(Entry{PathPattern(pattern), std::move(rules)});
}

std::optional<RuleSet::Match> RuleSet::match(const cloud::DocumentPath &path) const
{
    for (const Entry &entry : entries_) {
        if (auto params = entry.pattern.match(path))
            return Match{&entry.rules, std::move(*params)};
    }
    return std::nullopt;
}

lorvane::Error permissionDenied()
{
    return lorvane::Error(errc::PermissionDenied, QStringLiteral("Missing or insufficient permissions."));
}

AccessRules::AccessRules(std::shared_ptr<const RuleSet> rules, PrincipalSource principal)
    : rules_(std::move(rules)), principal_(std::move(principal))
{
}

std::shared_ptr<AccessRules> AccessRules::forUid(std::shared_ptr<const RuleSet> rules, const QString &uid)
{
    return std::make_shared<AccessRules>(std::move(rules), [uid] { return uid; });
}

std::optional<lorvane::Error> AccessRules::check(const AccessRequest &request,
                                                 const cloud::PrivilegedReader &reader) const
{
    const std::optional<RuleSet::Match> match = rules_ ? rules_->match(request.path) : std::nullopt;
    if (!match)
        return permissionDenied();

    const QString uid = principal_ ? principal_() : QString();
    std::optional<AuthInfo> auth;
    if (!uid.isEmpty()) {
        if (const AccountSchema *accounts = rules_->accounts()) {
            auth = AuthInfo::load(uid, *accounts, reader);
        } else {
            auth.emplace();
            auth->uid = uid;
        }
        // Shut-out accounts are refused before any rule runs, so that no rule
        // written later can forget them.
        if (!auth->active)
            return permissionDenied();
        if (!auth->isOperator() && auth->schoolSuspended)
            return permissionDenied();
    }

    const CollectionRules &rules = *match->rules;
    const Rule *rule = nullptr;
    switch (request.action) {
    case AccessRequest::Action::Get: rule = &rules.get; break;
    case AccessRequest::Action::List: rule = &rules.list; break;
    case AccessRequest::Action::Create: rule = &rules.create; break;
    case AccessRequest::Action::Update: rule = &rules.update; break;
    case AccessRequest::Action::Delete: rule = &rules.remove; break;
    }
    if (!rule || !*rule)
        return permissionDenied();
    const RuleRequest ruleRequest(request, auth ? &*auth : nullptr, match->params, reader);
    if (!(*rule)(ruleRequest))
        return permissionDenied();
    return std::nullopt;
}

}  // namespace lorvane::server
