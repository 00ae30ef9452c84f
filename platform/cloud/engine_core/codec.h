#pragma once

#include "platform/cloud/query.h"
#include "platform/cloud/value.h"

#include <QByteArray>

namespace lorvane::cloud::engine_core {

// The stored form of a document: a compact binary of our own that keeps every
// type distinct (integer vs double, timestamp vs text) and text exactly as UTF-16.
QByteArray encodeDocument(const ValueMap &data);
// Throws lorvane::Error("data-loss") for bytes that are not a document; never
// reads out of bounds, whatever the input.
ValueMap decodeDocument(const char *data, qsizetype size);
inline ValueMap decodeDocument(const QByteArray &bytes) { return decodeDocument(bytes.constData(), bytes.size()); }
// Only the top-level fields named in `keys`: the others are walked over without
// being built, so a filter or a sum over a few fields costs little per document.
ValueMap decodeDocumentFields(const char *data, qsizetype size, const QStringList &keys);

// Index keys: byte strings whose memcmp order is the database's value order
// (Value::compare). Every encoding is self-delimiting, so a descending field is
// the same bytes inverted and keys of several fields simply concatenate.
void appendIndexKey(QByteArray &out, const Value &value, Direction direction = Direction::Ascending);
// The first byte of any key of this value's type class (numbers share one).
char indexTypeByte(const Value &value);

// The smallest byte string greater than every string starting with `prefix`;
// empty when there is none.
QByteArray prefixSuccessor(QByteArray prefix);

// Paths in index entries are kept as UTF-16BE so that ties sort by code unit,
// as they do in memory.
QByteArray pathSortKey(const QString &path);
QString pathFromSortKey(const char *data, qsizetype size);

}  // namespace lorvane::cloud::engine_core
