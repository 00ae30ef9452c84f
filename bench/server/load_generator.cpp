// Load on server replicas that share one database: simulated clients over
// loopback TLS WebSocket, each holding document listeners on a school's
// students, while committers change those students at a steady rate through
// the replicas in turn. Prints how long a commit took to reach the listeners
// (from the moment its request left the committer to the moment a listener's
// snapshot arrived), apart for listeners on another replica than the commit's,
// and the commits per second the replicas sustained.
//
// Run (the targets: 1,000 clients with 10,000 listeners on two replicas over
// one PostgreSQL, 1,000 commits/s with p99 across replicas under 250 ms, then
// 2,000 commits/s sustained with p99 under 500 ms):
//   load_generator --postgres "host=127.0.0.1 port=5432 user=... password=... dbname=postgres"
//                  --clients 1000 --listeners 10 --committers 8 --rate 1000 --seconds 20
// Without --postgres the replicas share the SQLite store of one data folder.
// With --postgres a database of its own is made on that server for the run and
// dropped at the end, and before the load the database's own commit rate is
// measured on it (16 connections committing single-row INSERTs, the kin of
// `pgbench -N`) and printed beside ours; after the load, a one-row read of the
// database's own is timed beside our get. Everything runs on loopback; counts
// and time are bounded (see --help).
//
// Ceiling: --ceiling-step 250 --rate 250 raises the rate by 250 a step of
// --seconds until p99 to another replica passes 500 ms, a commit fails or less
// than 95% of the rate is sustained, and prints the highest rate held beside
// the database's own commit rate measured before and after the load (their
// mean), and the ratio, which is what compares between machines.
//
// Soak (a replica's memory over a long run): --soak-minutes 60 --rate 300 runs
// the replicas as lorvane-server processes and prints each one's resident
// memory every minute and its slope.
#include "platform/auth/access_tokens.h"
#include "platform/auth/identity_service.h"
#include "platform/core/error.h"
#include "platform/core/stay_awake.h"
#include "platform/remote/protocol.h"
#include "platform/remote/wire.h"
#include "records/school_records.h"
#include "school_server/server_runtime.h"
#include "server/server_host.h"
#include "server/tls_files.h"

#include "database_commit_rate.h"
#include "load_support.h"
#include "load_settings.h"
#include "event_thread.h"
#include "replica_processes.h"
#include "platform_scale/platform_seed.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <libpq-fe.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

using namespace lorvane;
using namespace lorvane::cloud;
using lorvane::bench::EventThread;
using lorvane::bench::Settings;
using lorvane::bench::percentile;
using lorvane::bench::report;
using lorvane::bench::waitUntil;
namespace protocol = lorvane::remote::protocol;
namespace wire = lorvane::remote::wire;
namespace f = records::field;
namespace c = records::collection;

namespace {

// How long the program's link stays awake for an answer it waits for.
constexpr std::chrono::microseconds kAwaitAnswer{1000};
// The gets after the load and the database's own reads are timed in this
// many rounds, in turn.
constexpr int kGetRounds = 10;

// Monotonic nanoseconds since the start, shared by every thread.
QElapsedTimer sinceStart;

qint64 now() { return sinceStart.nsecsElapsed(); }



// The students the listeners watch: the seeded school's.
DocumentPath studentPath(int i) { return bench::SeededPlatform::studentPath(0, i); }

// What every thread reads and writes while the load runs.
struct Shared {
    explicit Shared(qsizetype maxCommits) : sentAt(size_t(maxCommits)), sentVia(size_t(maxCommits)) {}

    std::vector<std::atomic<qint64>> sentAt;  // by commit number; 0 = not sent
    std::vector<std::atomic<int>> sentVia;    // the replica the commit went through
    std::atomic<qint64> nextCommit{1};
    std::atomic<qint64> acknowledged{0};
    std::atomic<qint64> failed{0};
    std::atomic<qint64> delivered{0};   // snapshots that carried a commit
    std::atomic<int> ready{0};          // connections with every listener's first snapshot
    std::atomic<int> broken{0};         // connections that failed or closed early
    std::atomic<bool> committing{false};
    std::atomic<bool> measuring{false};   // snapshots carrying commits are timed
    std::mutex errorsMutex;
    QStringList errors;                 // the first few, for the report

