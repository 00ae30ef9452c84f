/*
 * Turns the command line of a load run into a Settings value whose numbers lie within fixed
 * bounds, or ends the process. Each numeric option takes its default from a freshly made Settings,
 * so the initializers in the header also feed the help text. Once parsed, the values are bounded
 * one by one, a soak then overrides the duration and the ceiling search, and the total of commits
 * is checked last, on the settings as they will be used.
 */
#include "load_settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace lorvane::bench {

Settings parseLoadSettings(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Load on lorvane-server replicas sharing one database."));
    parser.addHelpOption();
    // Registers a numeric option and returns a copy, which is later the key for looking up its
    // value. The fallback appears in the help and is also the parser's default, so an option left
    // out still yields a number and passes through the same bounds check as one that was typed.
    const auto option = [&parser](const char *name, const char *text, int fallback) {
        QCommandLineOption o(QString::fromLatin1(name),
                             QStringLiteral("%1 (default %2).").arg(QString::fromLatin1(text)).arg(fallback),
                             QStringLiteral("N"), QString::number(fallback));
        parser.addOption(o);
        return o;
    };
    Settings s;
    const QCommandLineOption clients = option("clients", "Simulated clients holding listeners, at most 5000", s.clients);
    const QCommandLineOption listeners = option("listeners", "Listeners per client, at most 100", s.listenersPerClient);
    const QCommandLineOption documents = option("documents", "Documents the listeners share, at most 100000", s.documents);
    const QCommandLineOption committers = option("committers", "Committing connections, at most 64", s.committers);
    const QCommandLineOption rate = option("rate", "Commits per second, at most 20000", s.rate);
    const QCommandLineOption seconds = option("seconds", "Seconds of committing, at most 600", s.seconds);
    const QCommandLineOption replicas = option("replicas", "Server replicas, at most 8", s.replicas);
    const QCommandLineOption threads = option("client-threads", "Threads the clients share, at most 32", s.clientThreads);
    const QCommandLineOption databaseConnections =
        option("database-connections", "Connections measuring the database's own commit rate, at most 64",
               s.databaseConnections);
    const QCommandLineOption databaseSeconds =
        option("database-seconds", "Seconds measuring the database's own commit rate (0: not measured), at most 60",
               s.databaseSeconds);
    const QCommandLineOption soak = option("soak-minutes",
                                           "Soak: the replicas run as lorvane-server processes for this many minutes "
                                           "(instead of --seconds), their memory sampled per minute, at most 240",
                                           s.soakMinutes);
    const QCommandLineOption ceilingStep =
        option("ceiling-step",
               "Find the ceiling: from --rate, raise the rate by N a step (--seconds each) until p99 to another "
               "replica passes 500 ms or the rate is not sustained, and print the highest rate held beside the "
               "database's own commit rate; 0 runs --rate once, at most 5000",
               s.ceilingStep);
    const QCommandLineOption ceilingMax = option("ceiling-max", "The last rate the ceiling's steps try, at most 20000",
                                                 s.ceilingMax);
    const QCommandLineOption gets =
        option("gets", "Gets timed one after another once the load is over, at most 200000", s.gets);
    const QCommandLineOption postgres(QStringLiteral("postgres"),
                                      QStringLiteral("A libpq connection string of a PostgreSQL server: the replicas "
                                                     "share a database made on it for the run."),
                                      QStringLiteral("CONNECTION"));
    parser.addOption(postgres);
    // Has to come after every addOption and before the first value(): it ends the program itself
    // on --help, on an unknown option or on a missing value.
    parser.process(app);
    // Both ends are allowed. toInt clears ok for text that is no whole number and for one too
    // large for an int, so --rate abc and --rate 99999999999 end the same way as --rate 20001: a
    // message and exit code 2.
    const auto bounded = [&parser](const QCommandLineOption &o, int low, int high) {
        bool ok = false;
        const int value = parser.value(o).toInt(&ok);
        if (!ok || value < low || value > high) {
            fprintf(stderr, "--%s takes a number from %d to %d.\n", qPrintable(o.names().first()), low, high);
            ::exit(2);
        }
        return value;
    };
    s.clients = bounded(clients, 1, 5000);
    s.listenersPerClient = bounded(listeners, 1, 100);
    s.documents = bounded(documents, 1, 100000);
    s.committers = bounded(committers, 1, 64);
    s.rate = bounded(rate, 1, 20000);
    s.seconds = bounded(seconds, 1, 600);
    s.replicas = bounded(replicas, 1, 8);
    s.clientThreads = bounded(threads, 1, 32);
    s.postgres = parser.value(postgres);
    s.databaseConnections = bounded(databaseConnections, 1, 64);
    s.databaseSeconds = bounded(databaseSeconds, 0, 60);
    s.soakMinutes = bounded(soak, 0, 240);
    s.ceilingStep = bounded(ceilingStep, 0, 5000);
    s.ceilingMax = bounded(ceilingMax, 1, 20000);
    s.gets = bounded(gets, 1, 200000);
    // Runs after the bounds, so a soak may last longer than --seconds allows: 240 minutes become
    // 14400 seconds. Clearing ceilingStep makes commitsAsked below count a single rate.
    if (s.soakMinutes > 0) {
        s.seconds = s.soakMinutes * 60;
        s.ceilingStep = 0;
    }
    // The single bounds do not suffice, since they multiply: 20000 commits a second for 600
    // seconds would be 12,000,000.
    if (commitsAsked(s) > 10000000) {
        fprintf(stderr, "At most 10,000,000 commits in a run: lower --rate or the duration.\n");
        ::exit(2);
    }
    return s;
}

qint64 commitsAsked(const Settings &settings)
{
    // Zero means one rate for the whole run; it must return here, as the loop below would never
    // advance with a step of 0.
    if (settings.ceilingStep == 0)
        return qint64(settings.rate) * settings.seconds;
    qint64 commits = 0;
    // Each step runs for the full duration and ceilingMax itself is included. With rate 100, step
    // 50, ceilingMax 200 and 10 seconds, the steps 100, 150 and 200 give 4500 commits. The sums
    // are 64-bit because many small steps over long durations exceed an int.
    for (qint64 rate = settings.rate; rate <= settings.ceilingMax; rate += settings.ceilingStep)
        commits += rate * settings.seconds;
    return commits;
}

}  // namespace lorvane::bench
