#pragma once

#include "platform/cloud/database.h"

#include <optional>

namespace lorvane::cloud::engine_core {

// Throws lorvane::Error("invalid-argument") for data a write may not carry:
// empty field names, markers inside lists or inside other markers, an increment by
// a non-number, nesting deeper than the store keeps.
void validateWriteData(const ValueMap &data, WriteKind kind);

// The document after one write, markers resolved with `commitTime`.
// `existing` is the stored document (absent when there is none).
//
// Merge rule: each given field is written and the others are kept. When a given
// value is a map with fields, it is merged into the stored value the same way,
// field by field, at any depth (a stored non-map is replaced by a fresh map); an
// empty map is written as an empty map. A delete marker removes that key at its
// level; a nested merge that would only delete keys of a map that is not stored
// leaves the field as it was. Update replaces each named top-level field whole,
// maps included; markers inside a replaced map are resolved against nothing.
std::optional<ValueMap> applyWrite(WriteKind kind, const std::optional<ValueMap> &existing,
                                   const ValueMap &data, qint64 commitTime);

}  // namespace lorvane::cloud::engine_core
