#pragma once

#include "platform/server/account_schema.h"

#include <QString>

namespace lorvane::server_host {

// What the server knows about a signed-in caller when it decides an upload.
struct ObjectWriter {
    QString uid;
    bool hasRecord = false;
    server::AccountFacts facts;
    bool schoolSuspended = false;
    bool operatorRole = false;
    bool schoolAdminRole = false;
};

// Whether `writer` may store an object at `path`. Only the places the program
// stores pictures are open, each to the accounts that write there: a profile
// photo under the account's own id, a school's logo and its announcements'
// pictures to that school's administrators; the platform operator may write
// any of them. Every other path is refused.
bool mayWriteObject(const QString &path, const ObjectWriter &writer);

}  // namespace lorvane::server_host
