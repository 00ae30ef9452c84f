#pragma once

#include "platform/cloud/database.h"
#include "platform/server/account_schema.h"

#include <QFuture>
#include <QString>
#include <memory>

namespace lorvane::server_host {

// What the server knows about a signed-in caller from its stored records, for
// the decisions the document rules do not make: where it may store files and
// whether it may make accounts.
struct CallerRecord {
    QString uid;
    bool hasRecord = false;
    server::AccountFacts facts;
    bool schoolSuspended = false;
    bool operatorRole = false;
    bool centralAdminRole = false;
    bool schoolAdminRole = false;

    // An administrator (of a school in good standing, or of an organisation)
    // or the operator, whose account is active: the accounts that set up
    // other people's accounts.
    bool mayMakeAccounts() const;
};

// Reads the caller's account record and its school's record with full rights.
QFuture<CallerRecord> loadCallerRecord(std::shared_ptr<cloud::Database> server, const QString &uid);

}  // namespace lorvane::server_host
