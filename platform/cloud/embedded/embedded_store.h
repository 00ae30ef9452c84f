#pragma once

#include "platform/cloud/store_engine.h"
#include "platform/core/clock.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace lorvane::cloud {

// The embedded document database: one SQLite file (WAL, durable commits), only
// readable by its owner. Thread-safe. The store works on a thread of its own that
// owns the SQLite connection: every read, write, listener update and the watch for
// other processes' commits is a job on it, and callers only ever wait through
// futures. Every write is atomic and survives a crash of the program; changes
// committed by another process on the same file reach open listeners.
//
// Closing the store (destroying the last reference) lets the job in progress
// finish and fails the jobs still waiting with "unavailable"; open listeners
// simply stop.
class EmbeddedStore : public StoreEngine {
public:
    struct Options {
        QString filePath;                      // the SQLite file; its folder must exist
        QList<IndexDefinition> indexes;        // declared as deployment configuration
        std::shared_ptr<const Clock> clock;    // server timestamps; null = lorvane::clock()
    };

    // Opens (creating if needed) the store; throws lorvane::Error("unavailable")
    // when the file cannot be opened or is not a store.
    static std::shared_ptr<EmbeddedStore> open(const Options &options);
    ~EmbeddedStore() override = default;

    // Commit observers see the commits made through this store object; other
    // processes sharing the file reach followChanges and listeners only.
    virtual QString filePath() const = 0;
};

}  // namespace lorvane::cloud
