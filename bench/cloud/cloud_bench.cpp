// The document store beside raw SQLite doing the same work in the same run.
// Run: bench_cloud [--benchmark_filter=...]
#include "platform/cloud/embedded/embedded_store.h"
#include "support/bench_main.h"

#include <QCoreApplication>
#include <algorithm>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace lorvane::cloud;

namespace {

// Times inserts, reads, aggregates and listener updates through EmbeddedStore and through
// hand-written SQLite calls, so that the two can be compared. student() derives a record from a
// number alone, which gives both sides the same rows; the store takes them as value maps in a
// WriteBatch, while rawInsert binds them column by column. The insert benchmarks open an empty
// database for each iteration; the others share one ReadFixture, where anything written stays for
// whatever runs next. Store calls answer through futures, which await() turns into plain results.
// Batch size, indexes and data must stay equal on both sides.
constexpr int kBatch = 500;

// Waits as the application's thread does: running its event loop until the
// store's answer is there (not asleep in the future's wait).
template <typename T>
T await(QFuture<T> future)
{
    // This polls without sleeping, so the calling thread stays busy for the whole wait. Listener
    // callbacks queued to this thread can run inside the loop, before await() returns.
    while (!future.isFinished())
        QCoreApplication::processEvents();
    // A QFuture<void> has no result to fetch, so that case needs its own branch, chosen at compile
    // time.
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

const QStringList kClasses = {"KG1", "KG2", "B1", "B2", "B3", "B4", "B5", "B6", "JHS1", "JHS2", "JHS3"};
const QStringList kNames = {"Mensah", "Asante", "Owusu", "Boateng", "Osei", "Agyeman", "Darko", "Adjei",
                            "Appiah", "Amoah", "Ofori", "Kuffour", "Nkrumah", "Danquah", "Tetteh", "Quaye"};

struct Student {
    QString id;
    ValueMap data;
};

// About thirty fields, as a school's pupil records have.
Student student(int i)
{
    Student s;
    // Ids are padded to six digits so that text order equals numeric order: 42 becomes STU000042.
    // The benchmarks that look up by id build the same form, so a change of width here must be
    // made there too.
    s.id = QStringLiteral("STU%1").arg(i, 6, 10, QLatin1Char('0'));
    // Sixteen names and 97 suffixes repeat together only after 1,552 records: i = 100 gives Osei3.
    // Within one class a name recurs every 17,072 records, so 5 and 17,077 are both Agyeman5 in
    // B4, and an order by last name needs the id to settle ties.
    const QString last = kNames[i % kNames.size()] + QString::number(i % 97);
    // The keys must match kRawColumns, because rawInsert looks up each column's value by name. The
    // values mix strings, integers, doubles, a timestamp and lists, so the raw side passes through
    // the different cases of bindValue.
    s.data = {
        {"firstName", QStringLiteral("Ama%1").arg(i % 113)},
        {"lastName", last},
        {"otherNames", "Serwaa"},
        {"gender", i % 2 ? "Female" : "Male"},
        {"dateOfBirth", QStringLiteral("201%1-0%2-1%3").arg(i % 10).arg(1 + i % 9).arg(i % 10)},
        {"classId", kClasses[i % kClasses.size()]},
        {"admissionNo", QStringLiteral("ADM/%1").arg(i)},
        {"admissionDate", "2024-09-02"},
        {"guardianName", "Kwame " + last},
        {"guardianPhone", QStringLiteral("024%1").arg(1000000 + i)},
        {"guardianEmail", QStringLiteral("guardian%1@example.com").arg(i)},
        {"address", "House 12, Ring Road"},
        {"town", "Ho"},
        {"region", "Volta"},
        {"religion", "Christian"},
        {"nationality", "Ghanaian"},
        {"hometown", "Kpando"},
        {"bloodGroup", "O+"},
        {"allergies", ValueList{}},
        {"previousSchool", "Lorvane Preparatory"},
        {"status", i % 20 ? "active" : "withdrawn"},
        {"feesBalance", 350.5 + i % 7},
        {"feesPaid", qint64(1200 + i % 300)},
        {"arrears", 0.0},
        {"houseId", QStringLiteral("H%1").arg(i % 4)},
        {"busRoute", Value()},
        {"photoUrl", ""},
        {"notes", "Prefers the front row."},
        {"createdAt", Timestamp{1700000000000000 + qint64(i) * 1000}},
        {"subjects", ValueList{"English", "Mathematics", "Science"}},
    };
    return s;
}

// The five definitions mirror s1 to s5 in openRaw and must change with them, or one side would
// maintain more indexes on each insert. Only the class and last name pair serves the reads timed
// here; the other four add to the cost of writing.
QList<IndexDefinition> studentIndexes()
{
    return {
        {"students", {{"classId"}, {"lastName"}}},
        {"students", {{"lastName"}}},
        {"students", {{"admissionNo"}}},
        {"students", {{"status"}}},
        {"students", {{"dateOfBirth"}}},
    };
}

// BM_ListenersOneWrite_Store builds this same path from its parts, so a write to kStudents reaches
// the class list listeners there.
const CollectionPath kStudents{"schools", "lorvane", "students"};

// --- Raw SQLite: the same rows in a table of columns with the same five indexes.

void check(int rc, sqlite3 *db)
{
    // sqlite3_step reports success as ROW or DONE rather than OK, so all three pass and one helper
    // serves open, exec, prepare and step. Anything else ends the process through qFatal, so a
    // failed setup cannot yield a timing.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        qFatal("sqlite: %s", sqlite3_errmsg(db));
}

// Opens or creates the file and makes sure the table and its indexes exist. The caller owns the
// returned connection.
sqlite3 *openRaw(const QString &file)
{
    sqlite3 *db = nullptr;
    check(sqlite3_open(file.toUtf8().constData(), &db), db);
    // With WAL and synchronous=FULL, each commit syncs the log, so the number of transactions
    // weighs heavily in the insert timings. WITHOUT ROWID stores the rows in the primary key's own
    // tree, so a lookup by id needs no second step. The columns after id have no declared type and
    // keep values as they were bound.
    check(sqlite3_exec(db,
                       "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                       "CREATE TABLE IF NOT EXISTS students(id TEXT PRIMARY KEY, firstName, lastName, otherNames, gender,"
                       " dateOfBirth, classId, admissionNo, admissionDate, guardianName, guardianPhone, guardianEmail,"
                       " address, town, region, religion, nationality, hometown, bloodGroup, allergies, previousSchool,"
                       " status, feesBalance, feesPaid, arrears, houseId, busRoute, photoUrl, notes, createdAt, subjects)"
                       " WITHOUT ROWID;"
                       "CREATE INDEX IF NOT EXISTS s1 ON students(classId, lastName);"
                       "CREATE INDEX IF NOT EXISTS s2 ON students(lastName);"
                       "CREATE INDEX IF NOT EXISTS s3 ON students(admissionNo);"
                       "CREATE INDEX IF NOT EXISTS s4 ON students(status);"
                       "CREATE INDEX IF NOT EXISTS s5 ON students(dateOfBirth);",
                       nullptr, nullptr, nullptr),
          db);
    return db;
}

// Parameter numbers start at 1, as SQLite counts them. The results of the bind calls are not
// passed to check().
void bindValue(sqlite3_stmt *s, int i, const Value &v)
{
    switch (v.type()) {
    case Value::Type::Integer: sqlite3_bind_int64(s, i, v.toInteger()); break;
    case Value::Type::Double: sqlite3_bind_double(s, i, v.toDouble()); break;
    case Value::Type::Timestamp: sqlite3_bind_int64(s, i, v.toTimestamp().micros); break;
    case Value::Type::String: {
        const QString &t = v.toString();
        // The length is in bytes and QString holds two-byte units, so "Ho" is passed as 4.
        // SQLITE_TRANSIENT makes SQLite copy the text during the call, which matters because
        // rawInsert passes a temporary Value that is gone before the step.
        sqlite3_bind_text16(s, i, t.utf16(), int(t.size() * 2), SQLITE_TRANSIENT);
        break;
    }
    // A list is stored as the same two characters whatever it holds, so the three subjects cost
    // the raw side no encoding. The literal outlives the statement, hence SQLITE_STATIC.
    case Value::Type::List: sqlite3_bind_text(s, i, "[]", -1, SQLITE_STATIC); break;
    // A type with no case above is bound as NULL, so a field of a new type added to student()
    // would be stored empty without an error.
    default: sqlite3_bind_null(s, i);
    }
}

// The 31 placeholders are the id and thirty fields. No column names are given, so values land by
// position, in the order of the CREATE TABLE in openRaw.
const char *kRawInsert =
    "INSERT OR REPLACE INTO students VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// This order must be that of the table's columns after id: entry 0, firstName, goes to parameter
// 2. Swapping two names would store values in the wrong columns without any error from SQLite.
const char *kRawColumns[] = {"firstName", "lastName", "otherNames", "gender", "dateOfBirth", "classId", "admissionNo",
                             "admissionDate", "guardianName", "guardianPhone", "guardianEmail", "address", "town",
                             "region", "religion", "nationality", "hometown", "bloodGroup", "allergies",
                             "previousSchool", "status", "feesBalance", "feesPaid", "arrears", "houseId", "busRoute",
                             "photoUrl", "notes", "createdAt", "subjects"};

// Writes the rows in one transaction per kBatch, as the store benchmarks commit one WriteBatch per
// kBatch: 10,000 rows make 20 commits. The caller prepares the statement and finalizes it; here it
// is only reused.
void rawInsert(sqlite3 *db, sqlite3_stmt *insert, const QList<Student> &students)
{
    for (qsizetype start = 0; start < students.size(); start += kBatch) {
        check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        // std::min cuts the last batch short: 1,200 rows would go as 500, 500 and 200.
        for (qsizetype i = start; i < std::min(students.size(), start + kBatch); ++i) {
            const Student &st = students[i];
            sqlite3_bind_text16(insert, 1, st.id.utf16(), int(st.id.size() * 2), SQLITE_TRANSIENT);
            for (int c = 0; c < 30; ++c)
                bindValue(insert, c + 2, st.data.value(QString::fromLatin1(kRawColumns[c])));
            check(sqlite3_step(insert), db);
            // A statement that has been stepped must be reset before it accepts new bindings. Old
            // bindings survive the reset, but every row binds all 31 parameters, so nothing leaks
            // from one row into the next.
            sqlite3_reset(insert);
        }
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }
}

QList<Student> students(int count)
{
    QList<Student> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out.append(student(i));
    return out;
}

// --- 1. Inserting 10,000 records in batches of 500.

void BM_Insert10k_Store(benchmark::State &state)
{
    // The records are generated before the loop, so building them is not timed.
    const QList<Student> all = students(10000);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = EmbeddedStore::open({dir.filePath("s.db"), studentIndexes(), nullptr});
        auto db = store->server();
        state.ResumeTiming();
        for (qsizetype start = 0; start < all.size(); start += kBatch) {
            WriteBatch batch;
            for (qsizetype i = start; i < std::min(all.size(), start + kBatch); ++i)
                batch.set(kStudents.doc(all[i].id), all[i].data);
            // Each commit is awaited before the next batch is built, so batches never overlap, and
            // the time includes the wait for every answer.
            await(db->commit(batch));
        }
        state.PauseTiming();
        db.reset();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * all.size());
}
// Real time is used because the store works on a thread of its own, whose work the benchmark
// thread's CPU time would not show.
BENCHMARK(BM_Insert10k_Store)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The same while a consumer follows the change feed: every change is logged in
// full (before and after) in the same commit.
void BM_Insert10k_StoreWithChangeFeed(benchmark::State &state)
{
    const QList<Student> all = students(10000);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = EmbeddedStore::open({dir.filePath("s.db"), studentIndexes(), nullptr});
        auto db = store->server();
        // Registered (the read is queued behind the registration), then left:
        // the changes wait in the log for it.
        ListenerRegistration following = store->followChanges("duties", [](const QList<LoggedChange> &, Transaction &) {});
        await(db->get(kStudents.doc("none")));
        following.reset();
        state.ResumeTiming();
        for (qsizetype start = 0; start < all.size(); start += kBatch) {
            WriteBatch batch;
            for (qsizetype i = start; i < std::min(all.size(), start + kBatch); ++i)
                batch.set(kStudents.doc(all[i].id), all[i].data);
            await(db->commit(batch));
        }
        state.PauseTiming();
        db.reset();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * all.size());
}
BENCHMARK(BM_Insert10k_StoreWithChangeFeed)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_Insert10k_RawSqlite(benchmark::State &state)
{
    const QList<Student> all = students(10000);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        sqlite3 *db = openRaw(dir.filePath("raw.db"));
        sqlite3_stmt *insert = nullptr;
        check(sqlite3_prepare_v2(db, kRawInsert, -1, &insert, nullptr), db);
        state.ResumeTiming();
        rawInsert(db, insert, all);
        state.PauseTiming();
        // The statement is finalized first because sqlite3_close refuses to close a connection
        // that still has one.
        sqlite3_finalize(insert);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * all.size());
}
BENCHMARK(BM_Insert10k_RawSqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// --- Shared 50,000-record files for the reads.

struct ReadFixture {
    // Members are destroyed in reverse order, so db is released before store, and store before the
    // directory that holds its file. Keep dir declared first.
    QTemporaryDir dir;
    std::shared_ptr<EmbeddedStore> store;
    std::shared_ptr<Database> db;
    sqlite3 *raw = nullptr;

    // Loads both databases from one list, in 100 commits each, so the reads on either side see the
    // same 50,000 rows.
    ReadFixture()
    {
        const QList<Student> all = students(50000);
        store = EmbeddedStore::open({dir.filePath("s.db"), studentIndexes(), nullptr});
        db = store->server();
        for (qsizetype start = 0; start < all.size(); start += kBatch) {
            WriteBatch batch;
            for (qsizetype i = start; i < std::min(all.size(), start + kBatch); ++i)
                batch.set(kStudents.doc(all[i].id), all[i].data);
            await(db->commit(batch));
        }
        raw = openRaw(dir.filePath("raw.db"));
        sqlite3_stmt *insert = nullptr;
        check(sqlite3_prepare_v2(raw, kRawInsert, -1, &insert, nullptr), raw);
        rawInsert(raw, insert, all);
        sqlite3_finalize(insert);
    }
    static ReadFixture &instance()
    {
        // Built on the first call, so a run filtered to the inserts never loads it. The benchmarks
        // call instance() ahead of their timing loop, which keeps the load out of the results.
        static ReadFixture fixture;
        return fixture;
    }
};

// --- 2. Equality filter + order + limit 50 on 50,000 records.

void BM_QueryEqOrderLimit50_Store(benchmark::State &state)
{
    auto &f = ReadFixture::instance();
    // B4 is class number 5 of 11, which gives it 4,545 of the 50,000 pupils, so the limit of 50 is
    // always filled and any other size means a wrong answer.
    const Query query = Query::collection(kStudents).whereEqualTo("classId", "B4").orderBy("lastName").limit(50);
    for (auto _ : state) {
        QuerySnapshot snap = await(f.db->get(query));
        if (snap.size() != 50)
            state.SkipWithError("wrong result size");
        benchmark::DoNotOptimize(snap);
    }
}
BENCHMARK(BM_QueryEqOrderLimit50_Store)->Unit(benchmark::kMicrosecond);

void BM_QueryEqOrderLimit50_RawSqlite(benchmark::State &state)
{
    auto &f = ReadFixture::instance();
    sqlite3_stmt *s = nullptr;
    // Index s1 also carries the primary key, so its entries for one class already lie in lastName,
    // id order. SQLite can stop after 50 of them without sorting.
    check(sqlite3_prepare_v2(f.raw, "SELECT * FROM students WHERE classId = ? ORDER BY lastName, id LIMIT 50", -1, &s, nullptr), f.raw);
    for (auto _ : state) {
        sqlite3_bind_text(s, 1, "B4", -1, SQLITE_STATIC);
        int rows = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            // Read every column, as the store hands back whole records.
            for (int c = 0; c < 31; ++c)
                benchmark::DoNotOptimize(sqlite3_column_text16(s, c));
            ++rows;
        }
        sqlite3_reset(s);
        if (rows != 50)
            state.SkipWithError("wrong result size");
    }
    sqlite3_finalize(s);
}
BENCHMARK(BM_QueryEqOrderLimit50_RawSqlite)->Unit(benchmark::kMicrosecond);

