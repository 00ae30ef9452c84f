#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/models/org_model.h"
#include "platform/cloud/database.h"

#include <QFuture>
#include <QList>
#include <QStringList>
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
    // The audiences of the organisation's broadcasts that a role hears, as the
    // broadcast form stores them: everyone's ("all") and the role's own
    // ("parents", "students", "teachers"). None for a role that reads every
    // audience (a campus administrator answers for what its people are told);
    // an empty list for a role that hears none.
    static std::optional<QStringList> broadcastAudiencesFor(const QString &role);

    // The organisation's broadcasts that reached one campus, newest first (the
    // newest 50); of one audience only when one is given.
    cloud::ListenerRegistration watchGroupBroadcasts(const QString &schoolId, QObject *context,
                                                     std::function<void(const QList<FirestoreDoc> &)> onData,
                                                     cloud::ErrorCallback onError = {},
                                                     const std::optional<QString> &audience = std::nullopt);

    // Bills one item of the organisation's fee structure to the campuses: one
    // unpaid fee record per active student of each campus (of the item's
    // category unless it is "all"), written in batches the store accepts and
    // removed again if one of them fails. Completes with the number of records.
    static QFuture<int> pushGroupFee(const QStringList &campusIds, const cloud::ValueMap &item);
    // Largest number of records written in one batch.
    static constexpr int kFeeBatch = 450;

private:
    explicit OrgService(QObject *parent);
};

}  // namespace lorvane
