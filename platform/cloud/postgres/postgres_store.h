#pragma once

#include "platform/cloud/store_engine.h"
#include "platform/core/clock.h"

#include <QString>
#include <chrono>
#include <memory>

namespace lorvane::cloud {

// The document database on a PostgreSQL server, for many computers sharing one
// school's records. It behaves as the embedded store does: every call returns at
// once and the work runs on threads of the store's own with connections of their
// own (a client's reads and writes on one of a pool, in the order asked; the
// listeners, the change log and the feed on the store's thread);
// a write's future finishes only after the snapshots it caused were handled by the
// listeners' threads; listeners see the commits of every other connection too
// (announced through LISTEN/NOTIFY, read from a durable change table).
// Several stores (server replicas) may share one schema: commit observers see
// the commits of this object, followers and listeners those of every one.
//
// Indexes are built without holding writers back: the tables' own and the
// declared ones before open() returns (built CONCURRENTLY where the tables
// exist already), one added later on a connection of its own while reads and
// writes go on; results never depend on them.
//
// Closing the store (destroying the last reference) lets the job in progress
// finish, fails the jobs still waiting with "unavailable", and breaks off index
// builds still running (the next build of such an index finishes it).
class PostgresStore : public StoreEngine {
public:
    struct Options {
        QString connectionString;            // a libpq connection string
        QString schema = QStringLiteral("lorvane");  // holds the store's tables; created when missing
        QList<IndexDefinition> indexes;      // declared as deployment configuration
        std::shared_ptr<const Clock> clock;  // server timestamps; null = lorvane::clock()
        // Connections (each on a thread of its own) that run the clients' reads,
        // writes and transactions beside each other; each client keeps to one,
        // so that what it asks runs in the order asked. Made when first used.
        int poolSize = 4;
        // How often the store's thread looks about when nothing woke it: for a
        // lost connection, a feed consumer another replica held, and (once a
        // second) commits whose announcement went with a session that ended.
        // Announced commits wake it at once.
        std::chrono::milliseconds idleLookInterval{20};
    };

    // Connects and prepares the schema; throws lorvane::Error("unavailable") when
    // the server cannot be reached.
    static std::shared_ptr<PostgresStore> open(const Options &options);
    ~PostgresStore() override = default;
};

}  // namespace lorvane::cloud
