#pragma once

#include <QString>

#include <functional>

namespace lorvane::bench {

// What the database itself commits per second, measured on the database the
// replicas use: `connections` libpq connections, each committing one
// single-row INSERT after another (autocommit, prepared statement) for
// `seconds`. The nearest kin of `pgbench -N` that needs no pgbench tables;
// it is a ceiling for our commits, not a like-for-like figure (a commit of
// ours also reads the document, writes its change and runs its duties).
struct DatabaseCommitRate {
    qint64 commits = 0;
    double seconds = 0;
    double perSecond = 0;
    double p99Ms = 0;
    QString error;  // empty when measured
};

DatabaseCommitRate measureDatabaseCommitRate(const QString &connection, int connections, int seconds);

// How long the database itself takes to answer a one-row read by key, on the
// database the replicas use: one connection asking a prepared SELECT of one
// row (a bytea about a student document's size, text results as a simple
// client takes them) `reads` times, one after another. The floor under a get
// of ours, which also runs the access rules and crosses the server's link.
struct DatabaseReadLatency {
    int reads = 0;
    double p50Us = 0;
    double p99Us = 0;
    QString error;  // empty when measured
};

// With `rounds` above one, the reads are made in that many rounds, and
// `beforeEachRound` runs before each: what is compared with them is timed in
// turn with them, on the machine as it is at that moment.
DatabaseReadLatency measureDatabaseReadLatency(const QString &connection, int reads, int rounds = 1,
                                               const std::function<void()> &beforeEachRound = {});

}  // namespace lorvane::bench
