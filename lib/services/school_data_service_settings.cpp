// The school document, its classes and grades for the screens not yet handed
// the services that hold them: each asks a service built over the program's store.

#include "lib/services/academics_service.h"
#include "lib/services/cloud_app.h"
#include "lib/services/school_data_service.h"
#include "lib/services/school_settings_service.h"

namespace lorvane {

using namespace lorvane::cloud;

ListenerRegistration SchoolDataService::school(const QString &schoolId, QObject *context, DocCallback onData,
                                               ErrorCallback onError)
{
    return SchoolSettingsService(CloudApp::database()).school(schoolId, context, std::move(onData), std::move(onError));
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

}  // namespace lorvane
