/*
 * Decides whether a database request may go ahead for the account signed in at that moment,
 * answering nothing when it is allowed and a permission error otherwise. AccessRules::check loads
 * the caller's record and school, turns away shut-out accounts, then looks up the path in the
 * RuleSet and runs the rule for the action against a RuleRequest. A query is judged once for each
 * matching pattern and each combination of field values it fixes, and every one of those
 * judgements must pass. The RuleRequest getters record in readOpen_ when a rule looks at something
 * the query leaves open, and anyOf saves and restores that mark around each alternative.
 */
#include "platform/server/access_rules.h"

#include <QSet>
#include <algorithm>

namespace lorvane::server {

using cloud::AccessRequest;
using cloud::Value;
using cloud::ValueMap;

namespace {

// resource() and incoming() return references, so the map they fall back on has to outlive the
// call.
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

// Without an account record only the uid is set: active stays true and every role flag false, so
// such a caller passes the shut-out checks and is left to the rules themselves.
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
        // A school id whose record does not exist leaves schoolSuspended false; only a record that
        // is there can suspend its members.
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

RuleRequest::RuleRequest(const AccessRequest &request, const AuthInfo *auth, QMap<QString, QString> params,
                         const cloud::PrivilegedReader &reader, const QuerySubject &subject)
    : RuleRequest(request, auth, std::move(params), reader)
{
    // Only the pointer is kept, and a non-null subject_ is what turns the request into a query
    // judgement in every getter below.
    subject_ = &subject;
}

QString RuleRequest::param(const QString &name) const
{
    // The empty text returned here is no answer about the document: the mark set beside it is what
    // makes checkQuery refuse, even if the rule goes on to return true.
    if (subject_ && subject_->openParams.contains(name)) {
        readOpen_ = true;
        return {};
    }
    return params_.value(name);
}

const ValueMap &RuleRequest::resource() const
{
    if (subject_) {
        // The whole document is more than any query fixes.
        readOpen_ = true;
        return subject_->fixed;
    }
    return request_.existing ? *request_.existing : emptyMap();
}

const ValueMap &RuleRequest::incoming() const
{
    return request_.incoming ? *request_.incoming : emptyMap();
}

QString RuleRequest::resourceText(const QString &field) const
{
    // Looks into the fixed fields directly, since resource() would mark the query as open even for
    // a field it fixes. With a filter schoolId == "s1", asking for schoolId gives "s1" and leaves
    // no mark, while asking for ownerId gives empty text and sets it. A fixed value that is not
    // text is known, so it gives empty text without a mark.
    if (subject_) {
        const auto it = subject_->fixed.constFind(field);
        if (it == subject_->fixed.cend()) {
            readOpen_ = true;
            return {};
        }
        return it->isString() ? it->toString() : QString();
    }
    return textOf(resource(), field);
}

QString RuleRequest::incomingText(const QString &field) const
{
    return textOf(incoming(), field);
}

// Compares whole top-level values, so a change deep inside a map reports the map's own field. From
// {a: 1, b: 2} to {b: 3, c: 4} the first loop finds b and c, the second finds the removed a. With
// no stored document every incoming field counts as changed.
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

// True when nothing changed at all, since all_of holds for an empty list; changesAny is false in
// that case.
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

// An alternative counts only if it allows and read nothing open, so the mark is cleared before
// each one. For a query, if the first rule reads an open field and the second allows on the role
// alone, the answer is true and the first rule's mark is dropped. If none proves it, the answer is
// false and the marks are merged. Outside queries nothing sets the mark, so this is a plain "or"
// that stops at the first success.
Rule anyOf(QList<Rule> rules)
{
    return [rules = std::move(rules)](const RuleRequest &r) {
        const bool openBefore = r.readOpen_;
        bool open = false;
        for (const Rule &rule : rules) {
            r.readOpen_ = false;
            const bool allowed = rule(r);
            if (allowed && !r.readOpen_) {
                // Puts back what was read before this anyOf, so that a rule which wraps it in
                // further conditions keeps its own earlier mark.
                r.readOpen_ = openBefore;
                return true;
            }
            open = open || r.readOpen_;
        }
        r.readOpen_ = openBefore || open;
        return false;
    };
}

// Order matters: match() stops at the first pattern that fits, so a narrow pattern has to be added
// before a wider one that also takes its paths. Adding may move the entries and leave the rules
// pointers of earlier Match and QueryMatch results dangling.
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

std::optional<QList<RuleSet::QueryMatch>> RuleSet::matchQuery(const cloud::Query &query) const
{
    QList<QueryMatch> found;
    if (!query.isCollectionGroup()) {
        // Every document of the collection: its path with any id.
        PathPattern::Shape shape;
        // A query on schools/s1/classes gives the shape schools, s1, classes, any id.
        for (const QString &segment : query.collectionPath().segments())
            shape.append(segment);
        shape.append(std::nullopt);
        bool covered = false;
        for (const Entry &entry : entries_) {
            const auto m = entry.pattern.matchShape(shape);
            if (!m)
                continue;
            // A pattern that takes only some of the ids is kept and the search goes on, because
            // later patterns decide the remaining documents. All those collected must then allow
            // the query.
            found.append(QueryMatch{&entry.rules, m->values, m->unknown});
            // Patterns after one that takes every id decide nothing here.
            if (m->coversAll) {
                covered = true;
                break;
            }
        }
        if (!covered)
            return std::nullopt;
        return found;
    }
    // A collection group reaches every collection of that id at any depth; the
    // documents outside every pattern are left out of the answer by the store
    // (see AccessRules::listsDocumentAt), so the patterns that do reach it decide.
    for (const Entry &entry : entries_) {
        const qsizetype n = entry.pattern.segmentCount();
        // The shape takes the pattern's own length, so each pattern is tried at its own depth. For
        // four segments it is any, any, the collection id, any: the collection name stands second
        // from the end, just before the document id.
        PathPattern::Shape shape(n, std::nullopt);
        shape[n - 2] = query.collectionId();
        if (const auto m = entry.pattern.matchShape(shape))
            found.append(QueryMatch{&entry.rules, m->values, m->unknown});
    }
    if (found.isEmpty())
        return std::nullopt;
    return found;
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

// The source is called before the lock is taken, so foreign code never runs under
// lastSchoolMutex_. A remembered school is used only if it was noted for this same uid; after a
// change of account the list holds the account record alone until check() has noted the new one's
// school.
QList<cloud::DocumentPath> AccessRules::readsEveryTime() const
{
    const QString uid = principal_ ? principal_() : QString();
    const AccountSchema *accounts = rules_ ? rules_->accounts() : nullptr;
    if (uid.isEmpty() || !accounts)
        return {};
    QList<cloud::DocumentPath> paths{accounts->accountDoc(uid)};
    const std::lock_guard lock(lastSchoolMutex_);
    if (lastSchoolUid_ == uid && !lastSchoolId_.isEmpty())
        paths.append(accounts->schoolDoc(lastSchoolId_));
    return paths;
}

void AccessRules::noteSchool(const QString &uid, const QString &schoolId) const
{
    const std::lock_guard lock(lastSchoolMutex_);
    lastSchoolUid_ = uid;
    lastSchoolId_ = schoolId;
}

std::optional<lorvane::Error> AccessRules::check(const AccessRequest &request,
                                                 const cloud::PrivilegedReader &reader) const
{
    if (!rules_)
        return permissionDenied();
    const bool isQuery = request.action == AccessRequest::Action::List;
    if (isQuery && !request.query)
        return permissionDenied();
    std::optional<RuleSet::Match> match;
    if (!isQuery) {
        // Matching comes before the account is loaded, so a path under no pattern is refused
        // without reading any record.
        match = rules_->match(request.path);
        if (!match)
            return permissionDenied();
    }

    // Asked once per request, so that the loaded record, the noted school and the judgement all
    // concern the same account even if the sign-in changes meanwhile.
    const QString uid = principal_ ? principal_() : QString();
    std::optional<AuthInfo> auth;
    if (!uid.isEmpty()) {
        if (const AccountSchema *accounts = rules_->accounts()) {
            auth = AuthInfo::load(uid, *accounts, reader);
            noteSchool(uid, auth->schoolId);
        } else {
            auth.emplace();
            auth->uid = uid;
        }
        // Shut-out accounts are refused before any rule runs, so that no rule
        // written later can forget them.
        if (!auth->active)
            return permissionDenied();
        // Operators are exempt from the school's suspension only; the check on active above
        // applies to them too.
        if (!auth->isOperator() && auth->schoolSuspended)
            return permissionDenied();
    }

    if (isQuery)
        return checkQuery(*request.query, auth ? &*auth : nullptr, reader);

    const CollectionRules &rules = *match->rules;
    const Rule *rule = nullptr;
    switch (request.action) {
    case AccessRequest::Action::Get: rule = &rules.get; break;
    case AccessRequest::Action::List: break;
    case AccessRequest::Action::Create: rule = &rules.create; break;
    case AccessRequest::Action::Update: rule = &rules.update; break;
    case AccessRequest::Action::Delete: rule = &rules.remove; break;
    }
    // Refuses both an action that got no rule in the switch and one whose rule was left empty in
    // the CollectionRules; calling an empty std::function would throw.
    if (!rule || !*rule)
        return permissionDenied();
    const RuleRequest ruleRequest(request, auth ? &*auth : nullptr, match->params, reader);
    if (!(*rule)(ruleRequest))
        return permissionDenied();
    return std::nullopt;
}

namespace {

// More combinations of "in" values than this are refused rather than judged one by one.
constexpr qsizetype kMaxJudgedCombinations = 100;

// Every assignment of the query's "in" values to their fields, each with the
// fields its equality filters fix. Empty when there are too many to judge.
QList<ValueMap> fixedFieldsOf(const cloud::Query &query)
{
    ValueMap equal;
    QList<QPair<QString, cloud::ValueList>> choices;
    for (const cloud::Filter &f : query.filters()) {
        // A dotted name reaches into a map; the rules read whole top-level fields.
        if (f.field.contains(QLatin1Char('.')))
            continue;
        if (f.op == cloud::FilterOp::Equal) {
            // The first equality on a field is kept. A returned document has to satisfy all the
            // filters, so any one of them describes it correctly.
            if (!equal.contains(f.field))
                equal.insert(f.field, f.value);
        } else if (f.op == cloud::FilterOp::In && f.value.isList() && !f.value.toList().isEmpty()) {
            choices.append({f.field, f.value.toList()});
        }
    }
    // Starts with one map even when no filter fixes anything, so a plain query is still judged
    // once, and an empty result can only mean too many combinations.
    QList<ValueMap> out{equal};
    for (const auto &[field, values] : std::as_const(choices)) {
        // An equality on the same field already fixes it for every document.
        if (equal.contains(field))
            continue;
        // Checked before the product is built. Two "in" filters of 10 values each give 1 * 10,
        // then 10 * 10 = 100, which is still judged; 10 and 11 values give 110 and are refused.
        if (out.size() * values.size() > kMaxJudgedCombinations)
            return {};
        QList<ValueMap> next;
        for (const ValueMap &partial : std::as_const(out)) {
            for (const cloud::Value &value : values) {
                ValueMap m = partial;
                m.insert(field, value);
                next.append(std::move(m));
            }
        }
        out = std::move(next);
    }
    return out;
}

}  // namespace

// With two matching patterns and an "in" filter of three values the rules run up to six times, and
// the first refusal ends it. A pattern without a list rule refuses the whole query, even if the
// others allow it.
std::optional<lorvane::Error> AccessRules::checkQuery(const cloud::Query &query, const AuthInfo *auth,
                                                      const cloud::PrivilegedReader &reader) const
{
    const std::optional<QList<RuleSet::QueryMatch>> matches = rules_->matchQuery(query);
    if (!matches)
        return permissionDenied();
    const QList<ValueMap> cases = fixedFieldsOf(query);
    if (cases.isEmpty())
        return permissionDenied();
    AccessRequest request;
    request.action = AccessRequest::Action::List;
    request.query = &query;
    for (const RuleSet::QueryMatch &match : *matches) {
        const Rule &rule = match.rules->list;
        if (!rule)
            return permissionDenied();
        for (const ValueMap &fixed : cases) {
            // The subject is held by pointer and the request by reference, so both have to stay
            // alive while the rule runs.
            const QuerySubject subject{fixed, match.openParams};
            const RuleRequest ruleRequest(request, auth, match.params, reader, subject);
            // Allowed only when the rule allows without looking at anything the
            // query leaves open: then it allows every document the query may return.
            if (!rule(ruleRequest) || ruleRequest.readOpen())
                return permissionDenied();
        }
    }
    return std::nullopt;
}

bool AccessRules::listsDocumentAt(const cloud::DocumentPath &path) const
{
    return rules_ && rules_->match(path).has_value();
}

}  // namespace lorvane::server
