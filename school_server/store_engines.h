#pragma once

#include "platform/cloud/store_engine.h"

#include <QList>
#include <memory>

namespace lorvane::server {

struct ServerOptions;

// The indexes the application's own queries need, declared to whichever engine
// keeps the documents as deployment configuration.
QList<cloud::IndexDefinition> applicationIndexes();

// Opens the document database the options name: the PostgreSQL server of
// `options.postgres` (in the schema `options.postgresSchema`), or else the
// embedded SQLite store in the data folder, which must exist. Either one with
// the application's indexes and `options.indexes`. Throws lorvane::Error
// ("unavailable") when the engine cannot be opened.
std::shared_ptr<cloud::StoreEngine> openStoreEngine(const ServerOptions &options);

}  // namespace lorvane::server
