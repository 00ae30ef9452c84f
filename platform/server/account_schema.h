#pragma once

#include "platform/cloud/path.h"
#include "platform/cloud/value.h"

#include <QString>

namespace lorvane::server {

// What an account's stored record says about it, as the access rules and the
// callables registry need it.
struct AccountFacts {
    QString role;
    QString schoolId;
    QString organizationId;
    bool active = true;
};

// Where accounts and their schools are stored and how their records read. The
// generic machinery asks this instead of spelling any collection, field or
// stored value itself; the system built on it (school_server/) supplies it.
class AccountSchema {
public:
    virtual ~AccountSchema() = default;

    virtual cloud::DocumentPath accountDoc(const QString &uid) const = 0;
    virtual cloud::DocumentPath schoolDoc(const QString &schoolId) const = 0;
    virtual AccountFacts readAccount(const cloud::ValueMap &record) const = 0;
    // Whether the school's record shuts its members out.
    virtual bool isSuspended(const cloud::ValueMap &school) const = 0;

    // The roles the generic checks distinguish.
    virtual bool isOperatorRole(const QString &role) const = 0;
    virtual bool isCentralAdminRole(const QString &role) const = 0;
    virtual bool isSchoolAdminRole(const QString &role) const = 0;
};

}  // namespace lorvane::server
