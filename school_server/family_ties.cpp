/*
 * Decides whether a pupil joins a parent's account at once, waits for the address to be proven or
 * stays apart, and lets a signed-in parent prove the address with a mailed code. parentAccountFor
 * gathers the facts about an account, tieOf judges them and tieChild carries out the verdict. A
 * pupil that must wait is noted in a document for its school and address, which confirmAddressCode
 * later finds by the lower-cased address and removes. The two callables share one code document
 * per account, which holds the code's hash, its expiry, the wrong guesses and the day's count of
 * mails.
 */
#include "school_server/family_ties.h"

#include "platform/core/clock.h"
#include "records/school_records.h"
#include "school_server/school_accounts.h"
#include "school_server/student_parents.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <memory>

namespace lorvane::server {

namespace c = records::collection;
namespace f = records::field;
namespace v = records::value;

using cloud::CollectionPath;
using cloud::DocumentPath;
using cloud::Query;
using cloud::Transaction;
using cloud::Value;
using cloud::ValueMap;

namespace {

// A code lasts an hour and takes five guesses; an account is mailed five a day.
constexpr qint64 kCodeLifetimeMs = 3'600'000;
// Five codes a day with five guesses each allow 25 guesses a day among a million codes, a chance
// of 1 in 40,000.
constexpr qint64 kGuessesPerCode = 5;
constexpr qint64 kCodesPerDay = 5;

// A missing field and a field of another type both read as empty text, so callers test for
// emptiness and need no check of the type.
QString familyText(const ValueMap &map, const QString &field)
{
    const Value value = map.value(field);
    return value.isString() ? value.toString() : QString();
}

QString familyText(const std::optional<ValueMap> &map, const QString &field)
{
    return map ? familyText(*map, field) : QString();
}

// Goes through the transaction, so it has to run before the caller's first write. No value means
// that the document does not exist, which differs from a document without fields.
std::optional<ValueMap> familyRead(Transaction &tx, const DocumentPath &path)
{
    cloud::DocumentSnapshot snapshot = tx.get(path);
    return snapshot.exists ? std::optional<ValueMap>(std::move(snapshot.data)) : std::nullopt;
}

QString familyHash(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

DocumentPath addressWaitDoc(const QString &school, const QString &email)
{
    return CollectionPath::root(c::parentAddressWaits)
        .doc(familyHash(school + QLatin1Char('\n') + email.trimmed().toLower()).left(40));
}

// The uid is hashed along with the code, so equal codes of two accounts are stored as different
// hashes.
QString codeHashOf(const QString &uid, const QString &code)
{
    return familyHash(uid + QLatin1Char('\n') + code);
}

// Either mark is enough: the flag that confirmAddressCode sets, or a recorded proof by mail. An
// account without a users document counts as unproven.
bool isProven(const std::optional<ValueMap> &user)
{
    return user
           && (user->value(f::addressConfirmed) == Value(true)
               || user->value(f::addressProof) == Value(v::addressProofMail));
}

// The signed-in parent and the address of their account.
struct ParentCaller {
    QString uid;
    QString email;
    QString name;
};

// The address comes from the sign-in account and not from the request, so a caller can neither
// have a code sent to another address nor prove one. It is returned trimmed, as the wait
// documents' key is.
ParentCaller requireParent(const CallContext &context, const auth::IdentityService &identity)
{
    const CallerInfo &caller = context.requireRole({v::roleParent});
    const auto account = identity.accountByUid(caller.uid);
    if (!account || account->email.trimmed().isEmpty())
        throw lorvane::Error(errc::FailedPrecondition, QStringLiteral("Your account has no e-mail address."));
    return {caller.uid, account->email.trimmed(), account->displayName};
}

QFuture<ValueMap> sendAddressCode(const CallContext &context, const auth::IdentityService &identity,
                                  MailOutbox &outbox)
{
    const ParentCaller parent = requireParent(context, identity);
    // Drawn from 0 to 999999 and padded with zeros to six digits, so 42 becomes 000042. It is
    // drawn before the transaction, so a repeated attempt stores and mails the same code.
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1'000'000), 6, 10, QLatin1Char('0'));
    const QDateTime now = lorvane::clock().now();
    // The day is taken in UTC, so the allowance does not depend on the server's time zone.
    const QString day = now.toUTC().date().toString(Qt::ISODate);
    return context.server
        ->runTransaction([parent, code, now, day, &outbox](Transaction &tx) {
            const DocumentPath path = CollectionPath::root(c::addressCodes).doc(parent.uid);
            const auto stored = familyRead(tx, path);
            // The stored count holds only for the day stored beside it: five codes sent yesterday
            // count as 0 today. A missing or malformed count is 0 too.
            const Value sent = stored ? stored->value(QStringLiteral("sent")) : Value();
            const qint64 today = stored && familyText(stored, QStringLiteral("day")) == day && sent.isInteger()
                                     ? sent.toInteger()
                                     : 0;
            // With four sent, the fifth passes and 5 is stored; the next request is refused before
            // anything is written or mailed.
            if (today >= kCodesPerDay)
                throw lorvane::Error(errc::ResourceExhausted,
                                     QStringLiteral("Your account has been sent all the codes it may get today."));
            const QString name = familyText(familyRead(tx, DocumentPath({c::users, parent.uid})), f::displayName);
            // Replaces the whole document, so an earlier code stops working as soon as a new one
            // is asked for, and the guesses start again at 0.
            tx.set(path, {{f::codeHash, codeHashOf(parent.uid, code)},
                          {f::expiresAt, Value(cloud::Timestamp::fromDateTime(now.addMSecs(kCodeLifetimeMs)))},
                          {f::attempts, qint64(0)},
                          {QStringLiteral("day"), day},
                          {QStringLiteral("sent"), today + 1}});
            OutgoingMail mail;
            mail.to = parent.email;
            mail.subject = QStringLiteral("Your Lorvane address code");
            // The name in the users record goes before the sign-in account's, the same order as in
            // parentAccountFor.
            const QString greeting = plainName(name.isEmpty() ? parent.name : name);
            mail.text = (greeting.isEmpty() ? QStringLiteral("Hello,\n\n") : QStringLiteral("Hello %1,\n\n").arg(greeting))
                        + QStringLiteral("Your code is %1. Enter it in your Lorvane parent portal to see your "
                                         "children at every school that lists this address. It expires in one "
                                         "hour.\n\nIf you did not ask for it, you may ignore this message.\n")
                              .arg(code);
            // Queued through the same transaction that stores the hash, after the allowance has
            // been checked, so a refused request queues no mail.
            outbox.enqueue(tx, mail);
        })
        .then([] { return ValueMap{{QStringLiteral("sent"), true}}; });
}

QFuture<ValueMap> confirmAddressCode(const CallContext &context, const auth::IdentityService &identity)
{
    const ParentCaller parent = requireParent(context, identity);
    const QString code = context.requireText(QStringLiteral("code"));
    const QDateTime now = lorvane::clock().now();
    // A refusal is carried out of the transaction and thrown only afterwards. Thrown inside, it
    // would abort the transaction and lose the count of the wrong guess, and guesses would be
    // unlimited.
    auto refusal = std::make_shared<std::optional<QString>>();
    auto linked = std::make_shared<qint64>(0);
    return context.server
        ->runTransaction([parent, code, now, refusal, linked](Transaction &tx) {
            // The transaction may run more than once, so what an earlier attempt left here is
            // cleared first.
            refusal->reset();
            *linked = 0;
            const DocumentPath path = CollectionPath::root(c::addressCodes).doc(parent.uid);
            const auto stored = familyRead(tx, path);
            const Value expires = stored ? stored->value(f::expiresAt) : Value();
            const Value tries = stored ? stored->value(f::attempts) : Value();
            const qint64 attempts = tries.isInteger() ? tries.toInteger() : 0;
            // A code that was never sent, was already used, is too old or has been guessed at too
            // often gets the same answer. A code is still good at the very moment of its expiry.
            if (!stored || familyText(stored, f::codeHash).isEmpty() || !expires.isTimestamp()
                || expires.toTimestamp() < cloud::Timestamp::fromDateTime(now) || attempts >= kGuessesPerCode) {
                *refusal = QStringLiteral("This code has expired. Ask for a new one.");
                return;
            }
            // The wrong guess is counted in the transaction that compares it. The fifth one stores
            // 5, and from then on even the right code is refused by the check above.
            if (familyText(stored, f::codeHash) != codeHashOf(parent.uid, code)) {
                tx.update(path, {{f::attempts, attempts + 1}});
                *refusal = QStringLiteral("This code is not the one we sent.");
                return;
            }
            // Every read comes before the first write.
            const QString name = familyText(familyRead(tx, DocumentPath({c::users, parent.uid})), f::displayName);
            // Finds the waits of this address at every school. The key matches because
            // waitForAddress stores the address trimmed and lower-cased too.
            const auto waits = tx.get(Query::collection(CollectionPath::root(c::parentAddressWaits))
                                          .whereEqualTo(f::emailKey, parent.email.toLower()));
            // Pupils are only collected here and tied further down, since each of them needs a
            // read of its own.
            QList<DocumentPath> joining;
            for (const cloud::DocumentSnapshot &wait : waits.documents) {
                const QString school = familyText(wait.data, f::schoolId);
                for (const Value &id : wait.data.value(f::studentIds).toList()) {
                    // An id with a slash would not be a single path segment, so such an entry is
                    // passed over, as is a wait without a school.
                    if (!id.isString() || school.isEmpty() || id.toString().contains(QLatin1Char('/')))
                        continue;
                    const DocumentPath studentPath({c::schools, school, c::students, id.toString()});
                    const auto student = familyRead(tx, studentPath);
                    // The pupil's record may have changed while it waited, so it is judged as it
                    // stands now: it must still exist, have no parent account, list this address
                    // and pass the check of the names.
                    if (student && familyText(student, f::parentUserId).isEmpty() && namesParent(*student, parent.email)
                        && mayJoinAccount(*student, parent.email, name.isEmpty() ? parent.name : name))
                        joining.append(studentPath);
                }
            }
            // Without its hash the code cannot be used a second time. The day and the count of
            // mails stay, so confirming does not renew the daily allowance.
            tx.update(path, {{f::codeHash, Value::deleteField()}, {f::expiresAt, Value::deleteField()}});
            tx.update(DocumentPath({c::users, parent.uid}), {{f::addressConfirmed, true}});
            for (const DocumentPath &studentPath : std::as_const(joining))
                tx.update(studentPath, {{f::parentUserId, parent.uid}});
            // The waits go even for pupils that did not join: with the address proven there is
            // nothing left to wait for.
            for (const cloud::DocumentSnapshot &wait : waits.documents)
                tx.remove(wait.path);
            *linked = joining.size();
        })
        .then([refusal, linked] {
            // Runs once the transaction has committed, so the count of a wrong guess is already
            // stored when the caller gets the error.
            if (*refusal)
                throw lorvane::Error(errc::InvalidArgument, **refusal);
            return ValueMap{{QStringLiteral("linked"), *linked}};
        });
}

}  // namespace

