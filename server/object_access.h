#pragma once

#include "server/caller_record.h"

#include "platform/cloud/path.h"

#include <QString>
#include <optional>

namespace lorvane::server_host {

// Whether `writer` may store an object at `path`. Only the places the program
// stores pictures are open, each to the accounts that write there: a profile
// photo under the account's own id, a school's logo and its announcements'
// pictures to that school's administrators; the platform operator may write
// any of them. Every other path is refused.
bool mayWriteObject(const QString &path, const CallerRecord &writer);

// The record a stored object belongs to: reading the object follows the rules
// of reading that record (a profile photo its user's record, a school's logo
// and announcement pictures the school's record). Nothing for any other path.
std::optional<cloud::DocumentPath> recordOfObject(const QString &path);

}  // namespace lorvane::server_host
