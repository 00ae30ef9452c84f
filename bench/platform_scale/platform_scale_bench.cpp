// A school's student directory on a platform of one school and on a platform of
// many: the server's store (as the runtime opens it, with the program's declared
// indexes and the school's duties following every commit) should answer the
// directory in time that grows with the school, not with the platform.
//
// Each benchmark opens the directory as the administrator's students screen
// does (a live query through the access rules, judged for the school's
// administrator) and stops at its first full snapshot.
//
// Run: bench_platform_scale [--benchmark_filter=...]
// Size of the large platform (default 50 schools of 200 students, so a run
// stays short):
//   LORVANE_BENCH_SCHOOLS=1000 LORVANE_BENCH_STUDENTS=1000 bench_platform_scale
// seeds the full 1,000 × 1,000 platform (a million students, some GB of disk in
// the temporary folder and a long seeding phase; the time it took is printed).
// With LORVANE_BENCH_POSTGRES (or LORVANE_TEST_POSTGRES) set to a libpq
// connection string, the same platforms are seeded on that PostgreSQL server
// too, each in a schema of its own that is dropped at the end.
#include "platform_seed.h"

#include "lib/services/cloud_app.h"
#include "lib/services/students_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

#include "support/bench_support.h"
#include "support/bench_main.h"

using namespace lorvane;
using namespace lorvane::bench;

namespace {

int sizeFromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

const int kSchools = sizeFromEnvironment("LORVANE_BENCH_SCHOOLS", 50);
const int kStudentsPerSchool = sizeFromEnvironment("LORVANE_BENCH_STUDENTS", 200);

// Seeded platforms, kept for the whole run (and closed before the application
// object goes): seeding the large one is the expensive part and every
// benchmark of the same size shares it.
std::map<std::pair<PlatformEngine, int>, std::unique_ptr<SeededPlatform>> platforms;

SeededPlatform &platform(PlatformEngine engine, int schools)
{
    std::unique_ptr<SeededPlatform> &slot = platforms[{engine, schools}];
    if (!slot) {
        QElapsedTimer timer;
        timer.start();
        slot = std::make_unique<SeededPlatform>(engine, schools, kStudentsPerSchool);
        fprintf(stderr, "Seeded %d school(s) of %d students on %s in %.1f s.\n", schools, kStudentsPerSchool,
                engineLabel(engine), double(timer.elapsed()) / 1000.0);
    }
    return *slot;
}

// Opens the directory of the platform's middle school as its administrator and
// waits for the first full snapshot.
void directory(benchmark::State &state, PlatformEngine engine)
{
    const int schools = int(state.range(0));
    SeededPlatform *seeded = nullptr;
    try {
        seeded = &platform(engine, schools);
    } catch (const Error &e) {
        state.SkipWithError(qPrintable(e.message()));
        return;
    }
    const int school = schools / 2;
    CloudApp::initialize({seeded->adminDatabase(school), std::make_shared<NoIdentity>()});
    StudentsService students(CloudApp::database());
    const auto open = [&state, &students, school] {
        QObject context;
        qsizetype listed = -1;
        const cloud::ListenerRegistration listening = students.studentsAll(
            SeededPlatform::schoolId(school), &context, [&listed](const QList<FirestoreDoc> &docs) { listed = docs.size(); },
            [&state](const Error &e) { state.SkipWithError(qPrintable(e.message())); });
        // Both answers come as events: sleeping until one arrives leaves the
        // cores to the store's thread.
        while (listed < 0 && !state.error_occurred())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (listed != kStudentsPerSchool)
            state.SkipWithError("The directory did not list every student of the school.");
    };
    // A server in use has the school's pages cached and the seeding's
    // aftermath (checkpoints, the change log's cleanup) behind it.
    for (int i = 0; i < 5; ++i)
        open();
    for (auto _ : state)
        open();
    CloudApp::shutdown();
    state.counters["schools"] = schools;
    state.counters["studentsPerSchool"] = kStudentsPerSchool;
}

void registerBenchmarks()
{
    for (const PlatformEngine engine : {PlatformEngine::Embedded, PlatformEngine::Postgres}) {
        if (!engineAvailable(engine))
            continue;
        const char *name = engine == PlatformEngine::Embedded ? "BM_Directory_Embedded" : "BM_Directory_Postgres";
        benchmark::RegisterBenchmark(name, [engine](benchmark::State &state) { directory(state, engine); })
            ->ArgName("schools")
            ->Arg(1)
            ->Arg(kSchools)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runBenchmarks(
        argc, argv, [](QCoreApplication &) { registerBenchmarks(); }, [] { platforms.clear(); });
}
