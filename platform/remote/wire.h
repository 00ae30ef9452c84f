#pragma once

// How the platform's values travel in CBOR. The encoding keeps every type
// apart, so a value arrives exactly as it was sent: integer and double, a
// timestamp and text, null and a missing field, and the write-only markers.
//
//   null, bool, integer, double, text   -> the CBOR type of the same name
//   text holding a lone surrogate       -> tag 1003 around its UTF-16LE code units
//                                          (bytes); CBOR text cannot hold one
//   timestamp                           -> tag 1001 around the integer micros
//   list, map                           -> CBOR array, map (text keys, tag 1003 as above)
//   sentinel                            -> tag 1002 around [kind int, operands array]
//   a double holding an integral value stays a CBOR double (never shortened)
//
// Every decoder checks what it reads and throws lorvane::Error("invalid-argument")
// for anything malformed: a peer's bytes are never trusted.

#include "platform/auth/identity.h"
#include "platform/cloud/database.h"
#include "platform/core/error.h"

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>

namespace lorvane::remote::wire {

QCborValue encodeValue(const cloud::Value &value);
cloud::Value decodeValue(const QCborValue &cbor);
QCborMap encodeMap(const cloud::ValueMap &map);
cloud::ValueMap decodeMap(const QCborValue &cbor);

// {"kind": "collection"|"group", "path"|"group": text, "filters": [[field, op int, value]],
//  "orders": [[field, descending bool]], "limit": int (absent for none)}
QCborMap encodeQuery(const cloud::Query &query);
cloud::Query decodeQuery(const QCborValue &cbor);

// [kind int, path text, data map]
QCborValue encodeWrites(const QList<cloud::WriteOperation> &writes);
QList<cloud::WriteOperation> decodeWrites(const QCborValue &cbor);

// {"path", "exists", "data", "createTime", "updateTime" (integer micros)}
QCborMap encodeDocument(const cloud::DocumentSnapshot &snapshot);
cloud::DocumentSnapshot decodeDocument(const QCborValue &cbor);
QCborValue encodeDocuments(const QList<cloud::DocumentSnapshot> &documents);
QList<cloud::DocumentSnapshot> decodeDocuments(const QCborValue &cbor);

// {"code", "message"}
QCborMap encodeError(const lorvane::Error &error);
lorvane::Error decodeError(const QCborValue &cbor);

// {"uid", "email", "displayName", "phone", "photoUrl", "disabled", "emailVerified", "pending",
//  "providers", "createdAt", "lastSignInAt" (micros; left out when unset)}
QCborMap encodeAccount(const auth::AccountInfo &account);
auth::AccountInfo decodeAccount(const QCborValue &cbor);

// One frame: the CBOR bytes of a map. decodeFrame refuses anything that is not a
// single well-formed map, and frames above kMaxFrameBytes.
inline constexpr qsizetype kMaxFrameBytes = 32 * 1024 * 1024;
QByteArray encodeFrame(const QCborMap &message);
QCborMap decodeFrame(const QByteArray &bytes);

}  // namespace lorvane::remote::wire
