// The finance console on a large school (2,000 students, 20,000 payments over
// a school year, 12,000 fee records across 18 classes): Collected summed over
// every payment, and the overview and the report from their creation to their
// first full render, each over every record rather than the newest hundred.
// The overview and the billing and payments lists: first full render (target:
// under 300 ms) with the UI thread's longest stall (one frame, 16 ms), and a
// keystroke in the lists' searches, painted (under 50 ms).
// Run: bench_admin_finance [--benchmark_filter=...]
#include "lib/screens/admin/finance/billing_tab.h"
#include "lib/screens/admin/finance/overview_tab.h"
#include "lib/screens/admin/finance/payments_tab.h"
#include "lib/screens/admin/finance/reports_tab.h"
#include "lib/services/cloud_app.h"
#include "lib/services/finance_service.h"
#include "lib/services/school_settings_service.h"
#include "lib/services/students_service.h"
#include "lib/widgets/kpi_card.h"
#include "lib/widgets/sliced_fill.h"
#include "records/school_records.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScrollArea>
#include <benchmark/benchmark.h>

#include "support/service_school.h"
#include "support/bench_main.h"
#include "support/screen_bench.h"

using namespace lorvane;
using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

const QString kSchool = QStringLiteral("school-1");
const QDateTime kToday(QDate(2026, 11, 20), QTime(10, 0));

QString className(int i)
{
    static const char *levels[] = {"KG %1", "Primary %1", "JHS %1"};
    return QString::fromLatin1(levels[i % 3]).arg(1 + i % 6);
}

// The school, written once per run.
class FinanceSchool : public bench::ServiceSchool {
public:
    FinanceSchool()
        : ServiceSchool(kSchool, kToday,
                        {
                            {c::payments, {{f::createdAt, Direction::Descending}}},
                            {c::payments, {{f::status}, {f::createdAt}}},
                            {c::feeRecords, {{f::createdAt, Direction::Descending}}},
                        })
    {
        const QDateTime yearStart = QDate(2025, 9, 1).startOfDay();
        add(c::payments, 20000, [&](int i) -> ValueMap {
            return {{f::studentId, QStringLiteral("s%1").arg(i % 2000)},
                    {f::studentName, QStringLiteral("Ama Boateng %1").arg(i % 2000)},
                    {f::className, className(i % 2000)},
                    {f::amount, 40.0 + i % 11 * 15},
                    {f::method, i % 4 ? "mobile_money" : "cash"},
                    {f::status, i % 25 ? "verified" : "pending"},
                    {f::createdAt, yearStart.addSecs(qint64(i) * 2400)}};
        });
        add(c::feeRecords, 12000, [&](int i) -> ValueMap {
            const double paid = i % 3 == 0 ? 350.0 : i % 3 == 1 ? 100.0 : 0.0;
            return {{f::studentId, QStringLiteral("s%1").arg(i % 2000)},
                    {f::studentName, QStringLiteral("Ama Boateng %1").arg(i % 2000)},
                    {f::className, className(i % 2000)},
                    {f::amount, 350.0},
                    {f::paid, paid},
                    {f::status, paid >= 350 ? "paid" : paid > 0 ? "partial" : "unpaid"},
                    {f::createdAt, yearStart.addSecs(qint64(i) * 3600)}};
        });
    }
};

FinanceSchool &theSchool()
{
    static FinanceSchool school;
    return school;
}

// The school, opened once, and the finance service over its store.
FinanceService &openSchool()
{
    static FinanceService finance(*theSchool().db);
    return finance;
}

// The other services the finance tabs read through, over the same store.
SchoolSettingsService &schoolSettings()
{
    static SchoolSettingsService settings(*theSchool().db);
    return settings;
}
StudentsService &students()
{
    static StudentsService students(*theSchool().db);
    return students;
}

void BM_CollectedOverEveryPayment(benchmark::State &state)
{
    openSchool();
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::wait(openSchool().collectedTotal(kSchool)));
}
BENCHMARK(BM_CollectedOverEveryPayment)->Unit(benchmark::kMillisecond);

