#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/models/payment_entry.h"
#include "platform/cloud/database.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace lorvane {

// One school's data: its people, academics, staff matters and settings.
// Every operation takes the school id first (account creation and the default ID
// prefix excepted) and reaches the database of the cloud app. Live reads deliver
// complete lists to a callback on the context object's thread and stop when the
// returned registration is destroyed; one-off reads and writes return futures
// whose failures carry lorvane::Error.
class SchoolDataService {
public:
    using DocsCallback = std::function<void(const QList<FirestoreDoc> &)>;
    using DocCallback = std::function<void(const std::optional<FirestoreDoc> &)>;
    using ClassesCallback = std::function<void(const QStringList &)>;
    using ErrorCallback = cloud::ErrorCallback;
    // Removes a sign-in account that was created but could not be linked to its
    // records. The identity seam of the cloud app offers no removal, so the entry
    // installs the platform's one here; without it the account stays.
    using AccountRemover = std::function<QFuture<void>(const QString &uid)>;

    SchoolDataService() = delete;

    // ---- People -----------------------------------------------------------
    // Active students (of one class when given), sorted by lastName by code unit.
    static cloud::ListenerRegistration students(const QString &schoolId, QObject *context, DocsCallback onData,
                                                ErrorCallback onError = {}, const QString &className = {});
    static cloud::ListenerRegistration studentsAll(const QString &schoolId, QObject *context, DocsCallback onData,
                                                   ErrorCallback onError = {});
    static cloud::ListenerRegistration staffProfiles(const QString &schoolId, QObject *context, DocsCallback onData,
                                                     ErrorCallback onError = {});
    // The school's admin, teacher and accountant accounts by displayName.
    static cloud::ListenerRegistration staff(const QString &schoolId, QObject *context, DocsCallback onData,
                                             ErrorCallback onError = {});
    static cloud::ListenerRegistration allUsersInSchool(const QString &schoolId, QObject *context,
                                                        DocsCallback onData, ErrorCallback onError = {});

    static QFuture<cloud::DocumentPath> addStudent(const QString &schoolId, cloud::ValueMap fields);
    static QFuture<void> updateStudent(const QString &schoolId, const QString &studentId, cloud::ValueMap fields);
    // Saves a student's parents (the parent maps of `fields`) and links each
    // parent's e-mail to the school through the same path the spreadsheet
    // import takes, so that the server makes the parent's account (or ties
    // the child to an existing one) and queues its set-password mail. Says
    // which addresses are this school's now and which another school holds
    // (those are left alone).
    struct ParentLinks {
        QStringList linked;
        QStringList elsewhere;
    };
    static QFuture<ParentLinks> saveStudentParents(const QString &schoolId, const QString &studentId,
                                                   const cloud::ValueMap &fields);
    static QFuture<void> deactivateStudent(const QString &schoolId, const QString &studentId, const QString &reason);
    static QFuture<void> reactivateStudent(const QString &schoolId, const QString &studentId);

    // Returns the new profile's id.
    static QFuture<QString> addStaffProfile(const QString &schoolId, cloud::ValueMap fields);
    static QFuture<void> updateStaffProfile(const QString &schoolId, const QString &profileId, cloud::ValueMap fields);
    static QFuture<void> deleteStaffProfile(const QString &schoolId, const QString &profileId);

    static QFuture<void> saveUserPrivileges(const QString &schoolId, const QString &uid, const QStringList &allowedTabs,
                                            const QString &role, const QString &updatedBy);
    // uid -> allowedTabs (empty when the record has none).
    static QFuture<QMap<QString, QStringList>> loadAllPrivileges(const QString &schoolId);

    // Creates a sign-in account for a staff profile without signing the current
    // user out, writes its users record and links the profile, all or nothing;
    // returns the new uid. `apiKey` is accepted for the callers' sake: the identity
    // service is reached through the cloud app, not by a key.
    static QFuture<QString> createStaffSystemAccount(const QString &apiKey, const QString &displayName,
                                                     const QString &email, const QString &password,
                                                     const QString &role, const QString &schoolId,
                                                     const QString &staffProfileId);
    static void setAccountRemover(AccountRemover remover);
    // Why a profile of this role can get no sign-in account (only the roles
    // with a portal can), or nothing when it can.
    static std::optional<QString> staffAccountRefusal(const QString &role);

    // The school document's data, or an empty map when it does not exist.
    static QFuture<cloud::ValueMap> getSchoolDoc(const QString &schoolId);
    // Reserve `count` consecutive numbers; returns the first.
    static QFuture<qint64> reserveStudentIds(const QString &schoolId, int count);
    static QFuture<qint64> reserveStaffIds(const QString &schoolId, int count);
    // SABC250000 for "S", "Abc Academy", 2025.
    static QString buildImportId(const QString &typeLetter, const QString &schoolName, int year);
    // All or nothing: returns the number of students written.
    static QFuture<int> bulkImportStudents(const QString &schoolId, const QList<cloud::ValueMap> &rows);
    // All or nothing: returns the number of profiles written.
    static QFuture<int> bulkImportStaff(const QString &schoolId, const QList<cloud::ValueMap> &rows);

