#pragma once

#include <QFuture>
#include <QString>

namespace lorvane::server {

class ServerRuntime;

// Creates the platform operator's identity account and its users record (role
// "super_admin"). No screen can make such an account; only the command-line
// tool calls this. Gives the new uid, or fails with the identity service's
// error ("email-already-in-use", "weak-password", "invalid-email") or
// "invalid-argument" for an empty name. Continues on the runtime's thread.
QFuture<QString> createOperatorAccount(ServerRuntime &runtime, const QString &email, const QString &displayName,
                                       const QString &password);

}  // namespace lorvane::server
