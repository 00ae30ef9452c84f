#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/database.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace lorvane {

// What the teacher portal reads and writes of a school: the teacher's staff
// profile, substitute assignments, the daily register, grade submissions, leave
// requests and the absence SMS, plus the school-day rules of the register. Live
// reads deliver to a callback on the context object's thread and stop when the
// returned registration is destroyed; writes return futures whose failures
// carry lorvane::Error.
class TeacherDataService {
public:
    using DocsCallback = std::function<void(const QList<FirestoreDoc> &)>;
    using DocCallback = std::function<void(const std::optional<FirestoreDoc> &)>;
    using ErrorCallback = cloud::ErrorCallback;

    TeacherDataService() = delete;

    // The first staff profile whose userId is the uid, or none.
    static cloud::ListenerRegistration teacherProfile(const QString &schoolId, const QString &uid, QObject *context,
                                                      DocCallback onData, ErrorCallback onError = {});
    // Assignments of the teacher from 7 days ago to tomorrow, newest date first.
    static cloud::ListenerRegistration teacherSubstitutes(const QString &schoolId, const QString &uid,
                                                          QObject *context, DocsCallback onData,
                                                          ErrorCallback onError = {});
    static QFuture<void> confirmSubstitute(const QString &schoolId, const QString &substituteId);
    // A declined assignment leaves no record.
    static QFuture<void> declineSubstitute(const QString &schoolId, const QString &substituteId);

    // The class-day register, none while it does not exist.
    static cloud::ListenerRegistration attendanceRecord(const QString &schoolId, const QString &className,
                                                        const QString &date, QObject *context, DocCallback onData,
                                                        ErrorCallback onError = {});
    // The class's 60 latest registers, newest first.
    static cloud::ListenerRegistration classAttendanceHistory(const QString &schoolId, const QString &className,
                                                              QObject *context, DocsCallback onData,
                                                              ErrorCallback onError = {});
    // Registers from `firstDay` to `lastDay`, both included, oldest first.
    static cloud::ListenerRegistration attendanceDateRange(const QString &schoolId, const QString &className,
                                                           const QString &firstDay, const QString &lastDay,
                                                           QObject *context, DocsCallback onData,
                                                           ErrorCallback onError = {});
    // Writes the class-day register whole, replacing an earlier save of that day.
    static QFuture<void> submitAttendance(const QString &schoolId, const QString &className, const QString &date,
                                          const cloud::ValueList &records, const QString &teacherId,
                                          const QString &teacherName);
    // "JHS  1 A" on 2025-03-04 -> "JHS_1_A_2025-03-04".
    static QString attendanceDocId(const QString &className, const QString &date);

    // What became of an absence text.
    struct AbsenceText {
        // Queued with no SMS gateway set up to send it.
        bool queuedWithoutGateway = false;
        // The server's reason for not sending it (the school not yet
        // confirmed for texts, its texts for the day used up); empty otherwise.
        QString notSent;
    };
    // Tells the parent that the pupil was absent. Never fails: the register is
    // saved whether or not the message goes out.
    static QFuture<AbsenceText> smsAbsent(const QString &studentName, const QString &date,
                                          const std::optional<QString> &phone);

    // Adds a new submission and returns its id; earlier submissions stay.
    static QFuture<QString> submitGrades(const QString &schoolId, const QString &academicYear,
                                         const QString &className, std::optional<int> examWeight,
                                         const QString &gradeWorkflow, const cloud::ValueList &records,
                                         std::optional<int> sbaWeight, const QString &subject,
                                         const QString &teacherId, const QString &teacherName, const QString &term);
    // A teacher's scores of one class, subject and term as typed, kept in the
    // store until they are submitted, so that they come back after a restart
    // or on another computer of the school. Only that teacher reads them.
    // `scores` maps a student id to {rawSba, rawExam}, each the text typed.
    struct ScoreSheetKey {
        QString className;
        QString subject;
        QString term;
        QString academicYear;
    };
    static QFuture<void> saveScoreDraft(const QString &schoolId, const QString &uid, const ScoreSheetKey &sheet,
                                        const cloud::ValueMap &scores);
    // The kept scores; an empty map when none are kept.
    static QFuture<cloud::ValueMap> scoreDraft(const QString &schoolId, const QString &uid, const ScoreSheetKey &sheet);
    static QFuture<void> deleteScoreDraft(const QString &schoolId, const QString &uid, const ScoreSheetKey &sheet);

    // The teacher's 100 latest submissions, newest first.
    static cloud::ListenerRegistration teacherGrades(const QString &schoolId, const QString &uid, QObject *context,
                                                     DocsCallback onData, ErrorCallback onError = {});

    // Today and the previous school day. Both throw lorvane::Error
    // ("invalid-argument") for a text that is not a "yyyy-MM-dd" date.
    static bool isEditableDate(const QString &date);
    // The day before, skipping Saturdays and Sundays (holidays are not known).
    static QString prevSchoolDay(const QString &date);

    // The teacher's 20 latest leave requests, newest first.
    static cloud::ListenerRegistration myLeaveRequests(const QString &schoolId, const QString &uid, QObject *context,
                                                       DocsCallback onData, ErrorCallback onError = {});
    // Adds the request as "pending"; returns its path.
    static QFuture<cloud::DocumentPath> submitLeaveRequest(const QString &schoolId, cloud::ValueMap fields);
};

}  // namespace lorvane
