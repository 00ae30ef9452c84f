#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/services/tenant_diagnostics.h"
#include "platform/cloud/database.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace lorvane {

// The platform operator's view across every school: schools, organisations,
// central administrators, user accounts, the audit log, tenant diagnostics and
// the latency probe.
class SuperAdminDataService {
public:
    using DocsCallback = std::function<void(const QList<FirestoreDoc> &)>;
    using ErrorCallback = cloud::ErrorCallback;

    // A round of the deletion of a school's data.
    static constexpr int kDeleteRound = 400;
    // The active students counted per school by the diagnostics.
    static constexpr int kDiagnosticStudentCap = 1000;

    SuperAdminDataService() = delete;

    // ---- Live lists ---------------------------------------------------------
    static cloud::ListenerRegistration allSchools(QObject *context, DocsCallback onData, ErrorCallback onError = {});
    // Every account holding a displayName, by displayName: a platform's
    // schools each show their administrator, so no account may be cut off.
    static cloud::ListenerRegistration allUsers(QObject *context, DocsCallback onData, ErrorCallback onError = {});
    static cloud::ListenerRegistration allOrganizations(QObject *context, DocsCallback onData,
                                                        ErrorCallback onError = {});
    static cloud::ListenerRegistration systemAuditLogs(int limit, QObject *context, DocsCallback onData,
                                                       ErrorCallback onError = {});
    static cloud::ListenerRegistration orgSchools(const QString &orgId, QObject *context, DocsCallback onData,
                                                  ErrorCallback onError = {});
    static cloud::ListenerRegistration orgCentralAdmins(const QString &orgId, QObject *context, DocsCallback onData,
                                                        ErrorCallback onError = {});

    // ---- One-off reads ------------------------------------------------------
    // Administrators of the first ten schools of the list; no read for none.
    static QFuture<QList<FirestoreDoc>> eligibleCentralAdmins(const QStringList &schoolIds);
    // Active students of the school; 0 when the read fails for any reason.
    static QFuture<qint64> studentCount(const QString &schoolId);

    // ---- Schools ------------------------------------------------------------
    static QFuture<cloud::DocumentPath> registerSchool(cloud::ValueMap fields);
    static QFuture<void> updateSchoolInfo(const QString &schoolId, const QString &name,
                                          const std::optional<QString> &contactEmail = std::nullopt,
                                          const std::optional<QString> &contactPhone = std::nullopt,
                                          const std::optional<QString> &address = std::nullopt);
    static QFuture<void> suspendSchool(const QString &schoolId);
    static QFuture<void> activateSchool(const QString &schoolId);
    // Whether the school's absence texts may go out: a registered school
    // texts nobody until the operator confirms it (the server keeps to it
    // and writes the change to the audit log).
    static QFuture<void> setSmsConfirmed(const QString &schoolId, bool confirmed);
    // Detaches the school's accounts and disables them (its central
    // administrators are only detached), clears its collections and parent
    // links, takes it out of its organisation and deletes it. Refused with
    // "failed-precondition" while the school has any payment. Not one
    // transaction: a failure stops where it is and the call may be repeated.
    static QFuture<void> deleteSchool(const QString &schoolId);

    // ---- Organisations ------------------------------------------------------
    static QFuture<cloud::DocumentPath> createOrganization(const QString &name, const QString &type);
    // Linking and unlinking also set or clear the organisation on the school's
    // administrator accounts, in the same batch.
    static QFuture<void> addSchoolToOrg(const QString &orgId, const QString &schoolId);
    static QFuture<void> removeSchoolFromOrg(const QString &orgId, const QString &schoolId);

    // ---- Users --------------------------------------------------------------
    static QFuture<void> assignCentralAdmin(const QString &uid, const QString &orgId);
    static QFuture<void> revokeCentralAdmin(const QString &uid);
    static QFuture<void> deactivateUser(const QString &uid);
    static QFuture<void> reactivateUser(const QString &uid);
    // Sets the account's role and nothing else. Refused with
    // "failed-precondition" when the account is its school's locked founding
    // administrator, whatever screen asks.
    static QFuture<void> changeUserRole(const QString &uid, const QString &role);

    // ---- Diagnostics --------------------------------------------------------
    // One diagnostic per school, in the order given, the schools checked one
    // after another. Never fails.
    static QFuture<QList<TenantDiagnostic>> runDiagnostics(const QList<FirestoreDoc> &schools);
    // Whole milliseconds of one read of the probe document; none when the read
    // failed, so a dead connection never looks fast.
    static QFuture<std::optional<qint64>> pingLatency();
};

}  // namespace lorvane
