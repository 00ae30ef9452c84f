/*
 * Keeps a school's derived data and audit log in step with writes to its records. The handlers
 * registered at the end of the file only queue each change; once a batch has been delivered, the
 * queue is flushed inside the batch's transaction. Processing then makes two passes: the first
 * logs each change and does the work that concerns one record, while noting which schools,
 * accounts and e-mails are affected, and the second does the work for each of these once. Derived
 * writes come back as changes of their own, so the duties that update records compare before
 * writing and come to rest when nothing differs.
 */
#include "school_server/school_triggers.h"
#include "school_server/family_ties.h"
#include "school_server/parent_account_maker.h"
#include "school_server/parent_link_duties.h"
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
using Kind = TriggerEvent::Kind;

namespace {

Q_LOGGING_CATEGORY(lcDuties, "lorvane.server.duties")

// What a watched change is about.
enum class Subject {
    Student,
    Grade,
    FeeRecord,
    Payment,
    Attendance,
    StaffProfile,
    User,
    School,
    ParentLink,
    SchoolParentLink,
    PendingAccount,
    LoginSession,
    // Records that only the audit log follows.
    UserPrivileges,
    Announcement,
    Timetable,
    Substitute,
    SchoolSubject,
    FeeTemplate,
    Expense,
    LeaveRequest
};

// One change waiting for the flush. It holds its own copy of the event, because the handler that
// received it has long returned when the batch is processed.
struct Collected {
    Subject subject;
    TriggerEvent event;
    bool ownWrite = false;  // made by these duties themselves
};

// A missing record, a missing field and a value that is not a string all read as empty text. This
// lets callers compare the two sides of a change directly: on a creation the old side is simply
// empty, on a deletion the new one.
QString text(const std::optional<ValueMap> &map, const QString &field)
{
    if (!map)
        return {};
    const Value value = map->value(field);
    return value.isString() ? value.toString() : QString();
}

QString text(const ValueMap &map, const QString &field)
{
    const Value value = map.value(field);
    return value.isString() ? value.toString() : QString();
}

// `active` == true exactly: the count follows the query that selects active students.
bool isActiveStudent(const std::optional<ValueMap> &student)
{
    // An absent record counts as not active, so creating or deleting an active student shows up as
    // a change of state just like switching the flag.
    return student && student->value(f::active) == Value(true);
}

QString fullName(const ValueMap &fields)
{
    // The trim covers a missing half: a first name "Ada" with no last name gives "Ada", not "Ada"
    // with a space behind it.
    return (text(fields, f::firstName) + QLatin1Char(' ') + text(fields, f::lastName)).trimmed();
}

QString amountText(const ValueMap &fields)
{
    // An amount of 1250.5 becomes "1250.50". A missing or non-numeric amount becomes "?", so the
    // log line shows that it was unknown instead of claiming zero.
    const Value amount = fields.value(f::amount);
    return amount.isNumber() ? QString::number(amount.toDouble(), 'f', 2) : QStringLiteral("?");
}

std::optional<ValueMap> read(Transaction &tx, const DocumentPath &path)
{
    cloud::DocumentSnapshot snapshot = tx.get(path);
    return snapshot.exists ? std::optional<ValueMap>(std::move(snapshot.data)) : std::nullopt;
}

// A field change that writes `wanted`, removing the field when it is empty.
void putText(ValueMap &changes, const ValueMap &stored, const QString &field, const QString &wanted)
{
    // Presence is checked apart from content, so a stored field that is empty or not a string is
    // still removed when nothing is wanted. Equal text adds no change, which lets the caller skip
    // the write altogether.
    const bool present = stored.contains(field);
    if (wanted.isEmpty()) {
        if (present)
            changes.insert(field, Value::deleteField());
    } else if (!present || stored.value(field) != Value(wanted)) {
        changes.insert(field, wanted);
    }
}

// Runs one duty so that its failure is logged under the given name and the remaining duties of the
// batch still run. Exceptions of other types than the two caught here pass through to the caller.
template <typename Call>
void guarded(const char *what, Call &&call)
{
    try {
        call();
    } catch (const lorvane::Error &error) {
        // The store gave up the transaction (another server's commit came in
        // between) and runs the whole delivery again: that is no failure of
        // this duty, and nothing more may be done in the dead transaction.
        if (error.code() == QLatin1String(errc::Aborted))
            throw;
        qCWarning(lcDuties).noquote() << what << "failed:" << error.code() << error.message();
    } catch (const std::exception &error) {
        qCWarning(lcDuties).noquote() << what << "failed:" << error.what();
    }
}

// The duties. Everything here runs on the store's thread, inside the
// transaction of one delivery of the change log, and reads and writes only
// through it: the changes are collected per event, then handled together.
class SchoolDuties {
public:
    // The consumer is the name under which these duties receive changes; it must be the registry's
    // own, since collect() compares it with each event's origin to recognise writes made here.
    SchoolDuties(std::shared_ptr<cloud::Database> server, auth::IdentityService &identity, MailOutbox &outbox,
                 QString consumer)
        : server_(std::move(server)), identity_(identity), outbox_(outbox), consumer_(std::move(consumer))
    {
    }

