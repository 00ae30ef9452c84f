/*
 * Measures through libpq what a PostgreSQL database does on its own: how many single-row inserts
 * it commits per second, and how long it takes to answer a one-row read by key. Each measurement
 * creates a table, fills it, and drops it through a scope guard that runs before the connection
 * closes. The commit side runs one thread per connection, started and stopped by two shared flags,
 * and merges their figures under a mutex. The read side uses a single connection on the calling
 * thread and can run a callback between reads, outside the timed span. Failures come back as text
 * in the result's error field.
 */
#include "database_commit_rate.h"

#include <QRandomGenerator>
#include <QScopeGuard>

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace lorvane::bench {

namespace {

// Joined into the SQL text because a table name cannot be passed as a statement parameter.
const char *const kTable = "lorvane_bench_commit_rate";

// For statements that return no rows: a SELECT would end in PGRES_TUPLES_OK and count as a failure
// here. error is written only on failure, so an earlier message survives a success.
bool runStatement(PGconn *conn, const QByteArray &sql, QString &error)
{
    PGresult *result = PQexec(conn, sql.constData());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!ok)
        error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    // The message belongs to the result, so it has to be copied out before this call frees it.
    PQclear(result);
    return ok;
}

// A seeded student as the server stores it: its path as the key, its encoded
// fields (about 200 bytes once the committers have changed it) as the data.
const char *const kReadKey = "schools/school-0000/students/stu-00000";
constexpr int kDocumentBytes = 205;

// Takes the value at index p * n, capped at the last: of 1000 times, p = 0.99 picks index 990,
// which leaves nine above it. The list must not be empty, since size() - 1 would wrap around.
// nth_element reorders the list but keeps its values, so it can be called again for another
// percentile.
double percentileUs(std::vector<qint64> &nanoseconds, double p)
{
    const size_t k = std::min(nanoseconds.size() - 1, size_t(p * double(nanoseconds.size())));
    std::nth_element(nanoseconds.begin(), nanoseconds.begin() + qsizetype(k), nanoseconds.end());
    return double(nanoseconds[k]) / 1e3;
}

}  // namespace

// A worker that fails stops alone while the others go on, so the result can hold both figures and
// an error; callers should look at error before relying on the rate.
DatabaseCommitRate measureDatabaseCommitRate(const QString &connection, int connections, int seconds)
{
    using Clock = std::chrono::steady_clock;
    DatabaseCommitRate rate;
    const QByteArray conninfo = connection.toUtf8();
    PGconn *admin = PQconnectdb(conninfo.constData());
    // Set before the status check because libpq wants PQfinish even for a connection that failed.
    const auto closeAdmin = qScopeGuard([admin] { PQfinish(admin); });
    if (PQstatus(admin) != CONNECTION_OK) {
        rate.error = QString::fromUtf8(PQerrorMessage(admin)).trimmed();
        return rate;
    }
    if (!runStatement(admin,
                      QByteArray("CREATE TABLE IF NOT EXISTS ") + kTable
                          + " (id bigserial PRIMARY KEY, worker int NOT NULL, at timestamptz NOT NULL DEFAULT now(), "
                            "filler text NOT NULL)",
                      rate.error))
        return rate;
    // Declared after closeAdmin, so it runs first, while the connection is still open. A failed
    // drop goes to a throwaway string and leaves the measurement's error alone.
    const auto dropTable = qScopeGuard([admin] {
        QString ignored;
        runStatement(admin, QByteArray("DROP TABLE IF EXISTS ") + kTable, ignored);
    });

    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    // Guards latencies, firstError and commits while workers merge; after the joins they are read
    // without it.
    std::mutex mutex;
    std::vector<qint64> latencies;  // ns, every commit of every worker
    QString firstError;
    qint64 commits = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < connections; ++w) {
        // w is copied because the loop changes it while threads are starting; the rest is shared
        // by reference and outlives the threads, which are joined below.
        workers.emplace_back([&, w] {
            std::vector<qint64> mine;
            QString error;
            // Each worker has its own connection, since two threads must not use one PGconn at the
            // same time.
            PGconn *conn = PQconnectdb(conninfo.constData());
            const auto closeConnection = qScopeGuard([conn] { PQfinish(conn); });
            // Stays null when the connection failed; PQclear accepts null, and ready is then
            // false.
            PGresult *prepared = PQstatus(conn) == CONNECTION_OK
                ? PQprepare(conn, "commit_one",
                            (QByteArray("INSERT INTO ") + kTable + " (worker, filler) VALUES ($1::int, $2)").constData(), 2,
                            nullptr)
                : nullptr;
            const bool ready = prepared && PQresultStatus(prepared) == PGRES_COMMAND_OK;
            if (!ready)
                error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
            PQclear(prepared);
            // A worker that is not ready waits here too, then skips the loop and still hands in
            // its error.
            while (!go.load())
                std::this_thread::yield();
            const QByteArray worker = QByteArray::number(w);
            const QByteArray filler(64, 'x');
            while (ready && !stop.load()) {
                const char *values[] = {worker.constData(), filler.constData()};
                const auto started = Clock::now();
                // No BEGIN is sent, so each insert is a transaction of its own and its answer
                // comes after the commit. Null lengths and formats mean both values go as
                // zero-terminated text.
                PGresult *result = PQexecPrepared(conn, "commit_one", 2, values, nullptr, nullptr, 0);
                const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
                if (!ok)
                    error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
                PQclear(result);
                if (!ok)
                    break;
                mine.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started).count());
            }
            // Taken once per worker, after its last insert, so the lock never falls inside a timed
            // commit.
            const std::lock_guard lock(mutex);
            commits += qint64(mine.size());
            latencies.insert(latencies.end(), mine.begin(), mine.end());
            if (firstError.isEmpty())
                firstError = error;
        });
    }
    const auto started = Clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (std::thread &worker : workers)
        worker.join();
    // Read after the joins, because inserts under way at stop still finish and count. 10,000
    // commits in 10.02 s give 998 per second, not 1000.
    rate.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    rate.commits = commits;
    rate.perSecond = double(commits) / rate.seconds;
    // Uses the index rule of percentileUs but converts to milliseconds; with no commits p99Ms
    // stays 0.
    if (!latencies.empty()) {
        const size_t k = std::min(latencies.size() - 1, size_t(0.99 * double(latencies.size())));
        std::nth_element(latencies.begin(), latencies.begin() + qsizetype(k), latencies.end());
        rate.p99Ms = double(latencies[k]) / 1e6;
    }
    rate.error = firstError;
    return rate;
}