    void noteError(const QString &error)
    {
        const std::lock_guard lock(errorsMutex);
        if (errors.size() < 5)
            errors.append(error);
    }
    QString firstErrors()
    {
        const std::lock_guard lock(errorsMutex);
        return errors.join(QStringLiteral("; "));
    }
};

// One simulated program: a TLS WebSocket to one replica, authenticated with
// the school administrator's access token, holding document listeners or
// committing.
class Client : public QObject {
public:
    Client(Shared &shared, const QSslConfiguration &tls, QUrl url, int replica, QString accessToken,
           QList<int> listenedDocuments)
        : shared_(shared), url_(std::move(url)), replica_(replica), accessToken_(std::move(accessToken)),
          listened_(std::move(listenedDocuments))
    {
        socket_.setSslConfiguration(tls);
        connect(&socket_, &QWebSocket::connected, this, [this] {
            for (QAbstractSocket *transport : socket_.findChildren<QAbstractSocket *>())
                transport->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            start();
        });
        connect(&socket_, &QWebSocket::binaryMessageReceived, this, &Client::receive);
        connect(&socket_, &QWebSocket::disconnected, this, [this] {
            if (!closing_)
                fail(QStringLiteral("The connection closed: %1").arg(socket_.closeReason()));
        });
        connect(&socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError) {
            fail(QStringLiteral("Connection error: %1").arg(socket_.errorString()));
        });
    }

    void open() { socket_.open(url_); }
    void close()
    {
        closing_ = true;
        socket_.close();
    }

    // A step of the load begins: what is owed counts from its start.
    void startStep() { sentHere_ = 0; }

    // Commits owed by now for this committer's share of the rate.
    void commitDue(double commitsPerNanosecond, qint64 startedAt, int maxInFlight)
    {
        if (!authenticated_ || failed_ || !shared_.committing.load())
            return;
        const qint64 due = qint64(double(now() - startedAt) * commitsPerNanosecond);
        while (sentHere_ < due && inFlight_ < maxInFlight) {
            const qint64 number = shared_.nextCommit.fetch_add(1);
            if (number >= qint64(shared_.sentAt.size()))
                return;
            ++sentHere_;
            ++inFlight_;
            WriteBatch batch;
            batch.update(studentPath(int(number % documentCount_)),
                         {{f::otherNames, QStringLiteral("L%1").arg(number)}});
            shared_.sentVia[size_t(number)].store(replica_);
            shared_.sentAt[size_t(number)].store(now());
            request(protocol::Commit, {{QStringLiteral("writes"), wire::encodeWrites(batch.operations())}},
                    [this, number](const QCborMap &) {
                        --inFlight_;
                        shared_.acknowledged.fetch_add(1);
                        if (shared_.measuring.load())
                            acknowledgements_.push_back(now() - shared_.sentAt[size_t(number)].load());
                    },
                    [this](const QString &) { --inFlight_; });
        }
    }

    void setDocumentCount(int count) { documentCount_ = count; }

    // Reads one student after another, each asked once the last was answered;
    // `done` gets each round trip's time (ns). While an answer is due the
    // thread stays awake for it, as the program's link does.
    void timeGets(int count, std::function<void(std::vector<qint64>)> done)
    {
        auto times = std::make_shared<std::vector<qint64>>();
        auto next = std::make_shared<std::function<void()>>();
        auto *awake = new StayAwake(this);
        *next = [this, count, times, next, awake, done = std::move(done)] {
            if (int(times->size()) >= count || failed_) {
                awake->deleteLater();
                done(*times);
                *next = nullptr;  // lets go of the chain
                return;
            }
            const qint64 askedAt = now();
            const int student = int(times->size() % qsizetype(documentCount_));
            awake->extend(kAwaitAnswer);
            request(protocol::Get, {{QStringLiteral("path"), studentPath(student).toString()}},
                    [times, next, askedAt](const QCborMap &) {
                        times->push_back(now() - askedAt);
                        (*next)();
                    },
                    [times, next, askedAt](const QString &) {
                        times->push_back(now() - askedAt);
                        (*next)();
                    });
        };
        (*next)();
    }

    // (latency ns, across replicas) of every snapshot that carried a commit
    // since the last call.
    std::vector<std::pair<qint64, bool>> takeDeliveries() { return std::exchange(deliveries_, {}); }
    // Commit to its answer (ns), of this committer's commits since the last call.
    std::vector<qint64> takeAcknowledgements() { return std::exchange(acknowledgements_, {}); }

private:
    using Handler = std::function<void(const QCborMap &)>;
    using ErrorHandler = std::function<void(const QString &)>;

    void request(const char *op, const QCborMap &args, Handler onAnswer, ErrorHandler onError = {})
    {
        const qint64 id = nextId_++;
        pending_.insert(id, {std::move(onAnswer), std::move(onError)});
        QCborMap message;
        message.insert(QStringLiteral("id"), id);
        message.insert(QStringLiteral("op"), QString::fromLatin1(op));
        message.insert(QStringLiteral("args"), args);
        socket_.sendBinaryMessage(wire::encodeFrame(message));
        // Out at once, as the program's link sends its requests.
        socket_.flush();
    }

