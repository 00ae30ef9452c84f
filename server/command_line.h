#pragma once

#include "server/server_host.h"

#include <QSettings>
#include <QStringList>
#include <QTextStream>
#include <optional>

namespace lorvane::server_host {

enum ExitCode { Success = 0, Failure = 1, Usage = 2 };

// lorvane-server init --data-dir DIR [--host NAME]: makes the data folder,
// its self-signed certificate and key, and the token signing key, and prints
// the certificate's fingerprint. A folder that already holds a certificate
// keeps it (its fingerprint is printed again).
int runInit(const QStringList &arguments, QTextStream &out, QTextStream &err);

// The options of "lorvane-server [run] …"; none (after a message on `err`)
// when the arguments are wrong. The session limits not given on the command
// line come from `settings` (sessions/idleTimeoutMs, sessions/lifetimeMs)
// when it holds them.
std::optional<HostOptions> parseRunOptions(const QStringList &arguments, QTextStream &err,
                                           const QSettings *settings = nullptr);

// The usage text.
QString usage();

}  // namespace lorvane::server_host