    void collect(Subject subject, const TriggerEvent &event)
    {
        pending_.append(Collected{subject, event, event.origin == consumer_});
    }

    // Handles all that was collected since the last flush. The queue is emptied before the work
    // starts, so if a duty passes on an abort, the repeated delivery collects its events into an
    // empty queue and none is handled twice.
    void flush(Transaction &tx)
    {
        const QList<Collected> items = std::exchange(pending_, {});
        if (!items.isEmpty())
            process(items, tx);
    }

private:
    // Work gathered while going through one batch and thrown away after it. The sets and maps
    // merge repeats: thirty students activated in one school lead to one recount, not thirty.
    struct Round {
        QSet<QString> recount;                               // schools whose active students changed
        QMap<QString, cloud::Timestamp> paid;                // school -> newest payment
        QSet<std::pair<QString, QString>> links;             // (school, uid) whose accountLinks change
        QMap<QString, QStringList> linkedEmails;             // school -> e-mails newly linked to it
        QList<SchoolLinkChange> schoolLinks;                 // the schools' own links, in order
        QList<DocumentPath> accountsMade;                    // pending accounts that got their uid
        QHash<QString, std::pair<QString, QString>> people;  // uid -> (name, e-mail)
    };

    void process(const QList<Collected> &items, Transaction &tx);
    void audit(Round &round, const Collected &item, Transaction &tx);
    void keepStudent(Round &round, const TriggerEvent &event, Transaction &tx);
    void keepTeacherFromUser(const TriggerEvent &event, Transaction &tx);
    void keepAdminOrganisation(const TriggerEvent &event, Transaction &tx);
    void keepSchoolAdminsOrganisation(const TriggerEvent &event, Transaction &tx);
    void keepTeacherFromProfile(const TriggerEvent &event, Transaction &tx);
    void setTeacherName(Transaction &tx, const QString &school, const QString &uid, const QString &name);
    void recountStudents(const QString &school, Transaction &tx);
    void keepLastPayment(const QString &school, const cloud::Timestamp &paidAt, Transaction &tx);
    void refreshAccountLinks(const QString &school, const QString &uid, Transaction &tx);
    std::pair<QString, QString> person(Round &round, const QString &uid, Transaction &tx);

