// The accountant's payment history in a school of 2,000 students and 20,000
// payments, an accountant signed in: from the tab's creation to its first full
// render (target: under 300 ms) with the longest time the UI thread went
// without a turn meanwhile (target: one frame, 16 ms), and one keystroke in
// its search field, painted (target: under 50 ms).
// Run: bench_accountant_lists [--benchmark_filter=...]
#include "lib/screens/accountant/payments_tab.h"
#include "lib/theme/app_theme.h"
#include "records/school_records.h"
#include "school_server/store_engines.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <benchmark/benchmark.h>

#include "support/bench_support.h"
#include "support/portal_school.h"
#include "support/screen_bench.h"

using namespace lorvane;
using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

const QString kSchoolId = QStringLiteral("school-1");
constexpr int kPupils = 2000;
constexpr int kPaymentCount = 20000;
constexpr int kShownPayments = 100;

// The payments of a school year, one every twenty minutes or so, oldest first.
struct PaymentsSchool : bench::PortalSchool {
    PaymentsSchool() : PortalSchool(server::applicationIndexes(), QDateTime(QDate(2026, 10, 14), QTime(9, 30)))
    {
        addPerson({QStringLiteral("bursar@school.example"), QStringLiteral("Efua Ofori"),
                   QStringLiteral("accountant"), kSchoolId});
        bench::wait(store->server()->set(records::schoolDoc(kSchoolId), {{f::name, "Accra Basic"}}));
        static const char *const given[] = {"Kofi", "Ama", "Kwame", "Akosua", "Yaw", "Efua", "Kojo", "Abena"};
        static const char *const family[] = {"Mensah", "Boateng", "Owusu", "Asante", "Appiah", "Osei", "Quaye"};
        const QDateTime opened = QDate(2025, 9, 1).startOfDay();
        WriteBatch pending;
        for (int n = 0; n < kPaymentCount; ++n) {
            const int pupil = n % kPupils;
            pending.set(records::schoolRecord(kSchoolId, c::payments, QStringLiteral("p%1").arg(n, 5, 10, QLatin1Char('0'))),
                        {{f::studentId, QStringLiteral("s%1").arg(pupil, 4, 10, QLatin1Char('0'))},
                         {f::studentName, QStringLiteral("%1 %2").arg(QLatin1String(given[pupil % 8]), QLatin1String(family[pupil % 7]))},
                         {f::amount, 40.0 + n % 17 * 5},
                         {f::method, n % 3 ? "cash" : "mobile_money"},
                         {f::reference, QStringLiteral("RCT-%1").arg(n)},
                         {f::status, "verified"},
                         {f::createdAt, opened.addSecs(qint64(n) * 1200)}});
            if (pending.size() == kMaxBatchOperations || n + 1 == kPaymentCount) {
                bench::wait(store->server()->commit(pending));
                pending = {};
            }
        }
        signIn(QStringLiteral("bursar@school.example"));
    }
};

PaymentsSchool &payments()
{
    static PaymentsSchool instance;
    return instance;
}

bool listsAll(const accountant::PaymentsTab &tab)
{
    return tab.shownPayments().size() == kShownPayments;
}

void BM_PaymentHistoryFirstFullRender(benchmark::State &state)
{
    payments();
    bench::timeFirstRender(state, [] { return std::make_unique<accountant::PaymentsTab>(kSchoolId); }, listsAll);
    state.counters["targetMs"] = 300;
}
BENCHMARK(BM_PaymentHistoryFirstFullRender)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_PaymentHistorySearchKeystroke(benchmark::State &state)
{
    payments();
    accountant::PaymentsTab tab(kSchoolId);
    tab.resize(1280, 720);
    tab.show();
    while (!listsAll(tab))
        QCoreApplication::processEvents();
    // Narrowing to one name and back to every loaded payment.
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        tab.searchField()->setText(++n % 2 ? QStringLiteral("kwame") : QString());
        tab.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["targetMs"] = 50;
}
BENCHMARK(BM_PaymentHistorySearchKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runScreenBenchmarks(argc, argv);
}