void BM_OverviewFirstRender(benchmark::State &state)
{
    openSchool();
    bench::timeFirstRender(state, [] { return std::make_unique<finance::OverviewTab>(openSchool(), kSchool); },
                           [](const finance::OverviewTab &tab) { return tab.isLoaded() && tab.cards().size() == 4; });
    state.counters["targetMs"] = 300;
}
BENCHMARK(BM_OverviewFirstRender)->Unit(benchmark::kMillisecond)->UseManualTime();

// Target: the first full render within 300 ms.
void BM_ReportFirstRender(benchmark::State &state)
{
    openSchool();
    for (auto _ : state) {
        finance::ReportsTab tab(openSchool(), schoolSettings(), kSchool);
        tab.resize(1100, 900);
        tab.show();
        while (!tab.isLoaded())
            QCoreApplication::processEvents();
        benchmark::DoNotOptimize(tab.grab().cacheKey());
    }
}
BENCHMARK(BM_ReportFirstRender)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kFeeRecords = 12000;
constexpr int kNewestPayments = 100;

// Every fee record in, and the first page's cards made.
bool billingListed(const finance::BillingTab &tab)
{
    return tab.shownRecords().size() == kFeeRecords && !tab.pageCards().isEmpty() && !tab.isFillingCards();
}

void BM_BillingTabFirstRender(benchmark::State &state)
{
    openSchool();
    bench::timeFirstRender(
        state, [] { return std::make_unique<finance::BillingTab>(openSchool(), kSchool); }, billingListed);
    state.counters["targetMs"] = 300;
}
BENCHMARK(BM_BillingTabFirstRender)->Unit(benchmark::kMillisecond)->UseManualTime();

// Narrowing every fee record to one pupil's and back, painted.
void BM_BillingTabSearchKeystroke(benchmark::State &state)
{
    openSchool();
    finance::BillingTab tab(openSchool(), kSchool);
    tab.resize(1280, 720);
    tab.show();
    while (!billingListed(tab))
        QCoreApplication::processEvents();
    bench::timeTyping(
        state, tab, *tab.searchField(), [](int n) { return n % 2 ? QString() : QStringLiteral("Boateng 1234"); },
        [&tab] { return !tab.isFillingCards(); });
    state.counters["targetMs"] = 50;
}
BENCHMARK(BM_BillingTabSearchKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime();

// Every payment listed, and every row made.
bool paymentsListed(const finance::PaymentsTab &tab)
{
    const auto *list = tab.findChild<QScrollArea *>(QStringLiteral("paymentList"));
    return tab.shownPayments().size() == kNewestPayments && list && !isFilling(list->widget());
}

void BM_PaymentsTabFirstRender(benchmark::State &state)
{
    openSchool();
    bench::timeFirstRender(state,
                           [] {
                               return std::make_unique<finance::PaymentsTab>(openSchool(), students(), kSchool,
                                                                             QStringLiteral("admin-1"),
                                                                             QStringLiteral("Abena"));
                           },
                           paymentsListed);
    state.counters["targetMs"] = 300;
}
BENCHMARK(BM_PaymentsTabFirstRender)->Unit(benchmark::kMillisecond)->UseManualTime();

// A keystroke in the search, painted, `search` and back to none.
void paymentsKeystroke(benchmark::State &state, const QString &search)
{
    openSchool();
    finance::PaymentsTab tab(openSchool(), students(), kSchool, QStringLiteral("admin-1"), QStringLiteral("Abena"));
    tab.resize(1280, 720);
    tab.show();
    while (!paymentsListed(tab))
        QCoreApplication::processEvents();
    bench::timeTyping(
        state, tab, *tab.searchField(), [&search](int n) { return n % 2 ? QString() : search; }, [] { return true; });
    state.counters["targetMs"] = 50;
}

// Every one of the hundred newest payments is a "Boateng 19.." one: the list stays whole.
void BM_PaymentsTabSearchKeystroke(benchmark::State &state)
{
    paymentsKeystroke(state, QStringLiteral("Boateng 19"));
}
BENCHMARK(BM_PaymentsTabSearchKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime();

// Narrowing the hundred to ten and back.
void BM_PaymentsTabNarrowingKeystroke(benchmark::State &state)
{
    paymentsKeystroke(state, QStringLiteral("Boateng 195"));
}
BENCHMARK(BM_PaymentsTabNarrowingKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runScreenBenchmarks(argc, argv);
}
