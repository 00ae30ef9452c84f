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
    // List is a query (a one-off read, an aggregate or a listener), judged once
    // for every document it may return, before anything is read.
    enum class Action { Get, List, Create, Update, Delete };
    Action action = Action::Get;
    // The document; for List, not set (the query says where it reads).
    DocumentPath path;
    // The stored document before the request; null when it does not exist, and
    // always null for List.
    const ValueMap *existing = nullptr;
    // For Create and Update: the whole document as it would be after the write.
    const ValueMap *incoming = nullptr;
    // For List: the query.
    const Query *query = nullptr;
};

// Decides whether a client may perform one request. A query is judged by what it
// asks, never by what it finds: it is allowed only when every document its path
// and filters could match may be listed, so that a document the caller may not
// read changes no answer, error or count. A write batch is allowed only when every
// operation is allowed. Returns the refusal, or nothing to allow.
class AccessPolicy {
public:
    virtual ~AccessPolicy() = default;
    virtual std::optional<lorvane::Error> check(const AccessRequest &request,
                                                const PrivilegedReader &reader) const = 0;
    // Whether a collection group query allowed by check() may return the document
    // at this path. A group reaches collections of its id at any depth; the store
    // leaves out, before any limit, the documents the policy does not speak for.
    virtual bool listsDocumentAt(const DocumentPath &) const { return true; }
    // The account requests are made for (its uid), recorded with the changes it
    // commits; empty when none.
    virtual QString actor() const { return {}; }
    // Documents check() reads whatever the request (the caller's own record,
    // say): a store whose reads cross a network may fetch them with the
    // requested document, in one round trip, and hand them to the reader.
    virtual QList<DocumentPath> readsEveryTime() const { return {}; }
};

}  // namespace lorvane::cloud
