// lorvane-server: the school's server, which every copy of the program on the
// school's computers (and the operator's, for many schools) talks to.

#include "platform/core/error.h"
#include "platform/server/smtp_client.h"
#include "school_server/admin_commands.h"
#include "server/command_line.h"
#include "server/event_dispatcher.h"
#include "server/server_host.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace lorvane::server_host;

// The handler writes to end 1 and the event loop reads from end 0.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Nothing else is safe inside a signal handler; the event loop reads it.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so that the store, the identity
// service and every connection close in order.
bool stopOnSignals(QCoreApplication &app)
{
    // The pair has to exist before the handlers are installed below, since onSignal() writes to it
    // at once.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        // One signal is enough to stop. With the notifier off, bytes from further signals stay
        // unread and do not call quit() again.
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted go on after the handler returns, instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // Every connection's socket lives on this thread's loop.
    QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
    // Qt takes a custom dispatcher for the main thread before the application object exists, so
    // the call above cannot move below this line.
    QCoreApplication app(argc, argv);
    // Both names are set before the QSettings below is made, because its default constructor finds
    // its storage by them.
    QCoreApplication::setOrganizationName(QStringLiteral("Lorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("lorvane-server"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    // The program's own name is dropped. With no arguments, value(0) is an empty string, which
    // matches no command and falls through to running the server.
    QStringList arguments = app.arguments().mid(1);
    const QString command = arguments.value(0);
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        out << usage() << Qt::flush;
        return Success;
    }
    if (command == QLatin1String("init"))
        return runInit(arguments.mid(1), out, err);
    if (command == QLatin1String("admin"))
        return lorvane::server::runAdminCommand(arguments.mid(1), out, err);
    // The word "run" may be left out. Any other unknown word stays in the list for
    // parseRunOptions() to judge.
    if (command == QLatin1String("run"))
        arguments.removeFirst();

    QSettings settings;
    std::optional<HostOptions> options = parseRunOptions(arguments, err, &settings);
    if (!options)
        return Usage;
    options->smtp = lorvane::server::SmtpSettings::fromSettings(settings);
    options->sms = lorvane::server::SmsGatewaySettings::fromSettings(settings);

    // Watching starts before the host does: a signal during a slow start leaves its byte in the
    // socket pair, and the loop stops on it as soon as it runs.
    if (!stopOnSignals(app)) {
        err << "lorvane-server: cannot watch for stop signals.\n" << Qt::flush;
        return Failure;
    }
    std::unique_ptr<ServerHost> host;
    try {
        host = ServerHost::start(*options);
    } catch (const lorvane::Error &error) {
        err << "lorvane-server: " << error.message() << "\n" << Qt::flush;
        return Failure;
    }
    // The line is put together in pieces and flushed once at its end. A port of 0 below means that
    // the service is not listening, so its piece is left out.
    err << "lorvane-server: serving " << options->dataDir << " on wss://" << options->listenAddress.toString() << ":"
        << host->port();
    if (host->registrationPort() != 0)
        err << ", registration on http://127.0.0.1:" << host->registrationPort();
    if (host->accountPagePort() != 0)
        err << ", account page on port " << host->accountPagePort() << " (mails link to "
            << host->accountPageUrl().toString() << ")";
    err << "\n" << Qt::flush;

    const int code = app.exec();
    // The host is taken down here, while the application still exists, so "stopped" is printed
    // after its connections and store have closed.
    host.reset();
    err << "lorvane-server: stopped\n" << Qt::flush;
    return code;
}
