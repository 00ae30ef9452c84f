/*
 * Runs one-shot maintenance commands on a server's data from the command line: making the
 * operator's account, or giving a student a sign-in account. Arguments are parsed and checked
 * first, then a password is read if the command needs one, and only then is a ServerRuntime opened
 * on the named data. The account work itself is asynchronous; each command chains handlers that
 * print the outcome and turn it into an exit code, and a local event loop blocks until that code
 * arrives. Results and help go to `out`, prompts and errors to `err`. The waiting needs a running
 * QCoreApplication, as any QEventLoop does.
 */
#include "school_server/admin_commands.h"

#include "platform/auth/identity_service.h"
#include "school_server/operator_account.h"
#include "school_server/server_runtime.h"
#include "school_server/student_accounts.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QTemporaryDir>

#include <iostream>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace lorvane::server {

namespace {

// The command synopses are repeated in the usage lines of runAdminCommand, so a changed option has
// to be changed in both. The doubled backslash prints as one, so the reader sees '%s\n' in the
// example.
constexpr auto kHelp =
    "Administration of a Lorvane server's data.\n"
    "\n"
    "Commands:\n"
    "  create-operator --data-dir DIR [--postgres CONN] --email EMAIL --name NAME\n"
    "      Makes the platform operator's account. Its password is never taken from the command\n"
    "      line: on a terminal it is asked for twice, without echo; otherwise it is read as one\n"
    "      line from standard input, e.g.\n"
    "        printf '%s\\n' \"$PASSWORD\" | lorvane-admin create-operator --data-dir DIR --email E --name N\n"
    "  link-student-account --data-dir DIR [--postgres CONN] --school SCHOOL_ID --admission-number N --email EMAIL\n"
    "      Gives the student with the admission number a sign-in account of the role \"student\" in\n"
    "      that school (or links the address's student account of that school) and queues a\n"
    "      \"set your password\" mail for a new account.\n"
    "\n"
    "Options:\n"
    "  --data-dir DIR    The server's data folder (without --postgres: its documents, accounts and files).\n"
    "  --postgres CONN   The PostgreSQL database that keeps the server's documents, accounts and files, as\n"
    "                    a libpq connection string, the same the server runs with. Leave the password out\n"
    "                    of it: it is read from PGPASSWORD or ~/.pgpass.\n"
    "  -h, --help        Shows this help.\n";

// Reads one line from standard input; with echo off when it is a terminal.
std::optional<QString> readSecretLine(const QString &prompt, QTextStream &err)
{
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        // Echo goes off before the prompt shows: a password typed (or pasted) the
        // moment the prompt appears is then neither echoed nor thrown away.
        tcgetattr(STDIN_FILENO, &saved);
        // Only the echo bit is cleared in a copy of the settings; line editing stays on, so
        // Backspace works and the read ends at Enter.
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards input that arrived but was not yet read, so keys pressed before
        // this point do not become part of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
        err << prompt << Qt::flush;
    }
    std::string line;
    // This fails only when input ends before any character. A last line without a newline still
    // counts, and an empty line succeeds with an empty string, which differs from nullopt.
    const bool ok = bool(std::getline(std::cin, line));
    if (terminal) {
        // The old settings come back before the result is looked at, so that the end of input does
        // not leave the user's shell without echo.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The Enter that ended the line was not echoed either; without this the next output would
        // continue on the prompt's line.
        err << Qt::endl;
    }
    if (!ok)
        return std::nullopt;
    // Piped text with Windows line ends arrives as "abc\r" and becomes "abc". Nothing else is
    // trimmed: spaces belong to the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

// The password, or nullopt after saying on `err` why there is none.
std::optional<QString> readPassword(QTextStream &err)
{
    const std::optional<QString> password = readSecretLine(QStringLiteral("Password: "), err);
    if (!password) {
        err << "No password given." << Qt::endl;
        return std::nullopt;
    }
    // Repeating guards against typing blind; piped input is taken from its first line alone, and
    // no second line is expected.
    if (!isatty(STDIN_FILENO))
        return password;
    const std::optional<QString> again = readSecretLine(QStringLiteral("Repeat the password: "), err);
    if (!again) {
        err << "The password was not repeated." << Qt::endl;
        return std::nullopt;
    }
    if (*again != *password) {
        err << "The passwords do not match." << Qt::endl;
        return std::nullopt;
    }
    return password;
}

// Turns an error into text for the terminal. Three account errors get wording of their own; any
// other shows its message, or its code when the message is empty. The 6 in the weak-password text
// is only wording: no length is checked here, so it has to follow the rule of the account service.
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

// Opens the server side on the data the command names. The command never signs
// in: its session file lives and goes with `sessionDir`.
std::unique_ptr<ServerRuntime> openRuntime(const QString &dataDir, const QString &postgres,
                                           const QTemporaryDir &sessionDir)
{
    ServerOptions options;
    options.dataDir = dataDir;
    options.postgres = postgres;
    options.sessionFile = sessionDir.filePath(QStringLiteral("session"));
    // Nothing is delivered from here: a queued mail waits for the server.
    options.mailRetryIntervalMs = 0;
    return ServerRuntime::open(options);
}

// Waits in an event loop of its own for the command's outcome.
int waitForExitCode(QFuture<int> outcome)
{
    // `outcome` must finish with a value: a failure left in it would skip the handler and the loop
    // would never quit. The callers therefore turn failures into exit codes with onFailed first.
    QEventLoop loop;
    std::optional<int> code;
    outcome.then(&loop, [&code, &loop](int result) {
        code = result;
        loop.quit();
    });
    // The handler may already have run, and a quit() before exec() has no effect, so entering the
    // loop then would wait forever.
    if (!code)
        loop.exec();
    // A loop ended by something else, such as the application quitting, leaves no code and counts
    // as a failure.
    return code.value_or(AdminFailure);
}

int createOperator(ServerRuntime &runtime, const QString &email, const QString &name, const QString &password,
                   QTextStream &out, QTextStream &err)
{
    const QString address = email.trimmed();
    const QString failed = QStringLiteral("Could not create the operator account");
    // The handlers hold `out` and `err` by reference, which works because this call does not
    // return before the outcome is in.
    return waitForExitCode(createOperatorAccount(runtime, email, name, password)
                               .then(&runtime, [&out, address](const QString &uid) {
                                   out << "Created the platform operator account " << address << " (uid " << uid
                                       << ")." << Qt::endl;
                                   // The cast makes the chain a QFuture<int>, the type
                                   // waitForExitCode takes and the onFailed handlers have to
                                   // match.
                                   return int(AdminSuccess);
                               })
                               .onFailed(&runtime, [&err, failed](const lorvane::Error &error) {
                                   err << failed << ": " << describe(error) << Qt::endl;
                                   return int(AdminFailure);
                               })
                               .onFailed(&runtime, [&err, failed] {
                                   // Catches whatever is not a lorvane::Error. It has to come
                                   // second: placed first it would take every failure and the
                                   // reason would be lost.
                                   err << failed << "." << Qt::endl;
                                   return int(AdminFailure);
                               }));
}

// Works as createOperator does, with the same order of handlers. The student is named by id when
// the result carries no name.
int linkStudent(ServerRuntime &runtime, const QString &school, const QString &number, const QString &email,
                QTextStream &out, QTextStream &err)
{
    const QString failed = QStringLiteral("Could not link the student account");
    return waitForExitCode(linkStudentAccount(runtime, school, number, email)
                               .then(&runtime, [&out](const StudentAccountLink &link) {
                                   // A new account is made for the student; an existing one is linked to them.
                                   out << (link.created ? "Created the student account " : "Linked the student account ")
                                       << link.uid << (link.created ? " for " : " to ")
                                       << (link.studentName.isEmpty() ? link.studentId : link.studentName) << "."
                                       << Qt::endl;
                                   if (link.created)
                                       out << "A \"set your password\" mail is queued for the student." << Qt::endl;
                                   return int(AdminSuccess);
                               })
                               .onFailed(&runtime, [&err, failed](const lorvane::Error &error) {
                                   err << failed << ": " << describe(error) << Qt::endl;
                                   return int(AdminFailure);
                               })
                               .onFailed(&runtime, [&err, failed] {
                                   err << failed << "." << Qt::endl;
                                   return int(AdminFailure);
                               }));
}

}  // namespace

