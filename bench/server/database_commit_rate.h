#pragma once

#include <QString>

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

}  // namespace lorvane::bench
