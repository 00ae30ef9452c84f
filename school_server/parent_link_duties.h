#pragma once

// The duties that give a school's pupils their parent accounts, run inside the
// transaction of one delivery of the change log (school_triggers.h).

#include "platform/auth/identity_service.h"
#include "platform/cloud/database.h"
#include "platform/server/mail_outbox.h"

namespace lorvane::server {

// The parent account a stored pupil without one joins now, if any; else empty.
// Notes the pupil as waiting for an account whose owner is still to prove the
// address, and adds it to the pending account of an address being made.
QString parentToJoin(cloud::Transaction &tx, auth::IdentityService &identity, const QString &school,
                     const QString &studentId, const cloud::ValueMap &student);

// The addresses a school newly linked: each existing parent account takes its
// children (or they wait for its owner), each address without one is queued
// for an account (ParentAccountMaker).
void linkParentEmails(cloud::Transaction &tx, auth::IdentityService &identity, const QString &school,
                      const QStringList &emails);

// A school's own link of a parent address made or removed.
struct SchoolLinkChange {
    QString schoolId;
    QString email;
    bool linked = false;
};

// Keeps which school linked each address first from the schools' own links,
// taken in the order they were made: an address a school links that no school
// holds becomes the school's, one a school unlinks while it holds it nobody's.
void keepFirstLinks(cloud::Transaction &tx, const QList<SchoolLinkChange> &changes);

// A pending account that got its identity account: its users record and mail,
// and its children's ties.
void finishParentAccount(cloud::Transaction &tx, auth::IdentityService &identity, MailOutbox &outbox,
                         const cloud::DocumentPath &pendingPath);

}  // namespace lorvane::server