// The sign-in account is looked up first, then its users document must give the parent role.
// Without such a document the role reads as empty and no facts are returned.
std::optional<ParentAccountFacts> parentAccountFor(const auth::IdentityService &identity, const QString &email,
                                                   Transaction &tx)
{
    const auto account = identity.accountByEmail(email);
    if (!account)
        return std::nullopt;
    const auto user = familyRead(tx, DocumentPath({c::users, account->uid}));
    if (familyText(user, f::role) != v::roleParent)
        return std::nullopt;
    // A display name of blanks alone counts as missing, since tieOf compares this name with the
    // pupil's record.
    QString name = familyText(user, f::displayName);
    if (name.trimmed().isEmpty())
        name = account->displayName;
    return ParentAccountFacts{account->uid, name, familyText(user, f::schoolId), account->email, isProven(user)};
}

Tie tieOf(const ValueMap &student, const QString &schoolId, const QString &email, const ParentAccountFacts &account)
{
    // Whose the account really is is known only once the address is proven:
    // till then another school's pupil waits whatever the names say, so the
    // school learns nothing of an account made elsewhere.
    if (account.schoolId != schoolId && !account.proven)
        return Tie::Wait;
    // Reached for the account's own school, proven or not, and for another school once the address
    // is proven. From here only the names and the address decide.
    return mayJoinAccount(student, email, account.name) ? Tie::Join : Tie::Never;
}

