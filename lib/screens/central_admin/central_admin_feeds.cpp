/*
 * Keeps one organisation's campus list, and its own record when asked for, in step with the
 * signed-in profile. A profile change runs follow(), which drops the old state and opens new
 * queries. Their callbacks store the result and emit changed(), upon which a screen reads the
 * accessors again.
 */
#include "lib/screens/central_admin/central_admin_feeds.h"

#include "lib/services/org_service.h"
#include "lib/widgets/shell/shell_services.h"

namespace lorvane::central_admin {

QString campusesText(qsizetype count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" campus") : QStringLiteral(" campuses"));
}

CampusFeed::CampusFeed(bool withOrganisation, QObject *parent) : QObject(parent), withOrganisation_(withOrganisation)
{
    shell::onProfileChanged(this, [this] { follow(); });
    // No slot can be connected yet, so a changed() emitted during this call reaches nobody; a
    // screen reads the accessors once itself.
    follow();
}

void CampusFeed::follow()
{
    const auto profile = shell::currentProfile();
    const QString orgId = profile ? profile->organizationId.value_or(QString()) : QString();
    // started_ lets the first call through even for an empty id, which already equals the initial
    // orgId_.
    if (started_ && orgId == orgId_)
        return;
    started_ = true;
    orgId_ = orgId;
    campusListener_.reset();
    orgListener_.reset();
    campuses_.clear();
    campusesArrived_ = false;
    organisation_.reset();
    // No school carries an empty organisation id, so the list stays empty then.
    campusListener_ = OrgService::instance().watchOrgSchools(
        orgId_, this,
        [this](const QList<SchoolSummary> &schools) {
            campuses_ = schools;
            campusesArrived_ = true;
            emit changed();
        },
        [this](const Error &) {
            campuses_.clear();
            campusesArrived_ = true;
            emit changed();
        });
    if (withOrganisation_ && !orgId_.isEmpty()) {
        orgListener_ = OrgService::instance().watchOrg(
            orgId_, this,
            [this](const std::optional<OrgModel> &organisation) {
                organisation_ = organisation;
                emit changed();
            },
            [this](const Error &) {
                organisation_.reset();
                emit changed();
            });
    }
    emit changed();
}

}  // namespace lorvane::central_admin
