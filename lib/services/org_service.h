#pragma once

#include "lib/models/org_model.h"
#include "platform/cloud/database.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace lorvane {

// The organisation portal's organisation and its schools.
class OrgService : public QObject {
    Q_OBJECT
public:
    using OrgCallback = std::function<void(const std::optional<OrgModel> &)>;
    using SchoolsCallback = std::function<void(const QList<SchoolSummary> &)>;

    // The single instance for the current cloud app, created on first use.
    static OrgService &instance();

    // None while the organisation's document does not exist.
    cloud::ListenerRegistration watchOrg(const QString &orgId, QObject *context, OrgCallback onData,
                                         cloud::ErrorCallback onError = {});
    // The schools whose organizationId is the id, in the store's order.
    cloud::ListenerRegistration watchOrgSchools(const QString &orgId, QObject *context, SchoolsCallback onData,
                                                cloud::ErrorCallback onError = {});

private:
    explicit OrgService(QObject *parent);
};

}  // namespace lorvane
