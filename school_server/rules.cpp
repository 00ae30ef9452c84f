#include "school_server/rules.h"

#include "records/school_records.h"
#include "school_server/rules_portals.h"
#include "school_server/school_accounts.h"

#include "school_server/school_rules.h"

#include <algorithm>

namespace lorvane::server {

namespace {

namespace c = records::collection;
namespace f = records::field;
namespace v = records::value;

// Fields of a users record that its owner may change. Everything else (role,
// school, organisation, e-mail, enabled flag) decides what the account may
// do, so only administrators and server code change it.
const QStringList kSelfEditableUserFields = {
    f::displayName, f::photoUrl, f::phone,
    f::fcmTokens,   f::updatedAt,
};

// The roles a school administrator hands out inside the school.
const QStringList kSchoolRoles = {
    v::roleTeacher, v::roleAccountant, v::roleStudent, v::roleParent, v::roleAdmin,
};

// School fields that the server side alone writes (registration, billing,
// the operator's suspend and organisation actions).
const QStringList kServerWrittenSchoolFields = {
    f::status,           f::suspendedAt,
    f::lockedAdminUid,   f::organizationId,
    f::organizationType, f::studentCount,
    f::lastPaymentAt,    f::acquisitionSource,
    f::acquisitionSourceDetail, f::createdAt,
    f::smsConfirmed,
};

// Names of credentials (a gateway's "paystackSecretKey", an "smsApiKey").
bool isCredentialName(const QString &key)
{
    static const QStringList suffixes = {
        QStringLiteral("secretkey"), QStringLiteral("publickey"), QStringLiteral("privatekey"),
        QStringLiteral("apikey"),    QStringLiteral("secret"),    QStringLiteral("password"),
    };
    const QString lower = key.toLower();
    return std::any_of(suffixes.cbegin(), suffixes.cend(), [&](const QString &suffix) { return lower.endsWith(suffix); });
}

bool holdsCredential(const cloud::Value &value);

bool holdsCredential(const cloud::ValueMap &map)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (isCredentialName(it.key()) || holdsCredential(it.value()))
            return true;
    }
    return false;
}

bool holdsCredential(const cloud::Value &value)
{
    if (value.isMap())
        return holdsCredential(value.toMap());
    if (value.isList()) {
        const cloud::ValueList list = value.toList();
        return std::any_of(list.cbegin(), list.cend(), [](const cloud::Value &v) { return holdsCredential(v); });
    }
    return false;
}

// Fields of a users record that server code alone writes: what they say
// decides which children an account may reach and whose role may change.
const QStringList kServerWrittenUserFields = {f::addressProof, f::addressConfirmed, f::waitsForOwner};

bool isOwner(const RuleRequest &r, const QString &uidParam)
{
    return r.signedIn() && r.auth()->uid == r.param(uidParam);
}

QString lockedAdminOf(const RuleRequest &r, const QString &schoolId)
{
    const auto school = r.reader().read(cloud::DocumentPath({c::schools, schoolId}));
    if (!school)
        return {};
    const cloud::Value locked = school->value(f::lockedAdminUid);
    return locked.isString() ? locked.toString() : QString();
}

void addUserRules(RuleSet &rules)
{
    // The administrator of the record's school manages the school's accounts.
    const auto adminOfRecordSchool = [](const RuleRequest &r) {
        return r.signedIn() && r.auth()->isAdminOf(r.resourceText(f::schoolId));
    };
    const Rule read = anyOf({
        [](const RuleRequest &r) { return r.isOperator(); },
        [](const RuleRequest &r) { return isOwner(r, QStringLiteral("uid")); },
        adminOfRecordSchool,
    });
    CollectionRules users;
    users.get = read;
    users.list = read;
    // Staff accounts are made by their school's administrator; every other
    // account (operators, first administrators, parents) by server code.
    users.create = [](const RuleRequest &r) {
        if (r.isOperator())
            return true;
        const QString school = r.incomingText(f::schoolId);
        if (!(r.signedIn() && r.auth()->isAdminOf(school) && kSchoolRoles.contains(r.incomingText(f::role))
              && !r.incoming().contains(f::organizationId)))
            return false;
        for (const QString &field : kServerWrittenUserFields)
            if (r.incoming().contains(field))
                return false;
        // A staff member's account takes the portal of the role the profile
        // holds; a role without a portal ("non-teaching") gets no account.
        if (!r.incoming().contains(f::staffProfileId))
            return true;
        const QString profileId = r.incomingText(f::staffProfileId);
        if (profileId.isEmpty())
            return false;
        const auto profile = r.reader().read(cloud::DocumentPath({c::schools, school, c::staffProfiles, profileId}));
        if (!profile)
            return false;
        const cloud::Value held = profile->value(f::role);
        const QString granted = records::staffAccountRole(held.isString() ? held.toString() : QString());
        return !granted.isEmpty() && granted == r.incomingText(f::role);
    };
    users.update = [=](const RuleRequest &r) {
        if (r.isOperator())
            return true;
        if (isOwner(r, QStringLiteral("uid")) && r.changesOnly(kSelfEditableUserFields))
            return true;
        // Role changes inside the school; the founding administrator stays as
        // registered and an operator's record is out of a school's reach. An
        // account made for someone keeps its role until its owner has signed
        // in: its set-password link is handed out by role.
        if (adminOfRecordSchool(r) && r.changesOnly({f::role, f::updatedAt})) {
            const QString target = r.param(QStringLiteral("uid"));
            return kSchoolRoles.contains(r.incomingText(f::role))
                   && r.resourceText(f::role) != v::roleSuperAdmin
                   && target != lockedAdminOf(r, r.auth()->schoolId)
                   && (r.incomingText(f::role) == r.resourceText(f::role)
                       || r.resource().value(f::waitsForOwner) != cloud::Value(true));
        }
        return false;
    };
    users.remove = [](const RuleRequest &r) { return r.isOperator(); };
    rules.add(QStringLiteral("%1/{uid}").arg(c::users), std::move(users));
}

