#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/auth/identity.h"
#include "platform/cloud/database.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace lorvane {

// A school's staff and the sign-in accounts of its people: profiles, accounts,
// what each account may open, staff numbers and the staff import. Built with
// the store it reads and the identity service that makes accounts; the
// program's one lives in the provider container, a test builds its own on the
// test's store. Continuations run with this object as their context, so a
// chain still under way when it goes ends cancelled.
class PeopleService : public QObject {
    Q_OBJECT
public:
    using DocsCallback = std::function<void(const QList<FirestoreDoc> &)>;
    // Removes a sign-in account that was created but could not be linked to its
    // records. The identity seam offers no removal, so the entry installs the
    // platform's one here; without it the account stays.
    using AccountRemover = std::function<QFuture<void>(const QString &uid)>;

    PeopleService(cloud::Database &database, auth::Identity &identity, QObject *parent = nullptr);

    static void setAccountRemover(AccountRemover remover);

    // ---- Directories -------------------------------------------------------
    // Followed live until the handle is dropped; `context` as the store's listen.
    cloud::ListenerRegistration staffProfiles(const QString &schoolId, QObject *context, DocsCallback onData,
                                              cloud::ErrorCallback onError = {});
    // The school's admin, teacher and accountant accounts by displayName.
    cloud::ListenerRegistration staff(const QString &schoolId, QObject *context, DocsCallback onData,
                                      cloud::ErrorCallback onError = {});
    cloud::ListenerRegistration allUsersInSchool(const QString &schoolId, QObject *context, DocsCallback onData,
                                                 cloud::ErrorCallback onError = {});

    // ---- Staff profiles ----------------------------------------------------
    // A new staff profile: its display name joined from the names given, and
    // neither an invitation nor an account unless the fields say otherwise.
    // Completes with the profile's id.
    QFuture<QString> addStaffProfile(const QString &schoolId, cloud::ValueMap fields);
    // Changes the fields given; the display name follows a changed name. Fails
    // "not-found" when the profile is gone.
    QFuture<void> updateStaffProfile(const QString &schoolId, const QString &profileId, cloud::ValueMap fields);
    QFuture<void> deleteStaffProfile(const QString &schoolId, const QString &profileId);

    // ---- What an account may open -------------------------------------------
    // The record of what an account may do in the school (an accountant's
    // privileges among it), as stored; not existing when none was written.
    QFuture<cloud::DocumentSnapshot> privilegesRecord(const QString &schoolId, const QString &uid);
    // Stores an accountant's finance privileges in that record, keeping what
    // else it holds (the tabs an administrator allowed).
    QFuture<void> saveAccountantPrivileges(const QString &schoolId, const QString &uid, const QStringList &keys);
    QFuture<void> saveUserPrivileges(const QString &schoolId, const QString &uid, const QStringList &allowedTabs,
                                     const QString &role, const QString &updatedBy);
    // uid -> allowedTabs (empty when the record has none).
    QFuture<QMap<QString, QStringList>> loadAllPrivileges(const QString &schoolId);

    // ---- Accounts ----------------------------------------------------------
    // Creates a sign-in account for a staff profile without signing the current
    // user out, writes its users record and links the profile, all or nothing;
    // returns the new uid.
    QFuture<QString> createStaffSystemAccount(const QString &displayName, const QString &email,
                                              const QString &password, const QString &role, const QString &schoolId,
                                              const QString &staffProfileId);
    // Why a profile of this role can get no sign-in account (only the roles
    // with a portal can), or nothing when it can.
    static std::optional<QString> staffAccountRefusal(const QString &role);
    // Sets the role of a sign-in account (users/{uid}) and nothing else.
    QFuture<void> updateUserRole(const QString &uid, const QString &role);

    // ---- Staff numbers and the import ----------------------------------------
    // Reserve `count` consecutive staff numbers; returns the first.
    QFuture<qint64> reserveStaffIds(const QString &schoolId, int count);
    // The school document's data (who its locked administrator is, the prefix
    // of its staff IDs), or an empty map when it does not exist.
    QFuture<cloud::ValueMap> schoolData(const QString &schoolId);
    // All or nothing: returns the number of profiles written.
    QFuture<int> bulkImportStaff(const QString &schoolId, const QList<cloud::ValueMap> &rows);

private:
    cloud::Database &database_;
    auth::Identity &identity_;
};

}  // namespace lorvane
