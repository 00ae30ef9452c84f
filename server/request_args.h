#pragma once

#include "platform/cloud/path.h"
#include "platform/core/error.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QFuture>
#include <QString>

// Reading a request's arguments, which come from a client and are checked
// before any of them is used: a missing or mistyped argument fails the
// request "invalid-argument".
namespace lorvane::server_host::request {

// Texts such as addresses and passwords are short; anything longer is a client
// misbehaving, and it should not reach the password hashing.
inline constexpr qsizetype kMaxText = 4096;

lorvane::Error invalid(const QString &message);
QCborValue field(const QCborMap &args, const char *name);
QString text(const QCborMap &args, const char *name, qsizetype maxLength = kMaxText);
// A text that may be left out (then empty).
QString optionalText(const QCborMap &args, const char *name);
qint64 integer(const QCborMap &args, const char *name);
// A list that may be left out (then empty).
QCborArray array(const QCborMap &args, const char *name);
QCborMap mapValue(const QCborValue &value, const QString &what);
cloud::DocumentPath documentPath(const QCborMap &args, const char *name = "path");

// An empty answer once `future` finished, and an answer given at once.
QFuture<QCborMap> emptyAnswer(QFuture<void> future);
QFuture<QCborMap> readyAnswer(QCborMap answer = {});

}  // namespace lorvane::server_host::request
