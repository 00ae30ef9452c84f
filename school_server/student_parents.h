#pragma once

// The parents a student record names (parent1 the father, parent2 the mother,
// parent3 the guardian, one of them the primary parent), as the duties that
// link parent accounts and keep the contact phones read them.

#include "platform/cloud/value.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace lorvane::server {

// The parent maps of a student, primary parent first.
QList<cloud::ValueMap> parentMaps(const cloud::ValueMap &student);
// Their e-mail addresses, trimmed, primary parent first; blank ones left out.
QStringList parentEmails(const cloud::ValueMap &student);
// Whether the student's parent with this address may be tied to the account of
// that address named `accountName`: both names are given and agree, or the
// school confirmed at its import that the address is shared. Parents of
// other families who were given one address never see each other's children.
bool mayJoinAccount(const cloud::ValueMap &student, const QString &email, const QString &accountName);
// Whether one of the student's parents has this address (compared without case).
bool namesParent(const cloud::ValueMap &student, const QString &email);
// The field of the primary parent: parent1 unless the mother or the guardian is.
QString primaryParentKey(const cloud::ValueMap &student);
// The trimmed phone of the parent under `parentKey`; empty without one.
QString phoneOf(const cloud::ValueMap &student, const QString &parentKey);

}  // namespace lorvane::server
