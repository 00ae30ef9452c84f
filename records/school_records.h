#pragma once

// The stored shapes of a school's records: collection names, field names and the
// stored values that mean something. Every writer and reader spells them through
// these constants, so that a misspelt field fails to compile instead of silently
// writing a second field. The application (lib/) and the school's server side
// (school_server/) both link this library, so the two cannot drift apart; the
// generic machinery in platform/ does not link it.

#include "platform/cloud/path.h"
#include "platform/cloud/value.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace lorvane::records {

namespace collection {
// Top level.
inline const QString schools = QStringLiteral("schools");
inline const QString users = QStringLiteral("users");
// Server-only: the school that first linked each parent address (the
// document's id), kept from the schools' own parentLinks.
inline const QString parentSchoolLinks = QStringLiteral("parentSchoolLinks");
inline const QString organizations = QStringLiteral("organizations");
inline const QString auditLogs = QStringLiteral("auditLogs");
// Under schools/{schoolId}.
inline const QString students = QStringLiteral("students");
inline const QString staffProfiles = QStringLiteral("staffProfiles");
inline const QString userPrivileges = QStringLiteral("userPrivileges");
inline const QString payments = QStringLiteral("payments");
inline const QString feeRecords = QStringLiteral("feeRecords");
inline const QString feeTemplates = QStringLiteral("feeTemplates");
inline const QString expenses = QStringLiteral("expenses");
inline const QString subjects = QStringLiteral("subjects");
inline const QString teachers = QStringLiteral("teachers");
inline const QString timetable = QStringLiteral("timetable");
inline const QString substitutes = QStringLiteral("substitutes");
inline const QString leaveRequests = QStringLiteral("leaveRequests");
inline const QString announcements = QStringLiteral("announcements");
inline const QString reportCardMeta = QStringLiteral("reportCardMeta");
inline const QString notifications = QStringLiteral("notifications");
inline const QString grades = QStringLiteral("grades");
inline const QString attendance = QStringLiteral("attendance");
inline const QString loginSessions = QStringLiteral("loginSessions");
// The parents' addresses the school links to its pupils, one document per
// address (its id), written by the school's imports and parent saves: the
// server gives each one an account.
inline const QString parentLinks = QStringLiteral("parentLinks");
// Transfers of people between the schools of an organisation.
inline const QString transfers = QStringLiteral("transfers");
// Payment gateway credentials: the keys themselves (written by administrators,
// read by the server side only) and which of them have been saved (readable).
inline const QString gatewayCredentials = QStringLiteral("gatewayCredentials");
// Server-only: which students an account may see (its own record, a parent's
// children) and their classes, so that the rules can decide by one read.
inline const QString accountLinks = QStringLiteral("accountLinks");
// Server-only queues: SMS messages and payment-link requests.
inline const QString smsOutbox = QStringLiteral("smsOutbox");
inline const QString paymentLinkRequests = QStringLiteral("paymentLinkRequests");
// Server-only: how many texts each school sent on a day, id "{schoolId}_{yyyy-MM-dd}".
inline const QString smsDailyCounts = QStringLiteral("smsDailyCounts");
// Server-only: parent accounts waiting for their identity account.
inline const QString pendingParentAccounts = QStringLiteral("pendingParentAccounts");
// Under organizations/{orgId}.
inline const QString feeStructure = QStringLiteral("feeStructure");
// Documents anyone signed in may read, to time a round trip to the store.
inline const QString ping = QStringLiteral("_ping");
}  // namespace collection

// Documents of gatewayCredentials.
inline const QString gatewayKeysId = QStringLiteral("keys");
inline const QString gatewaySavedId = QStringLiteral("saved");
// A gateway's key fields in them: the gateway's id and one of these
// ("paystackPublicKey", "paystackSecretKey").
inline const QString gatewayPublicKeySuffix = QStringLiteral("PublicKey");
inline const QString gatewaySecretKeySuffix = QStringLiteral("SecretKey");

// The id of the one saved timetable document.
inline const QString currentTimetableId = QStringLiteral("current");

