#include "school_server/parent_link_duties.h"
#include "school_server/family_ties.h"
#include "school_server/parent_account_maker.h"
#include "school_server/school_accounts.h"
#include "school_server/student_parents.h"

#include "records/school_records.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSet>

namespace lorvane::server {

namespace c = records::collection;
namespace f = records::field;
namespace v = records::value;

using cloud::CollectionPath;
using cloud::DocumentPath;
using cloud::Query;
using cloud::Transaction;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

namespace {

// The duties' category: these are the duties' own.
Q_LOGGING_CATEGORY(lcParentDuties, "lorvane.server.duties")

QString dutyText(const std::optional<ValueMap> &map, const QString &field)
{
    if (!map)
        return {};
    const Value value = map->value(field);
    return value.isString() ? value.toString() : QString();
}

QString dutyText(const ValueMap &map, const QString &field)
{
    const Value value = map.value(field);
    return value.isString() ? value.toString() : QString();
}

std::optional<ValueMap> dutyRead(Transaction &tx, const DocumentPath &path)
{
    cloud::DocumentSnapshot snapshot = tx.get(path);
    return snapshot.exists ? std::optional<ValueMap>(std::move(snapshot.data)) : std::nullopt;
}

}  // namespace

void keepFirstLinks(Transaction &tx, const QList<SchoolLinkChange> &changes)
{
    // Decided in this delivery already, by address: the transaction's reads
    // need not show its own writes.
    QHash<QString, QString> decided;
    for (const SchoolLinkChange &change : changes) {
        if (change.email.isEmpty() || change.email.contains(QLatin1Char('/')))
            continue;
        const DocumentPath first({c::parentSchoolLinks, change.email});
        const auto known = decided.constFind(change.email);
        const QString holder = known != decided.cend() ? *known : dutyText(dutyRead(tx, first), f::schoolId);
        if (change.linked && holder.isEmpty()) {
            tx.set(first, {{f::schoolId, change.schoolId}, {f::updatedAt, Value::serverTimestamp()}});
            decided.insert(change.email, change.schoolId);
        } else if (!change.linked && holder == change.schoolId) {
            tx.remove(first);
            decided.insert(change.email, QString());
        }
    }
}

QString parentToJoin(Transaction &tx, auth::IdentityService &identity, const QString &school,
                     const QString &studentId, const ValueMap &student)
{
    for (const QString &email : parentEmails(student)) {
        // A student added after their parent's account was made is linked
        // to it too, or waits until its owner proves the address.
        if (const auto account = parentAccountFor(identity, email, tx)) {
            const Tie tie = tieOf(student, school, email, *account);
            if (tie == Tie::Wait && ParentAccountMaker::givesParentName(student, email))
                waitForAddress(tx, school, email, account->uid, studentId);
            if (tie != Tie::Join)
                continue;
            return account->uid;
        }
        // One added while it is being made is linked when it is ready.
        const DocumentPath pending = ParentAccountMaker::pendingDoc(school, email);
        const auto waiting = dutyRead(tx, pending);
        if (waiting && !waiting->value(f::studentIds).toList().contains(Value(studentId)))
            tx.update(pending, {{f::studentIds, Value::arrayUnion({studentId})}});
        // An address another school linked first, which this school holds no
        // link of (one its import passed over before schools kept their own
        // links, or one a moved pupil brings): without an account yet, it is
        // queued here as a link would, or the pupil would join none once it
        // is made.
        const QString name = ParentAccountMaker::parentNameFor(student, email);
        if (waiting || name.isEmpty() || email.contains(QLatin1Char('/')) || identity.accountByEmail(email))
            continue;
        const QString linkedBy = dutyText(dutyRead(tx, DocumentPath({c::parentSchoolLinks, email})), f::schoolId);
        if (!linkedBy.isEmpty() && linkedBy != school)
            tx.set(pending, ParentAccountMaker::pendingFields(school, email, name, {studentId}));
    }
    return {};
}

// E-mails a school linked: the children of an existing parent account are tied
// to it now (or wait for its owner to prove the address); an address without
// an account gets a pending account listing the children it will be tied to.
// An address whose account is another school's and takes none of these
// children (a staff account, or a parent who proved the address under another
// name) is queued as a new address is, so that the import hears the same of it
// and it uses the day's allowance alike: the maker finds the account made, and
// finishing it mails nobody and ties nothing the rules refuse.
void linkParentEmails(Transaction &tx, auth::IdentityService &identity, const QString &school,
                      const QStringList &emails)
{
    if (!dutyRead(tx, DocumentPath({c::schools, school})))
        return;
    const QList<cloud::DocumentSnapshot> students =
        tx.get(Query::collection(CollectionPath({c::schools, school, c::students}))).documents;
    // The school's children by their parents' addresses (without case), each
    // with the name that address is given first.
    struct Children {
        QString name;
        QList<const cloud::DocumentSnapshot *> students;
    };
    QHash<QString, Children> byEmail;
    for (const cloud::DocumentSnapshot &student : students) {
        QSet<QString> seen;
        for (const ValueMap &parent : parentMaps(student.data)) {
            const QString key = dutyText(parent, f::email).trimmed().toLower();
            if (key.isEmpty() || seen.contains(key))
                continue;
            seen.insert(key);
            Children &children = byEmail[key];
            if (children.name.isEmpty())
                children.name = dutyText(parent, f::name).trimmed();
            children.students.append(&student);
        }
    }
    for (const QString &email : emails) {
        if (email.isEmpty())
            continue;
        const Children found = byEmail.value(email.toLower());
        const QString &name = found.name;
        const QList<const cloud::DocumentSnapshot *> &children = found.students;
        if (const auto account = identity.accountByEmail(email)) {
            if (const auto user = dutyRead(tx, DocumentPath({c::users, account->uid}))) {
                // Only a parent account is tied to the children: an address typed
                // into an import must not hand a child's records to a staff account.
                const auto parent = parentAccountFor(identity, email, tx);
                bool reached = false;
                // Without a parent's name only the school's own account takes the children.
                if (parent && (!name.isEmpty() || parent->schoolId == school)) {
                    for (const cloud::DocumentSnapshot *child : std::as_const(children)) {
                        reached = reached || dutyText(child->data, f::parentUserId) == parent->uid
                                  || tieOf(child->data, school, email, *parent) != Tie::Never;
                        tieChild(tx, school, email, *parent, *child);
                    }
                }
                // The school's own accounts are the school's to know.
                if (reached || dutyText(user, f::schoolId) == school)
                    continue;
            }
            // An account without its record yet is most likely being made for
            // another school's link: these children are linked once it is ready.
        }
        // An account without a name would be tied to no child.
        if (name.isEmpty())
            continue;
        ValueList ids;
        for (const cloud::DocumentSnapshot *child : std::as_const(children))
            ids.append(child->id());
        const DocumentPath pending = ParentAccountMaker::pendingDoc(school, email);
        if (dutyRead(tx, pending)) {
            tx.update(pending, {{f::studentIds, Value::arrayUnion(ids)}});
        } else {
            tx.set(pending, ParentAccountMaker::pendingFields(school, email, name, ids));
        }
    }
}

// A pending account got its identity account: its users record and mailed
// code (unless it was an existing account), and its children's links.
void finishParentAccount(Transaction &tx, auth::IdentityService &identity, MailOutbox &outbox,
                         const DocumentPath &pendingPath)
{
    const auto pending = dutyRead(tx, pendingPath);
    if (!pending)
        return;
    const QString uid = dutyText(pending, f::uid);
    if (uid.isEmpty())
        return;
    const QString school = dutyText(pending, f::schoolId);
    const QString email = dutyText(pending, f::email);
    const QString name = dutyText(pending, f::name);
    const DocumentPath userPath({c::users, uid});
    const auto user = dutyRead(tx, userPath);
    tx.remove(pendingPath);
    if (!user) {
        // Only an account that the maker itself started is taken over: an
        // account without a record may be someone's registration under way.
        if (pending->value(f::creating) != Value(true)) {
            qCWarning(lcParentDuties) << "An account with a parent's address has no record; it is not linked.";
            return;
        }
        // Nobody knows the account's password; the parent chooses one with the mailed code.
        const QString link = newAccountLink(identity, uid);
        // Only the mail reaches the account for now: its owner proves the
        // address by choosing the password from it.
        tx.set(userPath, {{f::role, v::roleParent},
                          {f::schoolId, school},
                          {f::email, email},
                          {f::displayName, name},
                          {f::active, true},
                          {f::addressProof, v::addressProofMail},
                          {f::waitsForOwner, true},
                          {f::createdAt, Value::serverTimestamp()}});
        OutgoingMail mail;
        mail.to = email;
        mail.subject = QStringLiteral("Set your Lorvane password");
        mail.text = accountOpenedMailText(
            name, QStringLiteral("Your child's school has opened a Lorvane parent account for %1.").arg(email), link);
        outbox.enqueue(tx, mail);
    } else if (dutyText(user, f::role) != v::roleParent) {
        return;
    }
    ParentAccountFacts account{uid, user ? dutyText(user, f::displayName) : name,
                               user ? dutyText(user, f::schoolId) : school, email,
                               !user || user->value(f::addressConfirmed) == Value(true)
                                   || user->value(f::addressProof) == Value(v::addressProofMail)};
    if (account.name.trimmed().isEmpty())
        account.name = name;
    for (const Value &id : pending->value(f::studentIds).toList()) {
        const DocumentPath studentPath({c::schools, school, c::students, id.toString()});
        const cloud::DocumentSnapshot student = tx.get(studentPath);
        if (student.exists && namesParent(student.data, email))
            tieChild(tx, school, email, account, student);
    }
}


}  // namespace lorvane::server
