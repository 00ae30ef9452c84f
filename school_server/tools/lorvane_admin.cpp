// lorvane-admin: the operator's console for what no screen may do.
//
//   lorvane-admin create-operator --data-dir DIR --email E --name N
//   lorvane-admin link-student-account --data-dir DIR --school SCHOOL_ID --admission-number N --email E
//
// The operator's password is asked for on the terminal without echo (twice),
// or read as one line from standard input when that is not a terminal. A
// student chooses their own password with the code mailed to them.

#include "platform/auth/identity_service.h"
#include "school_server/operator_account.h"
#include "school_server/server_runtime.h"
#include "school_server/student_accounts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

enum ExitCode { Success = 0, Failure = 1, Usage = 2 };

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Reads one line from standard input; with echo off when it is a terminal.
std::optional<QString> readSecretLine(const QString &prompt)
{
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        // Echo goes off before the prompt shows: a password typed (or pasted) the
        // moment the prompt appears is then neither echoed nor thrown away.
        tcgetattr(STDIN_FILENO, &saved);
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
        err() << prompt << Qt::flush;
    }
    std::string line;
    const bool ok = bool(std::getline(std::cin, line));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        err() << Qt::endl;
    }
    if (!ok)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

// The password, or nullopt after saying on standard error why there is none.
std::optional<QString> readPassword()
{
    const std::optional<QString> password = readSecretLine(QStringLiteral("Password: "));
    if (!password) {
        err() << "No password given." << Qt::endl;
        return std::nullopt;
    }
    if (!isatty(STDIN_FILENO))
        return password;
    const std::optional<QString> again = readSecretLine(QStringLiteral("Repeat the password: "));
    if (!again) {
        err() << "The password was not repeated." << Qt::endl;
        return std::nullopt;
    }
    if (*again != *password) {
        err() << "The passwords do not match." << Qt::endl;
        return std::nullopt;
    }
    return password;
}

QString describe(const lorvane::Error &error)
{
    namespace ec = lorvane::auth::errc;
    if (error.code() == QLatin1String(ec::EmailAlreadyInUse))
        return QStringLiteral("An account with this e-mail address already exists.");
    if (error.code() == QLatin1String(ec::WeakPassword))
        return QStringLiteral("The password is too weak: use at least 6 characters.");
    if (error.code() == QLatin1String(ec::InvalidEmail))
        return QStringLiteral("The e-mail address is not valid.");
    return error.message().isEmpty() ? error.code() : error.message();
}

// Starts making the account; the program's event loop ends with the exit code
// once it is made or refused.
int createOperator(QCoreApplication &app, const QString &dataDir, const QString &email, const QString &name)
{
    const std::optional<QString> password = readPassword();
    if (!password)
        return Failure;
    // The tool never signs in; its session file is thrown away.
    QTemporaryDir sessionDir;
    lorvane::server::ServerOptions options;
    options.dataDir = dataDir;
    options.sessionFile = sessionDir.filePath(QStringLiteral("session"));
    // Closed when the loop has ended, after the account's records were written.
    std::shared_ptr<lorvane::server::ServerRuntime> runtime;
    try {
        runtime = lorvane::server::ServerRuntime::open(options);
    } catch (const lorvane::Error &error) {
        err() << "Could not create the operator account: " << describe(error) << Qt::endl;
        return Failure;
    }
    const QString address = email.trimmed();
    // Started from the event loop, so that an answer that is ready at once
    // still ends the loop.
    QMetaObject::invokeMethod(&app, [&app, runtime, address, email, name, password = *password] {
        lorvane::server::createOperatorAccount(*runtime, email, name, password)
            .then(&app,
                  [address](const QString &uid) {
                      QTextStream(stdout) << "Created the platform operator account " << address << " (uid " << uid
                                          << ")." << Qt::endl;
                      return int(Success);
                  })
            .onFailed(&app,
                      [](const lorvane::Error &error) {
                          err() << "Could not create the operator account: " << describe(error) << Qt::endl;
                          return int(Failure);
                      })
            .onFailed(&app,
                      [] {
                          err() << "Could not create the operator account." << Qt::endl;
                          return int(Failure);
                      })
            .then(&app, [](int code) { QCoreApplication::exit(code); });
    }, Qt::QueuedConnection);
    return app.exec();
}