namespace field {
// Shared by many records.
inline const QString createdAt = QStringLiteral("createdAt");
inline const QString updatedAt = QStringLiteral("updatedAt");
inline const QString name = QStringLiteral("name");
inline const QString status = QStringLiteral("status");
inline const QString active = QStringLiteral("active");
inline const QString schoolId = QStringLiteral("schoolId");
inline const QString role = QStringLiteral("role");
inline const QString email = QStringLiteral("email");
inline const QString phone = QStringLiteral("phone");
inline const QString address = QStringLiteral("address");
inline const QString displayName = QStringLiteral("displayName");
inline const QString userId = QStringLiteral("userId");
inline const QString amount = QStringLiteral("amount");
inline const QString category = QStringLiteral("category");
inline const QString description = QStringLiteral("description");
inline const QString date = QStringLiteral("date");
inline const QString className = QStringLiteral("className");
inline const QString studentId = QStringLiteral("studentId");
inline const QString studentName = QStringLiteral("studentName");
inline const QString term = QStringLiteral("term");
inline const QString academicYear = QStringLiteral("academicYear");
inline const QString type = QStringLiteral("type");
inline const QString subject = QStringLiteral("subject");

// The school document.
inline const QString region = QStringLiteral("region");
inline const QString district = QStringLiteral("district");
inline const QString contactEmail = QStringLiteral("contactEmail");
inline const QString contactPhone = QStringLiteral("contactPhone");
inline const QString principalName = QStringLiteral("principalName");
inline const QString motto = QStringLiteral("motto");
inline const QString logoUrl = QStringLiteral("logoUrl");
inline const QString suspendedAt = QStringLiteral("suspendedAt");
inline const QString organizationId = QStringLiteral("organizationId");
inline const QString organizationType = QStringLiteral("organizationType");
inline const QString studentCount = QStringLiteral("studentCount");
// Set by the operator once a school is known to be real: texts go out only
// from such schools.
inline const QString smsConfirmed = QStringLiteral("smsConfirmed");
inline const QString gradeWorkflow = QStringLiteral("gradeWorkflow");
inline const QString setupComplete = QStringLiteral("setupComplete");
inline const QString currentTerm = QStringLiteral("currentTerm");
inline const QString termStartDate = QStringLiteral("termStartDate");
inline const QString termEndDate = QStringLiteral("termEndDate");
inline const QString adminPreferences = QStringLiteral("adminPreferences");
inline const QString paymentConfig = QStringLiteral("paymentConfig");
inline const QString imagePolicy = QStringLiteral("imagePolicy");
inline const QString staffIdPrefix = QStringLiteral("staffIdPrefix");
inline const QString studentIdPrefix = QStringLiteral("studentIdPrefix");
inline const QString studentIdLastNumber = QStringLiteral("studentIdLastNumber");
inline const QString staffIdLastNumber = QStringLiteral("staffIdLastNumber");
inline const QString lockedAdminUid = QStringLiteral("lockedAdminUid");
inline const QString acquisitionSource = QStringLiteral("acquisitionSource");
inline const QString acquisitionSourceDetail = QStringLiteral("acquisitionSourceDetail");
inline const QString lastPaymentAt = QStringLiteral("lastPaymentAt");
// Inside paymentConfig.
inline const QString mode = QStringLiteral("mode");
inline const QString gateway = QStringLiteral("gateway");
inline const QString acceptedMethods = QStringLiteral("acceptedMethods");

// Students.
inline const QString firstName = QStringLiteral("firstName");
inline const QString lastName = QStringLiteral("lastName");
inline const QString otherNames = QStringLiteral("otherNames");
inline const QString gender = QStringLiteral("gender");
inline const QString dateOfBirth = QStringLiteral("dateOfBirth");
inline const QString admissionNumber = QStringLiteral("admissionNumber");
inline const QString house = QStringLiteral("house");
inline const QString medicalInfo = QStringLiteral("medicalInfo");
inline const QString religion = QStringLiteral("religion");
inline const QString parent1 = QStringLiteral("parent1");
inline const QString parent2 = QStringLiteral("parent2");
inline const QString parent3 = QStringLiteral("parent3");
inline const QString primaryParent = QStringLiteral("primaryParent");
// On a parent map: the administrator confirmed that this parent's e-mail may
// lead to one account with parents of other names (children of one family
// whose parents' names were typed differently, say).
inline const QString sharedEmailConfirmed = QStringLiteral("sharedEmailConfirmed");
inline const QString childNotLivingWithParents = QStringLiteral("childNotLivingWithParents");
inline const QString deactivationReason = QStringLiteral("deactivationReason");
inline const QString deactivatedAt = QStringLiteral("deactivatedAt");
inline const QString enrollmentDate = QStringLiteral("enrollmentDate");
inline const QString parentUserId = QStringLiteral("parentUserId");
inline const QString admissionDate = QStringLiteral("admissionDate");
inline const QString guardianPhone = QStringLiteral("guardianPhone");
inline const QString parentPhone = QStringLiteral("parentPhone");
// Inside a parent map.
inline const QString occupation = QStringLiteral("occupation");
inline const QString residentialAddress = QStringLiteral("residentialAddress");
inline const QString digitalAddress = QStringLiteral("digitalAddress");
inline const QString isDeceased = QStringLiteral("isDeceased");
inline const QString relationship = QStringLiteral("relationship");

// Staff profiles.
inline const QString joinDate = QStringLiteral("joinDate");
inline const QString contractEndDate = QStringLiteral("contractEndDate");
inline const QString nationalId = QStringLiteral("nationalId");
inline const QString employeeId = QStringLiteral("employeeId");
inline const QString employmentType = QStringLiteral("employmentType");
inline const QString tier = QStringLiteral("tier");
inline const QString teacherType = QStringLiteral("teacherType");
inline const QString assignedClasses = QStringLiteral("assignedClasses");
inline const QString teachingSubjects = QStringLiteral("teachingSubjects");
inline const QString inviteStatus = QStringLiteral("inviteStatus");
inline const QString qualification = QStringLiteral("qualification");
inline const QString staffProfileId = QStringLiteral("staffProfileId");
inline const QString emergencyContactName = QStringLiteral("emergencyContactName");
inline const QString emergencyContactPhone = QStringLiteral("emergencyContactPhone");
inline const QString emergencyContactRelation = QStringLiteral("emergencyContactRelation");
inline const QString position = QStringLiteral("position");
inline const QString department = QStringLiteral("department");
inline const QString salaryGrade = QStringLiteral("salaryGrade");
inline const QString qualificationInstitution = QStringLiteral("qualificationInstitution");
inline const QString qualificationYear = QStringLiteral("qualificationYear");
inline const QString certificationNumber = QStringLiteral("certificationNumber");

// User privileges.
inline const QString allowedTabs = QStringLiteral("allowedTabs");
inline const QString updatedBy = QStringLiteral("updatedBy");
inline const QString accountantPrivileges = QStringLiteral("accountantPrivileges");

// Organisations.
inline const QString schoolIds = QStringLiteral("schoolIds");
inline const QString ownerUserId = QStringLiteral("ownerUserId");

// Audit log.
inline const QString timestamp = QStringLiteral("timestamp");
inline const QString action = QStringLiteral("action");
inline const QString resource = QStringLiteral("resource");
inline const QString targetId = QStringLiteral("targetId");
inline const QString details = QStringLiteral("details");
inline const QString performedBy = QStringLiteral("performedBy");
inline const QString userName = QStringLiteral("userName");
inline const QString userEmail = QStringLiteral("userEmail");

// Payments.
inline const QString method = QStringLiteral("method");
inline const QString templateId = QStringLiteral("templateId");
inline const QString reference = QStringLiteral("reference");
inline const QString notes = QStringLiteral("notes");
inline const QString recordedBy = QStringLiteral("recordedBy");
inline const QString recordedByName = QStringLiteral("recordedByName");
// The reference a payment method asks for.
inline const QString transactionId = QStringLiteral("transactionId");
inline const QString receiptNumber = QStringLiteral("receiptNumber");
inline const QString chequeNumber = QStringLiteral("chequeNumber");
inline const QString bankName = QStringLiteral("bankName");
inline const QString mobileNumber = QStringLiteral("mobileNumber");

// Fee records.
inline const QString feeName = QStringLiteral("feeName");
inline const QString paid = QStringLiteral("paid");
inline const QString amountPaid = QStringLiteral("amountPaid");
// An older name of a fee record's className.
inline const QString legacyClass = QStringLiteral("class");
inline const QString dueDate = QStringLiteral("dueDate");
inline const QString source = QStringLiteral("source");

// Subjects.
inline const QString id = QStringLiteral("id");
inline const QString periodsPerWeek = QStringLiteral("periodsPerWeek");
inline const QString isHighCognitive = QStringLiteral("isHighCognitive");
inline const QString requiresIctLab = QStringLiteral("requiresIctLab");
inline const QString isNaCCA = QStringLiteral("isNaCCA");
inline const QString isActive = QStringLiteral("isActive");
inline const QString order = QStringLiteral("order");

// Timetable.
inline const QString schedule = QStringLiteral("schedule");
inline const QString streamCount = QStringLiteral("streamCount");
inline const QString savedAt = QStringLiteral("savedAt");

// Substitutes.
inline const QString substituteId = QStringLiteral("substituteId");
inline const QString substituteName = QStringLiteral("substituteName");
inline const QString assignedByUid = QStringLiteral("assignedByUid");
inline const QString assignedByRole = QStringLiteral("assignedByRole");
inline const QString assignedAt = QStringLiteral("assignedAt");
inline const QString confirmedAt = QStringLiteral("confirmedAt");

// Leave requests.
inline const QString teacherId = QStringLiteral("teacherId");
inline const QString teacherName = QStringLiteral("teacherName");
inline const QString startDate = QStringLiteral("startDate");
inline const QString endDate = QStringLiteral("endDate");
inline const QString reason = QStringLiteral("reason");
inline const QString adminNote = QStringLiteral("adminNote");
inline const QString reviewedAt = QStringLiteral("reviewedAt");

// Announcements.
inline const QString title = QStringLiteral("title");
inline const QString body = QStringLiteral("body");
inline const QString targetRoles = QStringLiteral("targetRoles");
inline const QString pinned = QStringLiteral("pinned");
inline const QString createdBy = QStringLiteral("createdBy");
inline const QString createdByUid = QStringLiteral("createdByUid");
inline const QString imageUrls = QStringLiteral("imageUrls");

// Report-card details.
inline const QString competencies = QStringLiteral("competencies");
inline const QString conduct = QStringLiteral("conduct");
inline const QString attitude = QStringLiteral("attitude");
inline const QString interest = QStringLiteral("interest");
inline const QString formTeacherRemarks = QStringLiteral("formTeacherRemarks");
inline const QString headTeacherRemarks = QStringLiteral("headTeacherRemarks");
inline const QString updatedByName = QStringLiteral("updatedByName");

// Grade submissions.
inline const QString approvedAt = QStringLiteral("approvedAt");
inline const QString publishedAt = QStringLiteral("publishedAt");
inline const QString rejectedAt = QStringLiteral("rejectedAt");

// Users (besides the shared fields).
inline const QString photoUrl = QStringLiteral("photoUrl");
inline const QString fcmTokens = QStringLiteral("fcmTokens");

// Login sessions.
inline const QString loginAt = QStringLiteral("loginAt");
inline const QString logoutAt = QStringLiteral("logoutAt");
inline const QString durationSeconds = QStringLiteral("durationSeconds");
inline const QString deviceType = QStringLiteral("deviceType");

// Attendance days and grade submissions: one row per student in `records`.
inline const QString records = QStringLiteral("records");
inline const QString submittedAt = QStringLiteral("submittedAt");
inline const QString sbaWeight = QStringLiteral("sbaWeight");
inline const QString examWeight = QStringLiteral("examWeight");
// Inside a row.
inline const QString note = QStringLiteral("note");
inline const QString remarks = QStringLiteral("remarks");
inline const QString score = QStringLiteral("score");
inline const QString grade = QStringLiteral("grade");
inline const QString rawSba = QStringLiteral("rawSba");
inline const QString rawExam = QStringLiteral("rawExam");

// Transfers.
inline const QString fromSchoolId = QStringLiteral("fromSchoolId");
inline const QString toSchoolId = QStringLiteral("toSchoolId");
inline const QString fromSchoolName = QStringLiteral("fromSchoolName");
inline const QString toSchoolName = QStringLiteral("toSchoolName");
inline const QString entityType = QStringLiteral("entityType");
inline const QString entityId = QStringLiteral("entityId");
inline const QString entityName = QStringLiteral("entityName");
inline const QString reasonNote = QStringLiteral("reasonNote");
inline const QString effectiveDate = QStringLiteral("effectiveDate");
inline const QString initiatedBy = QStringLiteral("initiatedBy");
inline const QString initiatedByName = QStringLiteral("initiatedByName");
inline const QString acceptedBy = QStringLiteral("acceptedBy");
inline const QString acceptedAt = QStringLiteral("acceptedAt");
inline const QString rejectedBy = QStringLiteral("rejectedBy");
inline const QString rejectReason = QStringLiteral("rejectReason");
inline const QString cancelledBy = QStringLiteral("cancelledBy");
inline const QString cancelledAt = QStringLiteral("cancelledAt");
inline const QString completedAt = QStringLiteral("completedAt");
inline const QString failureReason = QStringLiteral("failureReason");
inline const QString destinationEntityId = QStringLiteral("destinationEntityId");
// On a moved student or staff profile: the transfer that moved it.
inline const QString transferId = QStringLiteral("transferId");

// SMS outbox.
inline const QString to = QStringLiteral("to");
inline const QString message = QStringLiteral("message");
inline const QString sentBy = QStringLiteral("sentBy");
inline const QString sentAt = QStringLiteral("sentAt");
inline const QString attempts = QStringLiteral("attempts");
inline const QString lastError = QStringLiteral("lastError");
// While a server is sending the message: servers sharing a store send it once.
inline const QString claimedUntil = QStringLiteral("claimedUntil");

// Payment-link requests (besides failureReason).
inline const QString amountGhs = QStringLiteral("amountGhs");
inline const QString requestedBy = QStringLiteral("requestedBy");

// accountLinks.
inline const QString studentIds = QStringLiteral("studentIds");
inline const QString classNames = QStringLiteral("classNames");

// Pending parent accounts: the identity account once made, and a mark that
// its making has started.
inline const QString uid = QStringLiteral("uid");
inline const QString creating = QStringLiteral("creating");
}  // namespace field

