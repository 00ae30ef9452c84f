#pragma once

// The seeding of a school's records for the benchmarks, and the run of a
// benchmark program with widgets.

#include "platform/cloud/database.h"
#include "records/school_records.h"
#include "support/bench_support.h"

#include <QApplication>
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

// A benchmark program's main: headless widgets (made ready by `prepare`),
// then every benchmark the command line selects.
inline int runBenchmarks(int argc, char **argv, const std::function<void(QApplication &)> &prepare = {})
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (prepare)
        prepare(app);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace lorvane::bench
