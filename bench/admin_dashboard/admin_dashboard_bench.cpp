// The administrator's dashboard on a large school (2,000 students, 20,000
// payments over a school year, 8,000 fee records, 300 grade submissions): the
// term's fee sums alone, and the dashboard from its creation to its first full
// render with every figure in place.
// Run: bench_admin_dashboard [--benchmark_filter=...]
#include "records/school_records.h"
#include "lib/screens/admin/dashboard_body.h"
#include "lib/services/academics_service.h"
#include "lib/services/cloud_app.h"
#include "lib/services/finance_service.h"
#include "lib/services/students_service.h"
#include "lib/widgets/charts/term_revenue_line_chart.h"
#include "lib/widgets/kpi_card.h"

#include <QApplication>
#include <QPixmap>
#include <benchmark/benchmark.h>

#include "support/service_school.h"
#include "support/bench_main.h"
#include "support/stall_meter.h"

using namespace lorvane;
using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

using lorvane::bench::wait;

const QString kSchool = QStringLiteral("school-1");
// Mid-October: the first term runs from 1 September.
const QDateTime kNow(QDate(2026, 10, 14), QTime(9, 30));

// One large school, seeded once for every benchmark of the run.
struct LargeSchool : bench::ServiceSchool {
    // The indexes the dashboard's queries are served by, as a deployment declares them.
    LargeSchool()
        : ServiceSchool(kSchool, kNow,
                        {
                            {c::students, {{f::active}}},
                            {c::grades, {{f::status}, {f::createdAt, Direction::Descending}}},
                            {c::payments, {{f::createdAt, Direction::Descending}}},
                            {c::payments, {{f::status}, {f::createdAt}}},
                            {c::feeRecords, {{f::createdAt, Direction::Descending}}},
                        })
    {
        // Primary stands three times so that picking by `i % 5` gives 1,200 primary students and
        // 400 in each of the other two levels.
        const char *levels[] = {"pre_school", "primary", "primary", "primary", "jhs"};
        add(c::students, 2000, [&](int i) {
            return ValueMap{{f::firstName, QStringLiteral("Kofi%1").arg(i)},
                            {f::lastName, QStringLiteral("Mensah%1").arg(i % 397)},
                            {f::gender, i % 2 ? "Female" : "Male"},
                            {f::category, levels[i % 5]},
                            {f::className, QStringLiteral("Primary %1").arg(1 + i % 6)},
                            {f::active, true},
                            {f::createdAt, kNow.addDays(-400)}};
        });
        const QDateTime yearStart = QDate(2025, 9, 1).startOfDay();
        // One payment every 2,000 s from 1 September 2025, ten to a student. Every twentieth is
        // pending, 1,000 in all. Amounts go from 50 to 170 in steps of 10: payment 14 is 50 + 1 *
        // 10 = 60.
        add(c::payments, 20000, [&](int i) {
            return ValueMap{{f::studentId, QStringLiteral("s%1").arg(i % 2000)},
                            {f::amount, 50.0 + i % 13 * 10},
                            {f::method, i % 3 ? "cash" : "mobile_money"},
                            {f::status, i % 20 ? "verified" : "pending"},
                            {f::createdAt, yearStart.addSecs(qint64(i) * 2000)}};
        });
        // At 5,000 s apart these 8,000 cover the same stretch of time as the payments, four to a
        // student and none of them paid.
        add(c::feeRecords, 8000, [&](int i) {
            return ValueMap{{f::studentId, QStringLiteral("s%1").arg(i % 2000)},
                            {f::amount, 350.0},
                            {f::paid, 0.0},
                            {f::status, "unpaid"},
                            {f::createdAt, yearStart.addSecs(qint64(i) * 5000)}};
        });
        // One submission a day going back from `kNow`; those with an index divisible by three, 100
        // in all, are pending.
        add(c::grades, 300, [&](int i) {
            return ValueMap{{f::status, i % 3 ? "published" : "pending"}, {f::createdAt, kNow.addDays(-i)}};
        });
    }
};

LargeSchool &school()
{
    // Built on the first call, which the benchmarks make before their timed loops, so seeding
    // isn't measured.
    static LargeSchool instance;
    return instance;
}

void BM_TermFeeTotals(benchmark::State &state)
{
    FinanceService finance(*school().db);
    // The bounds take in the last part of the seeded payments. The 365 days before `from` are
    // 31,536,000 s, or 15,768 payments at 2,000 s each, which leaves about 4,200 of the 20,000
    // within the term.
    const QDateTime from = QDate(2026, 9, 1).startOfDay();
    const QDateTime until = QDate(2027, 1, 1).startOfDay();
    for (auto _ : state) {
        const auto totals = wait(finance.feeTotals(kSchool, from, until));
        benchmark::DoNotOptimize(totals.collected);
    }
}
BENCHMARK(BM_TermFeeTotals)->Unit(benchmark::kMillisecond);

// Target: the first full render within 300 ms, and the UI thread never held
// for more than a frame (16 ms) meanwhile.
void BM_DashboardFirstRender(benchmark::State &state)
{
    // The services are made once outside the loop, so an iteration pays for the dashboard alone;
    // they also outlive each body that is given them.
    FinanceService finance(*school().db);
    AcademicsService academics(*school().db);
    StudentsService students(*school().db);
    QList<double> stalls;
    for (auto _ : state) {
        // Started before the dashboard is created, so a stall in its constructor counts too.
        bench::StallMeter meter;
        DashboardBody body(finance, academics, students, kSchool, QStringLiteral("Ama"), std::nullopt, {});
        body.resize(1060, 1600);
        body.show();
        while (true) {
            QCoreApplication::processEvents();
            const auto cards = body.kpiCards();
            // The size is tested before cards[3] is read. A dash in the fourth card means that its
            // figure is not in place yet, so the end of loading is not enough by itself.
            if (!body.isLoading() && cards.size() == 4 && cards[3]->value() != QStringLiteral("\u2014")
                && body.revenueChart()->isVisible())
                break;
        }
        // grab() draws the whole widget before it returns, which puts the painting inside the
        // iteration and ahead of the stall reading.
        const QPixmap frame = body.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        stalls.append(meter.longestMs());
    }
    bench::reportStalls(state, stalls);
}
// Judged by wall time, which runs to the end of the iteration and so includes destroying the body.
BENCHMARK(BM_DashboardFirstRender)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runBenchmarks<QApplication>(argc, argv);
}
