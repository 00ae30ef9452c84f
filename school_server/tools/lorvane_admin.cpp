// lorvane-admin: the operator's console for what no screen may do.
//
//   lorvane-admin create-operator --data-dir DIR [--postgres CONN] --email E --name N
//   lorvane-admin link-student-account --data-dir DIR [--postgres CONN] --school SCHOOL_ID --admission-number N --email E
//
// The same commands run as `lorvane-server admin …`; lorvane-admin --help says
// how the operator's password is given.

#include "school_server/admin_commands.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lorvane-admin"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return lorvane::server::runAdminCommand(app.arguments().mid(1), out, err);
}
