#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/database.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace lorvane {

// A school's academic year as it is kept: its classes, grades and attendance,
// subjects, timetable, substitute teachers, staff leave and report-card details.
// Built with the store it reads; the program's one lives in the provider
// container, a test builds its own on the test's store. Every operation takes
// the school id first. Live reads deliver complete lists to a callback on the
// context object's thread and stop when the returned handle is dropped; an
// unusable read (an empty id) reaches onError instead of throwing. One-off reads
// and writes return futures whose failures carry lorvane::Error.
class AcademicsService : public QObject {
    Q_OBJECT
public:
    using DocsCallback = std::function<void(const QList<FirestoreDoc> &)>;
    using DocCallback = std::function<void(const std::optional<FirestoreDoc> &)>;
    using ClassesCallback = std::function<void(const QStringList &)>;

    explicit AcademicsService(cloud::Database &database, QObject *parent = nullptr);

    // Distinct non-empty classes of the active students, in the national order.
    cloud::ListenerRegistration schoolClasses(const QString &schoolId, QObject *context, ClassesCallback onData,
                                              cloud::ErrorCallback onError = {});
    QFuture<QStringList> schoolClassesOnce(const QString &schoolId);

    // The newest 200 grades, of one status when given.
    cloud::ListenerRegistration grades(const QString &schoolId, QObject *context, DocsCallback onData,
                                       cloud::ErrorCallback onError = {}, const QString &status = {});
    QFuture<void> updateGradeStatus(const QString &schoolId, const QString &gradeId, const QString &status);
    // The class's newest 60 registers.
    cloud::ListenerRegistration attendance(const QString &schoolId, const QString &className, QObject *context,
                                           DocsCallback onData, cloud::ErrorCallback onError = {});

    cloud::ListenerRegistration subjects(const QString &schoolId, QObject *context, DocsCallback onData,
                                         cloud::ErrorCallback onError = {});
    QFuture<QString> addSubject(const QString &schoolId, const cloud::ValueMap &fields);
    QFuture<void> updateSubject(const QString &schoolId, const QString &subjectId, cloud::ValueMap fields);
    QFuture<void> deleteSubject(const QString &schoolId, const QString &subjectId);
    // Adds the missing standard subjects; existing ones are left as they are.
    QFuture<void> seedNaCCASubjects(const QString &schoolId);

    // The teachers' accounts, and the teaching profiles still without one.
    cloud::ListenerRegistration timetableTeachers(const QString &schoolId, QObject *context, DocsCallback onData,
                                                  cloud::ErrorCallback onError = {});
    cloud::ListenerRegistration savedTimetable(const QString &schoolId, QObject *context, DocCallback onData,
                                               cloud::ErrorCallback onError = {});
    QFuture<void> saveTimetable(const QString &schoolId, const cloud::ValueMap &schedule, const cloud::ValueMap &extra);

    // The assignments of the last week onwards, newest first.
    cloud::ListenerRegistration substitutes(const QString &schoolId, QObject *context, DocsCallback onData,
                                            cloud::ErrorCallback onError = {});
    QFuture<std::optional<FirestoreDoc>> getSubstituteForClassDate(const QString &schoolId, const QString &className,
                                                                   const QString &date);
    // Adds an assignment; when `replacesId` names an earlier one, it is removed in
    // the same batch, so the class is never left without a substitute. Returns the id.
    QFuture<QString> assignSubstitute(const QString &schoolId, cloud::ValueMap fields, const QString &replacesId = {});
    QFuture<void> revokeSubstitute(const QString &schoolId, const QString &substituteId);

    cloud::ListenerRegistration leaveRequests(const QString &schoolId, QObject *context, DocsCallback onData,
                                              cloud::ErrorCallback onError = {});
    QFuture<void> reviewLeaveRequest(const QString &schoolId, const QString &requestId, const QString &status,
                                     const QString &adminNote = {});

    QFuture<std::optional<FirestoreDoc>> reportCardMeta(const QString &schoolId, const QString &studentId,
                                                        const QString &academicYear, const QString &term);
    cloud::ListenerRegistration reportCardMetaForClass(const QString &schoolId, const QString &className,
                                                       const QString &term, const QString &academicYear,
                                                       QObject *context, DocsCallback onData,
                                                       cloud::ErrorCallback onError = {});
    QFuture<void> saveReportCardMeta(const QString &schoolId, const QString &academicYear, const QString &className,
                                     cloud::ValueMap fields, const QString &studentId, const QString &term);

private:
    cloud::ListenerRegistration followAll(const std::function<cloud::Query()> &makeQuery, QObject *context,
                                          DocsCallback onData, cloud::ErrorCallback onError);
    cloud::ListenerRegistration followOne(const std::function<cloud::DocumentPath()> &makePath, QObject *context,
                                          DocCallback onData, cloud::ErrorCallback onError);

    cloud::Database &database_;
};

}  // namespace lorvane
