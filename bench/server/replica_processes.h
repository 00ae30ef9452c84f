#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace lorvane::bench {

// lorvane-server processes serving one data folder and one database, each on
// a loopback port of its own, so that each replica's memory is its own and
// the kernel's count of it can be read.
class ReplicaProcesses {
public:
    struct Options {
        QString program;
        QString dataDir;
        QString postgres;
        int count = 2;
        int connectionsPerAddress = 10000;
        // The simulated clients all sign in as one account of one school.
        int listenersPerAccount = 250;
    };

    explicit ReplicaProcesses(const Options &options);
    ~ReplicaProcesses();

    // Runs the event loop until every replica said which port it serves, or
    // one stopped; false with error() said on failure or after `seconds`.
    bool waitUntilServing(int seconds);
    QString error() const { return error_; }

    quint16 port(int replica) const;
    // The replica's resident set in MB (VmRSS); -1 once it is gone.
    double residentMb(int replica) const;

private:
    struct Replica {
        std::unique_ptr<QProcess> process;
        quint16 port = 0;
        QByteArray pending;   // stderr not yet split into lines
        QStringList lastLines;
    };
    void read(Replica &replica);

    std::vector<Replica> replicas_;
    QString error_;
};

// Least-squares slope of `values` sampled at `minutes`, in units per hour.
double slopePerHour(const std::vector<double> &minutes, const std::vector<double> &values);

}  // namespace lorvane::bench