// Stored values that carry meaning.
namespace value {
inline const QString roleAdmin = QStringLiteral("admin");
inline const QString roleTeacher = QStringLiteral("teacher");
inline const QString roleAccountant = QStringLiteral("accountant");
inline const QString roleParent = QStringLiteral("parent");
inline const QString roleStudent = QStringLiteral("student");
inline const QString roleCentralAdmin = QStringLiteral("central_admin");
inline const QString roleSuperAdmin = QStringLiteral("super_admin");

// A school's status; a school without one is active.
inline const QString schoolActive = QStringLiteral("active");
inline const QString schoolSuspended = QStringLiteral("suspended");

// A student's deactivationReason.
inline const QString deactivationCompleted = QStringLiteral("completed");
inline const QString deactivationWithdrawn = QStringLiteral("withdrawn");
inline const QString deactivationTransferred = QStringLiteral("transferred");

inline const QString paymentVerified = QStringLiteral("verified");
inline const QString paymentFailed = QStringLiteral("failed");

inline const QString feeUnpaid = QStringLiteral("unpaid");
inline const QString feePartial = QStringLiteral("partial");
inline const QString feePaid = QStringLiteral("paid");
inline const QString feeOutstanding = QStringLiteral("outstanding");

// A staff profile's status and employment type as the assignment sheet and the import write them.
inline const QString staffActive = QStringLiteral("active");
inline const QString employmentFullTime = QStringLiteral("full-time");

inline const QString inviteNone = QStringLiteral("none");
inline const QString invitePending = QStringLiteral("pending");
inline const QString inviteActive = QStringLiteral("active");

inline const QString gradeApproved = QStringLiteral("approved");
inline const QString gradePublished = QStringLiteral("published");
inline const QString gradeRejected = QStringLiteral("rejected");
inline const QString gradePending = QStringLiteral("pending");
// gradeWorkflow: submissions are published at once instead of waiting for approval.
inline const QString gradeWorkflowDirect = QStringLiteral("direct");

inline const QString attendancePresent = QStringLiteral("present");
inline const QString attendanceLate = QStringLiteral("late");

inline const QString substitutePending = QStringLiteral("pending");
inline const QString substituteConfirmed = QStringLiteral("confirmed");

inline const QString leavePending = QStringLiteral("pending");

inline const QString groupTemplateSource = QStringLiteral("group_template");

// Finance privileges.
inline const QString receivePayments = QStringLiteral("receive_payments");
inline const QString manageBilling = QStringLiteral("manage_billing");
inline const QString viewDailyCollections = QStringLiteral("view_daily_collections");
inline const QString viewWeeklyMonthly = QStringLiteral("view_weekly_monthly");
inline const QString viewFullHistory = QStringLiteral("view_full_history");
inline const QString viewReports = QStringLiteral("view_reports");

inline const QString auditAll = QStringLiteral("All");

// A student's primaryParent: which parent map comes first (parent1 otherwise).
inline const QString primaryParentMother = QStringLiteral("mother");
inline const QString primaryParentGuardian = QStringLiteral("guardian");

// An audit log entry's action and resource, and its performedBy when no account acted.
inline const QString auditCreate = QStringLiteral("create");
inline const QString auditUpdate = QStringLiteral("update");
inline const QString auditDelete = QStringLiteral("delete");
inline const QString auditApprove = QStringLiteral("approve");
inline const QString auditReject = QStringLiteral("reject");
// A secret was shown to the person who acted (an account's set-password link).
inline const QString auditView = QStringLiteral("view");
inline const QString auditStudent = QStringLiteral("student");
inline const QString auditGrade = QStringLiteral("grade");
inline const QString auditFee = QStringLiteral("fee");
inline const QString auditAttendance = QStringLiteral("attendance");
inline const QString auditUser = QStringLiteral("user");
inline const QString auditSchool = QStringLiteral("school");
inline const QString auditSystem = QStringLiteral("system");

// acquisitionSource: a source the school describes in acquisitionSourceDetail.
inline const QString acquisitionSourceOther = QStringLiteral("other");

// A transfer's status and what it moves.
inline const QString transferPending = QStringLiteral("pending");
inline const QString transferCompleted = QStringLiteral("completed");
inline const QString transferFailed = QStringLiteral("failed");
inline const QString transferRejected = QStringLiteral("rejected");
inline const QString transferCancelled = QStringLiteral("cancelled");
inline const QString transferEntityStudent = QStringLiteral("student");
inline const QString transferEntityStaff = QStringLiteral("staff");
inline const QString transferEntityAdmin = QStringLiteral("admin");

// An SMS outbox record's status.
inline const QString smsQueued = QStringLiteral("queued");
inline const QString smsSent = QStringLiteral("sent");
inline const QString smsFailed = QStringLiteral("failed");

// A payment-link request no provider sent.
inline const QString paymentLinkNotSent = QStringLiteral("not_sent");
}  // namespace value

