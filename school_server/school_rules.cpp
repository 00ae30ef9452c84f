#include "school_server/school_rules.h"

#include "records/school_records.h"
#include "school_server/score_draft_rules.h"

#include <QHash>

namespace lorvane::server {

namespace c = records::collection;
namespace f = records::field;
namespace v = records::value;

using cloud::DocumentPath;
using cloud::Value;
using cloud::ValueMap;

namespace {

// ---- Facts about the caller -------------------------------------------------

const QStringList kStaffRoles = {v::roleAdmin, v::roleTeacher, v::roleAccountant};

QString schoolOf(const RuleRequest &r)
{
    return r.param(QStringLiteral("schoolId"));
}

bool hasRoleIn(const RuleRequest &r, const QString &role)
{
    return r.signedIn() && r.auth()->role == role && r.auth()->isMemberOf(schoolOf(r));
}

bool isAdmin(const RuleRequest &r) { return hasRoleIn(r, v::roleAdmin); }
bool isTeacher(const RuleRequest &r) { return hasRoleIn(r, v::roleTeacher); }
bool isAccountant(const RuleRequest &r) { return hasRoleIn(r, v::roleAccountant); }

bool isStaff(const RuleRequest &r)
{
    return r.signedIn() && kStaffRoles.contains(r.auth()->role) && r.auth()->isMemberOf(schoolOf(r));
}

// Any account of the school: staff, its students and the parents it made.
bool isMember(const RuleRequest &r)
{
    return r.signedIn() && r.auth()->isMemberOf(schoolOf(r));
}

QString textIn(const std::optional<ValueMap> &map, const QString &field)
{
    if (!map)
        return {};
    const Value value = map->value(field);
    return value.isString() ? value.toString() : QString();
}

// A central administrator overseeing the school through its organisation.
bool isCentralAdminOfSchool(const RuleRequest &r)
{
    if (!r.signedIn() || !r.auth()->isCentralAdmin() || r.auth()->organizationId.isEmpty())
        return false;
    const auto school = r.reader().read(DocumentPath({c::schools, schoolOf(r)}));
    return textIn(school, f::organizationId) == r.auth()->organizationId;
}

// Everyone who reads a school's records as a whole.
bool readsSchool(const RuleRequest &r)
{
    return r.isOperator() || isStaff(r) || isCentralAdminOfSchool(r);
}

bool readsMoney(const RuleRequest &r)
{
    return r.isOperator() || isAdmin(r) || isAccountant(r) || isCentralAdminOfSchool(r);
}

// The student record is the caller's own, or the caller's child's.
bool ownsStudent(const RuleRequest &r, const QString &studentId)
{
    if (!r.signedIn() || studentId.isEmpty())
        return false;
    const auto student = r.reader().read(DocumentPath({c::schools, schoolOf(r), c::students, studentId}));
    const QString uid = r.auth()->uid;
    return textIn(student, f::userId) == uid || textIn(student, f::parentUserId) == uid;
}

// What the server keeps about the students an account may see in this school.
std::optional<ValueMap> accountLinks(const RuleRequest &r)
{
    if (!r.signedIn())
        return std::nullopt;
    return r.reader().read(DocumentPath({c::schools, schoolOf(r), c::accountLinks, r.auth()->uid}));
}

bool linkedToSchool(const RuleRequest &r)
{
    return accountLinks(r).has_value();
}

// A class in which the caller, or a child of the caller, sits.
bool linkedToClass(const RuleRequest &r, const QString &className)
{
    const auto links = accountLinks(r);
    if (!links || className.isEmpty())
        return false;
    const Value classNames = links->value(f::classNames);
    for (const Value &name : classNames.toList())
        if (name.isString() && name.toString() == className)
            return true;
    return false;
}

// An accountant holding one of the finance privileges; an empty (or missing)
// list holds them all.
bool accountantMayAny(const RuleRequest &r, const QStringList &wanted)
{
    if (!isAccountant(r))
        return false;
    const auto privileges =
        r.reader().read(DocumentPath({c::schools, schoolOf(r), c::userPrivileges, r.auth()->uid}));
    if (!privileges)
        return true;
    const Value keys = privileges->value(f::accountantPrivileges);
    if (!keys.isList() || keys.toList().isEmpty())
        return true;
    for (const Value &key : keys.toList())
        if (key.isString() && wanted.contains(key.toString()))
            return true;
    return false;
}

bool accountantMay(const RuleRequest &r, const QString &privilege)
{
    return accountantMayAny(r, {privilege});
}

// What each kind of money record shows to an accountant: the finance tabs
// that show it, by the privilege that opens them. Payments are the ledger
// (recording, the collection totals, the history, the term report); fee
// records stand behind every tab, since each shows what is owed; expenses
// appear in the totals, the reports and the billing screens.
const QStringList kPaymentReaders = {v::receivePayments, v::viewDailyCollections, v::viewWeeklyMonthly,
                                     v::viewFullHistory, v::viewReports};
const QStringList kFeeRecordReaders = {v::receivePayments, v::viewDailyCollections, v::viewWeeklyMonthly,
                                       v::viewFullHistory, v::manageBilling, v::viewReports};
const QStringList kExpenseReaders = {v::viewDailyCollections, v::viewWeeklyMonthly, v::manageBilling,
                                     v::viewReports};

// Everyone but accountants reads a school's money as a whole by role; an
// accountant by the finance privileges the record's kind asks for.
bool readsMoneyOf(const RuleRequest &r, const QStringList &privileges)
{
    return r.isOperator() || isAdmin(r) || isCentralAdminOfSchool(r) || accountantMayAny(r, privileges);
}

// The school's grade workflow; a school without one works as "1step".
QString gradeWorkflowOf(const RuleRequest &r)
{
    const auto school = r.reader().read(DocumentPath({c::schools, schoolOf(r)}));
    const QString workflow = textIn(school, f::gradeWorkflow);
    return workflow.isEmpty() ? QStringLiteral("1step") : workflow;
}

// ---- Building blocks --------------------------------------------------------

const Rule operatorOnly = [](const RuleRequest &r) { return r.isOperator(); };
const Rule adminOnly = [](const RuleRequest &r) { return r.isOperator() || isAdmin(r); };

CollectionRules readWrite(const Rule &read, const Rule &write)
{
    CollectionRules rules;
    rules.get = read;
    rules.list = read;
    rules.create = write;
    rules.update = write;
    rules.remove = write;
    return rules;
}

QString schoolPattern(const QString &collectionId, const QString &docParam)
{
    return QStringLiteral("%1/{schoolId}/%2/{%3}").arg(c::schools, collectionId, docParam);
}

// ---- People -------------------------------------------------------------------

// Fields that tie a student record to sign-in accounts; only the server sets
// them, since they decide who may read the child's records.
const QStringList kStudentAccountFields = {f::userId, f::parentUserId};

void addStudentRules(RuleSet &rules)
{
    CollectionRules students;
    const auto ownedThrough = [](const QString &field) {
        return [field](const RuleRequest &r) {
            return r.signedIn() && !r.auth()->uid.isEmpty() && r.resourceText(field) == r.auth()->uid;
        };
    };
    const Rule read = anyOf({[](const RuleRequest &r) { return readsSchool(r); }, ownedThrough(f::userId),
                             ownedThrough(f::parentUserId)});
    students.get = read;
    students.list = read;
    students.create = [](const RuleRequest &r) {
        if (r.isOperator())
            return true;
        return isAdmin(r) && !r.incoming().contains(f::userId) && !r.incoming().contains(f::parentUserId);
    };
    students.update = [](const RuleRequest &r) {
        return r.isOperator() || (isAdmin(r) && !r.changesAny(kStudentAccountFields));
    };
    students.remove = adminOnly;
    rules.add(schoolPattern(c::students, QStringLiteral("studentId")), std::move(students));

    rules.add(schoolPattern(c::staffProfiles, QStringLiteral("profileId")),
              readWrite([](const RuleRequest &r) { return readsSchool(r); }, adminOnly));
}

// Parents' e-mail links. A school keeps the addresses it links under its own
// records, which only its administrators reach; the server keeps from them
// which school linked an address first (parentSchoolLinks), which no client
// but the platform operator reaches at all. So no answer a school gets,
// to a read or a write, depends on whether another school linked an address.
void addParentLinkRules(RuleSet &rules)
{
    rules.add(schoolPattern(c::parentLinks, QStringLiteral("email")), readWrite(adminOnly, adminOnly));
    rules.add(QStringLiteral("%1/{email}").arg(c::parentSchoolLinks), readWrite(operatorOnly, operatorOnly));
}

// The audit log is written by the server side only.
void addAuditRules(RuleSet &rules)
{
    CollectionRules audit;
    const Rule read = [](const RuleRequest &r) {
        if (r.isOperator())
            return true;
        if (!r.signedIn())
            return false;
        const QString school = r.resourceText(f::schoolId);
        if (r.auth()->isAdminOf(school))
            return true;
        if (!r.auth()->isCentralAdmin() || r.auth()->organizationId.isEmpty() || school.isEmpty())
            return false;
        return textIn(r.reader().read(DocumentPath({c::schools, school})), f::organizationId)
               == r.auth()->organizationId;
    };
    audit.get = read;
    audit.list = read;
    rules.add(QStringLiteral("%1/{entryId}").arg(c::auditLogs), std::move(audit));
}

// ---- Money ----------------------------------------------------------------------

void addMoneyRules(RuleSet &rules)
{
    const auto readOwnMoney = [](const QStringList &privileges) -> Rule {
        return [privileges](const RuleRequest &r) {
            return readsMoneyOf(r, privileges) || ownsStudent(r, r.resourceText(f::studentId));
        };
    };

    // Payments are never edited once recorded.
    CollectionRules payments;
    payments.get = readOwnMoney(kPaymentReaders);
    payments.list = payments.get;
    payments.create = [](const RuleRequest &r) {
        return r.isOperator() || isAdmin(r) || accountantMay(r, v::receivePayments);
    };
    payments.update = operatorOnly;
    payments.remove = operatorOnly;
    rules.add(schoolPattern(c::payments, QStringLiteral("paymentId")), std::move(payments));

    // Allocating a payment touches only what was paid of a fee record.
    const QStringList allocationFields = {f::paid, f::status, f::updatedAt};
    const Rule bills = [](const RuleRequest &r) {
        return r.isOperator() || isAdmin(r) || accountantMay(r, v::manageBilling);
    };
    CollectionRules fees;
    fees.get = readOwnMoney(kFeeRecordReaders);
    fees.list = fees.get;
    fees.create = [bills](const RuleRequest &r) {
        // An organisation pushes its fee items to its schools.
        return bills(r) || (isCentralAdminOfSchool(r) && r.incomingText(f::source) == v::groupTemplateSource);
    };
    fees.update = [bills, allocationFields](const RuleRequest &r) {
        return bills(r) || (accountantMay(r, v::receivePayments) && r.changesOnly(allocationFields));
    };
    fees.remove = bills;
    rules.add(schoolPattern(c::feeRecords, QStringLiteral("feeId")), std::move(fees));

    const Rule readMoney = [](const RuleRequest &r) { return readsMoney(r); };
    rules.add(schoolPattern(c::feeTemplates, QStringLiteral("templateId")), readWrite(readMoney, bills));
    const Rule readExpenses = [](const RuleRequest &r) { return readsMoneyOf(r, kExpenseReaders); };
    rules.add(schoolPattern(c::expenses, QStringLiteral("expenseId")), readWrite(readExpenses, bills));

    // The gateway's keys are sealed and written by the server's vault alone
    // (the savePaymentConfig callable) and read by server code alone; which
    // keys are saved is shown to the school's staff. Clients may only remove
    // them, as the deletion of a school does.
    CollectionRules keys;
    keys.remove = adminOnly;
    rules.add(QStringLiteral("%1/{schoolId}/%2/%3").arg(c::schools, c::gatewayCredentials, records::gatewayKeysId),
              std::move(keys));
    CollectionRules saved;
    saved.get = [](const RuleRequest &r) { return r.isOperator() || isStaff(r); };
    saved.remove = adminOnly;
    rules.add(QStringLiteral("%1/{schoolId}/%2/%3").arg(c::schools, c::gatewayCredentials, records::gatewaySavedId),
              std::move(saved));
}

// ---- Academics and staff matters --------------------------------------------

void addAcademicRules(RuleSet &rules)
{
    // Read by everyone who belongs to the school, children's parents included.
    const Rule schoolWide = [](const RuleRequest &r) { return readsSchool(r) || isMember(r) || linkedToSchool(r); };
    const Rule teaching = [](const RuleRequest &r) { return r.isOperator() || isAdmin(r) || isTeacher(r); };

    rules.add(schoolPattern(c::subjects, QStringLiteral("subjectId")), readWrite(schoolWide, adminOnly));
    rules.add(schoolPattern(c::timetable, QStringLiteral("timetableId")), readWrite(schoolWide, adminOnly));
    rules.add(schoolPattern(c::announcements, QStringLiteral("announcementId")), readWrite(schoolWide, adminOnly));
    // The teachers list is kept by the server side from the teacher accounts.
    rules.add(schoolPattern(c::teachers, QStringLiteral("teacherId")), readWrite(schoolWide, operatorOnly));

    // The organisation's broadcasts go to an audience: the school's
    // administrators and overseers read them all, everyone else only those
    // meant for everyone or for their role.
    const Rule readNotifications = anyOf({
        [](const RuleRequest &r) { return r.isOperator() || isAdmin(r) || isCentralAdminOfSchool(r); },
        [](const RuleRequest &r) {
            if (!isMember(r) && !linkedToSchool(r))
                return false;
            const QString audience = r.resourceText(f::audience);
            if (audience == v::audienceAll)
                return true;
            const QString role = r.auth()->role;
            return (audience == v::audienceParents && role == v::roleParent)
                   || (audience == v::audienceStudents && role == v::roleStudent)
                   || (audience == v::audienceTeachers && role == v::roleTeacher);
        },
    });
    CollectionRules notifications = readWrite(readNotifications, adminOnly);
    notifications.create = [](const RuleRequest &r) {
        return r.isOperator() || isAdmin(r) || isCentralAdminOfSchool(r);
    };
    rules.add(schoolPattern(c::notifications, QStringLiteral("notificationId")), std::move(notifications));

    // Grade submissions: teachers submit, administrators approve, reject and
    // publish; students and parents see the published ones of their class. A
    // teacher's sheet enters the school's workflow at its start and only the
    // administrator moves it on, so a teacher never publishes past a review.
    CollectionRules grades;
    const Rule readGrades = [](const RuleRequest &r) {
        return readsSchool(r)
               || (r.resourceText(f::status) == v::gradePublished && linkedToClass(r, r.resourceText(f::className)));
    };
    grades.get = readGrades;
    grades.list = readGrades;
    grades.create = [](const RuleRequest &r) {
        if (r.isOperator() || isAdmin(r))
            return true;
        if (!isTeacher(r) || r.incomingText(f::teacherId) != r.auth()->uid)
            return false;
        const bool direct = gradeWorkflowOf(r) == v::gradeWorkflowDirect;
        if (r.incoming().contains(f::approvedAt) || r.incoming().contains(f::rejectedAt))
            return false;
        if (!direct && r.incoming().contains(f::publishedAt))
            return false;
        return r.incomingText(f::status) == (direct ? v::gradePublished : v::gradePending);
    };
    grades.update = [](const RuleRequest &r) {
        if (r.isOperator() || isAdmin(r))
            return true;
        // Their own sheet, while it waits for review or after it was sent back;
        // a resubmission returns it to "pending" and nothing further.
        if (!isTeacher(r) || r.resourceText(f::teacherId) != r.auth()->uid
            || r.incomingText(f::teacherId) != r.auth()->uid)
            return false;
        const QString before = r.resourceText(f::status);
        const QString after = r.incomingText(f::status);
        if (before != v::gradePending && before != v::gradeRejected)
            return false;
        if (after != before && !(before == v::gradeRejected && after == v::gradePending))
            return false;
        return !r.changesAny({f::approvedAt, f::publishedAt, f::rejectedAt});
    };
    grades.remove = adminOnly;
    rules.add(schoolPattern(c::grades, QStringLiteral("gradeId")), std::move(grades));

    CollectionRules attendance;
    const Rule readAttendance = [](const RuleRequest &r) {
        return readsSchool(r) || linkedToClass(r, r.resourceText(f::className));
    };
    attendance.get = readAttendance;
    attendance.list = readAttendance;
    attendance.create = teaching;
    attendance.update = teaching;
    attendance.remove = adminOnly;
    rules.add(schoolPattern(c::attendance, QStringLiteral("attendanceId")), std::move(attendance));

    CollectionRules cardNotes;
    const Rule readCardNotes = [](const RuleRequest &r) {
        return readsSchool(r) || ownsStudent(r, r.resourceText(f::studentId));
    };
    cardNotes.get = readCardNotes;
    cardNotes.list = readCardNotes;
    cardNotes.create = teaching;
    cardNotes.update = teaching;
    cardNotes.remove = adminOnly;
    rules.add(schoolPattern(c::reportCardMeta, QStringLiteral("metaId")), std::move(cardNotes));

    // A teacher answers the cover assigned to them: accepting confirms it,
    // declining deletes it.
    const auto isAssignee = [](const RuleRequest &r) {
        return isTeacher(r) && r.resourceText(f::substituteId) == r.auth()->uid;
    };
    CollectionRules substitutes = readWrite([](const RuleRequest &r) { return readsSchool(r); }, adminOnly);
    substitutes.update = [isAssignee](const RuleRequest &r) {
        return r.isOperator() || isAdmin(r)
               || (isAssignee(r) && r.changesOnly({f::status, f::confirmedAt}));
    };
    substitutes.remove = [isAssignee](const RuleRequest &r) { return r.isOperator() || isAdmin(r) || isAssignee(r); };
    rules.add(schoolPattern(c::substitutes, QStringLiteral("substituteId")), std::move(substitutes));

    // Leave: a teacher asks for their own; administrators review.
    CollectionRules leave;
    const Rule readLeave = [](const RuleRequest &r) {
        return r.isOperator() || isAdmin(r) || isCentralAdminOfSchool(r)
               || (isTeacher(r) && r.resourceText(f::teacherId) == r.auth()->uid);
    };
    leave.get = readLeave;
    leave.list = readLeave;
    leave.create = [](const RuleRequest &r) {
        if (r.isOperator() || isAdmin(r))
            return true;
        return isTeacher(r) && r.incomingText(f::teacherId) == r.auth()->uid
               && r.incomingText(f::status) == v::leavePending;
    };
    leave.update = adminOnly;
    leave.remove = adminOnly;
    rules.add(schoolPattern(c::leaveRequests, QStringLiteral("requestId")), std::move(leave));
}

}  // namespace

void addSchoolRecordRules(RuleSet &rules)
{
    addStudentRules(rules);
    addParentLinkRules(rules);
    addAuditRules(rules);
    addMoneyRules(rules);
    addAcademicRules(rules);
    addScoreDraftRules(rules);
    // accountLinks: no rule, server code only.
}

}  // namespace lorvane::server