// Returns AdminUsage for a command line it cannot use, AdminFailure when the password, the opening
// or the command fails, and AdminSuccess otherwise, help included.
int runAdminCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), QString(), QStringLiteral("dir"));
    const QCommandLineOption postgres(QStringLiteral("postgres"), QString(), QStringLiteral("connection"));
    const QCommandLineOption email(QStringLiteral("email"), QString(), QStringLiteral("email"));
    const QCommandLineOption name(QStringLiteral("name"), QString(), QStringLiteral("name"));
    const QCommandLineOption school(QStringLiteral("school"), QString(), QStringLiteral("id"));
    const QCommandLineOption admission(QStringLiteral("admission-number"), QString(), QStringLiteral("number"));
    parser.addOptions({help, dataDir, postgres, email, name, school, admission});
    // The parser takes the first argument for the program's name.
    if (!parser.parse(QStringList{QStringLiteral("admin")} + arguments)) {
        err << parser.errorText() << Qt::endl;
        return AdminUsage;
    }
    // Help is answered before the command is looked at, so it works with no command or a wrong
    // one.
    if (parser.isSet(help)) {
        out << kHelp << Qt::flush;
        return AdminSuccess;
    }

    const QStringList positional = parser.positionalArguments();
    // No positional argument, or more than one, gives an empty command and so ends in the usage
    // text: "create-operator extra" is refused.
    const QString command = positional.size() == 1 ? positional.constFirst() : QString();
    QList<const QCommandLineOption *> required;
    if (command == QLatin1String("create-operator")) {
        required = {&dataDir, &email, &name};
    } else if (command == QLatin1String("link-student-account")) {
        required = {&dataDir, &school, &admission, &email};
    } else {
        err << "Usage: create-operator --data-dir DIR [--postgres CONN] --email EMAIL --name NAME" << Qt::endl;
        err << "       link-student-account --data-dir DIR [--postgres CONN] --school SCHOOL_ID --admission-number N"
               " --email EMAIL"
            << Qt::endl;
        return AdminUsage;
    }
    for (const QCommandLineOption *option : std::as_const(required)) {
        // An option left out and one given only blanks are treated alike. --postgres is in neither
        // list, so it stays optional.
        if (parser.value(*option).trimmed().isEmpty()) {
            err << "Missing --" << option->names().constFirst() << "." << Qt::endl;
            return AdminUsage;
        }
    }

    const bool creating = command == QLatin1String("create-operator");
    // The same words as in createOperator and linkStudent, so a failure to open the data reads
    // like a later one.
    const QString failed =
        creating ? QStringLiteral("Could not create the operator account") : QStringLiteral("Could not link the student account");
    // The password is asked for before anything is opened, so that a refused
    // one leaves the data untouched.
    std::optional<QString> password;
    // The && keeps link-student-account from asking for a password; past this line `password`
    // holds a value whenever `creating` is true.
    if (creating && !(password = readPassword(err)))
        return AdminFailure;
    // Declared before `runtime` so that it is destroyed after it: the folder with the session file
    // outlasts the runtime that uses it.
    QTemporaryDir sessionDir;
    std::unique_ptr<ServerRuntime> runtime;
    // Only opening reports its errors by exception here; those of the commands arrive through
    // their futures and are printed by the onFailed handlers.
    try {
        runtime = openRuntime(parser.value(dataDir), parser.value(postgres), sessionDir);
    } catch (const lorvane::Error &error) {
        err << failed << ": " << describe(error) << Qt::endl;
        return AdminFailure;
    }
    if (creating)
        return createOperator(*runtime, parser.value(email), parser.value(name), *password, out, err);
    return linkStudent(*runtime, parser.value(school), parser.value(admission), parser.value(email), out, err);
}

}  // namespace lorvane::server
