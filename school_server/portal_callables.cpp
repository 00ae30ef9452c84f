/*
 * Registers the calls behind the school portal: absence texts to parents, moves of pupils and
 * staff between the schools of one organisation, and requests for fee payment links. A handler
 * checks the caller and the arguments it can judge alone, then reads what it depends on and writes
 * in one transaction, and a continuation shapes the reply. Transfers share one stored record whose
 * status starts as pending; accepting, rejecting and cancelling load it again and insist on that
 * status, so only one of them takes effect. A text passes four steps in order: parent number
 * check, daily booking, outbox, delivery. Refusals are thrown as lorvane::Error.
 */
#include "school_server/portal_callables.h"

#include "platform/server/access_rules.h"
#include "platform/core/clock.h"
#include "platform/core/futures.h"
#include "records/school_records.h"
#include "school_server/student_parents.h"

#include <QRegularExpression>
#include <cmath>
#include <memory>

namespace lorvane::server {

namespace {

namespace c = records::collection;
namespace f = records::field;
namespace v = records::value;
using cloud::DocumentPath;
using cloud::Value;
using cloud::ValueMap;

// These strings are both stored in the transfer record and compared with it when it is accepted. A
// transfer holding an entity type that matches none of the three ends as failed in carryOut.
const QString &kEntityStudent = v::transferEntityStudent;
const QString &kEntityStaff = v::transferEntityStaff;
const QString &kEntityAdmin = v::transferEntityAdmin;
const QString &kPending = v::transferPending;

// The most characters an absence message may hold: six SMS parts.
constexpr int kMaxSmsLength = 918;

lorvane::Error invalidArgument(const QString &message)
{
    return lorvane::Error(errc::InvalidArgument, message);
}

lorvane::Error denied(const QString &message)
{
    return lorvane::Error(errc::PermissionDenied, message);
}

// A missing field and a field of another type both read as empty, so callers need only test for
// emptiness: a stored number 5 gives an empty string, not "5".
QString textOf(const ValueMap &map, const QString &field)
{
    const Value value = map.value(field);
    return value.isString() ? value.toString() : QString();
}

// An id that is used as one path segment: never empty, never a relative step,
// never more than one segment.
QString requireId(const CallContext &context, const QString &field)
{
    const QString id = context.requireText(field);
    // Only the whole ids "." and ".." are refused; "a..b" stays valid. A slash would turn one
    // segment into two and point the path at another record.
    if (id == QLatin1String(".") || id == QLatin1String("..") || id.contains(QLatin1Char('/')))
        throw invalidArgument(QStringLiteral("The field %1 is not a valid id.").arg(field));
    return id;
}

// An absent record gives nullopt, which callers keep apart from a record that exists but has no
// fields. It reads through the transaction, so it belongs before that transaction's first write.
std::optional<ValueMap> readDoc(cloud::Transaction &tx, const DocumentPath &path)
{
    cloud::DocumentSnapshot snapshot = tx.get(path);
    if (!snapshot.exists)
        return std::nullopt;
    // The move is spelled out because returning a member of a local object would copy the map.
    return std::move(snapshot.data);
}

DocumentPath schoolDoc(const QString &schoolId)
{
    return DocumentPath({c::schools, schoolId});
}

// The ids become path segments as they stand, so a slash has to be ruled out first: requireId does
// it for arguments, entityIsId for a pupil's number, and carryOut for the stored entity id.
DocumentPath schoolRecord(const QString &schoolId, const QString &collectionId, const QString &id)
{
    return DocumentPath({c::schools, schoolId, collectionId, id});
}

DocumentPath userDoc(const QString &uid)
{
    return DocumentPath({c::users, uid});
}

DocumentPath transferDoc(const QString &id)
{
    return DocumentPath({c::transfers, id});
}

// Trimming the joined text drops the separating space when one part is missing: an empty first
// name and "Mensah" give "Mensah", and two empty parts give an empty name.
QString joinedName(const ValueMap &data)
{
    return (textOf(data, f::firstName) + QLatin1Char(' ') + textOf(data, f::lastName)).trimmed();
}

// The roles that work inside one school. Central administrators are left out, as are parents, whom
// sendFeePaymentLink admits through the pupil's record instead.
bool isStaffRole(const QString &role)
{
    return role == v::roleAdmin || role == v::roleTeacher || role == v::roleAccountant;
}

// ---- sendLorvaneSms ------------------------------------------------------------

QString normalisedPhone(const QString &to)
{
    // Spaces and hyphens are dropped before the check, so "020 555-0100" becomes "0205550100".
    // Other punctuation, such as brackets or dots, is refused rather than removed, and no country
    // code is added.
    QString digits = to;
    digits.remove(QRegularExpression(QStringLiteral("[\\s-]")));
    // An optional leading plus and 9 to 15 digits, anchored at both ends so that no other text can
    // ride along. Being static, the pattern is built once.
    static const QRegularExpression valid(QStringLiteral("^\\+?[0-9]{9,15}$"));
    if (!valid.match(digits).hasMatch())
        throw invalidArgument(QStringLiteral("The phone number is not valid."));
    return digits;
}

// What a call left unfinished by a server that stops gets, instead of a
// cancelled step (which Qt 6.4's unwrap() would hand on as finished without a
// value).
lorvane::Error serverStopping()
{
    return lorvane::Error(errc::Unavailable, QStringLiteral("The server is stopping."));
}

// Absence texts go to the parents of the caller's school, as the student
// records give their numbers, and nowhere else: the callable is not a way to
// text any number at the school's expense.
QFuture<bool> isParentNumberOf(const std::shared_ptr<cloud::Database> &server, const QString &schoolId,
                               const Value &number)
{
    // The number is compared exactly as the caller sent it, since the query matches stored values
    // and does not normalise them. A number stored as "020 555-0100" is found only when it is sent
    // in that spelling.
    const cloud::CollectionPath students({c::schools, schoolId, c::students});
    // Captures by value, because the second lookup runs after this function has returned. One hit
    // is enough to answer yes, hence the limit of 1.
    const auto holding = [server, students, number](const QString &field) {
        return server->get(cloud::Query::collection(students).whereEqualTo(field, number).limit(1));
    };
    return holding(f::guardianPhone)
        .then([holding](const cloud::QuerySnapshot &guardians) {
            // Both branches have to return a future, the ready one here and the second query
            // below; unwrap() then flattens the nested result into a plain QFuture<bool>.
            if (!guardians.documents.isEmpty())
                return QtFuture::makeReadyFuture(true);
            // The second field is queried only when no guardian number matched, so the usual case
            // costs one query.
            return holding(f::parentPhone).then([](const cloud::QuerySnapshot &parents) {
                return !parents.documents.isEmpty();
            });
        })
        .unwrap();
}

// Registering a school is open to anyone, so texts need more than a school:
// the operator's confirmation that it is a real one, and a daily allowance
// that a school's own absences never reach (one text a day per active
// student, or the server's setting) but that bounds what a school can cost.
constexpr qint64 kFewestDailyTexts = 10;

QString smsNotConfirmedMessage()
{
    return QStringLiteral("Texts from this school wait for the platform operator's confirmation.");
}

QString smsUsedUpMessage()
{
    return QStringLiteral("This school has sent all the texts it may send today.");
}

// Books one of the school's texts for today, or refuses it.
QFuture<void> reserveText(const std::shared_ptr<cloud::Database> &server, const QString &schoolId, int dailyLimit,
                          bool needsConfirmation)
{
    // The day is taken in UTC, so the allowance turns over at midnight UTC whatever the school's
    // local time. It is fixed before the transaction, so a rerun books against the same day.
    const QString day = lorvane::clock().now().toUTC().date().toString(Qt::ISODate);
    // The count is read and raised in one transaction, so that two calls at the same moment cannot
    // both take the last text of the day.
    return server->runTransaction([schoolId, day, dailyLimit, needsConfirmation](cloud::Transaction &tx) {
        // A school without a record gets the same refusal as one that is not confirmed, even when
        // confirmation is not required.
        const std::optional<ValueMap> school = readDoc(tx, schoolDoc(schoolId));
        if (!school)
            throw lorvane::Error(errc::FailedPrecondition, smsNotConfirmedMessage());
        // Anything but a stored true counts as unconfirmed, including a missing field.
        if (needsConfirmation && school->value(f::smsConfirmed) != Value(true))
            throw lorvane::Error(errc::FailedPrecondition, smsNotConfirmedMessage());
        // A positive setting is used as it is, even below the floor of 10. Otherwise the pupil
        // count decides: 340 pupils give 340 texts, 4 pupils give 10, and a missing or non-integer
        // count also gives 10.
        qint64 limit = dailyLimit;
        if (limit <= 0) {
            const Value students = school->value(f::studentCount);
            limit = std::max(students.isInteger() ? students.toInteger() : 0, kFewestDailyTexts);
        }
        // One counter per school and day. Nothing has to be reset: a new day has a new document
        // name, finds nothing stored and starts from 0.
        const DocumentPath counter({c::smsDailyCounts, schoolId + QLatin1Char('_') + day});
        const std::optional<ValueMap> stored = readDoc(tx, counter);
        const Value sent = stored ? stored->value(QStringLiteral("count")) : Value();
        const qint64 count = sent.isInteger() ? sent.toInteger() : 0;
        // The count holds the texts already booked, so with a limit of 10 a stored 9 still passes
        // and becomes 10, while a stored 10 is refused.
        if (count >= limit)
            throw lorvane::Error(errc::ResourceExhausted, smsUsedUpMessage());
        // The booking is committed before the text is queued, and it stands if a later step fails.
        tx.set(counter, {{f::schoolId, schoolId}, {QStringLiteral("day"), day}, {QStringLiteral("count"), count + 1}});
    });
}

// Cheap checks of role, number format and length come before any query. The asynchronous steps are
// ordered so that a number that is no parent's uses up no allowance, and a text that could not be
// booked never reaches the outbox. An error thrown in one step skips the later ones and becomes
// the call's result.
QFuture<ValueMap> sendLorvaneSms(const CallContext &context, const std::shared_ptr<SmsOutbox> &outbox,
                                 int dailyLimit, bool needsConfirmation)
{
    // Those who keep the roll, whose absences the texts report.
    const CallerInfo &caller = context.requireCaller();
    // The empty school id is refused here because the id goes on to form the students' path and
    // the counter's name.
    if ((caller.role != v::roleTeacher && caller.role != v::roleAdmin) || caller.schoolId.isEmpty())
        throw denied(QStringLiteral("Only a school's teachers and administrators may send absence messages."));
    // Two forms of the number are kept: this raw value for matching the pupils' records, and the
    // normalised one below for sending.
    const Value number = context.data.value(f::to);
    const QString to = normalisedPhone(context.requireText(f::to));
    const QString message = context.requireText(f::message);
    // The size counts UTF-16 units, so an emoji usually counts as two or more. Exactly 918 is
    // still accepted.
    if (message.size() > kMaxSmsLength)
        throw invalidArgument(QStringLiteral("The message is too long."));

    // Copied out of the context because the continuations below run after this function has
    // returned.
    const std::shared_ptr<cloud::Database> server = context.server;
    const QString schoolId = caller.schoolId;
    const QString uid = caller.uid;
    // Passing the owner runs the continuations in its thread and cancels them if it is destroyed
    // first. Each onCanceled below turns such a cancellation into an error before unwrap() sees
    // it, so the caller still gets an answer.
    return isParentNumberOf(server, schoolId, number)
        .then(context.owner,
              [server, schoolId, dailyLimit, needsConfirmation](bool parentNumber) {
                  if (!parentNumber)
                      throw denied(QStringLiteral("Messages go only to the numbers of the school's parents."));
                  // Returns a future itself, so the chain must be unwrapped before the next step;
                  // otherwise the text would be queued before its booking was decided.
                  return reserveText(server, schoolId, dailyLimit, needsConfirmation);
              })
        .onCanceled([] { return failedFuture<void>(serverStopping()); })
        .unwrap()
        .then(context.owner, [outbox, to, message, schoolId, uid] { return outbox->enqueue(to, message, schoolId, uid); })
        .onCanceled([] { return failedFuture<QString>(serverStopping()); })
        .unwrap()
        .then(context.owner,
              [outbox](const QString &id) {
                  // Read before delivery starts, so the reply describes the gateway as it was when
                  // this text was handed over.
                  const bool gateway = outbox->isConfigured();
                  return outbox->deliver(id).then([id, gateway](SmsOutcome outcome) {
                      // Only an outright failure becomes an error. An outcome that is neither
                      // Failed nor Sent is reported as queued, and gatewaySetUp tells the caller
                      // whether a gateway was there to take it.
                      if (outcome == SmsOutcome::Failed)
                          throw lorvane::Error(errc::Unavailable, QStringLiteral("The SMS could not be sent."));
                      return ValueMap{{QStringLiteral("smsId"), id},
                                      {f::status, outcome == SmsOutcome::Sent ? v::smsSent : v::smsQueued},
                                      {QStringLiteral("gatewaySetUp"), gateway}};
                  });
              })
        .onCanceled([] { return failedFuture<ValueMap>(serverStopping()); })
        .unwrap();
}

// ---- Transfers -------------------------------------------------------------------

struct TransferRecord {
    // The document's id, kept beside the data because the record's fields do not include it when
    // initiateTransfer writes them.
    QString id;
    ValueMap data;

