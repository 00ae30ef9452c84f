#pragma once

#include <QStringList>
#include <QTextStream>

namespace lorvane::server {

// The exit codes of an administration command.
enum AdminExitCode { AdminSuccess = 0, AdminFailure = 1, AdminUsage = 2 };

// Runs one administration command on a server's data: its data folder, or the
// PostgreSQL database `--postgres` names (the documents and the accounts are
// then there). `arguments` begin with the command:
//
//   create-operator --data-dir DIR [--postgres CONN] --email E --name N
//   link-student-account --data-dir DIR [--postgres CONN] --school ID --admission-number N --email E
//   --help
//
// The operator's password is asked for on the terminal without echo (twice),
// or read as one line from standard input when that is not a terminal; it is
// never taken from the arguments. What was done goes to `out`, prompts and
// errors to `err`. Needs a QCoreApplication and runs an event loop of its own
// until the command is done; gives the process's exit code.
int runAdminCommand(const QStringList &arguments, QTextStream &out, QTextStream &err);

}  // namespace lorvane::server
