#pragma once

#include <QString>

class QCoreApplication;

namespace lorvane::bench {

// What a run of the load generator was asked for on its command line.
struct Settings {
    int clients = 100;
    int listenersPerClient = 10;
    int documents = 1000;
    int committers = 4;
    int rate = 100;        // commits per second, all committers together
    int seconds = 10;
    int replicas = 2;
    int clientThreads = 4;
    QString postgres;      // the server given; empty = the data folder's SQLite store
    int databaseConnections = 16;  // for the database's own commit rate
    int databaseSeconds = 10;
    int soakMinutes = 0;   // > 0: replicas as processes, memory sampled per minute
    // > 0: the ceiling is sought, from `rate` up by this many commits a second
    // per step of `seconds`, at most to `ceilingMax`.
    int ceilingStep = 0;
    int ceilingMax = 20000;
    // Gets timed one after another once the load is over.
    int gets = 2000;
};

// How many commits a run may ask for in all, every step together.
qint64 commitsAsked(const Settings &settings);

// Reads the command line (--help lists it); a value out of its bounds ends
// the program with a message.
Settings parseLoadSettings(const QCoreApplication &app);

}  // namespace lorvane::bench
