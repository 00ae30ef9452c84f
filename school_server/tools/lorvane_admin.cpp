// lorvane-admin: the operator's console for what no screen may do.
//
//   lorvane-admin create-operator --data-dir DIR --email E --name N
//
// The password is asked for on the terminal without echo (twice), or read as
// one line from standard input when that is not a terminal.

#include "platform/auth/identity_service.h"
#include "school_server/operator_account.h"
#include "school_server/server_runtime.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QEventLoop>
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
        err() << prompt << Qt::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::string line;
    const bool ok = bool(std::getline(std::cin, line));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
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

template <typename T>
T waitFor(QFuture<T> future)
{
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    return future.result();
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

int createOperator(const QString &dataDir, const QString &email, const QString &name)
{
    const std::optional<QString> password = readPassword();
    if (!password)
        return Failure;
    // The tool never signs in; its session file is thrown away.
    QTemporaryDir sessionDir;
    lorvane::server::ServerOptions options;
    options.dataDir = dataDir;
    options.sessionFile = sessionDir.filePath(QStringLiteral("session"));
    try {
        auto runtime = lorvane::server::ServerRuntime::open(options);
        const QString uid = waitFor(lorvane::server::createOperatorAccount(*runtime, email, name, *password));
        QTextStream(stdout) << "Created the platform operator account " << email.trimmed() << " (uid " << uid << ")." << Qt::endl;
        return Success;
    } catch (const lorvane::Error &error) {
        err() << "Could not create the operator account: " << describe(error) << Qt::endl;
        return Failure;
    }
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
        "  printf '%s\\n' \"$PASSWORD\" | lorvane-admin create-operator --data-dir DIR --email E --name N"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("create-operator"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), QStringLiteral("The data folder."), QStringLiteral("dir"));
    const QCommandLineOption email(QStringLiteral("email"), QStringLiteral("The operator's e-mail address."), QStringLiteral("email"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("The operator's display name."), QStringLiteral("name"));
    parser.addOptions({dataDir, email, name});
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    if (positional != QStringList{QStringLiteral("create-operator")}) {
        err() << "Usage: lorvane-admin create-operator --data-dir DIR --email EMAIL --name NAME" << Qt::endl;
        return Usage;
    }
    for (const QCommandLineOption *option : {&dataDir, &email, &name}) {
        if (parser.value(*option).trimmed().isEmpty()) {
            err() << "Missing --" << option->names().constFirst() << "." << Qt::endl;
            return Usage;
        }
    }
    return createOperator(parser.value(dataDir), parser.value(email), parser.value(name));
}
