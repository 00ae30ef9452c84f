// The accountant's figures on a large school (2,000 students, 20,000 payments
// over a school year, 8,000 fee records, 1,000 expenses): the dashboard's
// totals over every record, a term's report read by date range, and the
// billing rows rebuilt as one search keystroke does; a payment recorded while
// the dashboard follows the school.
// Run: bench_accountant [--benchmark_filter=...]
#include "lib/screens/shared/billing_rows.h"
#include "lib/models/payment_entry.h"
#include "lib/screens/accountant/dashboard_tally.h"
#include "lib/screens/accountant/money_figures.h"
#include "lib/screens/accountant/report_stores.h"
#include "lib/services/finance_service.h"
#include "records/school_records.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include "support/service_school.h"
#include "support/bench_main.h"

using namespace lorvane;
using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

using lorvane::bench::wait;

// Turns of the event loop until `done` holds: live snapshots arrive as events.
void waitUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

const QString kSchool = QStringLiteral("school-1");
const QDateTime kNow(QDate(2026, 10, 14), QTime(9, 30));

// The school, seeded once for every benchmark of the run.
struct LargeSchool : bench::ServiceSchool {
    QList<FirestoreDoc> students;
    QList<FirestoreDoc> newestFees;

    LargeSchool()
        : ServiceSchool(kSchool, kNow,
                        {
                            {c::students, {{f::active}}},
                            {c::payments, {{f::createdAt, Direction::Descending}}},
                            {c::feeRecords, {{f::createdAt, Direction::Descending}}},
                            {c::feeRecords, {{f::studentId}}},
                            {c::expenses, {{f::date, Direction::Descending}}},
                        })
    {
        add(c::students, 2000, [](int i) {
            return ValueMap{{f::firstName, QStringLiteral("Kofi%1").arg(i)},
                            {f::lastName, QStringLiteral("Mensah%1").arg(i % 397)},
                            {f::className, QStringLiteral("Primary %1").arg(1 + i % 6)},
                            {f::active, true}};
        });
        const QDateTime yearStart = QDate(2025, 9, 1).startOfDay();
        add(c::payments, 20000, [&](int i) {
            return ValueMap{{f::studentId, QStringLiteral("students%1").arg(i % 2000)},
                            {f::amount, 50.0 + i % 13 * 10},
                            {f::method, i % 3 ? "cash" : "mobile_money"},
                            {f::status, i % 20 ? "verified" : "pending"},
                            {f::templateId, QStringLiteral("t%1").arg(i % 8)},
                            {f::createdAt, yearStart.addSecs(qint64(i) * 2000)}};
        });
        add(c::feeRecords, 8000, [&](int i) {
            return ValueMap{{f::studentId, QStringLiteral("students%1").arg(i % 2000)},
                            {f::amount, 350.0},
                            {f::paid, double(i % 4 * 100)},
                            {f::status, i % 4 ? "partial" : "unpaid"},
                            {f::createdAt, yearStart.addSecs(qint64(i) * 5000)}};
        });
        add(c::expenses, 1000, [&](int i) {
            return ValueMap{{f::amount, 200.0}, {f::category, i % 2 ? "utilities" : "salaries"},
                            {f::date, yearStart.addSecs(qint64(i) * 40000)}};
        });
        for (const auto &doc : wait(db->get(Query::collection(records::schoolCollection(kSchool, c::students)))).documents)
            students.append(FirestoreDoc::fromSnapshot(doc));
        const auto fees = wait(db->get(Query::collection(records::schoolCollection(kSchool, c::feeRecords))
                                           .orderBy(f::createdAt, Direction::Descending)
                                           .limit(200)));
        for (const auto &doc : fees.documents)
            newestFees.append(FirestoreDoc::fromSnapshot(doc));
    }
};

LargeSchool &school()
{
    static LargeSchool instance;
    return instance;
}

// Every payment read and summed, with the fee and expense sums beside it.
void BM_DashboardTotals(benchmark::State &state)
{
    FinanceService finance(*school().db);
    for (auto _ : state) {
        const auto totals = wait(accountant::readDashboardTotals(finance, kSchool, {}));
        benchmark::DoNotOptimize(totals.collected);
    }
}
BENCHMARK(BM_DashboardTotals)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first term's payments and expenses by date range, and the report's figures.
void BM_TermReport(benchmark::State &state)
{
    school();
    const accountant::ReportRange term =
        accountant::rangeFor(accountant::ReportPeriod::ThisTerm, std::nullopt, std::nullopt, kNow);
    const auto range = [&](const QString &collection, const QString &field) {
        QList<FirestoreDoc> docs;
        const auto found = wait(school().db->get(Query::collection(records::schoolCollection(kSchool, collection))
                                               .where(field, FilterOp::GreaterOrEqual, Value(term.start.toUTC()))
                                               .where(field, FilterOp::LessOrEqual, Value(term.end.toUTC()))
                                               .orderBy(field, Direction::Descending)));
        for (const auto &doc : found.documents)
            docs.append(FirestoreDoc::fromSnapshot(doc));
        return docs;
    };
    for (auto _ : state) {
        const auto figures = accountant::reportFigures(term, range(c::payments, f::createdAt),
                                                       range(c::expenses, f::date), {});
        benchmark::DoNotOptimize(figures.totalIncome);
    }
}
BENCHMARK(BM_TermReport)->Unit(benchmark::kMillisecond)->UseRealTime();

// A search keystroke on the billing tab: rows rebuilt, filtered and summed.
// Target: under 50 ms.
void BM_BillingKeystroke(benchmark::State &state)
{
    LargeSchool &s = school();
    for (auto _ : state) {
        const auto rows = finance::filterRows(finance::billingRows(s.newestFees, s.students),
                                                 QStringLiteral("kofi1"), QString());
        const auto summary = finance::summarize(rows);
        benchmark::DoNotOptimize(summary.receivable);
    }
}
BENCHMARK(BM_BillingKeystroke)->Unit(benchmark::kMillisecond);

// One payment recorded as the accountant's form records it (stored with its
// allocation over the student's open fee records, one transaction) while the
// dashboard's tally follows every payment, fee record and expense: until the
// tally has taken in both the payment and what it paid.
void BM_RecordPaymentTallied(benchmark::State &state)
{
    LargeSchool &s = school();
    FinanceService finance(*s.db);
    accountant::DashboardTally tally(finance, kSchool, nullptr);
    const QDate today = kNow.date();
    waitUntil([&] { return tally.ready(); });
    qsizetype next = 0;
    for (auto _ : state) {
        const accountant::DashboardFigures before = tally.figures(today);
        PaymentEntry payment = PaymentEntry::byStudent(s.students.at(next++ % s.students.size()));
        payment.amount = 10.0;
        payment.method = QStringLiteral("cash");
        wait(finance.recordPayment(kSchool, payment));
        waitUntil([&] {
            const accountant::DashboardFigures now = tally.figures(today);
            return now.collected > before.collected && now.feeCollected > before.feeCollected;
        });
    }
}
BENCHMARK(BM_RecordPaymentTallied)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runBenchmarks<QApplication>(argc, argv);
}
