// A read and a commit as a school's administrator makes them, on one store:
// in-process, as the program does in its embedded mode (the store on its own
// thread, every request judged by the access rules), and through lorvane-server
// on the same embedded engine (the program's remote backend over loopback TLS
// WebSocket, the server on a thread of its own as another process would be).
// The server should stay within twice the in-process time, and a get through
// it under 150 us at the median (p50_us) on a quiet machine.
// Run: bench_server_roundtrip [--benchmark_filter=...]
#include "platform_scale/platform_seed.h"

#include "platform/auth/identity_service.h"
#include "platform/remote/remote_connection.h"
#include "platform/remote/remote_database.h"
#include "platform/remote/protocol.h"
#include "platform/remote/remote_identity.h"
#include "records/school_records.h"
#include "school_server/server_runtime.h"
#include "server/server_host.h"
#include "server/tls_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "event_thread.h"
#include "support/bench_support.h"
#include "support/bench_main.h"

using namespace lorvane;
using namespace lorvane::bench;
using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

constexpr int kStudents = 1000;
const QString kEmail = QStringLiteral("abena.admin@school.example");
const QString kPassword = QStringLiteral("roundtrip bench 5c1e");

// One school of 1,000 students on a server, with its administrator signed in
// to the program's remote backend.
struct ServedSchool {
    QTemporaryDir dir;
    EventThread hostThread;
    std::unique_ptr<server_host::ServerHost> host;
    QString adminUid;
    std::shared_ptr<remote::RemoteConnection> connection;
    std::shared_ptr<remote::RemoteDatabase> remote;
    std::unique_ptr<remote::RemoteIdentity> identity;

    ServedSchool()
    {
        const QDir data(dir.filePath(QStringLiteral("data")));
        QDir().mkpath(data.path());
        const QString certificate = data.filePath(QString::fromLatin1(server_host::kCertificateFileName));
        server_host::writeSelfSignedCertificate(certificate, data.filePath(QString::fromLatin1(server_host::kPrivateKeyFileName)),
                                                QStringLiteral("localhost"));
        hostThread.run([&] {
            server_host::HostOptions options;
            options.dataDir = data.path();
            options.port = 0;
            options.hashLimits = std::make_pair(1ULL, size_t(8192));
            host = server_host::ServerHost::start(options);
        });
        server::ServerRuntime &runtime = host->runtime();
        seedSchools(*runtime.server(), 1, kStudents);
        waitForSchoolDuties(*runtime.server(), 1, kStudents);
        adminUid = wait(runtime.identity().createAccount(kEmail, kPassword, QStringLiteral("Abena Admin")));
        wait(runtime.server()->set(records::topLevelDoc(c::users, adminUid),
                                   {{f::role, "admin"}, {f::schoolId, SeededPlatform::schoolId(0)},
                                    {f::displayName, "Abena Admin"}, {f::email, kEmail}}));

        remote::ConnectionOptions link;
        link.address = QUrl(QStringLiteral("wss://localhost:%1").arg(host->port()));
        link.pinnedCertificateFile = certificate;
        connection = std::make_shared<remote::RemoteConnection>(link);
        remote = std::make_shared<remote::RemoteDatabase>(connection);
        identity = std::make_unique<remote::RemoteIdentity>(connection, dir.filePath(QStringLiteral("remote-session")));
        connection->start();
        wait(identity->signInWithEmailAndPassword(kEmail, kPassword));
    }

    ~ServedSchool()
    {
        identity.reset();
        remote.reset();
        connection.reset();
        hostThread.run([&] { host.reset(); });
    }

    std::shared_ptr<Database> inProcess() const { return host->runtime().clientFor(adminUid); }
};

std::unique_ptr<ServedSchool> served;

ServedSchool &school()
{
    if (!served)
        served = std::make_unique<ServedSchool>();
    return *served;
}

// The median get beside the mean: a few gets that wait behind other work on
// a shared machine pull the mean up, the median is the get a user meets.
void getStudent(benchmark::State &state, Database &db)
{
    int i = 0;
    std::vector<qint64> nanos;
    nanos.reserve(size_t(state.max_iterations));
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        const DocumentSnapshot snap = wait(db.get(SeededPlatform::studentPath(0, (i++ * 7919) % kStudents)));
        nanos.push_back(timer.nsecsElapsed());
        if (!snap.exists)
            state.SkipWithError("A seeded student is missing.");
    }
    if (nanos.empty())
        return;
    std::nth_element(nanos.begin(), nanos.begin() + qsizetype(nanos.size() / 2), nanos.end());
    state.counters["p50_us"] = double(nanos[nanos.size() / 2]) / 1000.0;
}

// One student's record changed per commit, as the student form saves it.
void commitStudent(benchmark::State &state, Database &db)
{
    int i = 0;
    for (auto _ : state) {
        WriteBatch batch;
        batch.update(SeededPlatform::studentPath(0, (i * 7919) % kStudents),
                     {{f::otherNames, QStringLiteral("Edition %1").arg(i)}});
        ++i;
        wait(db.commit(batch));
    }
}

// A request the server answers without its store (the protocol's hello): the
// floor under every request, the link's own round trip.
void BM_Hello_Server(benchmark::State &state)
{
    std::vector<qint64> nanos;
    nanos.reserve(size_t(state.max_iterations));
    QElapsedTimer timer;
    const QCborMap args{{QStringLiteral("version"), remote::protocol::kVersion}};
    for (auto _ : state) {
        timer.start();
        wait(school().connection->request(QString::fromLatin1(remote::protocol::Hello), args));
        nanos.push_back(timer.nsecsElapsed());
    }
    if (nanos.empty())
        return;
    std::nth_element(nanos.begin(), nanos.begin() + qsizetype(nanos.size() / 2), nanos.end());
    state.counters["p50_us"] = double(nanos[nanos.size() / 2]) / 1000.0;
}

void BM_Get_InProcess(benchmark::State &state) { getStudent(state, *school().inProcess()); }
void BM_Get_Server(benchmark::State &state) { getStudent(state, *school().remote); }
void BM_Commit_InProcess(benchmark::State &state) { commitStudent(state, *school().inProcess()); }
void BM_Commit_Server(benchmark::State &state) { commitStudent(state, *school().remote); }

BENCHMARK(BM_Get_InProcess)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Get_Server)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Hello_Server)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Commit_InProcess)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Commit_Server)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runBenchmarks(argc, argv, {}, [] { served.reset(); });
}