// ---- A family across a group's schools -------------------------------------
namespace collection {
// Server-only: one document per school and parent address whose pupils wait
// for the account of that address to prove it (fields schoolId, email,
// emailKey (lower case), uid, studentIds, createdAt).
inline const QString parentAddressWaits = QStringLiteral("parentAddressWaits");
// Server-only: codes mailed to an account's own address to prove it (by uid).
inline const QString addressCodes = QStringLiteral("addressCodes");
// Server-only: what each school mailed strangers per day (schoolId_yyyy-MM-dd).
inline const QString accountMailDailyCounts = QStringLiteral("accountMailDailyCounts");
}  // namespace collection
namespace field {
// A student record a transfer left behind names the record it became, and the
// new record the one it came from.
inline const QString movedToSchoolId = QStringLiteral("movedToSchoolId");
inline const QString movedToStudentId = QStringLiteral("movedToStudentId");
inline const QString movedFromSchoolId = QStringLiteral("movedFromSchoolId");
inline const QString movedFromStudentId = QStringLiteral("movedFromStudentId");
// users: written by server code only. `addressProof` is "mail" while the only
// way to the account's first password was the link mailed to its address;
// `addressConfirmed` once its owner confirmed a code mailed there;
// `waitsForOwner` while an account made for someone (a parent, a pupil, a
// staff member) has not been signed in to by its owner.
inline const QString addressProof = QStringLiteral("addressProof");
inline const QString addressConfirmed = QStringLiteral("addressConfirmed");
inline const QString waitsForOwner = QStringLiteral("waitsForOwner");
inline const QString emailKey = QStringLiteral("emailKey");
inline const QString codeHash = QStringLiteral("codeHash");
inline const QString expiresAt = QStringLiteral("expiresAt");
// notifications: who a group broadcast is meant for.
inline const QString audience = QStringLiteral("audience");
}  // namespace field
namespace value {
inline const QString addressProofMail = QStringLiteral("mail");
inline const QString groupBroadcastSource = QStringLiteral("group_broadcast");
inline const QString audienceAll = QStringLiteral("all");
inline const QString audienceParents = QStringLiteral("parents");
inline const QString audienceStudents = QStringLiteral("students");
inline const QString audienceTeachers = QStringLiteral("teachers");
}  // namespace value

