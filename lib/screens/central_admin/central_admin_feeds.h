#pragma once

#include "lib/models/org_model.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace lorvane::central_admin {

// "1 campus", "3 campuses".
QString campusesText(qsizetype count);

// What every screen of the portal follows: the signed-in user's organisation
// id, the organisation's record and its campuses (the schools naming it).
// Both queries are opened again whenever the profile's organisation id
// changes. A failed query counts as no data.
class CampusFeed : public QObject {
    Q_OBJECT
public:
    // `withOrganisation`: also follow the organisation's own record.
    explicit CampusFeed(bool withOrganisation, QObject *parent = nullptr);

    // The profile's organisation id; empty when there is none.
    QString orgId() const { return orgId_; }
    bool hasOrganisation() const { return !orgId_.isEmpty(); }
    // The campuses as last delivered (empty after a failure).
    const QList<SchoolSummary> &campuses() const { return campuses_; }
    // Whether a first result of the campus query is in (a failure counts).
    bool campusesArrived() const { return campusesArrived_; }
    // The organisation's record, when one is at hand.
    const std::optional<OrgModel> &organisation() const { return organisation_; }

signals:
    void changed();

private:
    void follow();

    bool withOrganisation_;
    QString orgId_;
    bool started_ = false;
    QList<SchoolSummary> campuses_;
    bool campusesArrived_ = false;
    std::optional<OrgModel> organisation_;
    cloud::ListenerRegistration campusListener_;
    cloud::ListenerRegistration orgListener_;
};

}  // namespace lorvane::central_admin