// A failed read ends the measurement with only error set; the count and percentiles stay 0, even
// if earlier reads succeeded. With reads at zero or below, the loop is skipped and error stays
// empty.
DatabaseReadLatency measureDatabaseReadLatency(const QString &connection, int reads, int rounds,
                                               const std::function<void()> &beforeEachRound)
{
    using Clock = std::chrono::steady_clock;
    DatabaseReadLatency latency;
    const QByteArray conninfo = connection.toUtf8();
    PGconn *conn = PQconnectdb(conninfo.constData());
    const auto closeConnection = qScopeGuard([conn] { PQfinish(conn); });
    if (PQstatus(conn) != CONNECTION_OK) {
        latency.error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        return latency;
    }
    // A name of this run's own: a table left by a run that died is not read.
    const QByteArray table = "lorvane_bench_read_latency_"
        + QByteArray::number(QRandomGenerator::system()->generate(), 16);
    if (!runStatement(conn,
                      "CREATE TABLE " + table + " (key text COLLATE \"C\" PRIMARY KEY, data bytea NOT NULL)",
                      latency.error))
        return latency;
    const auto dropTable = qScopeGuard([conn, table] {
        QString ignored;
        runStatement(conn, "DROP TABLE IF EXISTS " + table, ignored);
    });

    QByteArray document(kDocumentBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < document.size(); ++i)
        document[i] = char(QRandomGenerator::global()->bounded(256));
    const char *insertValues[] = {kReadKey, document.constData()};
    const int insertLengths[] = {0, int(document.size())};
    // The key goes as text, the document as binary with its length given: random bytes may include
    // a zero, which would end a text value early.
    const int insertFormats[] = {0, 1};
    const QByteArray insert = "INSERT INTO " + table + " (key, data) VALUES ($1::text, $2::bytea)";
    PGresult *inserted =
        PQexecParams(conn, insert.constData(), 2, nullptr, insertValues, insertLengths, insertFormats, 0);
    const bool insertedOk = PQresultStatus(inserted) == PGRES_COMMAND_OK;
    if (!insertedOk)
        latency.error = QString::fromUtf8(PQresultErrorMessage(inserted)).trimmed();
    PQclear(inserted);
    if (!insertedOk)
        return latency;
    const QByteArray select = "SELECT data FROM " + table + " WHERE key = $1::text";
    // Prepared once ahead of the loop, so the timed reads do not pay for parsing the statement.
    PGresult *prepared = PQprepare(conn, "read_one", select.constData(), 1, nullptr);
    const bool preparedOk = PQresultStatus(prepared) == PGRES_COMMAND_OK;
    if (!preparedOk)
        latency.error = QString::fromUtf8(PQresultErrorMessage(prepared)).trimmed();
    PQclear(prepared);
    if (!preparedOk)
        return latency;

    std::vector<qint64> times;  // ns
    // A negative count would turn into a huge size_t, so it is raised to zero first.
    times.reserve(size_t(std::max(reads, 0)));
    const char *readValues[] = {kReadKey};
    // Keeps rounds between 1 and the number of reads, so the division below never has a zero
    // divisor.
    rounds = std::clamp(rounds, 1, std::max(reads, 1));
    for (int i = 0; i < reads; ++i) {
        // The round length is rounded up: 10 reads in 4 rounds give 3, so the callback runs before
        // reads 0, 3, 6 and 9. Rounding can also make fewer rounds than asked: 6 rounds give a
        // length of 2 and five calls.
        if (beforeEachRound && i % ((reads + rounds - 1) / rounds) == 0)
            beforeEachRound();
        const auto started = Clock::now();
        PGresult *result = PQexecPrepared(conn, "read_one", 1, readValues, nullptr, nullptr, 0);
        // Taken before the result is checked or freed, so the span covers just the request and the
        // receipt of its whole answer.
        const auto finished = Clock::now();
        const bool ok = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1;
        if (!ok) {
            latency.error = PQresultStatus(result) == PGRES_TUPLES_OK
                ? QStringLiteral("The read found %1 rows instead of one.").arg(PQntuples(result))
                : QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        }
        PQclear(result);
        if (!ok)
            return latency;
        times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(finished - started).count());
    }
    latency.reads = int(times.size());
    if (!times.empty()) {
        latency.p50Us = percentileUs(times, 0.50);
        latency.p99Us = percentileUs(times, 0.99);
    }
    return latency;
}

}  // namespace lorvane::bench
