#pragma once

#include "platform/cloud/path.h"
#include "platform/cloud/query.h"
#include "platform/cloud/value.h"
#include "platform/core/error.h"

#include <optional>

namespace lorvane::cloud {

// Reads documents with full rights while a request is being judged, so that a
// rule can look at other records (the caller's user record, the school record).
// Inside a write it sees the state before the write. One reader serves one request
// (a query, a listener's update, a commit) and keeps what it read, so a rule that
// reads the caller's records for every document costs one read per request.
class PrivilegedReader {
public:
    virtual ~PrivilegedReader() = default;
    virtual std::optional<ValueMap> read(const DocumentPath &path) const = 0;
};

struct AccessRequest {
    enum class Action { Get, List, Create, Update, Delete };
    Action action = Action::Get;
    DocumentPath path;
    // The stored document before the request; null when it does not exist.
    const ValueMap *existing = nullptr;
    // For Create and Update: the whole document as it would be after the write.
    const ValueMap *incoming = nullptr;
    // For List: the query that produced the document.
    const Query *query = nullptr;
};

// Decides whether a client may perform one request. A query is allowed only when
// every document it returns is allowed to be listed; a write batch only when every
// operation is allowed. Returns the refusal, or nothing to allow.
class AccessPolicy {
public:
    virtual ~AccessPolicy() = default;
    virtual std::optional<lorvane::Error> check(const AccessRequest &request,
                                                const PrivilegedReader &reader) const = 0;
    // The account requests are made for (its uid), recorded with the changes it
    // commits; empty when none.
    virtual QString actor() const { return {}; }
};

}  // namespace lorvane::cloud