// Links (making it when needed) the student's sign-in account; the loop ends
// with the exit code once it is linked or refused.
int linkStudent(QCoreApplication &app, const QString &dataDir, const QString &school, const QString &number,
                const QString &email)
{
    QTemporaryDir sessionDir;
    lorvane::server::ServerOptions options;
    options.dataDir = dataDir;
    options.sessionFile = sessionDir.filePath(QStringLiteral("session"));
    std::shared_ptr<lorvane::server::ServerRuntime> runtime;
    try {
        runtime = lorvane::server::ServerRuntime::open(options);
    } catch (const lorvane::Error &error) {
        err() << "Could not link the student account: " << describe(error) << Qt::endl;
        return Failure;
    }
    QMetaObject::invokeMethod(&app, [&app, runtime, school, number, email] {
        lorvane::server::linkStudentAccount(*runtime, school, number, email)
            .then(&app,
                  [](const lorvane::server::StudentAccountLink &link) {
                      QTextStream out(stdout);
                      out << (link.created ? "Created the student account " : "Linked the student account ")
                          << link.uid << " to " << (link.studentName.isEmpty() ? link.studentId : link.studentName)
                          << "." << Qt::endl;
                      if (link.created)
                          out << "A \"set your password\" mail is queued for the student." << Qt::endl;
                      return int(Success);
                  })
            .onFailed(&app,
                      [](const lorvane::Error &error) {
                          err() << "Could not link the student account: " << describe(error) << Qt::endl;
                          return int(Failure);
                      })
            .onFailed(&app,
                      [] {
                          err() << "Could not link the student account." << Qt::endl;
                          return int(Failure);
                      })
            .then(&app, [](int code) { QCoreApplication::exit(code); });
    }, Qt::QueuedConnection);
    return app.exec();
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lorvane-admin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Administration of a Lorvane data folder.\n\n"
        "create-operator makes the platform operator's account. Its password is never taken from the\n"
        "command line: on a terminal it is asked for twice, without echo; otherwise it is read as one\n"
        "line from standard input, e.g.\n"
        "  printf '%s\\n' \"$PASSWORD\" | lorvane-admin create-operator --data-dir DIR --email E --name N\n\n"
        "link-student-account gives the student with an admission number a sign-in account of the role\n"
        "\"student\" in that school (or links the address's student account of that school) and queues a\n"
        "\"set your password\" mail for a new account:\n"
        "  lorvane-admin link-student-account --data-dir DIR --school SCHOOL_ID --admission-number N --email E"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("create-operator | link-student-account"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), QStringLiteral("The data folder."), QStringLiteral("dir"));
    const QCommandLineOption email(QStringLiteral("email"), QStringLiteral("The operator's e-mail address."), QStringLiteral("email"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("The operator's display name."), QStringLiteral("name"));
    const QCommandLineOption school(QStringLiteral("school"), QStringLiteral("The student's school id."), QStringLiteral("id"));
    const QCommandLineOption admission(QStringLiteral("admission-number"), QStringLiteral("The student's admission number."),
                                       QStringLiteral("number"));
    parser.addOptions({dataDir, email, name, school, admission});
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    const auto missing = [&parser](std::initializer_list<const QCommandLineOption *> options) {
        for (const QCommandLineOption *option : options) {
            if (parser.value(*option).trimmed().isEmpty()) {
                err() << "Missing --" << option->names().constFirst() << "." << Qt::endl;
                return true;
            }
        }
        return false;
    };
    if (positional == QStringList{QStringLiteral("link-student-account")}) {
        if (missing({&dataDir, &school, &admission, &email}))
            return Usage;
        return linkStudent(app, parser.value(dataDir), parser.value(school), parser.value(admission),
                           parser.value(email));
    }
    if (positional != QStringList{QStringLiteral("create-operator")}) {
        err() << "Usage: lorvane-admin create-operator --data-dir DIR --email EMAIL --name NAME" << Qt::endl;
        err() << "       lorvane-admin link-student-account --data-dir DIR --school SCHOOL_ID --admission-number N"
                 " --email EMAIL"
              << Qt::endl;
        return Usage;
    }
    for (const QCommandLineOption *option : {&dataDir, &email, &name}) {
        if (parser.value(*option).trimmed().isEmpty()) {
            err() << "Missing --" << option->names().constFirst() << "." << Qt::endl;
            return Usage;
        }
    }
    return createOperator(app, parser.value(dataDir), parser.value(email), parser.value(name));
}
