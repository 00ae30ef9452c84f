// The finance and students services against the embedded store: a payment allocated over many
// open bills, a large student import, and the student directory following one
// change in a big school.
// Run: bench_school_data [--benchmark_filter=...]
#include "lib/services/cloud_app.h"
#include "lib/services/finance_service.h"
#include "lib/services/students_service.h"
#include "platform/cloud/embedded/embedded_store.h"
#include "records/school_records.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "support/bench_support.h"
#include "support/bench_main.h"

using namespace lorvane;
using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

using lorvane::bench::NoIdentity;
using lorvane::bench::wait;

// A fresh store installed as the cloud app for one benchmark.
struct Cloud {
    // Declared first and so destroyed last: this struct's db and store references are released
    // before the folder holding cloud.db is deleted.
    QTemporaryDir dir;
    std::shared_ptr<EmbeddedStore> store;
    std::shared_ptr<Database> db;

    Cloud()
    {
        store = EmbeddedStore::open({dir.filePath(QStringLiteral("cloud.db")),
                                     {{c::students, {{f::active}, {f::className}}},
                                      {c::feeRecords, {{f::studentId}, {f::createdAt, Direction::Descending}}}},
                                     nullptr});
        // The same handle goes to CloudApp and to the service each benchmark builds, so both work
        // on this one store.
        db = store->server();
        CloudApp::initialize({db, std::make_shared<NoIdentity>()});
    }
    // The body runs before any member is destroyed, so the app is shut down while db and store
    // still exist.
    ~Cloud() { CloudApp::shutdown(); }
};

// Builds a row from i alone, so every run gets the same data. Row 100 becomes Kofi100 Mensah3 (100
// % 97), Male, SABC0100, in Primary 5 (1 + 100 % 6). Last names repeat after 97 rows, so a sort by
// last name meets many ties.
ValueMap importRow(int i)
{
    // The phone depends only on i, so both parents of a row share it; the type keeps their names
    // and emails apart.
    const auto parent = [i](const char *type) {
        return ValueMap{{f::name, QStringLiteral("%1 Mensah").arg(QString::fromUtf8(type))},
                        {f::phone, QStringLiteral("024%1").arg(1000000 + i)},
                        {f::email, QStringLiteral("%1%2@example.com").arg(QString::fromUtf8(type)).arg(i)},
                        {f::type, type},
                        {f::isDeceased, false}};
    };
    // f::active is not set here; the directory benchmark adds it to its own rows.
    return {{f::firstName, QStringLiteral("Kofi%1").arg(i)},
            {f::lastName, QStringLiteral("Mensah%1").arg(i % 97)},
            {f::otherNames, "Yaw"},
            {f::gender, i % 2 ? "Female" : "Male"},
            {f::dateOfBirth, "01/02/2015"},
            {f::admissionNumber, QStringLiteral("SABC%1").arg(i, 4, 10, QLatin1Char('0'))},
            {f::category, "primary"},
            {f::className, QStringLiteral("Primary %1").arg(1 + i % 6)},
            {f::house, "Red"},
            {f::parent1, parent("father")},
            {f::parent2, parent("mother")},
            {f::primaryParent, "father"},
            {f::childNotLivingWithParents, false}};
}

// Times one payment of 25 at a time. Settling a single bill of 1e9 would take 40 million of them,
// so the bills stay open and late iterations meet the same 50 as the first.
void BM_RecordPaymentAgainst50OpenBills(benchmark::State &state)
{
    Cloud cloud;
    const QString school = QStringLiteral("school-1");
    WriteBatch batch;
    // Due dates run against creation order: fee0 is created first but due last, 50 days after the
    // base time, while fee49 is created last and due after one day.
    for (int i = 0; i < 50; ++i)
        batch.set(records::schoolRecord(school, c::feeRecords, QStringLiteral("fee%1").arg(i)),
                  {{f::studentId, "stu1"},
                   {f::amount, 1.0e9},
                   {f::paid, 0.0},
                   {f::status, "unpaid"},
                   {f::dueDate, Timestamp::fromMillis(1700000000000 + qint64(50 - i) * 86400000)},
                   {f::createdAt, Timestamp::fromMillis(1700000000000 + i)}});
    wait(cloud.db->commit(batch));
    FinanceService finance(*cloud.db);
    for (auto _ : state)
        wait(finance.recordPayment(
            school, {{f::studentId, "stu1"}, {f::studentName, "Kofi Mensah"}, {f::amount, 25.0}, {f::method, "cash"}}));
}
BENCHMARK(BM_RecordPaymentAgainst50OpenBills)->Unit(benchmark::kMillisecond);

