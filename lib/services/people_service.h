#pragma once

#include "platform/cloud/database.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

namespace lorvane {

// What the staff pages read of a school's people beyond their profiles. Built
// with the store it reads; the program's one lives in the provider container, a
// test builds its own on the test's store.
class PeopleService : public QObject {
    Q_OBJECT
public:
    explicit PeopleService(cloud::Database &database, QObject *parent = nullptr);

    // The record of what an account may do in the school (an accountant's
    // privileges among it), as stored; not existing when none was written.
    QFuture<cloud::DocumentSnapshot> privilegesRecord(const QString &schoolId, const QString &uid);
    // Stores an accountant's finance privileges in that record, keeping what
    // else it holds (the tabs an administrator allowed).
    QFuture<void> saveAccountantPrivileges(const QString &schoolId, const QString &uid, const QStringList &keys);

    // A new staff profile: its display name joined from the names given, and
    // neither an invitation nor an account unless the fields say otherwise.
    // Completes with the profile's id.
    QFuture<QString> addStaffProfile(const QString &schoolId, cloud::ValueMap fields);
    // Changes the fields given; the display name follows a changed name. Fails
    // "not-found" when the profile is gone.
    QFuture<void> updateStaffProfile(const QString &schoolId, const QString &profileId, cloud::ValueMap fields);
    QFuture<void> deleteStaffProfile(const QString &schoolId, const QString &profileId);

private:
    cloud::Database &database_;
};

}  // namespace lorvane
