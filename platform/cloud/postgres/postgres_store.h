#pragma once

#include "platform/cloud/database.h"
#include "platform/cloud/embedded/embedded_store.h"
#include "platform/core/clock.h"

#include <QString>
#include <memory>

namespace lorvane::cloud {

// The document database on a PostgreSQL server, for many computers sharing one
// school's records. It behaves as the embedded store does: every call returns at
// once and the work runs on a thread of the store's own with its own connection;
// a write's future finishes only after the snapshots it caused were handled by the
// listeners' threads; listeners see the commits of every other connection too
// (announced through LISTEN/NOTIFY, read from a durable change table).
//
// Closing the store (destroying the last reference) lets the job in progress
// finish and fails the jobs still waiting with "unavailable".
class PostgresStore {
public:
    struct Options {
        QString connectionString;            // a libpq connection string
        QString schema = QStringLiteral("lorvane");  // holds the store's tables; created when missing
        std::shared_ptr<const Clock> clock;  // server timestamps; null = lorvane::clock()
    };

    // Connects and prepares the schema; throws lorvane::Error("unavailable") when
    // the server cannot be reached.
    static std::shared_ptr<PostgresStore> open(const Options &options);
    virtual ~PostgresStore() = default;

    // Full rights: for trusted server code and tests.
    virtual std::shared_ptr<Database> server() = 0;
    virtual FaultInjector &faults() = 0;
};

}  // namespace lorvane::cloud
