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

// The record whose readers may read the object at `path`: a profile photo
// belongs to its account's users record, a school's logo to the school, an
// announcement's picture to that announcement. Reading the object is judged as
// a read of that record, so files follow the same membership rules as their
// records. None for every other path: nobody reads there.
std::optional<cloud::DocumentPath> recordOfObject(const QString &path);

// The object path behind one of our own download addresses, or an empty text
// when `url` is not such an address.
QString objectPathOfAddress(const QString &url);

}  // namespace lorvane::server_host