void addSchoolRules(RuleSet &rules)
{
    const Rule read = anyOf({
        [](const RuleRequest &r) { return r.isOperator(); },
        [](const RuleRequest &r) {
            return r.signedIn() && r.auth()->isMemberOf(r.param(QStringLiteral("schoolId")));
        },
        // A central administrator oversees the schools of the organisation.
        [](const RuleRequest &r) {
            return r.signedIn() && r.auth()->isCentralAdmin() && !r.auth()->organizationId.isEmpty()
                   && r.resourceText(f::organizationId) == r.auth()->organizationId;
        },
        // A family reads the school of each of its children, wherever the
        // parent's account belongs.
        [](const RuleRequest &r) {
            return r.signedIn()
                   && r.reader()
                          .read(cloud::DocumentPath(
                              {c::schools, r.param(QStringLiteral("schoolId")), c::accountLinks, r.auth()->uid}))
                          .has_value();
        },
    });
    CollectionRules schools;
    schools.get = read;
    schools.list = read;
    // Every member reads the school document, so no credential may be stored
    // in it, whoever writes: gateway keys go to the school's gatewayCredentials
    // record, which only server code reads.
    schools.create = [](const RuleRequest &r) { return r.isOperator() && !holdsCredential(r.incoming()); };
    schools.update = [](const RuleRequest &r) {
        if (holdsCredential(r.incoming()))
            return false;
        if (r.isOperator())
            return true;
        return r.signedIn() && r.auth()->isAdminOf(r.param(QStringLiteral("schoolId")))
               && !r.changesAny(kServerWrittenSchoolFields);
    };
    schools.remove = [](const RuleRequest &r) { return r.isOperator(); };
    rules.add(QStringLiteral("%1/{schoolId}").arg(c::schools), std::move(schools));
}

// Login sessions: each member records its own sign-in and closes it at sign-out;
// the school's administrators read them (the login sessions screen).
void addLoginSessionRules(RuleSet &rules)
{
    CollectionRules sessions;
    const Rule read = [](const RuleRequest &r) {
        if (!r.signedIn())
            return false;
        return r.isOperator() || r.auth()->isAdminOf(r.param(QStringLiteral("schoolId")))
               || r.resourceText(f::userId) == r.auth()->uid;
    };
    sessions.get = read;
    sessions.list = read;
    sessions.create = [](const RuleRequest &r) {
        if (r.isOperator())
            return true;
        return r.signedIn() && r.auth()->isMemberOf(r.param(QStringLiteral("schoolId")))
               && r.incomingText(f::userId) == r.auth()->uid
               && r.incomingText(f::schoolId) == r.param(QStringLiteral("schoolId"));
    };
    sessions.update = [](const RuleRequest &r) {
        if (r.isOperator())
            return true;
        return r.signedIn() && r.resourceText(f::userId) == r.auth()->uid
               && r.changesOnly({f::logoutAt, f::durationSeconds,
                                 f::active});
    };
    sessions.remove = [](const RuleRequest &r) { return r.isOperator(); };
    rules.add(QStringLiteral("%1/{schoolId}/%2/{sessionId}").arg(c::schools, c::loginSessions), std::move(sessions));
}

// A user's privileges: read by the user it belongs to, managed by the school's
// administrators.
void addUserPrivilegeRules(RuleSet &rules)
{
    CollectionRules privileges;
    const Rule read = [](const RuleRequest &r) {
        if (!r.signedIn())
            return false;
        return r.isOperator() || r.auth()->isAdminOf(r.param(QStringLiteral("schoolId")))
               || (r.param(QStringLiteral("uid")) == r.auth()->uid
                   && r.auth()->isMemberOf(r.param(QStringLiteral("schoolId"))));
    };
    const Rule write = [](const RuleRequest &r) {
        return r.isOperator()
               || (r.signedIn() && r.auth()->isAdminOf(r.param(QStringLiteral("schoolId"))));
    };
    privileges.get = read;
    privileges.list = read;
    privileges.create = write;
    privileges.update = write;
    privileges.remove = write;
    rules.add(QStringLiteral("%1/{schoolId}/%2/{uid}").arg(c::schools, c::userPrivileges), std::move(privileges));
}

}  // namespace

std::shared_ptr<const RuleSet> applicationRules()
{
    auto rules = std::make_shared<RuleSet>(schoolAccountSchema());
    addUserRules(*rules);
    addSchoolRules(*rules);
    addLoginSessionRules(*rules);
    addUserPrivilegeRules(*rules);
    addSchoolRecordRules(*rules);
    addPortalRules(*rules);
    // mailOutbox: no rule, server code only.
    return rules;
}

}  // namespace lorvane::server
