// The student import as an administrator makes it in the program: through the
// access rules of the in-process server, with the server's duties (audit log,
// teachers list, student count, admission dates and phones, account links and
// parent accounts) running on every commit.
// Run: bench_server [--benchmark_filter=...]
#include "lib/services/cloud_app.h"
#include "lib/services/school_data_service.h"
#include "records/school_records.h"
#include "school_server/server_runtime.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "support/bench_support.h"

using namespace lorvane;
using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

using lorvane::bench::NoIdentity;
using lorvane::bench::wait;

ValueMap importRow(int i, bool withEmails)
{
    const auto parent = [i, withEmails](const char *type) {
        ValueMap map{{f::name, QStringLiteral("%1 Mensah").arg(QString::fromUtf8(type))},
                     {f::phone, QStringLiteral("024%1").arg(1000000 + i)},
                     {f::type, type},
                     {f::isDeceased, false}};
        if (withEmails)
            map.insert(f::email, QStringLiteral("%1%2@example.com").arg(QString::fromUtf8(type)).arg(i));
        return map;
    };
    return {{f::firstName, QStringLiteral("Kofi%1").arg(i)},
            {f::lastName, QStringLiteral("Mensah%1").arg(i % 97)},
            {f::gender, i % 2 ? "Female" : "Male"},
            {f::dateOfBirth, "01/02/2015"},
            {f::admissionNumber, QStringLiteral("SABC%1").arg(i, 4, 10, QLatin1Char('0'))},
            {f::category, "primary"},
            {f::className, QStringLiteral("Primary %1").arg(1 + i % 6)},
            {f::parent1, parent("father")},
            {f::parent2, parent("mother")},
            {f::primaryParent, "father"}};
}

// Argument: whether the rows name the parents' e-mails (each then becomes a
// parent account, made in the background after the import returns).
void BM_AdminImports2000StudentsWithServerDuties(benchmark::State &state)
{
    const bool withEmails = state.range(0) != 0;
    QTemporaryDir dir;
    server::ServerOptions options;
    options.dataDir = dir.filePath(QStringLiteral("data"));
    options.sessionFile = dir.filePath(QStringLiteral("session"));
    options.indexes = {{c::students, {{f::active}, {f::className}}}};
    auto runtime = server::ServerRuntime::open(options);

    QList<ValueMap> rows;
    for (int i = 0; i < 2000; ++i)
        rows.append(importRow(i, withEmails));

    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString school = QStringLiteral("school-%1").arg(run);
        const QString admin = QStringLiteral("admin-%1").arg(run++);
        wait(runtime->server()->set(records::schoolDoc(school), {{f::name, "Alpha"}, {f::status, "active"}}));
        wait(runtime->server()->set(records::topLevelDoc(c::users, admin),
                                    {{f::role, "admin"}, {f::schoolId, school}, {f::displayName, "Abena"}}));
        CloudApp::initialize({runtime->clientFor(admin), std::make_shared<NoIdentity>()});
        state.ResumeTiming();

        const int written = wait(SchoolDataService::bulkImportStudents(school, rows));
        if (written != 2000)
            state.SkipWithError("not every row was imported");

        state.PauseTiming();
        const auto count = wait(runtime->server()->get(records::schoolDoc(school))).data.value(f::studentCount);
        if (count != Value(2000))
            state.SkipWithError("the student count was not kept");
        state.ResumeTiming();
    }
    CloudApp::shutdown();
}
BENCHMARK(BM_AdminImports2000StudentsWithServerDuties)
    ->ArgName("parentEmails")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
