// A read and a commit as a school's administrator makes them: in-process, as
// the program does in its embedded mode (the store on its own thread, every
// request judged by the access rules), which a server on the same embedded
// engine should stay within twice of.
// Run: bench_server_roundtrip [--benchmark_filter=...]
#include "platform_scale/platform_seed.h"

#include "records/school_records.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include "support/bench_support.h"

using namespace lorvane;
using namespace lorvane::bench;
using namespace lorvane::cloud;
namespace f = records::field;

namespace {

constexpr int kStudents = 1000;

std::unique_ptr<SeededPlatform> school;

SeededPlatform &seededSchool()
{
    if (!school)
        school = std::make_unique<SeededPlatform>(PlatformEngine::Embedded, 1, kStudents);
    return *school;
}

void getStudent(benchmark::State &state, Database &db)
{
    int i = 0;
    for (auto _ : state) {
        const DocumentSnapshot snap = wait(db.get(SeededPlatform::studentPath(0, (i++ * 7919) % kStudents)));
        if (!snap.exists)
            state.SkipWithError("A seeded student is missing.");
    }
}

// One student's record changed per commit, as the student form saves it.
void commitStudent(benchmark::State &state, Database &db)
{
    int i = 0;
    for (auto _ : state) {
        WriteBatch batch;
        batch.update(SeededPlatform::studentPath(0, (i * 7919) % kStudents),
                     {{f::otherNames, QStringLiteral("Edition %1").arg(i)}});
        ++i;
        wait(db.commit(batch));
    }
}

void BM_Get_InProcess(benchmark::State &state)
{
    getStudent(state, *seededSchool().adminDatabase(0));
}
BENCHMARK(BM_Get_InProcess)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Commit_InProcess(benchmark::State &state)
{
    commitStudent(state, *seededSchool().adminDatabase(0));
}
BENCHMARK(BM_Commit_InProcess)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    school.reset();
    return 0;
}