// May be called again for the same pupil without effect. It reads before it writes, so the
// caller's transaction must not have written yet.
void waitForAddress(Transaction &tx, const QString &schoolId, const QString &email, const QString &uid,
                    const QString &studentId)
{
    const DocumentPath path = addressWaitDoc(schoolId, email);
    const auto stored = familyRead(tx, path);
    // A wait for this school and address exists already, so only the pupil is added and the
    // address is not queued again.
    if (stored) {
        if (!stored->value(f::studentIds).toList().contains(Value(studentId)))
            tx.update(path, {{f::studentIds, Value::arrayUnion({studentId})}});
        return;
    }
    tx.set(path, {{f::schoolId, schoolId},
                  {f::email, email.trimmed()},
                  {f::emailKey, email.trimmed().toLower()},
                  {f::uid, uid},
                  {f::studentIds, cloud::ValueList{studentId}},
                  {f::createdAt, Value::serverTimestamp()}});
    // The address goes through the parent accounts' queue and the school's
    // daily allowance as a new address does, and is told about alike: what
    // an import hears never shows that another school holds the address. The
    // account is found made; its pupils keep waiting for the proof.
    tx.set(CollectionPath::root(c::pendingParentAccounts).doc(path.id()),
           {{f::schoolId, schoolId},
            {f::email, email.trimmed()},
            {f::studentIds, cloud::ValueList{}},
            {f::createdAt, Value::serverTimestamp()}});
}