void BM_BulkImport2000Students(benchmark::State &state)
{
    Cloud cloud;
    StudentsService students(*cloud.db);
    // Built once before the loop and reused, so making the 2000 maps is not part of the measured
    // time.
    QList<ValueMap> rows;
    for (int i = 0; i < 2000; ++i)
        rows.append(importRow(i));
    // Gives each import a school of its own (school-0, school-1, ...); a second import into one
    // school would meet the first one's admission numbers.
    int run = 0;
    for (auto _ : state) {
        const int written = wait(students.bulkImportStudents(QStringLiteral("school-%1").arg(run++), rows));
        if (written != 2000)
            state.SkipWithError("not every row was imported");
    }
}
// The count is fixed because each iteration leaves 2000 more students in the store, 10,000 after
// five; a count chosen by the library would change how full the store gets.
BENCHMARK(BM_BulkImport2000Students)->Unit(benchmark::kMillisecond)->Iterations(5);

// From the commit of one changed student to the directory's new list.
void BM_StudentDirectoryOf5000AfterOneUpdate(benchmark::State &state)
{
    Cloud cloud;
    const QString school = QStringLiteral("school-1");
    // Seeds in ten commits of 500 students each, all finished before anyone listens.
    for (int start = 0; start < 5000; start += 500) {
        WriteBatch batch;
        for (int i = start; i < start + 500; ++i) {
            ValueMap row = importRow(i);
            // The direct query below asks for active == true, so a row without this field would
            // not be listed.
            row.insert(f::active, true);
            // Five padded digits give stu00000 to stu04999, which is why the loop below can update
            // stu02500.
            batch.set(records::schoolRecord(school, c::students, QStringLiteral("stu%1").arg(i, 5, 10, QLatin1Char('0'))), row);
        }
        wait(cloud.db->commit(batch));
    }
    QObject context;
    StudentsService students(*cloud.db);
    int deliveries = 0;
    qsizetype size = 0;
    // Argument 0 listens to the store's query directly, as the baseline that the
    // service's own work (documents and the re-sort by last name) adds to.
    const bool viaService = state.range(0) != 0;
    // Both branches set the same size and deliveries, so the waiting and timing below are
    // identical for the two arguments.
    ListenerRegistration listener =
        viaService ? students.students(school, &context,
                                       [&](const QList<FirestoreDoc> &docs) {
                                           size = docs.size();
                                           ++deliveries;
                                       })
                   : cloud.db->listen(Query::collection(records::schoolCollection(school, c::students))
                                          .whereEqualTo(f::active, true),
                                      &context, [&](const QuerySnapshot &s) {
                                          size = s.size();
                                          ++deliveries;
                                      });
    // The first full list must arrive before timing starts, or the first iteration could take it
    // for the answer to its update. Processing events here lets the callbacks run on this thread.
    while (deliveries == 0)
        QCoreApplication::processEvents();
    if (size != 5000)
        state.SkipWithError("the directory does not list every student");

    // Makes every written value new (Kwesi0, Kwesi1, ...), so each update is a real change for the
    // listener to report.
    int n = 0;
    for (auto _ : state) {
        // Read before the commit, so a delivery that arrives while wait() is still running counts
        // too and the loop below can end.
        const int seen = deliveries;
        QElapsedTimer timer;
        timer.start();
        wait(cloud.db->update(records::schoolRecord(school, c::students, "stu02500"),
                                     {{f::otherNames, QStringLiteral("Kwesi%1").arg(n++)}}));
        while (deliveries == seen)
            QCoreApplication::processEvents();
        // The library takes seconds: 2,500,000 ns is passed as 0.0025 and shown as 2.5 ms.
        // UseManualTime in the registration makes this the reported time.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_StudentDirectoryOf5000AfterOneUpdate)->ArgName("viaService")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runBenchmarks(argc, argv);
}
