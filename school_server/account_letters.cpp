#include "school_server/account_letters.h"

#include "platform/core/futures.h"
#include "records/school_records.h"
#include "school_server/family_ties.h"
#include "school_server/parent_account_maker.h"
#include "school_server/school_accounts.h"
#include "school_server/student_parents.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <memory>

namespace lorvane::server {

namespace {

namespace c = records::collection;
namespace f = records::field;
namespace v = records::value;
using cloud::DocumentPath;
using cloud::Query;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

// The most addresses one import asks about.
constexpr int kMaxEmails = 10000;

// Accounts a school makes for people who then choose their own password.
const QStringList kHandedOverRoles = {v::roleParent, v::roleStudent, v::roleTeacher, v::roleAccountant};

QString letterText(const ValueMap &map, const QString &field)
{
    const Value value = map.value(field);
    return value.isString() ? value.toString() : QString();
}

// The school whose administrator calls.
QString administeredSchool(const CallContext &context)
{
    const CallerInfo &caller = context.requireRole({v::roleAdmin});
    if (caller.schoolId.isEmpty() || caller.schoolId.contains(QLatin1Char('/')))
        throw lorvane::Error(errc::PermissionDenied, QStringLiteral("Your account is not linked to a school."));
    return caller.schoolId;
}

// An account that can be signed in to only once its owner has chosen a password.
bool awaitsPassword(const auth::IdentityService &identity, const std::optional<auth::AccountInfo> &account)
{
    return account && !account->disabled && !account->pending
           && !account->providers.contains(QStringLiteral("google.com")) && !identity.hasPassword(account->uid);
}

// Whether the account made for someone still waits for them: nobody has chosen
// its password, or (a staff account, whose first password the administrator
// typed) its owner has not signed in yet.
bool waitsForItsOwner(const auth::IdentityService &identity, const std::optional<auth::AccountInfo> &account,
                      const ValueMap &user)
{
    if (awaitsPassword(identity, account))
        return true;
    const QString role = letterText(user, f::role);
    return account && !account->disabled && user.value(f::waitsForOwner) == Value(true)
           && (role == v::roleTeacher || role == v::roleAccountant);
}

// The school's pending parent accounts that miss today's allowance: those the
// maker held already, and of those still queued the ones it will hold, as it
// takes them oldest first while the allowance lasts. Read in one snapshot with
// the day's count, the answer is the same however far the maker has got.
QSet<QString> heldAddresses(const QList<cloud::DocumentSnapshot> &pending, qint64 left, const QString &day)
{
    QList<const cloud::DocumentSnapshot *> queued;
    QSet<QString> held;
    for (const cloud::DocumentSnapshot &doc : pending) {
        if (!letterText(doc.data, f::uid).isEmpty() || doc.data.value(f::creating) == Value(true)
            || doc.data.value(QStringLiteral("booked")) == Value(true))
            continue;
        if (letterText(doc.data, QStringLiteral("heldOn")) == day)
            held.insert(letterText(doc.data, f::email).trimmed().toLower());
        else
            queued.append(&doc);
    }
    std::stable_sort(queued.begin(), queued.end(), [](const auto *a, const auto *b) {
        const Value x = a->data.value(f::createdAt);
        const Value y = b->data.value(f::createdAt);
        if (!x.isTimestamp() || !y.isTimestamp())
            return x.isTimestamp() && !y.isTimestamp();
        return x.toTimestamp() < y.toTimestamp();
    });
    for (qsizetype i = std::max<qint64>(left, 0); i < queued.size(); ++i)
        held.insert(letterText(queued.at(i)->data, f::email).trimmed().toLower());
    return held;
}

// Whether the parent these pupils give this address for gets an account. The
// school's own account (`own`, its record) is the school's to know: it is
// given when it is a parent account that one of the pupils is tied to or may
// join. Whatever else holds the address, or none, tells nothing: a parent
// typed without a name is given no account, any other one is.
bool givenAnAccount(const QList<ValueMap> &pupils, const QString &email,
                    const std::optional<auth::AccountInfo> &account, const ValueMap *own)
{
    if (!own) {
        return std::any_of(pupils.cbegin(), pupils.cend(),
                           [&](const ValueMap &pupil) { return ParentAccountMaker::givesParentName(pupil, email); });
    }
    if (letterText(*own, f::role) != v::roleParent)
        return false;
    QString name = letterText(*own, f::displayName);
    if (name.trimmed().isEmpty())
        name = account->displayName;
    return std::any_of(pupils.cbegin(), pupils.cend(), [&](const ValueMap &pupil) {
        return letterText(pupil, f::parentUserId) == account->uid || mayJoinAccount(pupil, email, name);
    });
}

QFuture<ValueMap> accountMailState(const CallContext &context, auth::IdentityService &identity, bool queuedOnly,
                                   const ParentAccountAllowance &allowance)
{
    const QString school = administeredSchool(context);
    QStringList emails;
    QSet<QString> seen;
    for (const Value &value : context.data.value(QStringLiteral("emails")).toList()) {
        const QString email = value.isString() ? value.toString().trimmed() : QString();
        if (!email.isEmpty() && !seen.contains(email.toLower())) {
            seen.insert(email.toLower());
            emails.append(email);
        }
    }
    if (emails.size() > kMaxEmails)
        throw lorvane::Error(errc::InvalidArgument, QStringLiteral("Too many addresses."));
    struct Found {
        QSet<QString> ours;
        QSet<QString> held;
        QSet<QString> proving;
        QHash<QString, ValueMap> own;                 // the school's own accounts' records by uid
        QHash<QString, QList<ValueMap>> pupilsNaming;  // the school's pupils by the asked addresses they give
        QList<cloud::DocumentSnapshot> pending;
        qint64 left = 0;
    };
    auto found = std::make_shared<Found>();
    const QString day = ParentAccountMaker::allowanceDay();
    return context.server
        ->runTransaction([found, school, day, allowance, seen](cloud::Transaction &tx) {
            *found = Found();
            // Asked only whether mail waits in the queue: nothing to read.
            if (seen.isEmpty())
                return;
            const auto ofSchool = [&](const QString &collection) {
                const Query query = Query::collection(cloud::CollectionPath::root(collection));
                return tx.get(query.whereEqualTo(f::schoolId, school)).documents;
            };
            // The addresses the school links, and those it linked first before
            // schools kept their own links.
            for (const cloud::DocumentSnapshot &link :
                 tx.get(Query::collection(cloud::CollectionPath({c::schools, school, c::parentLinks}))).documents)
                found->ours.insert(link.id().trimmed().toLower());
            for (const cloud::DocumentSnapshot &link : ofSchool(c::parentSchoolLinks))
                found->ours.insert(link.id().toLower());
            for (const cloud::DocumentSnapshot &user : ofSchool(c::users))
                found->own.insert(user.id(), user.data);
            const cloud::CollectionPath students({c::schools, school, c::students});
            // The addresses the school's pupils give are the school's as its
            // links are.
            for (const cloud::DocumentSnapshot &student : tx.get(Query::collection(students)).documents) {
                for (const QString &email : parentEmails(student.data)) {
                    if (!seen.contains(email.toLower()))
                        continue;
                    found->ours.insert(email.toLower());
                    found->pupilsNaming[email.toLower()].append(student.data);
                }
            }
            // Pupils whose parent's address is held by an account made
            // elsewhere wait for its owner to prove it: the school is told
            // what it is told of an address it made the account for, a
            // parent who is still to act.
            for (const cloud::DocumentSnapshot &wait : ofSchool(c::parentAddressWaits))
                found->proving.insert(letterText(wait.data, f::emailKey));
            // Accounts past the school's daily allowance wait for the next day.
            const cloud::DocumentSnapshot schoolDoc = tx.get(DocumentPath({c::schools, school}));
            const cloud::DocumentSnapshot counted =
                tx.get(DocumentPath({c::accountMailDailyCounts, school + QLatin1Char('_') + day}));
            const Value made = counted.data.value(QStringLiteral("count"));
            found->left = ParentAccountMaker::dailyAllowance(schoolDoc.data, allowance.perSchoolPerDay,
                                                             allowance.needsOperatorConfirmation)
                          - (made.isInteger() ? made.toInteger() : 0);
            found->pending = ofSchool(c::pendingParentAccounts);
        })
        .then(context.owner, [found, emails, day, &identity, queuedOnly] {
            found->held = heldAddresses(found->pending, found->left, day);
            // Only addresses the school linked count, so that the answer
            // tells nothing about anyone else's address.
            qint64 waits = 0;
            qint64 notMade = 0;
            qint64 notGiven = 0;
            for (const QString &email : emails) {
                const QString key = email.toLower();
                const std::optional<auth::AccountInfo> account = identity.accountByEmail(email);
                const auto ownRecord = account ? found->own.constFind(account->uid) : found->own.cend();
                const ValueMap *own = ownRecord != found->own.cend() ? &*ownRecord : nullptr;
                const QList<ValueMap> pupils = found->pupilsNaming.value(key);
                if (!pupils.isEmpty() && !givenAnAccount(pupils, email, account, own)) {
                    ++notGiven;
                    continue;
                }
                if (found->held.contains(key)) {
                    ++notMade;
                    continue;
                }
                if (found->proving.contains(key)) {
                    ++waits;
                    continue;
                }
                if (!found->ours.contains(key))
                    continue;
                // No account yet: the server is making it (and one made a
                // moment ago may not have its record yet). Only the school's
                // own accounts are the school's to know: an address whose
                // account is anyone else's answers as one being made, whether
                // the duties have come to it yet or not, and after.
                if (!account || !own || awaitsPassword(identity, account))
                    ++waits;
            }
            return ValueMap{{QStringLiteral("mailQueuedOnly"), queuedOnly},
                            {QStringLiteral("parentAccounts"), waits},
                            {QStringLiteral("parentAccountsHeld"), notMade},
                            {QStringLiteral("parentAccountsNotGiven"), notGiven}};
        });
}

QFuture<ValueMap> accountsAwaitingPassword(const CallContext &context, auth::IdentityService &identity, bool queuedOnly)
{
    const QString school = administeredSchool(context);
    return context.server
        ->get(Query::collection(cloud::CollectionPath::root(c::users)).whereEqualTo(f::schoolId, school))
        .then(context.owner, [&identity, queuedOnly](const cloud::QuerySnapshot &users) {
            struct Waiting {
                QString name;
                ValueMap entry;
            };
            QList<Waiting> waiting;
            for (const cloud::DocumentSnapshot &user : users.documents) {
                const QString role = letterText(user.data, f::role);
                if (!kHandedOverRoles.contains(role))
                    continue;
                const std::optional<auth::AccountInfo> account = identity.accountByUid(user.id());
                if (!waitsForItsOwner(identity, account, user.data))
                    continue;
                QString name = letterText(user.data, f::displayName).trimmed();
                if (name.isEmpty())
                    name = account->displayName;
                waiting.append({name, {{QStringLiteral("uid"), user.id()},
                                       {f::displayName, name},
                                       {f::email, account->email},
                                       {f::role, role}}});
            }
            std::stable_sort(waiting.begin(), waiting.end(), [](const Waiting &a, const Waiting &b) {
                return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
            });
            ValueList accounts;
            for (const Waiting &w : std::as_const(waiting))
                accounts.append(w.entry);
            return ValueMap{{QStringLiteral("mailQueuedOnly"), queuedOnly}, {QStringLiteral("accounts"), accounts}};
        });
}

QFuture<ValueMap> accountPasswordLink(const CallContext &context, auth::IdentityService &identity)
{
    const QString school = administeredSchool(context);
    const CallerInfo caller = context.requireCaller();
    const QString uid = context.requireText(QStringLiteral("uid"));
    const QString use = context.requireText(QStringLiteral("use"));
    if (use != QLatin1String("copy") && use != QLatin1String("letter"))
        throw lorvane::Error(errc::InvalidArgument, QStringLiteral("The link is copied or printed in a letter."));
    if (uid.contains(QLatin1Char('/')) || uid == QLatin1String(".") || uid == QLatin1String(".."))
        throw lorvane::Error(errc::InvalidArgument, QStringLiteral("The field uid is not a valid id."));
    const std::shared_ptr<cloud::Database> server = context.server;
    const DocumentPath audit({c::auditLogs, server->newId()});
    return server
        ->runTransaction([school, caller, uid, use, audit, &identity](cloud::Transaction &tx) {
            const cloud::DocumentSnapshot user = tx.get(DocumentPath({c::users, uid}));
            // Another school's account is refused as one that does not exist.
            if (!user.exists || letterText(user.data, f::schoolId) != school
                || !kHandedOverRoles.contains(letterText(user.data, f::role)))
                throw lorvane::Error(errc::NotFound, QStringLiteral("No such account in your school."));
            const std::optional<auth::AccountInfo> account = identity.accountByUid(uid);
            if (!waitsForItsOwner(identity, account, user.data))
                throw lorvane::Error(errc::FailedPrecondition,
                                     QStringLiteral("This account's owner has already chosen a password."));
            // A parent account that another school's pupils joined reaches
            // them through its address: only the mail to it opens the account.
            if (letterText(user.data, f::role) == v::roleParent && tiedElsewhere(tx, uid, school))
                throw lorvane::Error(errc::FailedPrecondition,
                                     QStringLiteral("This account's owner chooses the password from the mailed link."));

            const cloud::DocumentSnapshot self = tx.get(DocumentPath({c::users, caller.uid}));
            QString by = letterText(self.data, f::displayName).trimmed();
            if (by.isEmpty())
                by = caller.email;
            const QString what = use == QLatin1String("copy") ? QStringLiteral("copied")
                                                              : QStringLiteral("printed in a letter");
            // Whoever takes the link holds the account now; it no longer
            // proves its address to other schools.
            if (user.data.contains(f::addressProof))
                tx.update(user.path, {{f::addressProof, Value::deleteField()}});
            tx.set(audit, {{f::schoolId, school},
                           {f::timestamp, Value::serverTimestamp()},
                           {f::action, v::auditView},
                           {f::resource, v::auditUser},
                           {f::targetId, uid},
                           {f::details, QStringLiteral("Set-password link of %1 %2").arg(account->email, what)},
                           {f::performedBy, by},
                           {f::userName, letterText(self.data, f::displayName)},
                           {f::userEmail, caller.email}});
        })
        .then(context.owner, [uid, &identity] {
            // Issued once the showing is on record; it replaces the account's earlier links.
            const QString link = newAccountLink(identity, uid);
            if (link.isEmpty())
                throw lorvane::Error(errc::Unavailable, QStringLiteral("The account page is not running."));
            return ValueMap{{QStringLiteral("link"), link}};
        });
}

// A reset of a forgotten password handed over as a new account's link is:
// the school's administrator for the accounts it hands over, the platform
// operator for anyone but another operator. Same audit, same refusal of a
// parent account that other schools' pupils reach through its address.
QFuture<ValueMap> accountResetLink(const CallContext &context, auth::IdentityService &identity)
{
    const CallerInfo caller = context.requireCaller();
    const bool byOperator = caller.isOperator();
    if (!byOperator && (caller.role != v::roleAdmin || caller.schoolId.isEmpty()))
        throw lorvane::Error(errc::PermissionDenied, QStringLiteral("Only an administrator may hand over a reset link."));
    const QString uid = context.requireText(QStringLiteral("uid"));
    const QString use = context.requireText(QStringLiteral("use"));
    if (use != QLatin1String("copy") && use != QLatin1String("letter"))
        throw lorvane::Error(errc::InvalidArgument, QStringLiteral("The link is copied or printed in a letter."));
    if (uid.contains(QLatin1Char('/')) || uid == QLatin1String(".") || uid == QLatin1String(".."))
        throw lorvane::Error(errc::InvalidArgument, QStringLiteral("The field uid is not a valid id."));
    const std::shared_ptr<cloud::Database> server = context.server;
    const DocumentPath audit({c::auditLogs, server->newId()});
    return server
        ->runTransaction([caller, byOperator, uid, use, audit, &identity](cloud::Transaction &tx) {
            const cloud::DocumentSnapshot user = tx.get(DocumentPath({c::users, uid}));
            const QString school = letterText(user.data, f::schoolId);
            const QString role = letterText(user.data, f::role);
            const bool reachable = user.exists
                                   && (byOperator ? role != v::roleSuperAdmin
                                                  : school == caller.schoolId && kHandedOverRoles.contains(role));
            const std::optional<auth::AccountInfo> account = identity.accountByUid(uid);
            if (!reachable || !account)
                throw lorvane::Error(errc::NotFound, QStringLiteral("No such account in your school."));
            if (account->disabled)
                throw lorvane::Error(errc::FailedPrecondition, QStringLiteral("This account is disabled."));
            if (!byOperator && role == v::roleParent && tiedElsewhere(tx, uid, school))
                throw lorvane::Error(errc::FailedPrecondition,
                                     QStringLiteral("This account's owner resets the password from a mailed link."));
            const cloud::DocumentSnapshot self = tx.get(DocumentPath({c::users, caller.uid}));
            QString by = letterText(self.data, f::displayName).trimmed();
            if (by.isEmpty())
                by = caller.email;
            const QString what = use == QLatin1String("copy") ? QStringLiteral("copied")
                                                              : QStringLiteral("printed in a letter");
            if (user.data.contains(f::addressProof))
                tx.update(user.path, {{f::addressProof, Value::deleteField()}});
            tx.set(audit, {{f::schoolId, school},
                           {f::timestamp, Value::serverTimestamp()},
                           {f::action, v::auditView},
                           {f::resource, v::auditUser},
                           {f::targetId, uid},
                           {f::details, QStringLiteral("Password reset link of %1 %2").arg(account->email, what)},
                           {f::performedBy, by},
                           {f::userName, letterText(self.data, f::displayName)},
                           {f::userEmail, caller.email}});
        })
        .then(context.owner, [uid, &identity] {
            const QString link = identity.accountPageLink(identity.issuePasswordResetToken(uid)).toString();
            if (link.isEmpty())
                throw lorvane::Error(errc::Unavailable, QStringLiteral("The account page is not running."));
            return ValueMap{{QStringLiteral("link"), link}};
        });
}

}  // namespace

void registerAccountLetterCallables(CallableRegistry &registry, auth::IdentityService &identity,
                                    ParentAccountAllowance allowance)
{
    registry.registerCallable(QStringLiteral("accountMailState"), [&identity, allowance](const CallContext &context) {
        return accountMailState(context, identity, identity.mailQueuedOnly(), allowance);
    });
    registry.registerCallable(QStringLiteral("accountsAwaitingPassword"), [&identity](const CallContext &context) {
        return accountsAwaitingPassword(context, identity, identity.mailQueuedOnly());
    });
    registry.registerCallable(QStringLiteral("accountPasswordLink"), [&identity](const CallContext &context) {
        return accountPasswordLink(context, identity);
    });
    registry.registerCallable(QStringLiteral("accountResetLink"), [&identity](const CallContext &context) {
        return accountResetLink(context, identity);
    });
}

}  // namespace lorvane::server