    void start()
    {
        request(protocol::Hello, {{QStringLiteral("version"), protocol::kVersion}}, [](const QCborMap &) {});
        request(protocol::Authenticate, {{QStringLiteral("accessToken"), accessToken_}}, [this](const QCborMap &) {
            authenticated_ = true;
            if (listened_.isEmpty()) {
                shared_.ready.fetch_add(1);
                return;
            }
            for (qsizetype sub = 0; sub < listened_.size(); ++sub)
                request(protocol::ListenDoc,
                        {{QStringLiteral("sub"), sub}, {QStringLiteral("path"), studentPath(listened_[sub]).toString()}},
                        [](const QCborMap &) {});
        });
    }

    void receive(const QByteArray &frame)
    {
        QCborMap message;
        try {
            message = wire::decodeFrame(frame);
        } catch (const Error &e) {
            fail(QStringLiteral("An unreadable frame: %1").arg(e.message()));
            return;
        }
        const qint64 arrivedAt = now();
        if (message.contains(QStringLiteral("push"))) {
            const QString push = message.value(QStringLiteral("push")).toString();
            if (push == QLatin1String(protocol::Snapshot))
                snapshot(message, arrivedAt);
            else if (push == QLatin1String(protocol::ListenError))
                fail(QStringLiteral("A listener ended: %1")
                         .arg(wire::decodeError(message.value(QStringLiteral("error"))).message()));
            else if (push == QLatin1String(protocol::SignedOut))
                fail(QStringLiteral("Signed out by the server."));
            return;
        }
        const qint64 id = message.value(QStringLiteral("id")).toInteger();
        const auto found = pending_.find(id);
        if (found == pending_.end())
            return;
        const Pending pending = std::move(*found);
        pending_.erase(found);
        if (message.contains(QStringLiteral("error"))) {
            const QString error = wire::decodeError(message.value(QStringLiteral("error"))).message();
            shared_.failed.fetch_add(1);
            shared_.noteError(error);
            if (pending.onError)
                pending.onError(error);
            else
                fail(error);
            return;
        }
        pending.onAnswer(message.value(QStringLiteral("ok")).toMap());
    }

    void snapshot(const QCborMap &message, qint64 arrivedAt)
    {
        if (!firstSeen_) {
            // Every listener's first snapshot: the client is ready.
            if (++firstSnapshots_ == listened_.size()) {
                firstSeen_ = true;
                shared_.ready.fetch_add(1);
            }
            return;
        }
        if (!shared_.measuring.load())
            return;
        DocumentSnapshot doc;
        try {
            doc = wire::decodeDocument(message.value(QStringLiteral("doc")));
        } catch (const Error &e) {
            fail(QStringLiteral("An unreadable snapshot: %1").arg(e.message()));
            return;
        }
        const QString mark = doc.data.value(f::otherNames).toString();
        if (!mark.startsWith(QLatin1Char('L')))
            return;
        bool ok = false;
        const qint64 number = mark.mid(1).toLongLong(&ok);
        if (!ok || number <= 0 || number >= qint64(shared_.sentAt.size()))
            return;
        const qint64 sentAt = shared_.sentAt[size_t(number)].load();
        shared_.delivered.fetch_add(1);
        if (sentAt > 0)
            deliveries_.emplace_back(arrivedAt - sentAt, shared_.sentVia[size_t(number)].load() != replica_);
    }

    void fail(const QString &error)
    {
        if (failed_ || closing_)
            return;
        failed_ = true;
        shared_.broken.fetch_add(1);
        shared_.noteError(error);
    }

    struct Pending {
        Handler onAnswer;
        ErrorHandler onError;
    };

    Shared &shared_;
    QWebSocket socket_;
    QUrl url_;
    int replica_;
    QString accessToken_;
    QList<int> listened_;
    QHash<qint64, Pending> pending_;
    qint64 nextId_ = 1;
    bool authenticated_ = false;
    bool firstSeen_ = false;
    bool failed_ = false;
    bool closing_ = false;
    qsizetype firstSnapshots_ = 0;
    qint64 sentHere_ = 0;
    int inFlight_ = 0;
    int documentCount_ = 1;
    std::vector<std::pair<qint64, bool>> deliveries_;
    std::vector<qint64> acknowledgements_;
};


// Processor time a thread has used, ns; -1 where the system does not tell.
qint64 processorNs(clockid_t clock)
{
    timespec spent{};
    if (clock_gettime(clock, &spent) != 0)
        return -1;
    return qint64(spent.tv_sec) * 1000000000 + spent.tv_nsec;
}

