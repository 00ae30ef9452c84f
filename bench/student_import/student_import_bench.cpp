// The student import of a whole school: 2,000 filled template rows read from
// XLSX or CSV, checked, numbered and stored in a fresh embedded store.
// Run: bench_student_import [--benchmark_filter=...]
#include "lib/services/cloud_app.h"
#include "lib/services/student_import.h"
#include "lib/utils/spreadsheet/spreadsheet_reader.h"
#include "platform/cloud/embedded/embedded_store.h"
#include "records/school_records.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "student_import/student_import_file.h"
#include "support/bench_support.h"
#include "support/bench_main.h"

using namespace lorvane;
namespace f = records::field;

namespace {

// Data rows in each generated file, headers not counted. Every benchmark here compares its result
// with this number, so a read or import that dropped rows ends as an error and not as a fast time.
constexpr int kRows = 2000;
// A fixed day handed to readRows in place of the clock's, so that runs on different days check the
// same input in the same way.
const QDate kToday(2026, 12, 14);

// Joining the cells with quote, comma, quote and closing each line with a quote puts every cell in
// quotes: a and b become "a","b". Quotes inside a cell are not doubled, so the texts of the
// template must hold none.
QByteArray csvFile()
{
    QString text = QLatin1Char('"') + StudentImport::templateHeaders().join(QStringLiteral("\",\"")) + QStringLiteral("\"\r\n");
    for (int i = 0; i < kRows; ++i)
        text += QLatin1Char('"') + bench::filledStudentRow(i).join(QStringLiteral("\",\"")) + QStringLiteral("\"\r\n");
    return text.toUtf8();
}

QByteArray xlsxFile()
{
    return bench::filledStudentWorkbook(kRows);
}

struct Cloud {
    // Declared before the store and so destroyed after it: the directory goes only once this
    // struct has let go of the store. The destructor's body runs before both, so CloudApp shuts
    // down while the store is still held.
    QTemporaryDir dir;
    std::shared_ptr<cloud::EmbeddedStore> store;

    Cloud()
    {
        store = cloud::EmbeddedStore::open({dir.filePath(QStringLiteral("cloud.db")), {}, nullptr});
        CloudApp::initialize({store->server(), std::make_shared<bench::NoIdentity>()});
        bench::wait(store->server()->set(records::schoolDoc(QStringLiteral("school-1")),
                                         {{f::name, QStringLiteral("Abc Academy")}}));
    }
    ~Cloud() { CloudApp::shutdown(); }
};

void BM_ReadXlsx(benchmark::State &state)
{
    const QByteArray bytes = xlsxFile();
    for (auto _ : state) {
        const auto rows = StudentImport::readRows(spreadsheet::readFile(bytes, QStringLiteral("s.xlsx")), kToday);
        if (rows.size() != kRows)
            state.SkipWithError("wrong row count");
    }
}
BENCHMARK(BM_ReadXlsx)->Unit(benchmark::kMillisecond);

void BM_ReadCsv(benchmark::State &state)
{
    const QByteArray bytes = csvFile();
    for (auto _ : state) {
        const auto rows = StudentImport::readRows(spreadsheet::readFile(bytes, QStringLiteral("s.csv")), kToday);
        if (rows.size() != kRows)
            state.SkipWithError("wrong row count");
    }
}
BENCHMARK(BM_ReadCsv)->Unit(benchmark::kMillisecond);

// From the file's bytes to 2,000 stored students with generated IDs and the
// parents' e-mail links; target under 2 s.
void BM_ReadAndImportXlsx(benchmark::State &state)
{
    const QByteArray bytes = xlsxFile();
    for (auto _ : state) {
        // Each pass imports into a new store, so none meets the students of the pass before.
        // Making and dropping the store both stay untimed; the reset below is explicit because at
        // the end of the scope it would run with the clock going.
        state.PauseTiming();
        auto cloud = std::make_unique<Cloud>();
        state.ResumeTiming();
        const auto rows = StudentImport::readRows(spreadsheet::readFile(bytes, QStringLiteral("s.xlsx")), kToday);
        const int stored = bench::wait(StudentImport::importRows(QStringLiteral("school-1"), rows, 2026));
        if (stored != kRows)
            state.SkipWithError("not every student was stored");
        state.PauseTiming();
        cloud.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadAndImportXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runBenchmarks(argc, argv);
}