// --- 3. Get by id, end to end: the hop to the store's thread and back included.

void BM_GetById_Store(benchmark::State &state)
{
    auto &f = ReadFixture::instance();
    int i = 0;
    for (auto _ : state) {
        // Consecutive lookups lie 7,919 ids apart instead of walking through neighbours: i = 7
        // gives 55,433, which wraps to STU005433. The raw benchmark uses the same sequence.
        DocumentSnapshot snap = await(f.db->get(kStudents.doc(QStringLiteral("STU%1").arg((i++ * 7919) % 50000, 6, 10, QLatin1Char('0')))));
        if (!snap.exists)
            state.SkipWithError("missing");
        benchmark::DoNotOptimize(snap);
    }
}
BENCHMARK(BM_GetById_Store)->Unit(benchmark::kMicrosecond);

void BM_GetById_RawSqlite(benchmark::State &state)
{
    auto &f = ReadFixture::instance();
    sqlite3_stmt *s = nullptr;
    check(sqlite3_prepare_v2(f.raw, "SELECT * FROM students WHERE id = ?", -1, &s, nullptr), f.raw);
    int i = 0;
    for (auto _ : state) {
        const QString id = QStringLiteral("STU%1").arg((i++ * 7919) % 50000, 6, 10, QLatin1Char('0'));
        sqlite3_bind_text16(s, 1, id.utf16(), int(id.size() * 2), SQLITE_TRANSIENT);
        if (sqlite3_step(s) != SQLITE_ROW)
            state.SkipWithError("missing");
        for (int c = 0; c < 31; ++c)
            benchmark::DoNotOptimize(sqlite3_column_text16(s, c));
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
}
BENCHMARK(BM_GetById_RawSqlite)->Unit(benchmark::kMicrosecond);

// --- Count and sum of a field over one class of the 50,000 records (a class list,
// served by the class and name index).

void BM_CountAndSum_Store(benchmark::State &state)
{
    auto &f = ReadFixture::instance();
    const Query query = Query::collection(kStudents).whereEqualTo("classId", "B4").orderBy("lastName");
    for (auto _ : state) {
        const AggregateSnapshot a = await(f.db->aggregate(query, {"feesBalance"}));
        if (a.count == 0)
            state.SkipWithError("nothing counted");
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_CountAndSum_Store)->Unit(benchmark::kMicrosecond);

void BM_CountAndSum_RawSqlite(benchmark::State &state)
{
    auto &f = ReadFixture::instance();
    sqlite3_stmt *s = nullptr;
    // s1 finds the class, but feesBalance is not in that index, so each matching entry also costs
    // a visit to the table row.
    check(sqlite3_prepare_v2(f.raw, "SELECT count(*), sum(feesBalance) FROM students WHERE classId = ? AND lastName IS NOT NULL", -1, &s, nullptr), f.raw);
    for (auto _ : state) {
        sqlite3_bind_text(s, 1, "B4", -1, SQLITE_STATIC);
        // An aggregate without GROUP BY returns one row even when nothing matches, so the count
        // has to be tested as well as the step.
        if (sqlite3_step(s) != SQLITE_ROW || sqlite3_column_int64(s, 0) == 0)
            state.SkipWithError("nothing counted");
        benchmark::DoNotOptimize(sqlite3_column_double(s, 1));
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
}
BENCHMARK(BM_CountAndSum_RawSqlite)->Unit(benchmark::kMicrosecond);

// --- 4. Thirty listeners on one school's collections, one write.

const QStringList kSchoolCollections = {"students", "classes", "payments", "attendance", "staff", "notices"};

void BM_ListenersOneWrite_Store(benchmark::State &state)
{
    auto &f = ReadFixture::instance();
    auto db = f.db;
    // 30 listeners: per collection of the school, queries and documents; the
    // students queries run on the 50,000 records.
    QObject context;
    std::vector<ListenerRegistration> regs;
    // One slot per listener: five class queries, then three queries and two documents for each of
    // the other five collections, 5 + 25 = 30. The callbacks index this vector unchecked, so
    // adding a collection means enlarging it.
    std::vector<int> counts(30, 0);
    int n = 0;
    const auto addQuery = [&](const Query &q) {
        const int k = n++;
        regs.push_back(db->listen(q, &context, [&counts, k](const QuerySnapshot &) { ++counts[k]; }));
    };
    const auto addDoc = [&](const DocumentPath &p) {
        const int k = n++;
        regs.push_back(db->listen(p, &context, [&counts, k](const DocumentSnapshot &) { ++counts[k]; }));
    };
    for (const QString &c : kSchoolCollections) {
        const CollectionPath col{"schools", "lorvane", c};
        if (c == QLatin1String("students")) {
            for (const QString &cls : QStringList{"B1", "B2", "B3", "B4", "B5"})
                addQuery(Query::collection(col).whereEqualTo("classId", cls).orderBy("lastName").limit(50));
        } else {
            for (int i = 0; i < 3; ++i)
                addQuery(Query::collection(col).whereEqualTo("k", i));
            // d0 is the document the payments write sets, with k = 0, so that write touches this
            // listener and the k = 0 query. d1 should stay quiet.
            addDoc(col.doc("d0"));
            addDoc(col.doc("d1"));
        }
    }
    while (n < 30)
        addDoc(CollectionPath({"schools", "lorvane", "notices"}).doc(QString::number(n)));
    // First snapshots: evaluated on the store's thread, delivered here.
    while (std::find(counts.cbegin(), counts.cend(), 0) != counts.cend())
        QCoreApplication::processEvents();

    // Every run writes a new value, so that every write changes the results.
    // Arg 0: a payment (a query and a document listener affected);
    // arg 1: a pupil of class B4 (its class list, read through the index, affected).
    static int round = 0;
    const bool pupil = state.range(0) == 1;
    for (auto _ : state) {
        const std::vector<int> before = counts;
        // The library may call this function several times while it settles the iteration count;
        // being static, round counts on across those calls instead of starting again.
        ++round;
        // "Aaron" sorts ahead of every generated name, so the pupil stays within the first 50 of
        // B4. A later name could fall outside the limit and leave the listener's result unchanged.
        if (pupil)
            await(db->set(kStudents.doc("NEW"), {{"classId", "B4"}, {"lastName", "Aaron"}, {"round", round}}));
        else
            await(db->set(CollectionPath({"schools", "lorvane", "payments"}).doc("d0"), {{"k", 0}, {"amount", round}}));
        // The write's snapshots were queued to this thread before its future
        // finished: running the events posted so far delivers them.
        QCoreApplication::processEvents();
        // Counts listeners that were told, not snapshots: one that received two still adds 1.
        int changed = 0;
        for (size_t i = 0; i < counts.size(); ++i)
            changed += counts[i] != before[i];
        if (changed != (pupil ? 1 : 2))
            state.SkipWithError("wrong number of listeners updated");
    }
}
BENCHMARK(BM_ListenersOneWrite_Store)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ListenersOneWrite_RawSqlite(benchmark::State &state)
{
    // The same work by hand: the write, then re-running the affected listeners'
    // reads (arg 0: the payments query and document; arg 1: the class list).
    auto &f = ReadFixture::instance();
    sqlite3 *db = f.raw;
    // The connection is the shared fixture's and this function runs more than once, so the table
    // may already be there.
    check(sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS payments(id TEXT PRIMARY KEY, k, amount) WITHOUT ROWID;"
                           "CREATE INDEX IF NOT EXISTS p1 ON payments(k)", nullptr, nullptr, nullptr), db);
    const bool pupil = state.range(0) == 1;
    sqlite3_stmt *write = nullptr;
    std::vector<sqlite3_stmt *> reads;
    const auto prepare = [&](const char *sql) {
        sqlite3_stmt *s = nullptr;
        check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db);
        return s;
    };
    if (pupil) {
        // The columns not named become NULL. On each later round OR REPLACE removes the old NEW
        // row and inserts it again, index entries included.
        write = prepare("INSERT OR REPLACE INTO students(id, classId, lastName, notes) VALUES('NEW', 'B4', 'Aaron', ?)");
        reads.push_back(prepare("SELECT * FROM students WHERE classId = 'B4' ORDER BY lastName, id LIMIT 50"));
    } else {
        write = prepare("INSERT OR REPLACE INTO payments VALUES('d0', 0, ?)");
        reads.push_back(prepare("SELECT * FROM payments WHERE k = 0 ORDER BY id"));
        reads.push_back(prepare("SELECT * FROM payments WHERE id = 'd0'"));
    }
    static int round = 0;
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        // Both forms of the write have a single parameter, the round, so one bind serves either.
        sqlite3_bind_int(write, 1, ++round);
        check(sqlite3_step(write), db);
        sqlite3_reset(write);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // The reads run after the COMMIT, so they return the value just written. Column counts
        // differ, 31 for students and 3 for payments, so the loop asks each statement.
        for (sqlite3_stmt *s : reads) {
            while (sqlite3_step(s) == SQLITE_ROW)
                for (int c = 0; c < sqlite3_column_count(s); ++c)
                    benchmark::DoNotOptimize(sqlite3_column_text16(s, c));
            sqlite3_reset(s);
        }
    }
    sqlite3_finalize(write);
    for (sqlite3_stmt *s : reads)
        sqlite3_finalize(s);
}
BENCHMARK(BM_ListenersOneWrite_RawSqlite)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runBenchmarks(argc, argv);
}