    QString text(const QString &field) const { return textOf(data, field); }
};

// Throws instead of returning an empty record, which ends the transaction before anything is
// written; callers can use the result unchecked.
TransferRecord loadTransfer(cloud::Transaction &tx, const QString &id)
{
    const std::optional<ValueMap> data = readDoc(tx, transferDoc(id));
    if (!data)
        throw lorvane::Error(errc::NotFound, QStringLiteral("No such transfer."));
    return {id, *data};
}

// The test for an empty organisation matters because a missing field also reads as empty: without
// it, an administrator of no organisation would match a transfer that names none.
bool isCentralAdminOf(const CallerInfo &caller, const TransferRecord &transfer)
{
    return caller.role == v::roleCentralAdmin && !caller.organizationId.isEmpty()
           && caller.organizationId == transfer.text(f::organizationId);
}

// As with the organisation, an empty school id matches nobody, so a transfer whose school field is
// missing has no school administrator who may act on it.
bool isAdminOfSchool(const CallerInfo &caller, const QString &schoolId)
{
    return caller.role == v::roleAdmin && !schoolId.isEmpty() && caller.schoolId == schoolId;
}

// Moves that the state machine allows: pending to accepted (then completed or
// failed), rejected or cancelled. Everything else is refused by name.
void requirePending(const ValueMap &transfer, const QString &action)
{
    // Runs inside the transaction that changes the status, so when two people act on one transfer,
    // the second finds it no longer pending. The action is a past participle that completes the
    // message, such as "accepted".
    const QString status = textOf(transfer, f::status);
    // A record without a status is refused too, rather than taken as pending.
    if (status != kPending)
        throw lorvane::Error(errc::FailedPrecondition,
                             QStringLiteral("Only a pending transfer can be %1; this one is %2.")
                                 .arg(action, status.isEmpty() ? QStringLiteral("without a status") : status));
}

// Read in the transaction that stores the name. A caller without a profile, or with an empty
// display name, is recorded by e-mail address instead.
QString callerName(cloud::Transaction &tx, const CallerInfo &caller)
{
    const std::optional<ValueMap> profile = readDoc(tx, userDoc(caller.uid));
    const QString name = profile ? textOf(*profile, f::displayName) : QString();
    return name.isEmpty() ? caller.email : name;
}

// Only records the intention to move: it checks that the entity is at the origin school and stores
// a pending transfer. The pupil, account and schools stay unchanged until acceptTransfer, which
// checks them afresh because they may have changed in between.
QFuture<ValueMap> initiateTransfer(const CallContext &context)
{
    const CallerInfo &caller = context.requireRole({v::roleCentralAdmin});
    const QString orgId = caller.organizationId;
    if (orgId.isEmpty())
        throw denied(QStringLiteral("Your account is not linked to an organisation."));

    const QString entityType = context.requireText(f::entityType);
    if (entityType != kEntityStudent && entityType != kEntityStaff && entityType != kEntityAdmin)
        throw invalidArgument(QStringLiteral("Unknown entity type: %1.").arg(entityType));
    // A student may be named by an admission number, which can hold a slash.
    const QString entityId =
        entityType == kEntityStudent ? context.requireText(f::entityId) : requireId(context, f::entityId);
    // Tells whether the text can be used as a path segment. "A/102" cannot, so it is looked up
    // only as an admission number. For staff and administrators requireId has already made sure of
    // it.
    const bool entityIsId = entityId != QLatin1String(".") && entityId != QLatin1String("..")
                            && !entityId.contains(QLatin1Char('/'));
    const QString fromSchoolId = requireId(context, f::fromSchoolId);
    const QString toSchoolId = requireId(context, f::toSchoolId);
    // With equal schools the acceptance would read and write the same school as both origin and
    // destination.
    if (fromSchoolId == toSchoolId)
        throw invalidArgument(QStringLiteral("The origin and destination schools must differ."));
    std::optional<QDateTime> effectiveDate;
    if (const QString text = textOf(context.data, f::effectiveDate).trimmed(); !text.isEmpty()) {
        // Only a date that was given can be refused: missing or blank text leaves the date unset,
        // while text that does not parse as an ISO date and time is an error.
        effectiveDate = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!effectiveDate->isValid())
            throw invalidArgument(QStringLiteral("The effective date is not a valid date."));
    }

