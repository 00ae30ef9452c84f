/*
 * Gives the server side one spelling for the text it uses as collection ids, fixed ids, field
 * names and stored values. There is no logic here, only strings for the code that reads and writes
 * records. To the compiler they are all plain QStrings, so a field name used as a value, or a
 * misspelt text, can only show at run time. As inline variables, each is one object shared by the
 * sources that include the header.
 */
#pragma once

// The school records' collection, field and value names as the server side
// needs them. The application spells the same names in its records model;
// platform code may not link the application, so the few that the rules and
// triggers touch are repeated here and must stay equal to those.

#include <QString>

namespace lorvane::server::names {

namespace collection {
inline const QString schools = QStringLiteral("schools");
inline const QString users = QStringLiteral("users");
// Case counts wherever PathPattern compares a literal: a pattern spelled "parentschoollinks" does
// not match an address with "parentSchoolLinks".
inline const QString parentSchoolLinks = QStringLiteral("parentSchoolLinks");
inline const QString auditLogs = QStringLiteral("auditLogs");
// PathPattern::collectionId() gives only the last collection of a pattern, so
// "schools/{schoolId}/students/{studentId}" compares equal to this name and not to `schools`.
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
inline const QString gatewayCredentials = QStringLiteral("gatewayCredentials");
// Server-only: which students an account may see (its own record, a parent's
// children) and their classes, so that the rules can decide by one read.
inline const QString accountLinks = QStringLiteral("accountLinks");
}  // namespace collection

// Fixed ids, not collection or field names, so they stand outside the nested namespaces. The
// stored text is just "keys" and "saved".
inline const QString gatewayKeysId = QStringLiteral("keys");
inline const QString gatewaySavedId = QStringLiteral("saved");

namespace field {
// The mail outbox declares its own `createdAt`, `status` and `subject` in mail_record with the
// same text. Changing one set leaves the other as it was.
inline const QString createdAt = QStringLiteral("createdAt");
inline const QString updatedAt = QStringLiteral("updatedAt");
inline const QString name = QStringLiteral("name");
inline const QString status = QStringLiteral("status");
inline const QString active = QStringLiteral("active");
inline const QString schoolId = QStringLiteral("schoolId");
inline const QString role = QStringLiteral("role");
inline const QString email = QStringLiteral("email");
inline const QString phone = QStringLiteral("phone");
// A separate key from `name` above and `userName` below; a value stored under one is not found
// under another.
inline const QString displayName = QStringLiteral("displayName");
inline const QString userId = QStringLiteral("userId");
inline const QString amount = QStringLiteral("amount");
inline const QString className = QStringLiteral("className");
inline const QString studentId = QStringLiteral("studentId");
inline const QString studentName = QStringLiteral("studentName");
inline const QString description = QStringLiteral("description");
inline const QString feeName = QStringLiteral("feeName");
inline const QString subject = QStringLiteral("subject");
inline const QString date = QStringLiteral("date");
inline const QString firstName = QStringLiteral("firstName");
inline const QString lastName = QStringLiteral("lastName");
// Three separate keys, not a list: code that must cover them all has to name each one, and a
// further one would need its own constant.
inline const QString parent1 = QStringLiteral("parent1");
inline const QString parent2 = QStringLiteral("parent2");
inline const QString parent3 = QStringLiteral("parent3");
inline const QString primaryParent = QStringLiteral("primaryParent");
inline const QString parentUserId = QStringLiteral("parentUserId");
inline const QString admissionDate = QStringLiteral("admissionDate");
// `phone`, `guardianPhone` and `parentPhone` are independent keys, so writing one leaves the
// others unchanged.
inline const QString guardianPhone = QStringLiteral("guardianPhone");
inline const QString parentPhone = QStringLiteral("parentPhone");
inline const QString organizationId = QStringLiteral("organizationId");
inline const QString studentCount = QStringLiteral("studentCount");
inline const QString lastPaymentAt = QStringLiteral("lastPaymentAt");
inline const QString staffProfileId = QStringLiteral("staffProfileId");
inline const QString accountantPrivileges = QStringLiteral("accountantPrivileges");
inline const QString paid = QStringLiteral("paid");
inline const QString source = QStringLiteral("source");
inline const QString substituteId = QStringLiteral("substituteId");
inline const QString confirmedAt = QStringLiteral("confirmedAt");
inline const QString teacherId = QStringLiteral("teacherId");
inline const QString approvedAt = QStringLiteral("approvedAt");
inline const QString publishedAt = QStringLiteral("publishedAt");
inline const QString rejectedAt = QStringLiteral("rejectedAt");
// Audit log.
inline const QString timestamp = QStringLiteral("timestamp");
inline const QString action = QStringLiteral("action");
inline const QString resource = QStringLiteral("resource");
inline const QString targetId = QStringLiteral("targetId");
inline const QString details = QStringLiteral("details");
inline const QString performedBy = QStringLiteral("performedBy");
// The audit keys `userName` and `userEmail` differ from `displayName` and `email`, so values taken
// from those fields must be put under new keys, not copied as a map.
inline const QString userName = QStringLiteral("userName");
inline const QString userEmail = QStringLiteral("userEmail");
// accountLinks.
inline const QString studentIds = QStringLiteral("studentIds");
// `classNames` and `studentIds` differ from `className` and `studentId` only in the last letter.
// Both forms compile in the same places, so a slip reads another key.
inline const QString classNames = QStringLiteral("classNames");
}  // namespace field

namespace value {
// CallerInfo::role is empty for an account without a record, which equals none of these roles. The
// operator has no value here, as CallerInfo carries that as a flag of its own.
inline const QString roleAdmin = QStringLiteral("admin");
inline const QString roleTeacher = QStringLiteral("teacher");
inline const QString roleAccountant = QStringLiteral("accountant");
inline const QString roleParent = QStringLiteral("parent");
inline const QString roleStudent = QStringLiteral("student");
// The prefix belongs to the C++ name only: the stored text is plain "approved", "published" or
// "rejected".
inline const QString gradeApproved = QStringLiteral("approved");
inline const QString gradePublished = QStringLiteral("published");
inline const QString gradeRejected = QStringLiteral("rejected");
inline const QString leavePending = QStringLiteral("pending");
// Stored with an underscore, unlike the camel case of the field names. Comparisons see this text,
// not the constant's name, and the same holds for the privileges below.
inline const QString groupTemplateSource = QStringLiteral("group_template");
// Finance privileges.
inline const QString receivePayments = QStringLiteral("receive_payments");
inline const QString manageBilling = QStringLiteral("manage_billing");
}  // namespace value

}  // namespace lorvane::server::names