    // ---- Academics, staff matters and settings -----------------------------
    // The school document, or none while it does not exist.
    static cloud::ListenerRegistration school(const QString &schoolId, QObject *context, DocCallback onData,
                                              ErrorCallback onError = {});
    // Updates the non-null fields plus updatedAt; fails when the school is missing.
    // Gateway keys in paymentConfig are refused ("invalid-argument"): they go
    // through savePaymentConfig to the server's vault.
    static QFuture<void> updateSchool(const QString &schoolId, cloud::ValueMap fields);
    // Which payment gateway keys the school has saved, as the saved-keys record
    // ("paystackPublicKey": true, ...); none while nothing was ever saved. The
    // keys themselves are readable by no client.
    static cloud::ListenerRegistration savedGatewayKeys(const QString &schoolId, QObject *context,
                                                        DocCallback onData, ErrorCallback onError = {});
    // Saves `paymentConfig` (mode, gateway, acceptedMethods) and the keys typed
    // for its gateway through the server's vault, in one write. A blank key
    // keeps the gateway's saved one; the keys of every other gateway are removed.
    static QFuture<void> savePaymentConfig(const QString &schoolId, const cloud::ValueMap &paymentConfig,
                                           const QString &publicKey, const QString &secretKey);
    // Distinct non-empty classes of the active students, by code unit.
    static cloud::ListenerRegistration schoolClasses(const QString &schoolId, QObject *context,
                                                     ClassesCallback onData, ErrorCallback onError = {});
    static QFuture<QStringList> schoolClassesOnce(const QString &schoolId);

    static cloud::ListenerRegistration grades(const QString &schoolId, QObject *context, DocsCallback onData,
                                              ErrorCallback onError = {}, const QString &status = {});
    static cloud::ListenerRegistration attendance(const QString &schoolId, const QString &className,
                                                  QObject *context, DocsCallback onData, ErrorCallback onError = {});
    static QFuture<void> updateGradeStatus(const QString &schoolId, const QString &gradeId, const QString &status);

    static cloud::ListenerRegistration subjects(const QString &schoolId, QObject *context, DocsCallback onData,
                                                ErrorCallback onError = {});
    static QFuture<QString> addSubject(const QString &schoolId, const cloud::ValueMap &fields);
    static QFuture<void> updateSubject(const QString &schoolId, const QString &subjectId, cloud::ValueMap fields);
    static QFuture<void> deleteSubject(const QString &schoolId, const QString &subjectId);
    // Adds the missing standard subjects; existing ones are left as they are.
    static QFuture<void> seedNaCCASubjects(const QString &schoolId);

    static cloud::ListenerRegistration timetableTeachers(const QString &schoolId, QObject *context,
                                                         DocsCallback onData, ErrorCallback onError = {});
    static cloud::ListenerRegistration savedTimetable(const QString &schoolId, QObject *context, DocCallback onData,
                                                      ErrorCallback onError = {});
    static QFuture<void> saveTimetable(const QString &schoolId, const cloud::ValueMap &schedule,
                                       const cloud::ValueMap &extra);

    static cloud::ListenerRegistration substitutes(const QString &schoolId, QObject *context, DocsCallback onData,
                                                   ErrorCallback onError = {});
    static QFuture<std::optional<FirestoreDoc>> getSubstituteForClassDate(const QString &schoolId,
                                                                          const QString &className,
                                                                          const QString &date);
    // Adds an assignment; when `replacesId` names an earlier one, it is removed in
    // the same batch, so the class is never left without a substitute. Returns the id.
    static QFuture<QString> assignSubstitute(const QString &schoolId, cloud::ValueMap fields,
                                             const QString &replacesId = {});
    static QFuture<void> revokeSubstitute(const QString &schoolId, const QString &substituteId);

    static cloud::ListenerRegistration leaveRequests(const QString &schoolId, QObject *context, DocsCallback onData,
                                                     ErrorCallback onError = {});
    static QFuture<void> reviewLeaveRequest(const QString &schoolId, const QString &requestId, const QString &status,
                                            const QString &adminNote = {});

    static QString reportCardMetaId(const QString &studentId, const QString &academicYear, const QString &term);
    static QFuture<std::optional<FirestoreDoc>> reportCardMeta(const QString &schoolId, const QString &studentId,
                                                               const QString &academicYear, const QString &term);
    static cloud::ListenerRegistration reportCardMetaForClass(const QString &schoolId, const QString &className,
                                                              const QString &term, const QString &academicYear,
                                                              QObject *context, DocsCallback onData,
                                                              ErrorCallback onError = {});
    static QFuture<void> saveReportCardMeta(const QString &schoolId, const QString &academicYear,
                                            const QString &className, cloud::ValueMap fields,
                                            const QString &studentId, const QString &term);

    static cloud::ListenerRegistration announcements(const QString &schoolId, QObject *context, DocsCallback onData,
                                                     ErrorCallback onError = {});
    // Returns the new announcement's id.
    static QFuture<QString> createAnnouncement(const QString &schoolId, cloud::ValueMap fields);
    static QFuture<void> deleteAnnouncement(const QString &schoolId, const QString &announcementId);
    // resource "All" (exactly) lists every resource.
    static cloud::ListenerRegistration auditLogs(const QString &schoolId, const QString &resource, QObject *context,
                                                 DocsCallback onData, ErrorCallback onError = {});
    static cloud::ListenerRegistration loginSessions(const QString &schoolId, QObject *context, DocsCallback onData,
                                                     ErrorCallback onError = {});
};

}  // namespace lorvane