    // What the record names is read in the transaction that writes it.
    const QString id = context.server->newId();
    // The id is drawn before the transaction, so a rerun writes the same document and the reply
    // below can name it.
    const DocumentPath path = transferDoc(id);
    // Everything the lambda needs is captured by value, the caller as an explicit copy since it is
    // held here by reference, because the transaction can outlive this call.
    return context.server
        ->runTransaction([caller = CallerInfo(caller), data = context.data, orgId, entityType, entityId, entityIsId,
                          fromSchoolId, toSchoolId, effectiveDate, path](cloud::Transaction &tx) {
            const std::optional<ValueMap> org = readDoc(tx, DocumentPath({c::organizations, orgId}));
            const std::optional<ValueMap> from = readDoc(tx, schoolDoc(fromSchoolId));
            const std::optional<ValueMap> to = readDoc(tx, schoolDoc(toSchoolId));
            // Membership must be recorded on both sides: the school names the organisation and the
            // organisation lists the school. The lambda dereferences org without a test, so it may
            // run only once org is known to exist.
            const auto inOrg = [&](const std::optional<ValueMap> &school, const QString &schoolId) {
                return school && textOf(*school, f::organizationId) == orgId
                       && org->value(f::schoolIds).toList().contains(Value(schoolId));
            };
            // The order matters: testing org first keeps inOrg from reading through an empty
            // optional. Missing schools and foreign schools get the same refusal.
            if (!org || !inOrg(from, fromSchoolId) || !inOrg(to, toSchoolId))
                throw denied(QStringLiteral("Both schools must belong to your organisation."));

            QString entityName;
            QString recordId = entityId;
            if (entityType == kEntityStudent) {
                std::optional<ValueMap> student;
                if (entityIsId)
                    student = readDoc(tx, schoolRecord(fromSchoolId, c::students, entityId));
                // Reached when the text is no usable id or no record has it. A record found by id
                // is final, even an inactive one: the number search does not run and the check
                // below refuses it.
                if (!student) {
                    // People know a student by the admission number, not by the record's id.
                    const cloud::QuerySnapshot byNumber = tx.get(
                        cloud::Query::collection(cloud::CollectionPath({c::schools, fromSchoolId, c::students}))
                            .whereEqualTo(f::admissionNumber, entityId));
                    // Numbers of pupils who have left do not count, so one former and one present
                    // pupil with the same number are no conflict. A record without an active flag
                    // counts as enrolled.
                    QList<cloud::DocumentSnapshot> enrolled;
                    for (const cloud::DocumentSnapshot &d : byNumber.documents) {
                        const Value active = d.data.value(f::active);
                        if (!active.isBool() || active.toBool())
                            enrolled.append(d);
                    }
                    // Two enrolled pupils with one number cannot be told apart, so the call is
                    // refused instead of picking one.
                    if (enrolled.size() > 1)
                        throw lorvane::Error(errc::FailedPrecondition,
                                             QStringLiteral("More than one student of the origin school has the "
                                                            "admission number %1.").arg(entityId));
                    if (enrolled.size() == 1) {
                        // The transfer stores the record's id from here on, not the number the
                        // caller typed, because carryOut uses the stored value as a path segment.
                        student = enrolled.first().data;
                        recordId = enrolled.first().id();
                    }
                }
                // Needed for a pupil found directly by id, whom the filter above never saw. A
                // missing flag again means enrolled; only an explicit false refuses.
                const Value active = student ? student->value(f::active) : Value();
                if (!student || (active.isBool() && !active.toBool()))
                    throw lorvane::Error(errc::NotFound, QStringLiteral("No such student in the origin school."));
                entityName = joinedName(*student);
            } else {
                // Staff and administrators are named by account uid, with no second way to find
                // them.
                const std::optional<ValueMap> user = readDoc(tx, userDoc(entityId));
                const QString role = user ? textOf(*user, f::role) : QString();
                // The entity type must fit the present role: an administrator cannot be moved as
                // staff, nor a teacher or accountant as an administrator. carryOut applies the
                // same rule again on acceptance.
                const bool roleFits = entityType == kEntityAdmin ? role == v::roleAdmin
                                                                 : (role == v::roleTeacher || role == v::roleAccountant);
                if (!user || textOf(*user, f::schoolId) != fromSchoolId || !roleFits)
                    throw lorvane::Error(errc::NotFound, QStringLiteral("No such %1 in the origin school.")
                                                             .arg(entityType == kEntityAdmin ? QStringLiteral("administrator")
                                                                                             : QStringLiteral("staff member")));
                entityName = textOf(*user, f::displayName);
            }

            // The names are copied as they stand now, for display; carryOut works from the ids
            // alone. callerName makes the last read while this map is built, which is why the
            // write has to come after it.
            ValueMap record{{f::organizationId, orgId},
                            {f::entityType, entityType},
                            {f::entityId, recordId},
                            {f::entityName, entityName},
                            {f::fromSchoolId, fromSchoolId},
                            {f::toSchoolId, toSchoolId},
                            {f::fromSchoolName, textOf(*from, f::name)},
                            {f::toSchoolName, textOf(*to, f::name)},
                            {f::status, kPending},
                            {f::reason, textOf(data, f::reason).trimmed()},
                            {f::reasonNote, textOf(data, f::reasonNote).trimmed()},
                            {f::initiatedBy, caller.uid},
                            {f::initiatedByName, callerName(tx, caller)},
                            {f::createdAt, Value::serverTimestamp()},
                            {f::updatedAt, Value::serverTimestamp()}};
            // Without a date the field is left out, not stored as null.
            if (effectiveDate)
                record.insert(f::effectiveDate, Value(*effectiveDate));
            // The transaction's only write, placed after all its reads.
            tx.set(path, record);
        })
        .then([id] { return ValueMap{{f::transferId, id}}; });
}

// A parent's account belongs to one school, whose children the parent's
// portal shows. It moves with a child who moves, so that the parent sees the
// child enrolled at the new school rather than the record left behind; it
// stays while another of the parent's children is still enrolled at the old
// school. The link of the parent's address that names the old school moves
// with it.
struct ParentMove {
    // The parent's users record, whose school is to change.
    DocumentPath account;
    // The address links still held by the old school; may be empty, in which case the account
    // moves alone.
    QList<DocumentPath> links;
};

// Only reads and decides; carryOut does the writing later, so this has to be called before its
// first write. An empty result means that the account stays where it is.
std::optional<ParentMove> parentFollowing(cloud::Transaction &tx, const ValueMap &student, const QString &from,
                                          const QString &studentId)
{
    const QString uid = textOf(student, f::parentUserId);
    if (uid.isEmpty() || uid.contains(QLatin1Char('/')))
        return std::nullopt;
    const std::optional<ValueMap> user = readDoc(tx, userDoc(uid));
    // An account that is no parent's, or already belongs to another school, is not this transfer's
    // to move.
    if (!user || textOf(*user, f::role) != v::roleParent || textOf(*user, f::schoolId) != from)
        return std::nullopt;
    const cloud::QuerySnapshot children = tx.get(
        cloud::Query::collection(cloud::CollectionPath({c::schools, from, c::students})).whereEqualTo(f::parentUserId, uid));
    for (const cloud::DocumentSnapshot &child : children.documents) {
        const Value active = child.data.value(f::active);
        // The pupil being moved is still active at this point, so it must be skipped by id or no
        // parent would ever follow. With a second child enrolled the parent stays; with a sibling
        // who has left, the parent moves.
        if (child.id() != studentId && (!active.isBool() || active.toBool()))
            return std::nullopt;
    }
    ParentMove move{userDoc(uid), {}};
    // Only the address of the account itself counts. The pupil's other parents may have links too,
    // and those stay with the old school.
    const QString own = textOf(*user, f::email).trimmed();
    for (const QString &email : parentEmails(student)) {
        if (email.compare(own, Qt::CaseInsensitive) != 0 || email.contains(QLatin1Char('/')))
            continue;
        // The comparison ignores case, but the link is looked up under the spelling that
        // parentEmails gives.
        const DocumentPath link({c::parentSchoolLinks, email});
        // A link held by a different school is left alone, so that moving a child does not take
        // over an address another school linked first.
        if (const std::optional<ValueMap> stored = readDoc(tx, link); stored && textOf(*stored, f::schoolId) == from)
            move.links.append(link);
    }
    return move;
}

// Carries a transfer out inside the transaction. Every read and check comes
// first, so a move that cannot be made writes nothing; the reason is returned.
std::optional<QString> carryOut(cloud::Database &server, cloud::Transaction &tx, const ValueMap &transfer,
                                const QString &transferId, ValueMap &outcome)
{
    // Works from the stored transfer, not from the caller's arguments. A returned text is the
    // reason for failure, and nullopt means that the writes have been made; outcome receives extra
    // fields for the transfer record.
    const QString entityType = textOf(transfer, f::entityType);
    const QString entityId = textOf(transfer, f::entityId);
    const QString from = textOf(transfer, f::fromSchoolId);
    const QString to = textOf(transfer, f::toSchoolId);
    // A slash in the entity id is caught here because the id becomes a path segment in both
    // schools.
    if (entityId.isEmpty() || from.isEmpty() || to.isEmpty() || entityId.contains(QLatin1Char('/')))
        return QStringLiteral("The transfer record is incomplete.");
    const cloud::DocumentSnapshot destination = tx.get(schoolDoc(to));
    if (!destination.exists)
        return QStringLiteral("The destination school no longer exists.");

    if (entityType == kEntityStudent) {
        const DocumentPath source = schoolRecord(from, c::students, entityId);
        const cloud::DocumentSnapshot student = tx.get(source);
        if (!student.exists)
            return QStringLiteral("The student's record no longer exists in the origin school.");
        // The pupil may have left or been moved since the transfer was started. This also stops a
        // second pending transfer of the same pupil once the first has been completed.
        const Value active = student.data.value(f::active);
        if (active.isBool() && !active.toBool())
            return QStringLiteral("The student is no longer enrolled in the origin school.");
        // The record keeps its id when that is free at the destination. Otherwise set() would
        // overwrite the record there, for instance the one left behind by a pupil who now returns,
        // so a new id is drawn.
        QString newId = entityId;
        if (tx.get(schoolRecord(to, c::students, newId)).exists)
            newId = server.newId();
        // A student transfer moves the student and their family, nobody else:
        // an account the record names whose role is not the student's (or the
        // parent's) neither moves nor goes on reading the record at the new
        // school, whatever the old school made of it.
        ValueMap moved = student.data;
        // Three outcomes: a student account at the origin school moves along; a student account at
        // another school keeps its link but is not touched; an account that is missing or has
        // another role loses its link in the copy.
        const QString accountUid = textOf(student.data, f::userId);
        std::optional<DocumentPath> account;
        if (!accountUid.isEmpty() && !accountUid.contains(QLatin1Char('/'))) {
            const cloud::DocumentSnapshot user = tx.get(userDoc(accountUid));
            if (user.exists && textOf(user.data, f::role) == v::roleStudent) {
                if (textOf(user.data, f::schoolId) == from)
                    account = userDoc(accountUid);
            } else {
                moved.remove(f::userId);
            }
        }
        // A missing account reads as an empty map and so as an empty role, which drops the link
        // just like a wrong role does.
        if (const QString parentUid = textOf(student.data, f::parentUserId);
            !parentUid.isEmpty() && (parentUid.contains(QLatin1Char('/'))
                                     || textOf(readDoc(tx, userDoc(parentUid)).value_or(ValueMap()), f::role)
                                            != v::roleParent))
            moved.remove(f::parentUserId);

        // The last read of this branch, so it must stay above the first write. It takes the
        // original data, because the copy may already have lost its parent link.
        const std::optional<ParentMove> parent = parentFollowing(tx, student.data, from, entityId);

        // Marks of an earlier departure that the source may still carry would make the new record
        // point to a school the pupil is not at.
        moved.remove(f::deactivationReason);
        moved.remove(f::deactivatedAt);
        moved.remove(f::movedToSchoolId);
        moved.remove(f::movedToStudentId);
        // Set explicitly, since a source without the flag also counts as enrolled.
        moved.insert(f::active, true);
        moved.insert(f::transferId, transferId);
        // Together with movedToSchoolId and movedToStudentId on the old record, these let the two
        // records be followed in both directions, even when the id had to change.
        moved.insert(f::movedFromSchoolId, from);
        moved.insert(f::movedFromStudentId, entityId);
        moved.insert(f::updatedAt, Value::serverTimestamp());
        tx.set(schoolRecord(to, c::students, newId), moved);
        // The record left behind says where the child went, so that the family
        // sees one child at the school that has them and the old school's
        // fees and receipts beside it.
        tx.update(source, {{f::active, false},
                           {f::deactivationReason, v::deactivationTransferred},
                           {f::deactivatedAt, Value::serverTimestamp()},
                           {f::transferId, transferId},
                           {f::movedToSchoolId, to},
                           {f::movedToStudentId, newId},
                           {f::updatedAt, Value::serverTimestamp()}});
        // Both account updates name only the fields that change, so the rest of the users record
        // is kept.
        if (account)
            tx.update(*account,
                      {{f::schoolId, to}, {f::transferId, transferId}, {f::updatedAt, Value::serverTimestamp()}});
        if (parent) {
            tx.update(parent->account,
                      {{f::schoolId, to}, {f::transferId, transferId}, {f::updatedAt, Value::serverTimestamp()}});
            // Without this the address would still name the old school as its holder after the
            // account has left it.
            for (const DocumentPath &link : std::as_const(parent->links))
                tx.update(link, {{f::schoolId, to}, {f::updatedAt, Value::serverTimestamp()}});
        }
        // acceptTransfer merges this into the transfer record, which then shows the id the pupil
        // has at the new school.
        outcome.insert(f::destinationEntityId, newId);
        return std::nullopt;
    }

    if (entityType != kEntityStaff && entityType != kEntityAdmin)
        return QStringLiteral("Unknown entity type: %1.").arg(entityType);
    const cloud::DocumentSnapshot user = tx.get(userDoc(entityId));
    if (!user.exists)
        return QStringLiteral("The account no longer exists.");
    // The account may have moved between the start and the acceptance; taking it now would pull it
    // out of a third school.
    if (textOf(user.data, f::schoolId) != from)
        return QStringLiteral("The account no longer belongs to the origin school.");
    const QString role = textOf(user.data, f::role);
    const bool roleFits =
        entityType == kEntityAdmin ? role == v::roleAdmin : (role == v::roleTeacher || role == v::roleAccountant);
    if (!roleFits)
        return QStringLiteral("The account's role has changed since the transfer was started.");
    const cloud::DocumentSnapshot origin = tx.get(schoolDoc(from));
    // A missing origin school reads as an empty uid here, which cannot equal the entity id,
    // already known not to be empty.
    if (textOf(origin.data, f::lockedAdminUid) == entityId)
        return QStringLiteral("The school's founding administrator cannot be transferred.");
    const cloud::QuerySnapshot profiles = tx.get(
        cloud::Query::collection(cloud::CollectionPath({c::schools, from, c::staffProfiles})).whereEqualTo(f::userId, entityId));
    // Destination ids are settled in a pass of their own, because looking for a taken id is a read
    // and must come before the writes. Entry i belongs to profile i of the query result, which the
    // second loop relies on.
    QList<std::pair<DocumentPath, QString>> targets;
    for (const cloud::DocumentSnapshot &profile : profiles.documents) {
        QString newId = profile.id();
        // As with pupils, a taken id is replaced so that another person's profile is not
        // overwritten.
        if (tx.get(schoolRecord(to, c::staffProfiles, newId)).exists)
            newId = server.newId();
        targets.append({profile.path, newId});
    }

    // The branch's first write: nothing below it may read through the transaction or return a
    // reason for failure.
    tx.update(userDoc(entityId),
              {{f::schoolId, to}, {f::transferId, transferId}, {f::updatedAt, Value::serverTimestamp()}});
    for (qsizetype i = 0; i < profiles.documents.size(); ++i) {
        ValueMap moved = profiles.documents.at(i).data;
        // Classes are named per school: the same name at the new school is
        // another class, which the new school's administrators assign.
        moved.insert(f::assignedClasses, cloud::ValueList());
        moved.insert(f::transferId, transferId);
        moved.insert(f::updatedAt, Value::serverTimestamp());
        // A staff profile really moves, with the copy written and the original removed, unlike a
        // pupil's record, which stays behind as inactive.
        tx.set(schoolRecord(to, c::staffProfiles, targets.at(i).second), moved);
        tx.remove(targets.at(i).first);
    }
    // Privileges are granted per school.
    tx.remove(schoolRecord(from, c::userPrivileges, entityId));
    // The outcome stays empty here, so a staff or administrator transfer gets no destination
    // entity id; the account keeps its uid.
    return std::nullopt;
}

// Makes the move and the status change in one transaction. A move that cannot be made is an answer
// to store, not an exception: the failed status and its reason are committed first, and only then
// does the caller get an error.
QFuture<ValueMap> acceptTransfer(const CallContext &context)
{
    const CallerInfo caller = context.requireCaller();
    const QString transferId = requireId(context, f::transferId);

    // Set by the transaction's last run.
    auto failure = std::make_shared<std::optional<QString>>();
    const std::shared_ptr<cloud::Database> server = context.server;
    return server
        ->runTransaction([server, caller, transferId, failure](cloud::Transaction &tx) {
            // The transaction may run more than once, and a reason left from an earlier run would
            // turn a later success into a reported failure.
            failure->reset();
            const TransferRecord transfer = loadTransfer(tx, transferId);
            // The receiving school decides, so administrators of the origin school are refused
            // unless they also satisfy one of these tests.
            if (!isAdminOfSchool(caller, transfer.text(f::toSchoolId))
                && !isCentralAdminOf(caller, transfer))
                throw denied(QStringLiteral("Only the destination school's administrators or the organisation's "
                                            "central administrators can accept this transfer."));
            // Must come before carryOut, or a transfer already closed could still move the pupil.
            requirePending(transfer.data, QStringLiteral("accepted"));
            ValueMap outcome;
            *failure = carryOut(*server, tx, transfer.data, transfer.id, outcome);
            // Who accepted and when is stored for failed moves too.
            ValueMap update{{f::acceptedBy, caller.uid},
                            {f::acceptedAt, Value::serverTimestamp()},
                            {f::updatedAt, Value::serverTimestamp()}};
            // Throwing here instead would undo the transaction and leave the transfer pending
            // without a reason. carryOut has written nothing in this case, so this update is all
            // that is committed.
            if (*failure) {
                update.insert(f::status, v::transferFailed);
                update.insert(f::failureReason, **failure);
            } else {
                // Acceptance goes straight from pending to completed or failed; no separate
                // accepted status is stored, only the fields that say who accepted.
                update.insert(f::status, v::transferCompleted);
                update.insert(f::completedAt, Value::serverTimestamp());
                for (auto it = outcome.cbegin(); it != outcome.cend(); ++it)
                    update.insert(it.key(), it.value());
            }
            // Commits together with carryOut's writes, so a completed status and a half-made move
            // cannot exist side by side.
            tx.update(transferDoc(transfer.id), update);
        })
        .then([failure] {
            // Runs after the commit, so throwing no longer affects the stored failure.
            if (*failure)
                throw lorvane::Error(errc::FailedPrecondition,
                                     QStringLiteral("The transfer could not be completed: %1").arg(**failure));
            return ValueMap{{f::status, v::transferCompleted}};
        });
}

// Rejection and cancellation: one status change of a pending transfer.
struct Closing {
    QString status;
    QString byField;  // who closed it
    QString atField;  // when
    QString action;   // for the refusal message
    QString schoolField;  // whose administrators may close it
};

// Shared by rejection and cancellation, which differ only in the Closing values and the extra
// fields. Only the transfer record is written; the pupil or account was never changed while the
// transfer was pending.
QFuture<ValueMap> closeTransfer(const CallContext &context, const Closing &closing, ValueMap extra)
{
    const CallerInfo caller = context.requireCaller();
    const QString transferId = requireId(context, f::transferId);
    // Copied because the callers pass a temporary Closing, which is gone by the time the
    // transaction runs.
    const QString status = closing.status;
    const QString action = closing.action;
    const QString schoolField = closing.schoolField;
    extra.insert(f::status, status);
    extra.insert(closing.byField, caller.uid);
    extra.insert(closing.atField, Value::serverTimestamp());
    extra.insert(f::updatedAt, Value::serverTimestamp());
    return context.server
        ->runTransaction([caller, transferId, status, action, schoolField, extra](cloud::Transaction &tx) {
            const TransferRecord transfer = loadTransfer(tx, transferId);
            // schoolField picks the side: the destination's administrators for a rejection, the
            // origin's for a cancellation. The organisation's central administrators may do
            // either.
            if (!isAdminOfSchool(caller, transfer.text(schoolField)) && !isCentralAdminOf(caller, transfer))
                throw denied(QStringLiteral("You may not %1 this transfer.").arg(action));
            // The new status serves as the participle in the message, while the refusal above uses
            // the plain verb from action.
            requirePending(transfer.data, status);
            tx.update(transferDoc(transfer.id), extra);
        })
        .then([status] { return ValueMap{{f::status, status}}; });
}

// ---- sendFeePaymentLink ------------------------------------------------------------

QFuture<ValueMap> sendFeePaymentLink(const CallContext &context)
{
    // Stores the request for the school's records and then ends in an error, so a caller never
    // takes a stored request for a link that was sent.
    const CallerInfo caller = context.requireCaller();
    const QString schoolId = requireId(context, f::schoolId);
    const QString studentId = requireId(context, f::studentId);
    // Kept as a raw value and judged only inside the transaction, after the permission check, so a
    // caller without rights is refused for that reason first.
    const Value amount = context.data.value(f::amountGhs);
    const QString studentName = textOf(context.data, f::studentName).trimmed();

    // What is true whatever a school's settings hold: no payment service is
    // connected, so a saved gateway and its keys send nothing either.
    const QString notSetUp = QStringLiteral("Payment links are not sent: no payment service is connected.");
    const DocumentPath request =
        cloud::CollectionPath::root(c::paymentLinkRequests).doc(context.server->newId());
    return context.server
        ->runTransaction([caller, schoolId, studentId, amount, studentName, notSetUp, request](cloud::Transaction &tx) {
            const std::optional<ValueMap> student = readDoc(tx, schoolRecord(schoolId, c::students, studentId));
            // A parent is recognised by the pupil's own record, whatever school the parent's
            // account names. Without a record nobody counts as its parent.
            const bool isParent = student && textOf(*student, f::parentUserId) == caller.uid;
            const bool isStaff = isStaffRole(caller.role) && caller.schoolId == schoolId;
            if (!isParent && !isStaff)
                throw denied(QStringLiteral("You may not request a payment link for this student."));
            // Only the school's staff can get this far without a record, since a parent is
            // recognised through it. Others have already been denied.
            if (!student)
                throw lorvane::Error(errc::NotFound, QStringLiteral("No such student."));
            // The finite test is needed beside the comparison: NaN is not <= 0 and would otherwise
            // pass, and so would infinity.
            if (!amount.isNumber() || !std::isfinite(amount.toDouble()) || amount.toDouble() <= 0)
                throw invalidArgument(QStringLiteral("The amount must be a number above 0."));
            // Written with the not-sent status and its reason from the start. The error is thrown
            // in the continuation, after the commit, so the request stays stored.
            tx.set(request, {{f::schoolId, schoolId},
                             {f::studentId, studentId},
                             {f::studentName, studentName},
                             {f::amountGhs, amount.toDouble()},
                             {f::requestedBy, caller.uid},
                             {f::status, v::paymentLinkNotSent},
                             {f::failureReason, notSetUp},
                             {f::createdAt, Value::serverTimestamp()}});
        })
        .then([notSetUp]() -> ValueMap {
            // No payment provider is connected yet, so no link went out.
            throw lorvane::Error(errc::FailedPrecondition, notSetUp);
        });
}

}  // namespace

