// The portal services against the embedded store: a parent's children found
// across every school at once, and the operator's health scan of 100 schools.
// Run: bench_portal_services [--benchmark_filter=...]
#include "lib/services/cloud_app.h"
#include "lib/services/parent_data_service.h"
#include "lib/services/super_admin_data_service.h"
#include "platform/cloud/embedded/embedded_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "support/bench_support.h"
#include "support/bench_main.h"

using namespace lorvane;
using namespace lorvane::cloud;

namespace {

using lorvane::bench::NoIdentity;
using lorvane::bench::wait;

// A store of `schools` schools with `students` students and `users` accounts
// each, installed as the cloud app. The indexes are the deployment's: the
// parent link across all schools, active students, and accounts by school.
struct Platform {
    // Declared before the store, so it is destroyed after it: the folder is removed only once this
    // struct has let go of the database inside.
    QTemporaryDir dir;
    std::shared_ptr<EmbeddedStore> store;
    std::shared_ptr<Database> db;
    // Same ids and data as the school records written, in seeding order, so the health scan gets
    // its input without a query.
    QList<FirestoreDoc> schoolDocs;

    Platform(int schools, int students, int users)
    {
        store = EmbeddedStore::open({dir.filePath(QStringLiteral("cloud.db")),
                                     {{QStringLiteral("students"), {{QStringLiteral("parentUserId")}}, IndexScope::CollectionGroup},
                                      {QStringLiteral("students"), {{QStringLiteral("active")}}},
                                      {QStringLiteral("users"), {{QStringLiteral("schoolId")}}}},
                                     nullptr});
        db = store->server();
        CloudApp::initialize({db, std::make_shared<NoIdentity>()});
        WriteBatch batch;
        // Called after each set, so the batch grows by one between checks and the equality test
        // cannot step over the limit. Passing true also writes the partly filled rest, and skips
        // the commit when nothing is left.
        const auto flush = [&](bool always) {
            if (batch.size() == kMaxBatchOperations || (always && !batch.isEmpty())) {
                wait(db->commit(batch));
                batch = {};
            }
        };
        for (int s = 0; s < schools; ++s) {
            const QString school = QStringLiteral("school%1").arg(s, 3, 10, QLatin1Char('0'));
            const ValueMap schoolData{{QStringLiteral("name"), school}, {QStringLiteral("status"), "active"}};
            batch.set(DocumentPath({QStringLiteral("schools"), school}), schoolData);
            schoolDocs.append(FirestoreDoc(school, schoolData));
            flush(false);
            for (int i = 0; i < students; ++i) {
                // Neighbours share a parent: students 0 and 1 get parent-S-0, 2 and 3 get
                // parent-S-1, where S is the school's number, so 1000 students make 500 parents of
                // two children. Every tenth student, starting with 0, is inactive. Both benchmarks
                // check their results against these patterns.
                batch.set(DocumentPath({QStringLiteral("schools"), school, QStringLiteral("students"),
                                        QStringLiteral("stu%1").arg(i, 4, 10, QLatin1Char('0'))}),
                          {{QStringLiteral("firstName"), QStringLiteral("Kofi%1").arg(i)},
                           {QStringLiteral("lastName"), "Mensah"},
                           {QStringLiteral("className"), QStringLiteral("Primary %1").arg(1 + i % 6)},
                           {QStringLiteral("active"), i % 10 != 0},
                           {QStringLiteral("parentUserId"), QStringLiteral("parent-%1-%2").arg(s).arg(i / 2)}});
                flush(false);
            }
            for (int u = 0; u < users; ++u) {
                batch.set(DocumentPath({QStringLiteral("users"), QStringLiteral("%1-user%2").arg(school).arg(u)}),
                          {{QStringLiteral("schoolId"), school}, {QStringLiteral("role"), "teacher"}});
                flush(false);
            }
        }
        flush(true);
    }
    // Runs before the members are destroyed, so the app is shut down while the store and its
    // folder still exist. CloudApp is reached through static calls, so keep one Platform alive at
    // a time.
    ~Platform() { CloudApp::shutdown(); }
};

// From subscribing to the parent's first list of children.
void BM_LinkedChildrenAcross100SchoolsOf1000(benchmark::State &state)
{
    Platform platform(100, 1000, 0);
    QObject context;
    int n = 0;
    for (auto _ : state) {
        // Asks for a different parent on each of 500 successive iterations, since 37 and 500 share
        // no factor. With n = 15 it is parent-15-55, whose children are students 110 and 111 of
        // school 15.
        const QString parent = QStringLiteral("parent-%1-%2").arg(n % 100).arg((n * 37) % 500);
        ++n;
        bool delivered = false;
        qsizetype found = 0;
        ListenerRegistration reg = ParentDataService::linkedStudents(
            std::nullopt, parent, &context,
            [&](const QList<LinkedChild> &children) {
                found = children.size();
                delivered = true;
            },
            [&](const Error &) { delivered = true; });
        // Polls without sleeping until a callback runs. An error ends the wait too, and with no
        // list delivered found stays 0 and fails the check below.
        while (!delivered)
            QCoreApplication::processEvents();
        if (found != 2)
            state.SkipWithError("the parent's two children were not found");
    }
}
BENCHMARK(BM_LinkedChildrenAcross100SchoolsOf1000)->Unit(benchmark::kMillisecond);

void BM_DiagnosticsOf100Schools(benchmark::State &state)
{
    Platform platform(100, 500, 15);
    for (auto _ : state) {
        const QList<TenantDiagnostic> result = wait(SuperAdminDataService::runDiagnostics(platform.schoolDocs));
        // Of 500 students, the 50 whose number divides by 10 are inactive, which leaves 450.
        // Change these figures together with the Platform arguments above.
        if (result.size() != 100 || result.first().activeStudents != 450 || result.first().users != 15)
            state.SkipWithError("unexpected diagnostics");
    }
}
// A fixed count keeps the library from calling the function again with larger counts, which would
// seed the 100 schools anew each time.
BENCHMARK(BM_DiagnosticsOf100Schools)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runBenchmarks(argc, argv);
}