// One rate of the load and what came of it.
struct Step {
    int asked = 0;
    qint64 sent = 0;
    qint64 acknowledged = 0;
    qint64 failed = 0;
    double seconds = 0;  // from the first commit to the last answer
    bool drained = false;  // every commit answered in time
    std::vector<qint64> across;  // commit to a listener on another replica, ns
    std::vector<qint64> same;
    // Commit to its answer on the committing connection, ns: beside the
    // listeners' figures it tells a queue of the writes from one of the telling.
    std::vector<qint64> answerTimes;
    // Each replica's own thread (its connections: TLS, requests, pushes):
    // processor time over the step, ns.
    std::vector<qint64> networkNs;
    // Every kind of thread of the process: how busy over the step.
    QString threads;
    QString machine;  // the machine's processors, ours and the rest

    // The share of the step a replica's own thread was at work.
    double busy(size_t replica) const
    {
        return seconds > 0 && replica < networkNs.size() ? double(networkNs[replica]) / (seconds * 1e9) : 0;
    }
    double sustained() const { return seconds > 0 ? double(acknowledged) / seconds : 0; }
};

// How long the committers waited for their answers: where this grows with the
// listeners' figures, the writes queue; where it stays low, the telling does.
void printAcknowledged(Step &step)
{
    if (step.answerTimes.empty())
        return;
    printf("  commit to its answer: p50 %.1f ms, p99 %.1f ms\n", percentile(step.answerTimes, 0.50),
           percentile(step.answerTimes, 0.99));
}

// How busy each replica's own thread was: the first of our threads to fill.
void printNetworkBusy(const Step &step)
{
    if (step.networkNs.empty() || step.acknowledged == 0)
        return;
    QStringList shares;
    qint64 total = 0;
    for (size_t r = 0; r < step.networkNs.size(); ++r) {
        shares.append(QStringLiteral("%1%").arg(100.0 * step.busy(r), 0, 'f', 0));
        total += step.networkNs[r];
    }
    printf("  each replica's network thread busy %s of the step; %.0f us of processor per commit, all replicas\n",
           qPrintable(shares.join(QStringLiteral(", "))), double(total) / 1000.0 / double(step.acknowledged));
    // Threads spin a moment for what they await (StayAwake): a share holds that too.
    printf("  threads busy over the step: %s\n", qPrintable(step.threads));
    if (!step.machine.isEmpty())
        printf("  %s\n", qPrintable(step.machine));
}

// Held: every commit answered and none failed, the rate kept up with, and a
// commit at another replica's listeners within half a second (p99).
constexpr double kCeilingP99Ms = 500;
constexpr double kSustainedShare = 0.95;

bool held(Step &step, int replicas)
{
    std::vector<qint64> &reached = replicas > 1 ? step.across : step.same;
    return step.drained && step.failed == 0 && step.sustained() >= kSustainedShare * step.asked && !reached.empty()
        && percentile(reached, 0.99) <= kCeilingP99Ms;
}

// The highest rate held beside the database's own commit rate: the ratio is
// the figure to compare between machines.
void printCeiling(std::vector<Step> &steps, const Settings &settings, bench::DatabaseCommitRate before,
                  const QString &postgres, double getP50Us, const bench::DatabaseReadLatency &databaseRead)
{
    int highest = 0;
    for (Step &step : steps)
        if (held(step, settings.replicas))
            highest = step.asked;
    printf("\nCeiling: the highest rate held was %d commits/s (p99 to another replica under %.0f ms, at least "
           "%.0f%% of the rate sustained, nothing failed)\n", highest, kCeilingP99Ms, kSustainedShare * 100);
    if (postgres.isEmpty() || settings.databaseSeconds == 0)
        return;
    // Measured again after the load, on the machine as it is now: the mean of
    // both is the database's figure of this run.
    const bench::DatabaseCommitRate after =
        bench::measureDatabaseCommitRate(postgres, settings.databaseConnections, settings.databaseSeconds);
    const double database = after.perSecond > 0 ? (before.perSecond + after.perSecond) / 2 : before.perSecond;
    printf("The database alone: %.0f commits/s before the load, %.0f after; ceiling %d commits/s is %.1f%% of "
           "their mean %.0f\n", before.perSecond, after.perSecond, highest,
           database > 0 ? 100.0 * highest / database : 0.0, database);
    if (databaseRead.reads > 0 && databaseRead.p50Us > 0)
        printf("A get after the load: p50 %.0f us, %.1f times the database's own one-row read (p50 %.0f us)\n",
               getP50Us, getP50Us / databaseRead.p50Us, databaseRead.p50Us);
}