// A teacher's scores of one class, subject and term as typed, before they are
// submitted: schools/{schoolId}/scoreDrafts/{teacher uid}/sheets/{sheet id},
// read and written by that teacher alone.
namespace collection {
inline const QString scoreDrafts = QStringLiteral("scoreDrafts");
inline const QString draftSheets = QStringLiteral("sheets");
}  // namespace collection
namespace field {
// studentId -> {rawSba, rawExam}, each the text typed.
inline const QString scores = QStringLiteral("scores");
}  // namespace field

// schools/{schoolId}
cloud::DocumentPath schoolDoc(const QString &schoolId);
// schools/{schoolId}/{collectionId}
cloud::CollectionPath schoolCollection(const QString &schoolId, const QString &collectionId);
// schools/{schoolId}/{collectionId}/{docId}
cloud::DocumentPath schoolRecord(const QString &schoolId, const QString &collectionId, const QString &docId);
// A document of a top-level collection.
cloud::DocumentPath topLevelDoc(const QString &collectionId, const QString &docId);

// firstName, a blank and lastName, trimmed; a missing name counts as empty.
QString joinedName(const cloud::ValueMap &fields);

// "unpaid", "partial" and "outstanding" are open; a record without a status is unpaid.
bool isOpenFeeStatus(const cloud::ValueMap &feeRecord);

// A fee record's due moment: a stored timestamp, or the start of the local day of
// a "yyyy-MM-dd" text; none for anything else (empty text, other forms, missing).
std::optional<QDateTime> feeDueMoment(const cloud::Value &dueDate);

// Whether two people's names are the same name as typed by people: without
// case and with runs of blanks counted as one.
bool sameTypedName(const QString &a, const QString &b);

// The portal role a staff profile's sign-in account gets: "admin", "teacher" or
// "accountant" as stored, "teacher" for a profile without a role, and empty for
// any other role ("non-teaching", "super_admin"): those have no portal, so
// they get no account.
QString staffAccountRole(const QString &profileRole);

// studentId_2025-2026_T1
QString reportCardMetaId(const QString &studentId, const QString &academicYear, const QString &term);

// "paystackPublicKey", "paystackSecretKey": a credential field of paymentConfig.
bool isGatewayCredentialKey(const QString &key);

// Amounts of money must be finite numbers.
bool isFiniteNumber(const cloud::Value &v);

}  // namespace lorvane::records