// The names registered here are what clients call, so changing one breaks its callers. The texting
// settings are captured by the handler and stay fixed from registration on.
void registerPortalCallables(CallableRegistry &registry, std::shared_ptr<SmsOutbox> sms, int smsPerSchoolPerDay,
                             bool smsNeedsOperatorConfirmation)
{
    // sms may be null. An outbox is then made for each call, on that call's database and with
    // default gateway settings.
    registry.registerCallable(QStringLiteral("sendLorvaneSms"), [sms, smsPerSchoolPerDay,
                                                                 smsNeedsOperatorConfirmation](const CallContext &context) {
        // Without an outbox of the runtime's, texts wait unsent in the store.
        const std::shared_ptr<SmsOutbox> outbox =
            sms ? sms : std::make_shared<SmsOutbox>(context.server, SmsGatewaySettings());
        return sendLorvaneSms(context, outbox, smsPerSchoolPerDay, smsNeedsOperatorConfirmation);
    });
    registry.registerCallable(QStringLiteral("initiateTransfer"), &initiateTransfer);
    registry.registerCallable(QStringLiteral("acceptTransfer"), &acceptTransfer);
    // The receiving school turns a transfer down. The reason is optional and stored as empty text
    // when it is not given.
    registry.registerCallable(QStringLiteral("rejectTransfer"), [](const CallContext &context) {
        return closeTransfer(context, {v::transferRejected, f::rejectedBy, f::rejectedAt, QStringLiteral("reject"), f::toSchoolId},
                             {{f::rejectReason, textOf(context.data, f::rejectReason).trimmed()}});
    });
    // The origin school withdraws a transfer; no reason is taken, so no extra fields are passed.
    registry.registerCallable(QStringLiteral("cancelTransfer"), [](const CallContext &context) {
        return closeTransfer(
            context, {v::transferCancelled, f::cancelledBy, f::cancelledAt, QStringLiteral("cancel"), f::fromSchoolId}, {});
    });
    registry.registerCallable(QStringLiteral("sendFeePaymentLink"), &sendFeePaymentLink);
}

}  // namespace lorvane::server
