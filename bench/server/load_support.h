#pragma once

// What the load generator needs around the load itself: a scratch database,
// the seeded school, waiting, and percentiles.

#include "load_settings.h"

#include <QCoreApplication>
#include <QFuture>
#include <QString>

#include <functional>
#include <map>
#include <vector>

namespace lorvane::bench {

template <typename T>
T waitFor(QFuture<T> future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if constexpr (!std::is_void_v<T>)
        return future.result();
    else
        future.waitForFinished();
}

// A throwaway database on the PostgreSQL server given, dropped on destruction.
class ScratchDatabase {
public:
    explicit ScratchDatabase(const QString &server);
    ~ScratchDatabase();
    // The server's connection string with this database chosen (the last
    // keyword wins).
    QString connectionString() const { return server_ + QStringLiteral(" dbname=") + name_; }

private:
    void run(const QString &sql) const;

    QString server_;
    QString name_;
};

// The school, its administrator and the students the listeners watch, made
// with server rights before the replicas start; returns the administrator's
// access token, signed with the key the replicas will use.
QString seed(const Settings &settings, const QString &dataDir, const QString &postgres, int lifetimeSeconds);

// The p-th fraction of `values` (nanoseconds), in milliseconds; 0 when empty.
double percentile(std::vector<qint64> &values, double p);
// One line of deliveries: how many, p50, p99 and the worst.
void report(const char *label, std::vector<qint64> values);

// Processor time this process's threads have used, by thread id: each
// thread's name (the server's threads are named by what they do) and clock
// ticks.
struct ThreadTime {
    QString name;
    qint64 ticks = 0;
};
std::map<qint64, ThreadTime> threadTimes();
// How busy each kind of thread was between two readings `seconds` apart,
// threads named alike together: "store 61%, 58%; store-pool (16) 140% in all,
// busiest 22%; ..." (threads under 1% left out).
QString busyThreads(const std::map<qint64, ThreadTime> &before, const std::map<qint64, ThreadTime> &after,
                    double seconds);

// The machine's processor time so far (every processor, clock ticks): busy,
// in all, and this process's own.
struct MachineTimes {
    qint64 busy = 0;
    qint64 total = 0;
    qint64 ours = 0;
};
MachineTimes machineTimes();
// "the machine's processors 86% busy: this process (replicas and simulated
// clients) 38%, the rest (the database and whatever else runs) 48%" between
// two readings.
QString machineBusy(const MachineTimes &before, const MachineTimes &after);

// How busy the machine was as the run ended: the load average and the
// processors, for the report (figures compare only between runs as quiet).
QString machineLoad();

// Runs the event loop until `done` holds or `seconds` passed; false on time out.
bool waitUntil(const std::function<bool()> &done, int seconds);

}  // namespace lorvane::bench
