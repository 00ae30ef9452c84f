#pragma once

// The seeding of a school's records for the benchmarks.

#include "platform/cloud/database.h"
#include "records/school_records.h"
#include "support/bench_main.h"
#include "support/bench_support.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <utility>

namespace lorvane::bench {

// Writes `count` records into `schoolId`'s `collection` in batches of the
// largest size a batch may have; `make(i)` gives the i-th record's id and
// fields.
inline void writeRecords(cloud::Database &db, const QString &schoolId, const QString &collection, int count,
                         const std::function<std::pair<QString, cloud::ValueMap>(int)> &make)
{
    for (int start = 0; start < count; start += cloud::kMaxBatchOperations) {
        cloud::WriteBatch batch;
        for (int i = start; i < std::min(count, start + cloud::kMaxBatchOperations); ++i) {
            auto [id, fields] = make(i);
            batch.set(records::schoolRecord(schoolId, collection, id), std::move(fields));
        }
        wait(db.commit(batch));
    }
}

// The same, the i-th record's id being `collection` + i.
inline void writeNumberedRecords(cloud::Database &db, const QString &schoolId, const QString &collection, int count,
                                 const std::function<cloud::ValueMap(int)> &make)
{
    writeRecords(db, schoolId, collection, count,
                 [&](int i) { return std::make_pair(collection + QString::number(i), make(i)); });
}

}  // namespace lorvane::bench
