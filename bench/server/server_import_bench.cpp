// The student import as an administrator makes it in the program: through the
// access rules of the in-process server, with the server's duties (audit log,
// teachers list, student count, admission dates and phones, account links and
// parent accounts) following every commit on the store's thread; and how long
// the UI thread's event loop stalls meanwhile.
// Run: bench_server [--benchmark_filter=...]
#include "lib/services/cloud_app.h"
#include "lib/services/finance_service.h"
#include "lib/services/students_service.h"
#include "records/school_records.h"
#include "school_server/server_runtime.h"

#include <QCoreApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "support/bench_support.h"
#include "support/stall_meter.h"
#include "support/bench_main.h"

using namespace lorvane;
using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

using lorvane::bench::NoIdentity;
using lorvane::bench::reportStalls;
using lorvane::bench::StallMeter;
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

// A school with its administrator, signed in to the application's database.
QString openSchool(server::ServerRuntime &runtime, int run)
{
    const QString school = QStringLiteral("school-%1").arg(run);
    const QString admin = QStringLiteral("admin-%1").arg(run);
    wait(runtime.server()->set(records::schoolDoc(school), {{f::name, "Alpha"}, {f::status, "active"}}));
    wait(runtime.server()->set(records::topLevelDoc(c::users, admin),
                               {{f::role, "admin"}, {f::schoolId, school}, {f::displayName, "Abena"}}));
    CloudApp::initialize({runtime.clientFor(admin), std::make_shared<NoIdentity>()});
    return school;
}

std::unique_ptr<server::ServerRuntime> openRuntime(const QTemporaryDir &dir)
{
    server::ServerOptions options;
    options.dataDir = dir.filePath(QStringLiteral("data"));
    options.sessionFile = dir.filePath(QStringLiteral("session"));
    options.indexes = {{c::students, {{f::active}, {f::className}}}};
    return server::ServerRuntime::open(options);
}

// Runs the event loop until the school's duties for `students` imported
// students are done: the count kept and every one with its admission date.
bool waitForImportDuties(server::ServerRuntime &runtime, const QString &school, int students)
{
    const Query admitted = Query::collection(records::schoolCollection(school, c::students)).orderBy(f::admissionDate);
    for (int round = 0; round < 60000; ++round) {
        const Value count = wait(runtime.server()->get(records::schoolDoc(school))).data.value(f::studentCount);
        if (count == Value(qint64(students)) && wait(runtime.server()->count(admitted)) == students)
            return true;
        QThread::msleep(1);
    }
    return false;
}

// Argument: whether the rows name the parents' e-mails (each then becomes a
// parent account, made in the background after the duties). Timed until the
// server's duties of the import are done.
void BM_AdminImports2000StudentsWithServerDuties(benchmark::State &state)
{
    const bool withEmails = state.range(0) != 0;
    QTemporaryDir dir;
    auto runtime = openRuntime(dir);
    StudentsService students(CloudApp::database());

    QList<ValueMap> rows;
    for (int i = 0; i < 2000; ++i)
        rows.append(importRow(i, withEmails));

    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString school = openSchool(*runtime, run++);
        state.ResumeTiming();

        const int written = wait(students.bulkImportStudents(school, rows));
        if (written != 2000)
            state.SkipWithError("not every row was imported");
        if (!waitForImportDuties(*runtime, school, 2000))
            state.SkipWithError("the duties of the import were not done");
    }
    CloudApp::shutdown();
}
BENCHMARK(BM_AdminImports2000StudentsWithServerDuties)
    ->ArgName("parentEmails")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The longest stall of the UI thread's event loop while 2,000 students are
// imported and the server's duties run (target: under 30 ms).
void BM_UiStallWhileImporting2000Students(benchmark::State &state)
{
    QTemporaryDir dir;
    auto runtime = openRuntime(dir);
    StudentsService students(CloudApp::database());
    QList<ValueMap> rows;
    for (int i = 0; i < 2000; ++i)
        rows.append(importRow(i, true));

    int run = 0;
    QList<double> stalls;
    for (auto _ : state) {
        state.PauseTiming();
        const QString school = openSchool(*runtime, run++);
        QCoreApplication::processEvents();
        state.ResumeTiming();

        StallMeter meter;
        if (wait(students.bulkImportStudents(school, rows)) != 2000)
            state.SkipWithError("not every row was imported");
        if (!waitForImportDuties(*runtime, school, 2000))
            state.SkipWithError("the duties of the import were not done");
        stalls.append(meter.longestMs());
    }
    reportStalls(state, stalls);
    CloudApp::shutdown();
}
BENCHMARK(BM_UiStallWhileImporting2000Students)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same for a burst of 100 payments recorded at once, each allocated to the
// student's open fees, with the duties (audit log, last payment) following.
void BM_UiStallWhileRecording100Payments(benchmark::State &state)
{
    QTemporaryDir dir;
    auto runtime = openRuntime(dir);

    int run = 0;
    QList<double> stalls;
    for (auto _ : state) {
        state.PauseTiming();
        const QString school = openSchool(*runtime, run++);
        WriteBatch fees;
        for (int i = 0; i < 100; ++i)
            fees.set(records::schoolCollection(school, c::feeRecords).doc(QStringLiteral("fee-%1").arg(i)),
                     {{f::studentId, QStringLiteral("s%1").arg(i)},
                      {f::studentName, QStringLiteral("Kofi%1").arg(i)},
                      {f::amount, 350.0},
                      {f::status, "unpaid"},
                      {f::dueDate, "2026-01-31"}});
        wait(runtime->server()->commit(fees));
        const Query audited = Query::collection(CollectionPath::root(c::auditLogs))
                                  .whereEqualTo(f::schoolId, school)
                                  .whereEqualTo(f::resource, "fee");
        while (wait(runtime->server()->count(audited)) < 100)
            QThread::msleep(1);
        QCoreApplication::processEvents();
        state.ResumeTiming();

        StallMeter meter;
        FinanceService finance(CloudApp::database());
        QList<QFuture<void>> payments;
        for (int i = 0; i < 100; ++i)
            payments.append(finance.recordPayment(school, {{f::studentId, QStringLiteral("s%1").arg(i)},
                                                           {f::studentName, QStringLiteral("Kofi%1").arg(i)},
                                                           {f::amount, 100.0},
                                                           {f::method, "cash"}}));
        for (const QFuture<void> &payment : std::as_const(payments))
            wait(payment);
        // Done when every payment is in the audit log and the school has its last payment.
        while (wait(runtime->server()->count(audited)) < 200
               || !wait(runtime->server()->get(records::schoolDoc(school))).data.contains(f::lastPaymentAt))
            QThread::msleep(1);
        stalls.append(meter.longestMs());
    }
    reportStalls(state, stalls);
    CloudApp::shutdown();
}
BENCHMARK(BM_UiStallWhileRecording100Payments)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runBenchmarks(argc, argv);
}
