/*
 * Runs the server replicas as child processes, learns their ports and samples their memory. The
 * constructor only launches them; each picks a free port and announces it on stderr, which read()
 * parses as the output arrives. Those signals need a running event loop, which waitUntilServing
 * provides, so it has to succeed before port() is of use. A separate function fits a line through
 * samples taken over time, to tell growth from noise.
 */
#include "replica_processes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

namespace lorvane::bench {

ReplicaProcesses::ReplicaProcesses(const Options &options)
{
    // The replicas read no settings of the user running the bench.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(options.dataDir).filePath(QStringLiteral("replica-config")));
    // Sized once and never changed afterwards: the handlers connected below hold references to the
    // elements, which a reallocation would leave dangling.
    replicas_.resize(size_t(options.count));
    for (Replica &replica : replicas_) {
        replica.process = std::make_unique<QProcess>();
        replica.process->setProcessEnvironment(environment);
        replica.process->setStandardOutputFile(QProcess::nullDevice());
        // Connected before start(), so no output can arrive unheard.
        QObject::connect(replica.process.get(), &QProcess::readyReadStandardError, [this, &replica] { read(replica); });
        QStringList arguments{QStringLiteral("run"),       QStringLiteral("--data-dir"), options.dataDir,
                              QStringLiteral("--port"),    QStringLiteral("0"),          QStringLiteral("--page-port"),
                              QStringLiteral("0"),         QStringLiteral("--connections-per-address"),
                              QString::number(options.connectionsPerAddress)};
        arguments << QStringLiteral("--listeners-per-account") << QString::number(options.listenersPerAccount)
                  << QStringLiteral("--listeners-per-school") << QString::number(options.listenersPerAccount);
        if (!options.postgres.isEmpty())
            arguments << QStringLiteral("--postgres") << options.postgres;
        // Returns before the program is known to run; a failed start shows in waitUntilServing as
        // a process that is not running.
        replica.process->start(options.program, arguments);
    }
}

// Every replica is asked to stop before any is waited for, so they shut down side by side. One
// that has not ended after 15 seconds is killed. The handlers are disconnected first, so output
// during shutdown no longer reaches read().
ReplicaProcesses::~ReplicaProcesses()
{
    for (Replica &replica : replicas_) {
        replica.process->disconnect();
        replica.process->terminate();
    }
    for (Replica &replica : replicas_) {
        if (!replica.process->waitForFinished(15000)) {
            replica.process->kill();
            replica.process->waitForFinished(5000);
        }
    }
}

// Output arrives in arbitrary pieces, so a line may come in two halves; whatever follows the last
// newline stays in `pending` for the next call. The first announced port is kept and later matches
// are ignored.
void ReplicaProcesses::read(Replica &replica)
{
    static const QRegularExpression serving(QStringLiteral("serving .* on wss://[^ ]*:(\\d+)"));
    replica.pending += replica.process->readAllStandardError();
    qsizetype end = 0;
    while ((end = replica.pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(replica.pending.left(end));
        replica.pending.remove(0, end + 1);
        const QRegularExpressionMatch match = serving.match(line);
        if (match.hasMatch() && replica.port == 0)
            replica.port = quint16(match.captured(1).toUInt());
        // A few last lines, for a failure's report; never a growing log.
        replica.lastLines.append(line);
        if (replica.lastLines.size() > 10)
            replica.lastLines.removeFirst();
    }
}

bool ReplicaProcesses::waitUntilServing(int seconds)
{
    QDeadlineTimer deadline(qint64(seconds) * 1000);
    for (;;) {
        bool all = true;
        for (size_t r = 0; r < replicas_.size(); ++r) {
            const Replica &replica = replicas_[r];
            // Checked before the port, so a replica that announced itself and then died counts as
            // a failure. Its last stderr lines go into the error.
            if (replica.process->state() == QProcess::NotRunning) {
                error_ = QStringLiteral("Replica %1 stopped: %2 %3")
                             .arg(r)
                             .arg(replica.process->errorString(), replica.lastLines.join(QLatin1Char(' ')));
                return false;
            }
            all = all && replica.port != 0;
        }
        if (all)
            return true;
        if (deadline.hasExpired()) {
            error_ = QStringLiteral("The replicas were not serving after %1 s.").arg(seconds);
            return false;
        }
        // Delivers the stderr signals through which the ports get set; without it the loop would
        // only ever time out.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// 0 until the replica has announced itself. The index is not checked and must be below the count
// given.
quint16 ReplicaProcesses::port(int replica) const { return replicas_[size_t(replica)].port; }

double ReplicaProcesses::residentMb(int replica) const
{
    const qint64 pid = replicas_[size_t(replica)].process->processId();
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The kernel gives the figure in kB: a line with 204800 kB yields 200.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Extra entries in the longer list are ignored. For minutes 0, 1, 2 and values 100, 101, 102, sxy
// and sxx are both 2, a slope of 1 a minute, returned as 60 an hour. Fewer than two samples, or
// samples all at the same minute, give 0 instead of a division by zero.
double slopePerHour(const std::vector<double> &minutes, const std::vector<double> &values)
{
    const size_t n = std::min(minutes.size(), values.size());
    if (n < 2)
        return 0;
    double mx = 0, my = 0;
    for (size_t i = 0; i < n; ++i) {
        mx += minutes[i];
        my += values[i];
    }
    mx /= double(n);
    my /= double(n);
    double sxy = 0, sxx = 0;
    for (size_t i = 0; i < n; ++i) {
        sxy += (minutes[i] - mx) * (values[i] - my);
        sxx += (minutes[i] - mx) * (minutes[i] - mx);
    }
    return sxx > 0 ? sxy / sxx * 60.0 : 0;
}

}  // namespace lorvane::bench