    std::shared_ptr<cloud::Database> server_;  // for new ids only
    auth::IdentityService &identity_;
    MailOutbox &outbox_;
    const QString consumer_;
    // Filled by collect() and emptied by flush(). It has no lock because both run on the store's
    // thread.
    QList<Collected> pending_;
};

// Goes through the events in order, then does the gathered work per school, account or link. Each
// duty has its own guard, so a failed log entry does not stop the student behind it from being
// kept.
void SchoolDuties::process(const QList<Collected> &items, Transaction &tx)
{
    Round round;
    for (const Collected &item : items) {
        const TriggerEvent &event = item.event;
        // The duties' own writes are left out of the audit log but still go through the switch
        // below. They have to: when keepStudent() fills in a parent's account, that account's
        // links are refreshed only once the write comes back as an event.
        if (!item.ownWrite)
            guarded("The audit log", [&] { audit(round, item, tx); });
        switch (item.subject) {
        case Subject::Student:
            guarded("Keeping a student", [&] { keepStudent(round, event, tx); });
            break;
        case Subject::Payment:
            // Only a new payment counts; correcting or deleting one leaves the time alone. With
            // payments committed at 10:00 and 10:05 in the same batch, 10:05 is kept, whichever is
            // seen first.
            if (event.kind() == Kind::Created) {
                const QString school = event.params.value(QStringLiteral("schoolId"));
                auto it = round.paid.find(school);
                if (it == round.paid.end() || *it < event.commitTime)
                    round.paid.insert(school, event.commitTime);
            }
            break;
        case Subject::LoginSession:
            guarded("An account's owner", [&] { keepAccountOwnerMark(event, tx); });
            break;
        case Subject::User:
            guarded("An account's owner", [&] { keepAccountOwnerMark(event, tx); });
            guarded("The teachers list", [&] { keepTeacherFromUser(event, tx); });
            guarded("An administrator's organisation", [&] { keepAdminOrganisation(event, tx); });
            break;
        case Subject::School:
            guarded("The administrators' organisation", [&] { keepSchoolAdminsOrganisation(event, tx); });
            break;
        case Subject::StaffProfile:
            guarded("The teachers list", [&] { keepTeacherFromProfile(event, tx); });
            break;
        case Subject::SchoolParentLink:
            // True for a creation or a deletion, false for an edit of an existing link. Both kinds
            // go into the ordered list, but only a creation adds the e-mail to those to be linked.
            if (event.after.has_value() != event.before.has_value()) {
                const QString school = event.params.value(QStringLiteral("schoolId"));
                const QString email = event.path.id().trimmed();
                if (event.after)
                    round.linkedEmails[school].append(email);
                round.schoolLinks.append({school, email, event.after.has_value()});
            }
            break;
        case Subject::ParentLink:
            // The duties' own writes follow the schools' links, handled above.
            if (event.after && !item.ownWrite) {
                // Counts when the link names a school it did not name before. Moving from school A
                // to school B queues the e-mail for B; an edit that leaves the school as it was
                // queues nothing.
                const QString school = text(event.after, f::schoolId);
                if (!school.isEmpty() && school != text(event.before, f::schoolId))
                    round.linkedEmails[school].append(event.path.id().trimmed());
            }
            break;
        case Subject::PendingAccount:
            // Passes when a uid appears or is replaced, so later edits of a finished pending
            // account do not queue it again.
            if (!text(event.after, f::uid).isEmpty() && text(event.after, f::uid) != text(event.before, f::uid))
                round.accountsMade.append(event.path);
            break;
        // Grades, fee records, attendance and the records followed only for the log need nothing
        // beyond the audit entry written above.
        default:
            break;
        }
    }

    // One call per school takes all its new e-mails. An address can stand in the list twice, when
    // the school's own link and the top-level link were both made in this batch.
    for (auto it = round.linkedEmails.cbegin(); it != round.linkedEmails.cend(); ++it)
        guarded("Linking parents", [&] { linkParentEmails(tx, identity_, it.key(), it.value()); });
    guarded("The first links", [&] { keepFirstLinks(tx, round.schoolLinks); });
    for (const DocumentPath &path : std::as_const(round.accountsMade))
        guarded("Finishing a parent account", [&] { finishParentAccount(tx, identity_, outbox_, path); });
    for (const QString &school : std::as_const(round.recount))
        guarded("The student count", [&] { recountStudents(school, tx); });
    for (auto it = round.paid.cbegin(); it != round.paid.cend(); ++it)
        guarded("The last payment", [&] { keepLastPayment(it.key(), it.value(), tx); });
    // The links come from the student records themselves, so the order of the pairs does not
    // matter and one refresh covers several changes to the same account.
    for (const auto &link : std::as_const(round.links))
        guarded("Account links", [&] { refreshAccountLinks(link.first, link.second, tx); });
}

// Finds the name and e-mail to show for an account. The user record comes first and the identity
// service fills only what is blank there. The answer is remembered for the batch even if both
// parts stay empty, so an unknown uid is looked up once and not for every entry.
std::pair<QString, QString> SchoolDuties::person(Round &round, const QString &uid, Transaction &tx)
{
    const auto known = round.people.constFind(uid);
    if (known != round.people.cend())
        return *known;
    const auto profile = read(tx, DocumentPath({c::users, uid}));
    QString name = text(profile, f::displayName);
    QString email = text(profile, f::email);
    if (name.isEmpty() || email.isEmpty()) {
        if (const auto account = identity_.accountByUid(uid)) {
            if (name.isEmpty())
                name = account->displayName;
            if (email.isEmpty())
                email = account->email;
        }
    }
    round.people.insert(uid, {name, email});
    return {name, email};
}

// Writes one log entry for one change: first what was done to which record, by subject, then who
// did it.
void SchoolDuties::audit(Round &round, const Collected &item, Transaction &tx)
{
    const TriggerEvent &event = item.event;
    // A deletion has no new side, so the old one supplies the names for the details.
    const ValueMap data = event.after ? *event.after : event.before.value_or(ValueMap());
    QString action = event.kind() == Kind::Created   ? v::auditCreate
                     : event.kind() == Kind::Deleted ? v::auditDelete
                                                     : v::auditUpdate;
    // Empty for accounts and top-level parent links, whose paths carry no school; their cases
    // below take it from the record instead.
    QString school = event.params.value(QStringLiteral("schoolId"));
    QString resource;
    QString details;
    switch (item.subject) {
    case Subject::Student:
        resource = v::auditStudent;
        details = QStringLiteral("Student %1").arg(fullName(data));
        break;
    case Subject::Grade: {
        resource = v::auditGrade;
        // A status that moves to approved or published during an update is logged as an approval,
        // and one that moves to rejected as a rejection. Grades created with such a status stay a
        // creation, and an edit that keeps the status stays an update.
        const QString status = text(event.after, f::status);
        if (event.kind() == Kind::Updated && status != text(event.before, f::status)) {
            if (status == v::gradeApproved || status == v::gradePublished)
                action = v::auditApprove;
            else if (status == v::gradeRejected)
                action = v::auditReject;
        }
        details = QStringLiteral("Grades of %1, %2").arg(text(data, f::className), text(data, f::subject));
        if (!status.isEmpty())
            details += QStringLiteral(" (%1)").arg(status);
        break;
    }
    case Subject::FeeRecord: {
        resource = v::auditFee;
        // The description wins over the fee's name. A record described as "Tuition" with amount
        // 500 for Ada Byron reads "Fee record Tuition of 500.00 for Ada Byron".
        QString what = text(data, f::description);
        if (what.isEmpty())
            what = text(data, f::feeName);
        details = QStringLiteral("Fee record %1 of %2 for %3").arg(what, amountText(data), text(data, f::studentName));
        break;
    }
    case Subject::Payment:
        resource = v::auditFee;
        details = QStringLiteral("Payment of %1 from %2").arg(amountText(data), text(data, f::studentName));
        break;
    case Subject::Attendance:
        resource = v::auditAttendance;
        details = QStringLiteral("Attendance of %1 on %2").arg(text(data, f::className), text(data, f::date));
        break;
    case Subject::User:
        resource = v::auditUser;
        // An account that moves is logged under its new school. One that was deleted or taken out
        // of its school falls back to the old school, so the entry still belongs to one.
        school = text(event.after, f::schoolId);
        if (school.isEmpty())
            school = text(event.before, f::schoolId);
        details = QStringLiteral("Account %1 (%2)").arg(text(data, f::email), text(data, f::role));
        break;
    case Subject::School:
        // One entry is written per change, so the first match decides: if the payment
        // configuration and the text confirmation change together, the details mention the
        // configuration. Creations and deletions have only one side and get the plain wording.
        resource = v::auditSchool;
        // The payment configuration is saved through the server on the
        // administrator's behalf; say what changed.
        if (event.before && event.after && event.before->value(f::paymentConfig) != event.after->value(f::paymentConfig))
            details = QStringLiteral("Payment configuration of %1").arg(text(data, f::name));
        // The operator's word that the school's texts may go out.
        else if (event.after && event.before && event.before->value(f::smsConfirmed) != event.after->value(f::smsConfirmed))
            details = (event.after->value(f::smsConfirmed) == Value(true) ? QStringLiteral("Texts confirmed for %1")
                                                                          : QStringLiteral("Texts stopped for %1"))
                          .arg(text(data, f::name));
        else
            details = QStringLiteral("School %1").arg(text(data, f::name));
        break;
    case Subject::StaffProfile: {
        resource = v::auditUser;
        QString name = text(data, f::displayName).trimmed();
        if (name.isEmpty())
            name = fullName(data);
        const QString role = text(data, f::role);
        details = QStringLiteral("Staff %1").arg(name) + (role.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(role));
        break;
    }
    case Subject::UserPrivileges: {
        resource = v::auditUser;
        // The record's id is taken as the uid of the account it belongs to. The details show the
        // name, else the e-mail, else the bare id.
        const auto [name, email] = person(round, event.path.id(), tx);
        details = QStringLiteral("Privileges of %1").arg(!name.isEmpty() ? name : !email.isEmpty() ? email : event.path.id());
        break;
    }
    case Subject::ParentLink:
        resource = v::auditUser;
        school = text(event.after, f::schoolId);
        if (school.isEmpty())
            school = text(event.before, f::schoolId);
        details = QStringLiteral("Parent account %1").arg(event.path.id());
        break;
    case Subject::SchoolParentLink:
        resource = v::auditUser;
        details = QStringLiteral("Parent account %1").arg(event.path.id());
        break;
    case Subject::Announcement:
        resource = v::auditSchool;
        details = QStringLiteral("Announcement %1").arg(text(data, f::title));
        break;
    case Subject::Timetable:
        resource = v::auditSchool;
        details = QStringLiteral("Timetable");
        break;
    case Subject::Substitute:
        resource = v::auditSchool;
        details = QStringLiteral("Substitute %1 for %2 on %3")
                      .arg(text(data, f::substituteName), text(data, f::className), text(data, f::date));
        break;
    case Subject::SchoolSubject:
        resource = v::auditSchool;
        details = QStringLiteral("Subject %1").arg(text(data, f::name));
        break;
    case Subject::FeeTemplate:
        resource = v::auditFee;
        details = QStringLiteral("Fee template %1 of %2").arg(text(data, f::name), amountText(data));
        break;
    case Subject::Expense:
        resource = v::auditFee;
        details = QStringLiteral("Expense %1 of %2").arg(text(data, f::description), amountText(data));
        break;
    case Subject::LeaveRequest:
        resource = v::auditUser;
        details = QStringLiteral("Leave request of %1").arg(text(data, f::teacherName));
        if (!text(data, f::status).isEmpty())
            details += QStringLiteral(" (%1)").arg(text(data, f::status));
        break;
    // These two are watched for their duties alone; returning here skips the write at the end, so
    // they leave no log entry.
    case Subject::PendingAccount:
    case Subject::LoginSession:
        return;
    }

    QString actor = event.actor;
    // A transfer moves people by server code on behalf of whoever accepted it;
    // the change that names the transfer is theirs.
    const QString transferId = text(event.after, f::transferId);
    // Applies to the change that first brings in this transfer id; a later server write to the
    // same record is not credited to whoever accepted the transfer. The id becomes one segment of
    // a document path, so an id with a slash is not looked up.
    if (actor.isEmpty() && !transferId.isEmpty() && transferId != text(event.before, f::transferId)
        && !transferId.contains(QLatin1Char('/')))
        actor = text(read(tx, DocumentPath({c::transfers, transferId})), f::acceptedBy);
    // Stands when no actor is known. Otherwise the name is used, then the e-mail, then the uid, so
    // the entry has some text for who acted.
    QString performedBy = v::auditSystem;
    QString userName;
    QString userEmail;
    if (!actor.isEmpty()) {
        std::tie(userName, userEmail) = person(round, actor, tx);
        performedBy = !userName.isEmpty() ? userName : !userEmail.isEmpty() ? userEmail : actor;
    }
    // The timestamp is when the change was committed, not when this entry is written, so entries
    // from a backlog still show the real time of the change.
    tx.set(DocumentPath({c::auditLogs, server_->newId()}),
           {{f::schoolId, school},
            {f::timestamp, Value(event.commitTime)},
            {f::action, action},
            {f::resource, resource},
            {f::targetId, event.path.id()},
            {f::details, details.trimmed()},
            {f::performedBy, performedBy},
            {f::userName, userName},
            {f::userEmail, userEmail}});
}

// Works in two parts. What other records need, the recount and the account links, is judged from
// the event's two sides; what the student record itself needs is judged from the record as stored
// now.
void SchoolDuties::keepStudent(Round &round, const TriggerEvent &event, Transaction &tx)
{
    const QString school = event.params.value(QStringLiteral("schoolId"));
    if (isActiveStudent(event.before) != isActiveStudent(event.after))
        round.recount.insert(school);

    // The accounts that see this student, before and after.
    for (const auto *side : {&event.before, &event.after}) {
        for (const QString &field : {f::userId, f::parentUserId}) {
            const QString uid = text(*side, field);
            // Creations and deletions queue every account named. An update queues a side only if
            // that account field or the class changed. When the parent changes from P1 to P2, both
            // are queued: P1 must lose the student and P2 must gain it.
            if (!uid.isEmpty()
                && (event.kind() != Kind::Updated || text(event.before, field) != text(event.after, field)
                    || text(event.before, f::className) != text(event.after, f::className)))
                round.links.insert({school, uid});
        }
    }

    if (!event.after)
        return;
    // The change may be older than the record (a backlog after a restart):
    // what is derived follows the record as it is now.
    const auto stored = read(tx, event.path);
    if (!stored)
        return;
    const ValueMap &student = *stored;
    ValueMap changes;
    // Filled in once and then left alone, since the test is whether the field exists. The creation
    // time is preferred, and the commit time of this change stands in when there is none.
    if (!student.contains(f::admissionDate)) {
        const Value created = student.value(f::createdAt);
        changes.insert(f::admissionDate, created.isTimestamp() ? created : Value(event.commitTime));
    }
    putText(changes, student, f::parentPhone, phoneOf(student, primaryParentKey(student)));
    putText(changes, student, f::guardianPhone, phoneOf(student, f::parent3));

    // A parent already set is not replaced. A uid written here returns as a change of parent, and
    // that round refreshes the new account's links.
    if (text(student, f::parentUserId).isEmpty()) {
        const QString uid = parentToJoin(tx, identity_, school, event.path.id(), student);
        if (!uid.isEmpty())
            changes.insert(f::parentUserId, uid);
    }
    // Skipping an empty update is what ends the cycle: the write below comes back as an event,
    // finds the fields as wanted and writes nothing more.
    if (!changes.isEmpty())
        tx.update(event.path, changes);
}

// Adds the teacher to the school's list or renames the entry. Both callers may arrive with an
// unchanged name, so the stored one is compared first.
void SchoolDuties::setTeacherName(Transaction &tx, const QString &school, const QString &uid, const QString &name)
{
    const DocumentPath path({c::schools, school, c::teachers, uid});
    const auto stored = read(tx, path);
    if (!stored || text(stored, f::name) != name)
        tx.set(path, {{f::name, name}});
}

// A school administrator belongs to the organisation of the school, whoever
// made the account or gave it the role: the administrator's screens find the
// group's transfers through the account's organisation.
void SchoolDuties::keepAdminOrganisation(const TriggerEvent &event, Transaction &tx)
{
    if (!event.after)
        return;
    const QString role = text(event.after, f::role);
    std::optional<QString> wanted;  // none: no organisation
    // An administrator gets the organisation of the school. With no school, an id that cannot be
    // one path segment, or a school outside any organisation, nothing is wanted and the field is
    // removed below.
    if (role == v::roleAdmin) {
        const QString school = text(event.after, f::schoolId);
        if (!school.isEmpty() && !school.contains(QLatin1Char('/'))) {
            const QString org = text(read(tx, DocumentPath({c::schools, school})), f::organizationId);
            if (!org.isEmpty())
                wanted = org;
        }
    } else if (text(event.before, f::role) != v::roleAdmin || role == v::roleCentralAdmin) {
        // Only an administrator's organisation is the school's; a central
        // administrator's is an appointment.
        return;
    }
    const bool stored = event.after->contains(f::organizationId);
    if (wanted && text(event.after, f::organizationId) != *wanted)
        tx.update(event.path, {{f::organizationId, *wanted}});
    else if (!wanted && stored)
        tx.update(event.path, {{f::organizationId, Value::deleteField()}});
}

// The other direction of keepAdminOrganisation(): here the school changed, so its administrators
// follow. Other edits of the school stop at the comparison, before the query. A deleted school
// leaves the accounts as they are.
void SchoolDuties::keepSchoolAdminsOrganisation(const TriggerEvent &event, Transaction &tx)
{
    if (!event.after)
        return;
    const QString org = text(event.after, f::organizationId);
    if (org == text(event.before, f::organizationId))
        return;
    const cloud::QuerySnapshot admins = tx.get(Query::collection(CollectionPath::root(c::users))
                                            .whereEqualTo(f::schoolId, event.path.id())
                                            .whereEqualTo(f::role, v::roleAdmin));
    for (const cloud::DocumentSnapshot &admin : admins.documents) {
        if (org.isEmpty()) {
            if (admin.data.contains(f::organizationId))
                tx.update(admin.path, {{f::organizationId, Value::deleteField()}});
        } else if (text(admin.data, f::organizationId) != org) {
            tx.update(admin.path, {{f::organizationId, org}});
        }
    }
}

void SchoolDuties::keepTeacherFromUser(const TriggerEvent &event, Transaction &tx)
{
    // Gives the school in whose list the account belongs, or empty text if it belongs in none.
    // Here only an explicit false makes an account inactive; a missing flag counts as active,
    // unlike for students.
    const auto teacherSchool = [](const std::optional<ValueMap> &user) {
        if (!user || text(user, f::role) != v::roleTeacher || user->value(f::active) == Value(false))
            return QString();
        return text(user, f::schoolId);
    };
    const QString uid = event.path.id();
    const QString before = teacherSchool(event.before);
    const QString after = teacherSchool(event.after);
    // Covers a move, a change of role, a deactivation and a deletion alike. Moving from A to B
    // removes the entry in A and adds one in B below; a deactivation only removes.
    if (!before.isEmpty() && before != after)
        tx.remove(DocumentPath({c::schools, before, c::teachers, uid}));
    if (after.isEmpty())
        return;
    // The name comes from the staff profile, then from the account's display name, then from its
    // e-mail, so that a teacher without a profile can still be told apart in the list.
    QString name;
    const QString profileId = text(event.after, f::staffProfileId);
    if (!profileId.isEmpty())
        name = text(read(tx, DocumentPath({c::schools, after, c::staffProfiles, profileId})), f::displayName).trimmed();
    if (name.isEmpty())
        name = text(event.after, f::displayName).trimmed();
    if (name.isEmpty())
        name = text(event.after, f::email);
    setTeacherName(tx, after, uid, name);
}

// Carries a new name or a newly named account from a staff profile into the teachers list. It does
// not remove entries; that is left to keepTeacherFromUser(). A deleted profile has no uid on its
// new side and stops at the first test.
void SchoolDuties::keepTeacherFromProfile(const TriggerEvent &event, Transaction &tx)
{
    const QString school = event.params.value(QStringLiteral("schoolId"));
    const QString uid = text(event.after, f::userId);
    if (uid.isEmpty() || (event.before && text(event.before, f::displayName) == text(event.after, f::displayName)
                          && text(event.before, f::userId) == uid))
        return;
    // The same conditions as in keepTeacherFromUser(), checked on the account as it is now.
    // Without them, a profile linked to a clerk or to someone who has moved to another school
    // would add that person to this list.
    const auto user = read(tx, DocumentPath({c::users, uid}));
    if (!user || text(user, f::role) != v::roleTeacher || text(user, f::schoolId) != school
        || user->value(f::active) == Value(false))
        return;
    QString name = text(event.after, f::displayName).trimmed();
    if (name.isEmpty())
        name = text(user, f::displayName).trimmed();
    setTeacherName(tx, school, uid, name);
}

// Counts afresh instead of adding or subtracting, so a repeated or late delivery cannot make the
// number drift. The school is written only if the number differs, which also keeps this from
// setting off another change to the school.
void SchoolDuties::recountStudents(const QString &school, Transaction &tx)
{
    const DocumentPath schoolPath({c::schools, school});
    const auto stored = read(tx, schoolPath);
    if (!stored)
        return;
    const qint64 count =
        tx.get(Query::collection(CollectionPath({c::schools, school, c::students})).whereEqualTo(f::active, true))
            .documents.size();
    if (stored->value(f::studentCount) != Value(count))
        tx.update(schoolPath, {{f::studentCount, count}});
}

void SchoolDuties::keepLastPayment(const QString &school, const cloud::Timestamp &paidAt, Transaction &tx)
{
    const DocumentPath schoolPath({c::schools, school});
    const auto stored = read(tx, schoolPath);
    if (!stored)
        return;
    const Value last = stored->value(f::lastPaymentAt);
    // The time only moves forward. If 10:05 is stored, a payment from 10:00 that arrives late
    // changes nothing; a missing or malformed value is replaced.
    if (!last.isTimestamp() || last.toTimestamp() < paidAt)
        tx.update(schoolPath, {{f::lastPaymentAt, Value(paidAt)}});
}

// Rebuilds from the student records which students and classes an account is tied to, as the
// student or as the parent. Two children who are both in 5A give two student ids and the single
// class "5A".
void SchoolDuties::refreshAccountLinks(const QString &school, const QString &uid, Transaction &tx)
{
    const CollectionPath students({c::schools, school, c::students});
    ValueList ids;
    ValueList classes;
    QSet<QString> seen;
    for (const QString &field : {f::userId, f::parentUserId}) {
        for (const cloud::DocumentSnapshot &doc : tx.get(Query::collection(students).whereEqualTo(field, uid)).documents) {
            // A student who names the same account in both fields is found by both queries and
            // must be listed once.
            if (seen.contains(doc.id()))
                continue;
            seen.insert(doc.id());
            ids.append(doc.id());
            const QString className = text(doc.data, f::className);
            if (!className.isEmpty() && !classes.contains(Value(className)))
                classes.append(className);
        }
    }
    const DocumentPath path({c::schools, school, c::accountLinks, uid});
    const auto stored = read(tx, path);
    const ValueMap wanted{{f::studentIds, ids}, {f::classNames, classes}};
    // An account with no students left has no links record at all, rather than one with empty
    // lists.
    if (ids.isEmpty()) {
        if (stored)
            tx.remove(path);
    } else if (stored != wanted) {
        tx.set(path, wanted);
    }
}

}  // namespace

