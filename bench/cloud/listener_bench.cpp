// The student directory as a live query: 5,000 pupils of one school ordered by
// last name then first name, one pupil updated. End to end through the store,
// and the kept result's own work on its own.
// Run: bench_cloud_listener [--benchmark_filter=...]
#include "platform/cloud/embedded/embedded_store.h"
#include "platform/cloud/engine_core/live_query.h"
#include "support/bench_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace lorvane::cloud;
using lorvane::cloud::engine_core::ChangedDocument;
using lorvane::cloud::engine_core::LiveQueryResult;

namespace {

constexpr int kStudentCount = 5000;

const QStringList kClasses = {"KG1", "KG2", "B1", "B2", "B3", "B4", "B5", "B6", "JHS1", "JHS2", "JHS3"};
const QStringList kLastNames = {"Mensah", "Asante", "Owusu", "Boateng", "Osei", "Agyeman", "Darko", "Adjei",
                                "Appiah", "Amoah", "Ofori", "Kuffour", "Nkrumah", "Danquah", "Tetteh", "Quaye",
                                "Annan", "Addo", "Acheampong", "Sarpong", "Frimpong", "Gyamfi", "Bonsu", "Yeboah"};
const QStringList kFirstNames = {"Ama", "Kofi", "Yaw", "Esi", "Kwame", "Abena", "Akosua", "Kwabena", "Adwoa",
                                 "Kojo", "Efua", "Kwaku", "Afia", "Kwesi", "Yaa", "Fiifi", "Aba", "Ekow"};

const CollectionPath kStudents{"schools", "lorvane-basic", "students"};

QString studentId(int i)
{
    return QStringLiteral("STU%1").arg(i, 5, 10, QLatin1Char('0'));
}

// A pupil's record as schools keep it: names, class, guardian, fees.
ValueMap student(int i)
{
    const QString last = kLastNames[(i * 7) % kLastNames.size()];
    return {
        {"firstName", kFirstNames[(i * 5) % kFirstNames.size()]},
        {"lastName", last},
        {"otherNames", i % 3 ? "Serwaa" : ""},
        {"gender", i % 2 ? "Female" : "Male"},
        {"dateOfBirth", QStringLiteral("201%1-0%2-1%3").arg(i % 10).arg(1 + i % 9).arg(i % 10)},
        {"classId", kClasses[i % kClasses.size()]},
        {"admissionNumber", QStringLiteral("LBS/%1").arg(i, 4, 10, QLatin1Char('0'))},
        {"admissionDate", "2024-09-02"},
        {"active", i % 20 != 0},
        {"house", QStringLiteral("H%1").arg(i % 4)},
        {"guardian", ValueMap{{"name", "Kwame " + last},
                              {"phone", QStringLiteral("024%1").arg(1000000 + i)},
                              {"email", QStringLiteral("guardian%1@example.com").arg(i)},
                              {"relationship", "father"}}},
        {"address", "House 12, Ring Road"},
        {"town", "Ho"},
        {"region", "Volta"},
        {"religion", "Christian"},
        {"nationality", "Ghanaian"},
        {"feesBalance", 350.5 + i % 7},
        {"feesPaid", qint64(1200 + i % 300)},
        {"allergies", ValueList{}},
        {"subjects", ValueList{"English", "Mathematics", "Science"}},
        {"createdAt", Timestamp{1700000000000000 + qint64(i) * 1000}},
    };
}

Query directory()
{
    return Query::collection(kStudents).orderBy("lastName").orderBy("firstName");
}

void spin()
{
    QCoreApplication::processEvents();
}

template <typename T>
T wait(QFuture<T> future)
{
    while (!future.isFinished())
        spin();
    if constexpr (!std::is_void_v<T>)
        return future.result();
    else
        future.waitForFinished();
}

// From the commit of one pupil's update to the directory listener's snapshot.
// Arg "index": the store has an index on (lastName, firstName).
// Arg "moves": the update changes the pupil's last name, so it moves in the list;
// otherwise it changes a field the order does not use.
void BM_StudentDirectoryListenerAfterOneUpdate(benchmark::State &state)
{
    const bool indexed = state.range(0) != 0;
    const bool moves = state.range(1) != 0;
    QTemporaryDir dir;
    EmbeddedStore::Options options;
    options.filePath = dir.filePath(QStringLiteral("store.db"));
    if (indexed)
        options.indexes = {{"students", {{"lastName"}, {"firstName"}}}};
    auto store = EmbeddedStore::open(options);
    auto db = store->server();
    for (int start = 0; start < kStudentCount; start += kMaxBatchOperations) {
        WriteBatch batch;
        for (int i = start; i < start + kMaxBatchOperations; ++i)
            batch.set(kStudents.doc(studentId(i)), student(i));
        wait(db->commit(batch));
    }

    QObject context;
    int deliveries = 0;
    qsizetype size = 0;
    ListenerRegistration listener = db->listen(directory(), &context, [&](const QuerySnapshot &s) {
        size = s.size();
        ++deliveries;
    });
    while (deliveries == 0)
        spin();
    if (size != kStudentCount) {
        state.SkipWithError("the directory does not list every pupil");
        return;
    }

    int n = 0;
    for (auto _ : state) {
        const int seen = deliveries;
        // Each round writes a value the pupil did not have, so every update changes the list.
        ++n;
        const DocumentPath pupil = kStudents.doc(studentId((n * 37) % kStudentCount));
        const ValueMap change = moves ? ValueMap{{"lastName", kLastNames[n % kLastNames.size()] + QString::number(n)}}
                                      : ValueMap{{"otherNames", QStringLiteral("Kwesi %1").arg(n)}};
        QElapsedTimer timer;
        timer.start();
        QFuture<void> written = db->update(pupil, change);
        while (deliveries == seen)
            spin();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        wait(written);
    }
    if (size != kStudentCount)
        state.SkipWithError("the directory lost pupils");
}
BENCHMARK(BM_StudentDirectoryListenerAfterOneUpdate)
    ->ArgNames({"index", "moves"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// One commit of a pupil's record while other listeners stay open on things the
// commit does not touch: each teacher watching their own staff record, a
// class's register, and the school's payments as a collection group. Arg
// "unrelated": how many such listeners are open. The commit's cost should not
// grow with them.
void BM_CommitWithUnrelatedListeners(benchmark::State &state)
{
    const int unrelated = int(state.range(0));
    QTemporaryDir dir;
    EmbeddedStore::Options options;
    options.filePath = dir.filePath(QStringLiteral("store.db"));
    auto store = EmbeddedStore::open(options);
    auto db = store->server();

    QObject context;
    int firstSnapshots = 0;
    std::vector<ListenerRegistration> open;
    open.reserve(unrelated + 1);
    const CollectionPath staff{"schools", "lorvane-basic", "staff"};
    for (int i = 0; i < unrelated; ++i) {
        switch (i % 3) {
        case 0:
            open.push_back(db->listen(staff.doc(QStringLiteral("T%1").arg(i)), &context,
                                      [&](const DocumentSnapshot &) { ++firstSnapshots; }));
            break;
        case 1:
            open.push_back(db->listen(
                Query::collection(CollectionPath{"schools", "lorvane-basic", "classes", kClasses[i % kClasses.size()],
                                                 QStringLiteral("register%1").arg(i)}),
                &context, [&](const QuerySnapshot &) { ++firstSnapshots; }));
            break;
        default:
            open.push_back(db->listen(Query::collectionGroup(QStringLiteral("payments%1").arg(i)), &context,
                                      [&](const QuerySnapshot &) { ++firstSnapshots; }));
            break;
        }
    }
    int deliveries = 0;
    const DocumentPath pupil = kStudents.doc(studentId(1));
    open.push_back(db->listen(pupil, &context, [&](const DocumentSnapshot &) { ++deliveries; }));
    while (firstSnapshots < unrelated || deliveries == 0)
        spin();

    int n = 0;
    for (auto _ : state) {
        const int seen = deliveries;
        ++n;
        QElapsedTimer timer;
        timer.start();
        QFuture<void> written = db->set(pupil, ValueMap{{"otherNames", QStringLiteral("Kwesi %1").arg(n)}});
        wait(written);
        while (deliveries == seen)
            spin();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    if (firstSnapshots != unrelated)
        state.SkipWithError("an unrelated listener was told of the pupil's commit");
}
BENCHMARK(BM_CommitWithUnrelatedListeners)
    ->ArgNames({"unrelated"})
    ->Arg(0)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// A school year of payments, as the accountant's dashboard follows them:
// every payment of the school, newest first.
constexpr int kPaymentCount = 20000;
const CollectionPath kPayments{"schools", "lorvane-basic", "payments"};
const char *const kMethods[] = {"cash", "mobile_money", "cash", "bank_transfer", "mobile_money", "cheque"};

ValueMap payment(int i)
{
    ValueMap data{{"studentId", studentId(i % 2000)},
                  {"studentName", kFirstNames[i % kFirstNames.size()] + u' ' + kLastNames[i % kLastNames.size()]},
                  {"amount", 50.0 + i % 13 * 10 + (i % 4) * 0.25},
                  {"method", kMethods[i % 6]},
                  {"status", i % 20 ? "verified" : "pending"},
                  {"createdAt", Timestamp{1756684800000000 + qint64(i) * 1500000000}}};
    if (i % 3)
        data.insert("className", kClasses[i % kClasses.size()]);
    return data;
}

// From opening a listener on every payment of the school, newest first, to
// its first snapshot on the listener's thread: the query run, the documents
// read and the snapshot handed over. Arg "index": the store has an index on
// createdAt, descending.
void BM_FirstSnapshotOf20000Payments(benchmark::State &state)
{
    const bool indexed = state.range(0) != 0;
    QTemporaryDir dir;
    EmbeddedStore::Options options;
    options.filePath = dir.filePath(QStringLiteral("store.db"));
    if (indexed)
        options.indexes = {{"payments", {{"createdAt", Direction::Descending}}}};
    auto store = EmbeddedStore::open(options);
    auto db = store->server();
    for (int start = 0; start < kPaymentCount; start += kMaxBatchOperations) {
        WriteBatch batch;
        for (int i = start; i < start + kMaxBatchOperations; ++i)
            batch.set(kPayments.doc(QStringLiteral("pay%1").arg(i)), payment(i));
        wait(db->commit(batch));
    }
    const Query newestFirst = Query::collection(kPayments).orderBy("createdAt", Direction::Descending);

    QObject context;
    for (auto _ : state) {
        qsizetype size = -1;
        QString newest;
        QElapsedTimer timer;
        timer.start();
        ListenerRegistration listener = db->listen(newestFirst, &context, [&](const QuerySnapshot &s) {
            size = s.size();
            newest = s.isEmpty() ? QString() : s.documents.first().id();
        });
        while (size < 0)
            spin();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (size != kPaymentCount || newest != QStringLiteral("pay%1").arg(kPaymentCount - 1)) {
            state.SkipWithError("the snapshot does not hold every payment, newest first");
            return;
        }
    }
}
BENCHMARK(BM_FirstSnapshotOf20000Payments)
    ->ArgNames({"index"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The directory's kept result, ordered as the store orders it.
QList<DocumentSnapshot> directoryResult()
{
    QList<DocumentSnapshot> docs;
    docs.reserve(kStudentCount);
    for (int i = 0; i < kStudentCount; ++i)
        docs.append(DocumentSnapshot{kStudents.doc(studentId(i)), true, student(i), Timestamp{1}, Timestamp{1}});
    std::sort(docs.begin(), docs.end(), [](const DocumentSnapshot &a, const DocumentSnapshot &b) {
        for (const char *field : {"lastName", "firstName"}) {
            const auto c = Value::compare(a.data.value(field), b.data.value(field));
            if (c != 0)
                return c < 0;
        }
        return a.path.toString() < b.path.toString();
    });
    return docs;
}

// One pupil's update applied to the kept 5,000-pupil result.
// Arg "moves": as above. Arg "shared": a listener's snapshot still holds the
// previous result, as a store's delivery does, so the first change copies it.
void BM_LiveQueryApplyOneUpdateTo5000(benchmark::State &state)
{
    const bool moves = state.range(0) != 0;
    const bool shared = state.range(1) != 0;
    LiveQueryResult live(directory());
    live.reset(directoryResult());
    QuerySnapshot delivered;
    int n = 0;
    for (auto _ : state) {
        ++n;
        const int i = (n * 37) % kStudentCount;
        ChangedDocument change{kStudents.doc(studentId(i)), std::nullopt};
        ValueMap data = student(i);
        if (moves)
            data.insert("lastName", kLastNames[n % kLastNames.size()] + QString::number(n));
        else
            data.insert("otherNames", QStringLiteral("Kwesi %1").arg(n));
        change.after = DocumentSnapshot{change.path, true, std::move(data), Timestamp{1}, Timestamp{n}};
        const QList<ChangedDocument> changes{change};
        if (shared)
            delivered = QuerySnapshot{live.documents()};
        const auto start = std::chrono::steady_clock::now();
        const LiveQueryResult::Outcome outcome = live.apply(changes);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (outcome != LiveQueryResult::Outcome::Changed)
            state.SkipWithError("the update did not change the result");
    }
    if (live.documents().size() != kStudentCount)
        state.SkipWithError("the result lost pupils");
}
BENCHMARK(BM_LiveQueryApplyOneUpdateTo5000)
    ->ArgNames({"moves", "shared"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runBenchmarks(argc, argv);
}
