/*
 * Prepares a load run and measures what surrounds it. A scratch database can be created for the
 * run, and seed fills the store through a server runtime of its own and hands back an access
 * token. Latencies are gathered in nanoseconds and reported in milliseconds. Processor use comes
 * from counters under /proc that only grow, so threadTimes and machineTimes are read before and
 * after a stretch of load, and busyThreads and machineBusy turn the two readings into percentages.
 */
#include "load_support.h"

#include "platform/auth/access_tokens.h"
#include "platform/auth/identity_service.h"
#include "platform/core/error.h"
#include "records/school_records.h"
#include "school_server/server_runtime.h"
#include "server/server_host.h"
#include "platform_scale/platform_seed.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace lorvane::bench {

using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

// Used for the account and again in its user document, so the two agree.
const QString kAdminEmail = QStringLiteral("load.admin@school.example");

}  // namespace

// The random number is padded to eight hex digits, so 0x2af gives lorvane_load_000002af.
// Lower-case letters, digits and underscores need no quoting in SQL, and the name reads the same
// in connectionString(). If creation fails the constructor throws, the destructor does not run and
// nothing is dropped.
ScratchDatabase::ScratchDatabase(const QString &server)
    : server_(server), name_(QStringLiteral("lorvane_load_%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')))
{
    run(QStringLiteral("CREATE DATABASE %1").arg(name_));
}

ScratchDatabase::~ScratchDatabase()
{
    // An exception leaving a destructor would end the program, so a failed drop is only printed,
    // with the name needed to remove the database by hand.
    try {
        // FORCE ends connections still open to the database, which would otherwise make the drop
        // fail.
        run(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name_));
    } catch (const Error &e) {
        fprintf(stderr, "The database %s could not be dropped: %s\n", qPrintable(name_), qPrintable(e.message()));
    }
}

// Opens a connection of its own for each statement, using the server string as given and not
// connectionString(): PostgreSQL refuses to drop the database a session is connected to.
void ScratchDatabase::run(const QString &sql) const
{
    PGconn *conn = PQconnectdb(server_.toUtf8().constData());
    // libpq wants PQfinish even after a failed connection. The guard runs only once the Error
    // below has been built, so the message is still readable then.
    const auto closeConnection = qScopeGuard([conn] { PQfinish(conn); });
    if (PQstatus(conn) != CONNECTION_OK)
        throw Error(errc::Unavailable, QString::fromUtf8(PQerrorMessage(conn)).trimmed());
    PGresult *result = PQexec(conn, sql.toUtf8().constData());
    // Holds for commands that return no rows; a SELECT would end in another status and be thrown
    // as an error.
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    // Copied before PQclear, which frees the text it comes from.
    const QString message = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    PQclear(result);
    if (!ok)
        throw Error(errc::Unavailable, message);
}

// The order matters: the account comes first because its uid names the user document, and the
// token is issued once the school and its follow-up work are done. The runtime is local and is
// gone when this returns, so replicas started afterwards do not share the store with it.
QString seed(const Settings &settings, const QString &dataDir, const QString &postgres, int lifetimeSeconds)
{
    server::ServerOptions options;
    options.dataDir = dataDir;
    options.postgres = postgres;
    options.mailRetryIntervalMs = 0;
    options.hashLimits = std::make_pair(1ULL, size_t(8192));
    const std::unique_ptr<server::ServerRuntime> runtime = server::ServerRuntime::open(options);
    const std::shared_ptr<Database> db = runtime->server();
    const QString uid = waitFor(runtime->identity().createAccount(kAdminEmail, QStringLiteral("load generator 7f3a"),
                                                                  QStringLiteral("Load Admin")));
    bench::seedSchools(*db, 1, settings.documents);
    waitFor(db->set(records::topLevelDoc(c::users, uid), {{f::role, "admin"},
                                                          {f::schoolId, bench::SeededPlatform::schoolId(0)},
                                                          {f::displayName, "Load Admin"},
                                                          {f::email, kAdminEmail}}));
    // The duties of the seeding are behind the server before the load starts.
    bench::waitForSchoolDuties(*db, 1, settings.documents);
    // The signing key is kept in a file in the data folder, which is how a token issued here can
    // be checked by a replica given the same folder. The AccessTokens object points into the
    // runtime and is declared after it, so it is destroyed first.
    auth::AccessTokens::Options tokenOptions;
    tokenOptions.identity = &runtime->identity();
    tokenOptions.signingKey = auth::AccessTokens::loadOrCreateKey(
        QDir(dataDir).filePath(QString::fromLatin1(server_host::kTokenKeyFileName)));
    tokenOptions.accessLifetimeSeconds = lifetimeSeconds;
    auth::AccessTokens tokens(tokenOptions);
    return waitFor(tokens.issue(uid)).accessToken;
}

// Reorders `values`, since nth_element sorts only as far as needed to place the k-th one. For four
// values and p = 0.5, k is 2, the third smallest; p = 1 would give 4 and is held to the last
// index, 3. A value of 2,500,000 ns comes back as 2.5.
double percentile(std::vector<qint64> &values, double p)
{
    if (values.empty())
        return 0;
    const size_t k = std::min(values.size() - 1, size_t(p * double(values.size())));
    std::nth_element(values.begin(), values.begin() + qsizetype(k), values.end());
    return double(values[k]) / 1e6;
}

// Takes its own copy because percentile reorders what it is given; the caller's samples keep their
// order.
void report(const char *label, std::vector<qint64> values)
{
    if (values.empty()) {
        printf("  %-22s no deliveries\n", label);
        return;
    }
    const double p50 = percentile(values, 0.50);
    const double p99 = percentile(values, 0.99);
    const double worst = double(*std::max_element(values.begin(), values.end())) / 1e6;
    printf("  %-22s %9zu deliveries   p50 %8.2f ms   p99 %8.2f ms   max %8.2f ms\n", label, values.size(), p50, p99,
           worst);
}


// The condition is tested before the clock, so one that already holds succeeds even with 0
// seconds. The short sleep keeps the loop from spinning when no events are waiting.
bool waitUntil(const std::function<bool()> &done, int seconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > qint64(seconds) * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

std::map<qint64, ThreadTime> threadTimes()
{
    std::map<qint64, ThreadTime> times;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;  // gone meanwhile
        const QByteArray line = stat.readAll();
        // "tid (name) state ppid ...": the name may hold blanks and brackets.
        const qsizetype open = line.indexOf('(');
        // The last bracket, so that a name such as "a (b)" is taken whole.
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // Skips the bracket and the blank after it, so the state, field 3, lands at index 0 and
        // field N at index N - 3: user time is at 11, system time at 12.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // After the name: state is field 3; user and system time are 14 and 15.
        if (fields.size() < 13)
            continue;
        times[tid.toLongLong()] =
            ThreadTime{QString::fromUtf8(line.mid(open + 1, close - open - 1)), fields[11].toLongLong() + fields[12].toLongLong()};
    }
    return times;
}

MachineTimes machineTimes()
{
    MachineTimes times;
    QFile stat(QStringLiteral("/proc/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        // "cpu  user nice system idle iowait irq softirq steal ...": idle and
        // iowait are the time nothing ran.
        const QList<QByteArray> fields = stat.readLine().simplified().split(' ');
        // Index 0 is the label "cpu". Counting stops at steal, because Linux already includes the
        // guest times that follow in user and nice.
        for (qsizetype i = 1; i < fields.size() && i <= 8; ++i) {
            const qint64 ticks = fields[i].toLongLong();
            times.total += ticks;
            if (i != 4 && i != 5)
                times.busy += ticks;
        }
    }
    // Sums the threads alive at this reading; the ticks of one that has ended are no longer in it.
    for (const auto &[tid, thread] : threadTimes())
        times.ours += thread.ticks;
    return times;
}

// With total up by 400 ticks, busy by 300 and ours by 100, the figures are 75%, 25% and 50% for
// the rest. Empty when total did not grow, as when /proc/stat cannot be read. The rest is held at
// 0 because the machine's and the threads' counters are read one after the other and may disagree
// slightly.
QString machineBusy(const MachineTimes &before, const MachineTimes &after)
{
    const double total = double(after.total - before.total);
    if (total <= 0)
        return {};
    const double busy = 100.0 * double(after.busy - before.busy) / total;
    const double ours = 100.0 * double(after.ours - before.ours) / total;
    return QStringLiteral("the machine's processors %1% busy: this process (replicas and simulated clients) %2%, "
                          "the rest (the database and whatever else runs) %3%")
        .arg(busy, 0, 'f', 0)
        .arg(ours, 0, 'f', 0)
        .arg(std::max(0.0, busy - ours), 0, 'f', 0);
}

QString busyThreads(const std::map<qint64, ThreadTime> &before, const std::map<qint64, ThreadTime> &after,
                    double seconds)
{
    const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    if (seconds <= 0 || ticksPerSecond <= 0)
        return {};
    // In the order the threads were made: replica 0's before replica 1's.
    std::map<QString, std::vector<double>> shares;
    // A thread missing from the first reading counts from 0, and one missing from the second is
    // left out. Shares are of one processor: 610 ticks over 10 seconds at 100 ticks a second are
    // 61%, so a group's sum can pass 100%.
    for (const auto &[tid, now] : after) {
        const auto then = before.find(tid);
        const qint64 ticks = now.ticks - (then == before.end() ? 0 : then->second.ticks);
        shares[now.name].push_back(100.0 * double(ticks) / ticksPerSecond / seconds);
    }
    QStringList parts;
    for (auto &[name, busy] : shares) {
        // Idle threads go first, so the count printed for a group is of the threads that did some
        // work, not of all that bear the name.
        busy.erase(std::remove_if(busy.begin(), busy.end(), [](double share) { return share < 1.0; }), busy.end());
        if (busy.empty())
            continue;
        if (busy.size() <= 2) {
            QStringList each;
            for (const double share : busy)
                each.append(QStringLiteral("%1%").arg(share, 0, 'f', 0));
            parts.append(name + QLatin1Char(' ') + each.join(QStringLiteral(", ")));
        } else {
            double sum = 0;
            for (const double share : busy)
                sum += share;
            parts.append(QStringLiteral("%1 (%2) %3% in all, busiest %4%")
                             .arg(name)
                             .arg(busy.size())
                             .arg(sum, 0, 'f', 0)
                             .arg(*std::max_element(busy.begin(), busy.end()), 0, 'f', 0));
        }
    }
    return parts.join(QStringLiteral("; "));
}

// How busy the machine was as the run ended: these figures are only
// compared between runs on machines alike, and as quiet.
QString machineLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The machine's load average is not known here.");
    // The file begins with the three averages; they are passed on as text, unparsed.
    const QList<QByteArray> averages = file.readLine().split(' ');
    if (averages.size() < 3)
        return QStringLiteral("The machine's load average is not known here.");
    return QStringLiteral("The machine's load average (1, 5, 15 min): %1, %2, %3 on %4 processors")
        .arg(QString::fromLatin1(averages[0]), QString::fromLatin1(averages[1]), QString::fromLatin1(averages[2]))
        .arg(QThread::idealThreadCount());
}

}  // namespace lorvane::bench
