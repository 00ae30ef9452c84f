// The accountant's record lists in a school of 2,000 students, 20,000
// payments, 8,000 fee records and 1,000 expenses, an accountant signed in: the
// payment history, the statements (every fee record with its balance, ten to
// a page) and the expenses (the newest 200), each from its creation to its
// first full render (target: under 300 ms) with the longest time the UI thread
// went without a turn meanwhile (target: one frame, 16 ms), and a keystroke in
// the searches, painted (target: under 50 ms). The expenses' first creation in
// the process is timed on its own as well.
// Run: bench_accountant_lists [--benchmark_filter=...]
#include "lib/providers/provider_container.h"
#include "lib/screens/accountant/accountant_billing_screen.h"
#include "lib/screens/accountant/expenses_tab.h"
#include "lib/screens/accountant/payments_tab.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/sliced_fill.h"
#include "records/school_records.h"
#include "school_server/store_engines.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollArea>
#include <benchmark/benchmark.h>

#include "support/bench_support.h"
#include "support/portal_school.h"
#include "support/screen_bench.h"
#include "support/seeding.h"

using namespace lorvane;
using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

const QString kSchoolId = QStringLiteral("school-1");
constexpr int kPupils = 2000;
constexpr int kPaymentCount = 20000;
constexpr int kShownPayments = 100;
constexpr int kFeeRecords = 8000;
constexpr int kExpenses = 1000;
constexpr int kShownExpenses = 200;
constexpr int kStatementRowsPerPage = 10;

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
        bench::writeRecords(*store->server(), kSchoolId, c::students, kPupils, [&](int pupil) {
            return std::make_pair(QStringLiteral("s%1").arg(pupil, 4, 10, QLatin1Char('0')),
                                  ValueMap{{f::firstName, given[pupil % 8]},
                                           {f::lastName, family[pupil % 7]},
                                           {f::className, QStringLiteral("Basic %1").arg(pupil % 6 + 1)},
                                           {f::active, true}});
        });
        // Four bills a pupil, some paid, some part paid.
        bench::writeRecords(*store->server(), kSchoolId, c::feeRecords, kFeeRecords, [&](int n) {
            const int pupil = n % kPupils;
            return std::make_pair(QStringLiteral("f%1").arg(n, 4, 10, QLatin1Char('0')),
                                  ValueMap{{f::studentId, QStringLiteral("s%1").arg(pupil, 4, 10, QLatin1Char('0'))},
                                           {f::studentName, QStringLiteral("%1 %2").arg(QLatin1String(given[pupil % 8]),
                                                                                        QLatin1String(family[pupil % 7]))},
                                           {f::className, QStringLiteral("Basic %1").arg(pupil % 6 + 1)},
                                           {f::description, "Tuition"},
                                           {f::amount, 350.0},
                                           {f::paid, double(n % 4 * 100)},
                                           {f::status, n % 4 == 0 ? "unpaid" : "partial"},
                                           {f::createdAt, opened.addSecs(qint64(n) * 3000)}});
        });
        bench::writeRecords(*store->server(), kSchoolId, c::expenses, kExpenses, [&](int n) {
            return std::make_pair(QStringLiteral("e%1").arg(n, 4, 10, QLatin1Char('0')),
                                  ValueMap{{f::description, QStringLiteral("Supplies %1").arg(n)},
                                           {f::amount, 20.0 + n % 9 * 15},
                                           {f::category, n % 2 ? "utilities" : "supplies"},
                                           {f::date, opened.addSecs(qint64(n) * 25000)}});
        });
        signIn(QStringLiteral("bursar@school.example"));
    }
};

PaymentsSchool &payments()
{
    static PaymentsSchool instance;
    return instance;
}

// Every payment listed, and every row made.
bool listsAll(const accountant::PaymentsTab &tab)
{
    const auto *list = tab.findChild<QScrollArea *>(QStringLiteral("paymentList"));
    return tab.shownPayments().size() == kShownPayments && list && !isFilling(list->widget());
}

void BM_PaymentHistoryFirstFullRender(benchmark::State &state)
{
    payments();
    bench::timeFirstRender(
        state, [] { return std::make_unique<accountant::PaymentsTab>(ProviderContainer::current().finance(), kSchoolId); },
        listsAll);
    state.counters["targetMs"] = 300;
}
BENCHMARK(BM_PaymentHistoryFirstFullRender)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_PaymentHistorySearchKeystroke(benchmark::State &state)
{
    payments();
    accountant::PaymentsTab tab(ProviderContainer::current().finance(), kSchoolId);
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

// Every fee record in, and the first page's rows made.
bool statementsAll(const AccountantBillingScreen &screen)
{
    return screen.filteredRows().size() == kFeeRecords &&
           screen.findChildren<QWidget *>(QStringLiteral("billingRow")).size() == kStatementRowsPerPage;
}

void BM_StatementsFirstFullRender(benchmark::State &state)
{
    payments();
    bench::timeFirstRender(state, [] { return std::make_unique<AccountantBillingScreen>(); }, statementsAll);
    state.counters["targetMs"] = 300;
}
BENCHMARK(BM_StatementsFirstFullRender)->Unit(benchmark::kMillisecond)->UseManualTime();

// Narrowing every fee record to one name and back, with the longest stall.
void BM_StatementsSearchKeystroke(benchmark::State &state)
{
    payments();
    AccountantBillingScreen screen;
    screen.resize(1280, 720);
    screen.show();
    while (!statementsAll(screen))
        QCoreApplication::processEvents();
    int n = 0;
    QList<double> stalls;
    for (auto _ : state) {
        bench::StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        screen.searchField()->setText(++n % 2 ? QStringLiteral("kwame") : QString());
        QCoreApplication::processEvents();
        screen.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        stalls.append(meter.longestMs());
    }
    bench::reportStalls(state, stalls);
    state.counters["targetMs"] = 50;
}
BENCHMARK(BM_StatementsSearchKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime();

// Every expense of the newest 200 listed, and every card made.
bool expensesAll(const accountant::ExpensesTab &tab)
{
    const auto *list = tab.findChild<QScrollArea *>(QStringLiteral("expenseList"));
    return list && !isFilling(list->widget()) &&
           list->widget()->findChildren<QWidget *>(QStringLiteral("financeCard")).size() == kShownExpenses;
}

std::unique_ptr<accountant::ExpensesTab> openExpenses()
{
    return std::make_unique<accountant::ExpensesTab>(ProviderContainer::current().finance(), kSchoolId);
}

// The tab's first creation in the process on its own, registered before the
// runs below so that it comes first: the memory, styles and fonts its cards
// take the first time are paid here and nowhere else, and the later runs,
// which reuse them, hide that in their median.
void BM_ExpensesFirstCreationInProcess(benchmark::State &state)
{
    payments();
    bench::timeFirstRender(state, openExpenses, expensesAll);
    state.counters["targetMs"] = 300;
}
BENCHMARK(BM_ExpensesFirstCreationInProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_ExpensesFirstFullRender(benchmark::State &state)
{
    payments();
    bench::timeFirstRender(state, openExpenses, expensesAll);
    state.counters["targetMs"] = 300;
}
BENCHMARK(BM_ExpensesFirstFullRender)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runScreenBenchmarks(argc, argv);
}
