// A school's accountant reading and summing 20,000 payments through the access
// rules, beside the server reading the same without them. The rules judge a
// query once, by what it asks, so the accountant's read should cost about what
// the server's does (within a tenth), however many payments there are.
// Run: bench_server_queries [--benchmark_filter=...]
#include "records/school_records.h"
#include "school_server/server_runtime.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "support/bench_support.h"
#include "support/bench_main.h"

using namespace lorvane;
using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

using lorvane::bench::wait;

constexpr int kPayments = 20000;
const QString kSchool = QStringLiteral("school-q");
const QString kAccountant = QStringLiteral("accountant-q");

// One school with its accountant and a year of payments, opened once.
server::ServerRuntime &paymentsSchool()
{
    static QTemporaryDir dir;
    static std::unique_ptr<server::ServerRuntime> runtime = [] {
        server::ServerOptions options;
        options.dataDir = dir.filePath(QStringLiteral("data"));
        options.sessionFile = dir.filePath(QStringLiteral("session"));
        auto opened = server::ServerRuntime::open(options);
        Database &db = *opened->server();
        wait(db.set(records::schoolDoc(kSchool), {{f::name, "Alpha"}, {f::status, "active"}}));
        wait(db.set(records::topLevelDoc(c::users, kAccountant), {{f::role, "accountant"}, {f::schoolId, kSchool}}));
        const CollectionPath payments = records::schoolCollection(kSchool, c::payments);
        for (int start = 0; start < kPayments; start += 500) {
            WriteBatch batch;
            for (int i = start; i < start + 500; ++i)
                batch.set(payments.doc(QStringLiteral("p%1").arg(i)),
                          {{f::studentId, QStringLiteral("s%1").arg(i % 2000)},
                           {f::amount, 10.0 + i % 300},
                           {f::status, "verified"},
                           {f::createdAt, Value(Timestamp::fromMillis(1767225600000LL + i * 1000LL))}});
            wait(db.commit(batch));
        }
        return opened;
    }();
    return *runtime;
}

std::shared_ptr<Database> reader(benchmark::State &state)
{
    server::ServerRuntime &runtime = paymentsSchool();
    return state.range(0) ? runtime.clientFor(kAccountant) : runtime.server();
}

void BM_PaymentsRead(benchmark::State &state)
{
    const auto db = reader(state);
    const Query all = Query::collection(records::schoolCollection(kSchool, c::payments));
    for (auto _ : state) {
        if (wait(db->get(all)).size() != kPayments)
            state.SkipWithError("not every payment was read");
    }
}
BENCHMARK(BM_PaymentsRead)->ArgName("underRules")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PaymentsSummed(benchmark::State &state)
{
    const auto db = reader(state);
    const Query verified =
        Query::collection(records::schoolCollection(kSchool, c::payments)).whereEqualTo(f::status, "verified");
    for (auto _ : state) {
        if (wait(db->aggregate(verified, {f::amount})).count != kPayments)
            state.SkipWithError("not every payment was summed");
    }
}
BENCHMARK(BM_PaymentsSummed)->ArgName("underRules")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runBenchmarks(argc, argv);
}
