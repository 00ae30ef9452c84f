// The school's settings and academics, for the callers not yet handed the
// services that hold them: each static asks a service built over the program's
// store.

#include "lib/services/academics_service.h"
#include "lib/services/school_data_service_p.h"
#include "lib/services/school_settings_service.h"

namespace lorvane {

using namespace lorvane::cloud;

ListenerRegistration SchoolDataService::school(const QString &schoolId, QObject *context, DocCallback onData,
                                               ErrorCallback onError)
{
    return SchoolSettingsService(CloudApp::database()).school(schoolId, context, std::move(onData), std::move(onError));
}

QFuture<void> SchoolDataService::updateSchool(const QString &schoolId, ValueMap fields)
{
    return SchoolSettingsService(CloudApp::database()).updateSchool(schoolId, std::move(fields));
}

ListenerRegistration SchoolDataService::savedGatewayKeys(const QString &schoolId, QObject *context,
                                                         DocCallback onData, ErrorCallback onError)
{
    return SchoolSettingsService(CloudApp::database())
        .savedGatewayKeys(schoolId, context, std::move(onData), std::move(onError));
}

QFuture<void> SchoolDataService::savePaymentConfig(const QString &schoolId, const ValueMap &paymentConfig,
                                                   const QString &publicKey, const QString &secretKey)
{
    return SchoolSettingsService(CloudApp::database()).savePaymentConfig(schoolId, paymentConfig, publicKey, secretKey);
}

ListenerRegistration SchoolDataService::schoolClasses(const QString &schoolId, QObject *context,
                                                      ClassesCallback onData, ErrorCallback onError)
{
    return AcademicsService(CloudApp::database()).schoolClasses(schoolId, context, std::move(onData), std::move(onError));
}

QFuture<QStringList> SchoolDataService::schoolClassesOnce(const QString &schoolId)
{
    return AcademicsService(CloudApp::database()).schoolClassesOnce(schoolId);
}

ListenerRegistration SchoolDataService::grades(const QString &schoolId, QObject *context, DocsCallback onData,
                                               ErrorCallback onError, const QString &status)
{
    return AcademicsService(CloudApp::database()).grades(schoolId, context, std::move(onData), std::move(onError), status);
}

ListenerRegistration SchoolDataService::attendance(const QString &schoolId, const QString &className,
                                                   QObject *context, DocsCallback onData, ErrorCallback onError)
{
    return AcademicsService(CloudApp::database())
        .attendance(schoolId, className, context, std::move(onData), std::move(onError));
}

QFuture<void> SchoolDataService::updateGradeStatus(const QString &schoolId, const QString &gradeId,
                                                   const QString &status)
{
    return AcademicsService(CloudApp::database()).updateGradeStatus(schoolId, gradeId, status);
}

ListenerRegistration SchoolDataService::subjects(const QString &schoolId, QObject *context, DocsCallback onData,
                                                 ErrorCallback onError)
{
    return AcademicsService(CloudApp::database()).subjects(schoolId, context, std::move(onData), std::move(onError));
}

QFuture<QString> SchoolDataService::addSubject(const QString &schoolId, const ValueMap &fields)
{
    return AcademicsService(CloudApp::database()).addSubject(schoolId, fields);
}

QFuture<void> SchoolDataService::updateSubject(const QString &schoolId, const QString &subjectId, ValueMap fields)
{
    return AcademicsService(CloudApp::database()).updateSubject(schoolId, subjectId, std::move(fields));
}

QFuture<void> SchoolDataService::deleteSubject(const QString &schoolId, const QString &subjectId)
{
    return AcademicsService(CloudApp::database()).deleteSubject(schoolId, subjectId);
}

QFuture<void> SchoolDataService::seedNaCCASubjects(const QString &schoolId)
{
    return AcademicsService(CloudApp::database()).seedNaCCASubjects(schoolId);
}

ListenerRegistration SchoolDataService::timetableTeachers(const QString &schoolId, QObject *context,
                                                          DocsCallback onData, ErrorCallback onError)
{
    return AcademicsService(CloudApp::database())
        .timetableTeachers(schoolId, context, std::move(onData), std::move(onError));
}

ListenerRegistration SchoolDataService::savedTimetable(const QString &schoolId, QObject *context, DocCallback onData,
                                                       ErrorCallback onError)
{
    return AcademicsService(CloudApp::database()).savedTimetable(schoolId, context, std::move(onData), std::move(onError));
}

QFuture<void> SchoolDataService::saveTimetable(const QString &schoolId, const ValueMap &schedule,
                                               const ValueMap &extra)
{
    return AcademicsService(CloudApp::database()).saveTimetable(schoolId, schedule, extra);
}

ListenerRegistration SchoolDataService::substitutes(const QString &schoolId, QObject *context, DocsCallback onData,
                                                    ErrorCallback onError)
{
    return AcademicsService(CloudApp::database()).substitutes(schoolId, context, std::move(onData), std::move(onError));
}

QFuture<std::optional<FirestoreDoc>> SchoolDataService::getSubstituteForClassDate(const QString &schoolId,
                                                                                   const QString &className,
                                                                                   const QString &date)
{
    return AcademicsService(CloudApp::database()).getSubstituteForClassDate(schoolId, className, date);
}

QFuture<QString> SchoolDataService::assignSubstitute(const QString &schoolId, ValueMap fields,
                                                     const QString &replacesId)
{
    return AcademicsService(CloudApp::database()).assignSubstitute(schoolId, std::move(fields), replacesId);
}

QFuture<void> SchoolDataService::revokeSubstitute(const QString &schoolId, const QString &substituteId)
{
    return AcademicsService(CloudApp::database()).revokeSubstitute(schoolId, substituteId);
}

ListenerRegistration SchoolDataService::leaveRequests(const QString &schoolId, QObject *context, DocsCallback onData,
                                                      ErrorCallback onError)
{
    return AcademicsService(CloudApp::database()).leaveRequests(schoolId, context, std::move(onData), std::move(onError));
}

QFuture<void> SchoolDataService::reviewLeaveRequest(const QString &schoolId, const QString &requestId,
                                                    const QString &status, const QString &adminNote)
{
    return AcademicsService(CloudApp::database()).reviewLeaveRequest(schoolId, requestId, status, adminNote);
}

QString SchoolDataService::reportCardMetaId(const QString &studentId, const QString &academicYear, const QString &term)
{
    return records::reportCardMetaId(studentId, academicYear, term);
}

QFuture<std::optional<FirestoreDoc>> SchoolDataService::reportCardMeta(const QString &schoolId,
                                                                       const QString &studentId,
                                                                       const QString &academicYear,
                                                                       const QString &term)
{
    return AcademicsService(CloudApp::database()).reportCardMeta(schoolId, studentId, academicYear, term);
}

ListenerRegistration SchoolDataService::reportCardMetaForClass(const QString &schoolId, const QString &className,
                                                               const QString &term, const QString &academicYear,
                                                               QObject *context, DocsCallback onData,
                                                               ErrorCallback onError)
{
    return AcademicsService(CloudApp::database())
        .reportCardMetaForClass(schoolId, className, term, academicYear, context, std::move(onData), std::move(onError));
}

QFuture<void> SchoolDataService::saveReportCardMeta(const QString &schoolId, const QString &academicYear,
                                                    const QString &className, ValueMap fields,
                                                    const QString &studentId, const QString &term)
{
    return AcademicsService(CloudApp::database())
        .saveReportCardMeta(schoolId, academicYear, className, std::move(fields), studentId, term);
}

}  // namespace lorvane