// The query spans the pupils of all schools, and the school is the second segment of
// schools/{schoolId}/students/{id}. A path too short to show its school counts as another school.
bool tiedElsewhere(Transaction &tx, const QString &uid, const QString &schoolId)
{
    const auto children = tx.get(Query::collectionGroup(c::students).whereEqualTo(f::parentUserId, uid));
    for (const cloud::DocumentSnapshot &child : children.documents) {
        const QStringList &segments = child.path.segments();
        if (segments.size() < 2 || segments.at(1) != schoolId)
            return true;
    }
    return false;
}

void tieChild(Transaction &tx, const QString &school, const QString &email, const ParentAccountFacts &account,
              const cloud::DocumentSnapshot &child)
{
    // Already tied to this very account: no write, and no wait that would need clearing later.
    if (familyText(child.data, f::parentUserId) == account.uid)
        return;
    switch (tieOf(child.data, school, email, account)) {
    case Tie::Join:
        tx.update(child.path, {{f::parentUserId, account.uid}});
        break;
    case Tie::Wait:
        waitForAddress(tx, school, email, account.uid, child.id());
        break;
    case Tie::Never:
        break;
    }
}

// Tells its two cases apart by the length of the path: four segments for a login session, two for
// a users document. A session clears the mark, a new staff account sets it, and other events
// change nothing.
void keepAccountOwnerMark(const TriggerEvent &event, Transaction &tx)
{
    if (event.kind() == TriggerEvent::Kind::Created && event.path.segments().size() == 4) {
        // schools/{schoolId}/loginSessions/{id}
        const QString uid = familyText(event.after, f::userId);
        if (uid.isEmpty() || uid.contains(QLatin1Char('/')))
            return;
        const DocumentPath userPath({c::users, uid});
        const auto user = familyRead(tx, userPath);
        // The session must belong to the school of the account. A session recorded under another
        // school leaves the mark in place.
        if (user && user->contains(f::waitsForOwner) && familyText(user, f::schoolId) == event.path.segments().at(1))
            tx.update(userPath, {{f::waitsForOwner, Value::deleteField()}});
        return;
    }
    // A staff member's account made by an administrator, with a password the
    // administrator typed: its owner is mailed a code to choose their own.
    if (event.kind() == TriggerEvent::Kind::Created && event.path.segments().size() == 2 && event.after
        && !familyText(event.after, f::staffProfileId).isEmpty() && !event.after->contains(f::waitsForOwner)
        && familyRead(tx, event.path))
        tx.update(event.path, {{f::waitsForOwner, true}});
}

// The callables keep references to the identity service and the outbox, so both must outlive the
// registry's use of them.
void registerFamilyCallables(CallableRegistry &registry, auth::IdentityService &identity, MailOutbox &outbox)
{
    registry.registerCallable(QStringLiteral("sendAddressCode"), [&identity, &outbox](const CallContext &context) {
        return sendAddressCode(context, identity, outbox);
    });
    registry.registerCallable(QStringLiteral("confirmAddressCode"), [&identity](const CallContext &context) {
        return confirmAddressCode(context, identity);
    });
}

}  // namespace lorvane::server
