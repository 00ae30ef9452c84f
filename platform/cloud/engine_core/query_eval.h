#pragma once

#include "platform/cloud/query.h"
#include "platform/cloud/snapshot.h"
#include "platform/cloud/store_engine.h"

namespace lorvane::cloud::engine_core {

// The value at a field path ("a" or "a.b" into maps); null when absent. A literal
// top-level key containing dots wins over the dotted reading.
const Value *lookupField(const ValueMap &data, const QString &field);

// Throws lorvane::Error("invalid-argument") for a query the store cannot run.
void validateQuery(const Query &query);

bool filterMatches(const Filter &filter, const ValueMap &data);
// Whether a document of the query's collection belongs to its result: every filter
// holds and every order-by field is present.
bool documentMatches(const Query &query, const ValueMap &data);

// Whether a collection (given by its path) is read by the query.
bool queryCovers(const Query &query, const CollectionPath &collection);

// Throws what is wrong with an index asked of either engine.
void checkIndexDefinition(const IndexDefinition &index);

}  // namespace lorvane::cloud::engine_core