int runLoad(const Settings &settings)
{
    sinceStart.start();
    QTemporaryDir dir;
    const QString dataDir = dir.filePath(QStringLiteral("data"));
    QDir().mkpath(dataDir);
    const QString certificate = QDir(dataDir).filePath(QString::fromLatin1(server_host::kCertificateFileName));
    server_host::writeSelfSignedCertificate(
        certificate, QDir(dataDir).filePath(QString::fromLatin1(server_host::kPrivateKeyFileName)), QStringLiteral("localhost"));

    std::unique_ptr<bench::ScratchDatabase> scratch;
    if (!settings.postgres.isEmpty())
        scratch = std::make_unique<bench::ScratchDatabase>(settings.postgres);
    const QString postgres = scratch ? scratch->connectionString() : QString();

    // The token outlives the run: connecting, committing and draining.
    const QString token = bench::seed(settings, dataDir, postgres, settings.seconds + 600);

    // The database's own figure, on the same database, before our load.
    bench::DatabaseCommitRate databaseRate;
    if (!postgres.isEmpty() && settings.databaseSeconds > 0) {
        printf("Measuring the database's own commit rate (%d connections, %d s)...\n", settings.databaseConnections,
               settings.databaseSeconds);
        fflush(stdout);
        databaseRate = bench::measureDatabaseCommitRate(postgres, settings.databaseConnections, settings.databaseSeconds);
        if (!databaseRate.error.isEmpty())
            fprintf(stderr, "The database's commit rate: %s\n", qPrintable(databaseRate.error));
        printf("The database alone: %.0f commits/s (single-row INSERT, %d connections), p99 %.2f ms\n",
               databaseRate.perSecond, settings.databaseConnections, databaseRate.p99Ms);
        fflush(stdout);
    }

    // The replicas, each on a thread of its own as separate server processes
    // would be, sharing the data folder and the database.
    std::vector<std::unique_ptr<EventThread>> replicaThreads;
    std::vector<std::unique_ptr<server_host::ServerHost>> hosts(size_t(settings.replicas));
    std::vector<quint16> ports(size_t(settings.replicas));
    // Each replica thread's processor clock, to say how busy it was.
    std::vector<clockid_t> replicaClocks(size_t(settings.replicas));
    std::unique_ptr<bench::ReplicaProcesses> processes;
    if (settings.soakMinutes > 0) {
        bench::ReplicaProcesses::Options options;
        options.program = QStringLiteral(LORVANE_SERVER_PATH);
        options.dataDir = dataDir;
        options.postgres = postgres;
        options.count = settings.replicas;
        options.connectionsPerAddress = settings.clients + settings.committers;
        options.listenersPerAccount = std::max(250, settings.clients * settings.listenersPerClient);
        processes = std::make_unique<bench::ReplicaProcesses>(options);
        if (!processes->waitUntilServing(120))
            throw Error(errc::Unavailable, processes->error());
        for (int r = 0; r < settings.replicas; ++r)
            ports[size_t(r)] = processes->port(r);
    }
    for (int r = 0; r < settings.replicas && !processes; ++r) {
        replicaThreads.push_back(std::make_unique<EventThread>(QStringLiteral("replica%1").arg(r)));
        replicaThreads.back()->run([&, r] {
            server_host::HostOptions options;
            options.dataDir = dataDir;
            options.postgres = postgres;
            options.port = 0;
            options.maxListenersPerConnection = settings.listenersPerClient;
            // Every simulated client signs in as one account of one school.
            options.maxListenersPerAccount = options.maxListenersPerSchool =
                settings.clients * settings.listenersPerClient;
            // Every simulated client comes from this one address.
            options.maxConnections = std::max(options.maxConnections, settings.clients + settings.committers);
            options.maxConnectionsPerAddress = options.maxConnections;
            // A thousand handshakes at once on a busy machine take longer
            // than a program's one; the load, not the connecting, is measured.
            options.handshakeTimeoutMs = 120000;
            if (pthread_getcpuclockid(pthread_self(), &replicaClocks[size_t(r)]) != 0)
                replicaClocks[size_t(r)] = clockid_t(-1);
            hosts[size_t(r)] = server_host::ServerHost::start(options);
            ports[size_t(r)] = hosts[size_t(r)]->port();
        });
    }

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(certificate));
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);

    const qsizetype maxCommits = bench::commitsAsked(settings) + 1;
    Shared shared(maxCommits);
    std::vector<std::unique_ptr<EventThread>> clientThreads;
    for (int t = 0; t < settings.clientThreads; ++t)
        clientThreads.push_back(std::make_unique<EventThread>(QStringLiteral("clients%1").arg(t)));
    // Clients per thread, made and used on their thread only.
    std::vector<std::vector<std::unique_ptr<Client>>> clients(size_t(settings.clientThreads));
    std::vector<std::vector<Client *>> committers(size_t(settings.clientThreads));
    const auto url = [&ports](int replica) {
        return QUrl(QStringLiteral("wss://localhost:%1").arg(ports[size_t(replica)]));
    };
    for (int t = 0; t < settings.clientThreads; ++t) {
        clientThreads[size_t(t)]->run([&, t] {
            for (int i = t; i < settings.clients; i += settings.clientThreads) {
                QList<int> listened;
                for (int j = 0; j < settings.listenersPerClient; ++j)
                    listened.append(int((qint64(i) * settings.listenersPerClient + j) % settings.documents));
                const int replica = i % settings.replicas;
                clients[size_t(t)].push_back(std::make_unique<Client>(shared, tls, url(replica), replica, token, listened));
                clients[size_t(t)].back()->open();
            }
            for (int k = t; k < settings.committers; k += settings.clientThreads) {
                const int replica = k % settings.replicas;
                auto committer = std::make_unique<Client>(shared, tls, url(replica), replica, token, QList<int>());
                committer->setDocumentCount(settings.documents);
                committer->open();
                committers[size_t(t)].push_back(committer.get());
                clients[size_t(t)].push_back(std::move(committer));
            }
        });
    }

    const int connections = settings.clients + settings.committers;
    printf("Connecting %d clients with %d listeners each and %d committers to %d replica(s) on %s...\n",
           settings.clients, settings.listenersPerClient, settings.committers, settings.replicas,
           postgres.isEmpty() ? "the embedded engine" : "PostgreSQL");
    fflush(stdout);
    if (!waitUntil([&] { return shared.ready.load() + shared.broken.load() >= connections; }, 300)) {
        fprintf(stderr, "Only %d of %d connections were ready after 300 s.\n", shared.ready.load(), connections);
    }
    if (shared.broken.load() > 0)
        fprintf(stderr, "%d connection(s) failed: %s\n", shared.broken.load(), qPrintable(shared.firstErrors()));

    // Every committer is driven by a timer on its own thread.
    std::vector<std::unique_ptr<QTimer>> pacers(size_t(settings.clientThreads));
    // Each replica process's memory, at the start and once a minute.
    std::vector<double> sampledAt;
    std::vector<std::vector<double>> resident(size_t(settings.replicas));
    qint64 loadStartedAt = 0;
    const auto sample = [&] {
        sampledAt.push_back(double(now() - loadStartedAt) / 60e9);
        QStringList row;
        for (int r = 0; r < settings.replicas; ++r) {
            resident[size_t(r)].push_back(processes->residentMb(r));
            row.append(QStringLiteral("%1 MB").arg(resident[size_t(r)].back(), 0, 'f', 1));
        }
        printf("  minute %5.1f: %lld commits acknowledged; replicas' resident memory %s\n", sampledAt.back(),
               qint64(shared.acknowledged.load()), qPrintable(row.join(QStringLiteral(", "))));
        fflush(stdout);
    };
    // `rate` commits a second for `seconds`, then the last answers and
    // snapshots; what arrived is taken from the clients.
    const auto runStep = [&](int rate) {
        Step step;
        step.asked = rate;
        const qint64 sentBefore = shared.nextCommit.load() - 1;
        const qint64 answeredBefore = shared.acknowledged.load() + shared.failed.load();
        const qint64 acknowledgedBefore = shared.acknowledged.load();
        const qint64 failedBefore = shared.failed.load();
        printf("Committing at %d commits/s for %d s...\n", rate, settings.seconds);
        fflush(stdout);
        const std::map<qint64, bench::ThreadTime> threadsBefore = bench::threadTimes();
        const bench::MachineTimes machineBefore = bench::machineTimes();
        std::vector<qint64> networkBefore;
        for (size_t r = 0; !processes && r < replicaClocks.size(); ++r)
            networkBefore.push_back(processorNs(replicaClocks[r]));
        shared.measuring = true;
        shared.committing = true;
        const qint64 startedAt = now();
        if (loadStartedAt == 0)
            loadStartedAt = startedAt;
        const double perCommitter = double(rate) / 1e9 / settings.committers;
        for (int t = 0; t < settings.clientThreads; ++t) {
            if (committers[size_t(t)].empty())
                continue;
            clientThreads[size_t(t)]->run([&, t, startedAt, perCommitter] {
                for (Client *committer : committers[size_t(t)])
                    committer->startStep();
                pacers[size_t(t)] = std::make_unique<QTimer>();
                pacers[size_t(t)]->setTimerType(Qt::PreciseTimer);
                pacers[size_t(t)]->setInterval(2);
                QObject::connect(pacers[size_t(t)].get(), &QTimer::timeout, [&, t, startedAt, perCommitter] {
                    for (Client *committer : committers[size_t(t)])
                        committer->commitDue(perCommitter, startedAt, 256);
                });
                pacers[size_t(t)]->start();
            });
        }
        const qint64 endsAt = startedAt + qint64(settings.seconds) * 1000000000;
        if (processes)
            sample();
        for (qint64 next = startedAt + 60000000000LL; processes && next < endsAt; next += 60000000000LL) {
            waitUntil([&] { return now() >= next; }, 65);
            sample();
        }
        waitUntil([&] { return now() >= endsAt; }, settings.seconds + 5);
        // No commit leaves after this; the listeners go on counting what arrives.
        shared.committing = false;
        for (int t = 0; t < settings.clientThreads; ++t)
            clientThreads[size_t(t)]->run([&, t] { pacers[size_t(t)].reset(); });
        step.sent = std::min(shared.nextCommit.load() - 1, maxCommits - 1) - sentBefore;
        // The last commits' answers and snapshots.
        step.drained = waitUntil(
            [&] { return shared.acknowledged.load() + shared.failed.load() - answeredBefore >= step.sent; }, 30);
        step.seconds = double(now() - startedAt) / 1e9;
        step.acknowledged = shared.acknowledged.load() - acknowledgedBefore;
        step.failed = shared.failed.load() - failedBefore;
        step.threads = bench::busyThreads(threadsBefore, bench::threadTimes(), step.seconds);
        step.machine = bench::machineBusy(machineBefore, bench::machineTimes());
        for (size_t r = 0; r < networkBefore.size(); ++r)
            step.networkNs.push_back(networkBefore[r] < 0 ? 0 : processorNs(replicaClocks[r]) - networkBefore[r]);
        QThread::msleep(1000);
        for (int t = 0; t < settings.clientThreads; ++t) {
            clientThreads[size_t(t)]->run([&, t] {
                for (const auto &client : clients[size_t(t)])
                    for (const auto &[latency, crossed] : client->takeDeliveries())
                        (crossed ? step.across : step.same).push_back(latency);
                for (Client *committer : committers[size_t(t)]) {
                    const std::vector<qint64> answered = committer->takeAcknowledgements();
                    step.answerTimes.insert(step.answerTimes.end(), answered.begin(), answered.end());
                }
            });
        }
        return step;
    };
    std::vector<Step> steps;
    if (settings.ceilingStep == 0) {
        steps.push_back(runStep(settings.rate));
    } else {
        // Up a step at a time while the last one held.
        for (int rate = settings.rate; rate <= settings.ceilingMax; rate += settings.ceilingStep) {
            steps.push_back(runStep(rate));
            Step &step = steps.back();
            printf("  %d asked, %.0f sustained, other replica p50 / p99 %.1f / %.1f ms, %lld failed: %s\n", step.asked,
                   step.sustained(), percentile(step.across, 0.50), percentile(step.across, 0.99),
                   qint64(step.failed), held(step, settings.replicas) ? "held" : "not held");
            printAcknowledged(step);
            printNetworkBusy(step);
            fflush(stdout);
            if (!held(step, settings.replicas) || shared.broken.load() > 0)
                break;
        }
    }
    shared.measuring = false;

    // A step the replicas could not keep up with leaves them sending what its
    // listeners are owed: the load is over once nothing more arrives.
    const qint64 quietFrom = now();
    for (qint64 last = -1; now() - quietFrom < 30'000'000'000LL;) {
        const qint64 delivered = shared.delivered.load();
        if (delivered == last)
            break;
        last = delivered;
        QThread::msleep(500);
    }
    printf("What the listeners were owed arrived within %.1f s of the last step's end; the gets wait for it\n",
           std::max(0.0, double(now() - quietFrom) / 1e9 - 0.5));

    // A get through the server, the load over: one after another on a
    // committer's connection, in rounds taken in turn with rounds of the
    // database's own one-row read. The load leaves the database work of its
    // own for a while (cleaning up after the writes), and a read timed after
    // every get would meet less of it than the gets did.
    std::vector<qint64> gets;
    const auto getRound = [&](int count) {
        std::atomic<bool> done{false};
        for (int t = 0; t < settings.clientThreads; ++t) {
            if (committers[size_t(t)].empty())
                continue;
            clientThreads[size_t(t)]->run([&, t] {
                committers[size_t(t)].front()->timeGets(count, [&](std::vector<qint64> times) {
                    gets.insert(gets.end(), times.begin(), times.end());
                    done = true;
                });
            });
            break;
        }
        waitUntil([&] { return done.load(); }, 60 + count / 100);
    };
    const bench::DatabaseReadLatency databaseRead = [&] {
        if (postgres.isEmpty()) {
            getRound(settings.gets);
            return bench::DatabaseReadLatency();
        }
        const int rounds = std::min(kGetRounds, std::max(settings.gets, 1));
        return bench::measureDatabaseReadLatency(postgres, settings.gets, rounds,
                                                 [&] { getRound((settings.gets + rounds - 1) / rounds); });
    }();

    for (int t = 0; t < settings.clientThreads; ++t) {
        clientThreads[size_t(t)]->run([&, t] {
            for (const auto &client : clients[size_t(t)])
                client->close();
            clients[size_t(t)].clear();
        });
    }
    for (auto &thread : clientThreads)
        thread->stop();
    for (size_t r = 0; r < replicaThreads.size(); ++r)
        replicaThreads[r]->run([&, r] { hosts[r].reset(); });
    replicaThreads.clear();
    if (processes)
        sample();
    processes.reset();

    const std::vector<qint64> gotTimes = gets;
    std::vector<qint64> getTimes = gets;
    const double getP50 = percentile(getTimes, 0.50) * 1000.0;
    if (steps.size() == 1) {
        Step &step = steps.front();
        printf("%lld commits sent, %lld acknowledged, %lld requests failed in %.1f s: %.0f commits/s sustained\n",
               qint64(step.sent), qint64(step.acknowledged), qint64(step.failed), step.seconds, step.sustained());
        printf("Commit to listener:\n");
        if (settings.ceilingStep == 0)
            printAcknowledged(step);
        report("across replicas", step.across);
        report("on the same replica", step.same);
        std::vector<qint64> all = step.across;
        all.insert(all.end(), step.same.begin(), step.same.end());
        report("every listener", all);
        printNetworkBusy(step);
    }
    printf("A get through the server: p50 %.0f us over %zu gets\n", getP50, gotTimes.size());
    if (!databaseRead.error.isEmpty())
        fprintf(stderr, "The database's one-row read: %s\n", qPrintable(databaseRead.error));
    else if (databaseRead.reads > 0)
        printf("The database alone answers a one-row read: p50 %.0f us (p99 %.0f us); a get through the server p50 "
               "%.0f us, %.1f times it\n", databaseRead.p50Us, databaseRead.p99Us, getP50, getP50 / databaseRead.p50Us);
    // One row per step the README can quote; rows of several runs stack under the header.
    printf("\n| replicas | clients x listeners | asked commits/s | sustained commits/s | same replica p50 / p99 ms"
           " | other replica p50 / p99 ms | get p50 us |\n");
    printf("|---|---|---|---|---|---|---|\n");
    for (Step &step : steps)
        printf("| %d | %d x %d | %d | %.0f | %.1f / %.1f | %.1f / %.1f | %.0f |\n", settings.replicas, settings.clients,
               settings.listenersPerClient, step.asked, step.sustained(), percentile(step.same, 0.50),
               percentile(step.same, 0.99), percentile(step.across, 0.50), percentile(step.across, 0.99), getP50);
    if (settings.ceilingStep > 0)
        printCeiling(steps, settings, databaseRate, postgres, getP50, databaseRead);
    else if (databaseRate.perSecond > 0)
        printf("\nThe database alone on the same server: %.0f commits/s; ours sustained %.0f commits/s, %.1f%% of it\n",
               databaseRate.perSecond, steps.front().sustained(), 100.0 * steps.front().sustained() / databaseRate.perSecond);
    printf("%s\n", qPrintable(bench::machineLoad()));
    if (!sampledAt.empty()) {
        printf("\nResident memory per replica over the soak (%d min at %d commits/s asked):\n", settings.soakMinutes,
               settings.rate);
        const size_t half = sampledAt.size() / 2;
        for (int r = 0; r < settings.replicas; ++r) {
            const std::vector<double> &mb = resident[size_t(r)];
            printf("  replica %d: %.1f MB at the start, %.1f MB at the end; slope %+.1f MB/hour over the run, "
                   "%+.1f MB/hour over its second half\n",
                   r, mb.front(), mb.back(), bench::slopePerHour(sampledAt, mb),
                   bench::slopePerHour({sampledAt.begin() + qsizetype(half), sampledAt.end()},
                                       {mb.begin() + qsizetype(half), mb.end()}));
        }
    }
    if (!shared.errors.isEmpty())
        printf("First errors: %s\n", qPrintable(shared.firstErrors()));
    if (settings.ceilingStep > 0)
        return shared.broken.load() == 0 ? 0 : 1;
    return shared.broken.load() == 0 && shared.failed.load() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Settings settings = lorvane::bench::parseLoadSettings(app);
    try {
        return runLoad(settings);
    } catch (const Error &e) {
        fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
}