// Connects the duties to the registry. All the handlers share one SchoolDuties object, and with it
// one queue, so changes to different collections in a batch are handled together.
void registerSchoolTriggers(TriggerRegistry &triggers, const std::shared_ptr<cloud::StoreEngine> &store,
                            auth::IdentityService &identity, MailOutbox &outbox)
{
    auto duties = std::make_shared<SchoolDuties>(store->server(), identity, outbox, triggers.consumer());
    // The name in braces is the key under which the handlers find that part of the path. The code
    // above reads "schoolId", so a new pattern inside a school must spell it the same way; the
    // last segment is read from the path itself.
    const QList<std::pair<QString, Subject>> watched = {
        {QStringLiteral("%1/{schoolId}/%2/{id}").arg(c::schools, c::students), Subject::Student},
        {QStringLiteral("%1/{schoolId}/%2/{id}").arg(c::schools, c::grades), Subject::Grade},
        {QStringLiteral("%1/{schoolId}/%2/{id}").arg(c::schools, c::feeRecords), Subject::FeeRecord},
        {QStringLiteral("%1/{schoolId}/%2/{id}").arg(c::schools, c::payments), Subject::Payment},
        {QStringLiteral("%1/{schoolId}/%2/{id}").arg(c::schools, c::attendance), Subject::Attendance},
        {QStringLiteral("%1/{schoolId}/%2/{id}").arg(c::schools, c::staffProfiles), Subject::StaffProfile},
        {QStringLiteral("%1/{uid}").arg(c::users), Subject::User},
        {QStringLiteral("%1/{schoolId}").arg(c::schools), Subject::School},
        {QStringLiteral("%1/{email}").arg(c::parentSchoolLinks), Subject::ParentLink},
        {QStringLiteral("%1/{schoolId}/%2/{email}").arg(c::schools, c::parentLinks), Subject::SchoolParentLink},
        {QStringLiteral("%1/{id}").arg(c::pendingParentAccounts), Subject::PendingAccount},
        {QStringLiteral("%1/{schoolId}/%2/{id}").arg(c::schools, c::loginSessions), Subject::LoginSession},
        {QStringLiteral("%1/{schoolId}/%2/{id}").arg(c::schools, c::userPrivileges), Subject::UserPrivileges},
        {QStringLiteral("%1/{schoolId}/%2/{id}").arg(c::schools, c::announcements), Subject::Announcement},
        {QStringLiteral("%1/{schoolId}/%2/{id}").arg(c::schools, c::timetable), Subject::Timetable},
        {QStringLiteral("%1/{schoolId}/%2/{id}").arg(c::schools, c::substitutes), Subject::Substitute},
        {QStringLiteral("%1/{schoolId}/%2/{id}").arg(c::schools, c::subjects), Subject::SchoolSubject},
        {QStringLiteral("%1/{schoolId}/%2/{id}").arg(c::schools, c::feeTemplates), Subject::FeeTemplate},
        {QStringLiteral("%1/{schoolId}/%2/{id}").arg(c::schools, c::expenses), Subject::Expense},
        {QStringLiteral("%1/{schoolId}/%2/{id}").arg(c::schools, c::leaveRequests), Subject::LeaveRequest},
    };
    // The handlers own the duties, so they live exactly as long as the registry's entries.
    for (const auto &[pattern, subject] : watched) {
        // Only queues the event; the transaction is left unused until the batch is complete. The
        // subject is captured through an initialiser because C++17 does not allow a structured
        // binding to be captured by its plain name.
        triggers.onWrite(pattern, [duties, subject = subject](const TriggerEvent &event, Transaction &) {
            duties->collect(subject, event);
        });
    }
    // Without this call the queue would grow and no duty would run. It receives the transaction in
    // which all the reads and writes above are made.
    triggers.afterBatch([duties](Transaction &tx) { duties->flush(tx); });
}

}  // namespace lorvane::server
