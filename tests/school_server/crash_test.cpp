// The server's duties survive a crash: a program importing students is killed
// at an arbitrary moment, and once the server side runs again on the data
// folder, every committed student has its duties done, exactly once.
#include "server_fixture.h"

#include "school_server/store_engines.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>

namespace lorvane::server::test {
namespace {

using cloud::CollectionPath;
using cloud::Query;
using lorvane::test::await;
using lorvane::test::waitUntil;

class ServerCrashTest : public EngineFixture {};

TEST_P(ServerCrashTest, DutiesOfAnImportKilledMidwayAreDoneWhenTheServerRunsAgain)
{
    seed(schoolDoc("A"), {{"name", "Alpha"}, {"status", "active"}});
    seed(userDoc("admin"), {{"role", "admin"}, {"schoolId", "A"}, {"displayName", "Abena Owusu"}});
    settleDuties();
    const CollectionPath students({"schools", "A", "students"});
    QRandomGenerator random = QRandomGenerator::securelySeeded();
    int lagging = 0;  // students the killed program left without their duties, over all rounds

    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        runtime.reset();
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{"import", dir.filePath("data"), "A", "admin", QStringLiteral("r%1").arg(round)};
        if (engine == Engine::Postgres)
            arguments.append(postgresSchema);
        child.start(QStringLiteral(LORVANE_SERVER_CHILD), arguments);
        ASSERT_TRUE(child.waitForStarted(lorvane::test::kHangDeadlineMs));
        // Let it commit a few batches, then kill it at an arbitrary moment.
        QByteArray output;
        ASSERT_TRUE(waitUntil([&] {
            child.waitForReadyRead(10);
            output += child.readAllStandardOutput();
            return output.count('\n') >= 2;
        }));
        QThread::usleep(random.bounded(150000));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(lorvane::test::kHangDeadlineMs));

        {
            // What the killed program left without its duties.
            auto store = openStoreEngine(options());
            const auto all = await(store->server()->get(Query::collection(students))).documents;
            for (const cloud::DocumentSnapshot &student : all)
                lagging += student.data.contains("admissionDate") ? 0 : 1;
        }
        openRuntime();
        const auto caughtUp = [&] {
            const QList<cloud::DocumentSnapshot> all = await(server().get(Query::collection(students))).documents;
            qint64 active = 0;
            for (const cloud::DocumentSnapshot &student : all) {
                if (!student.data.value("admissionDate").isTimestamp())
                    return false;
                active += student.data.value("active") == Value(true) ? 1 : 0;
            }
            return read(schoolDoc("A")).value("studentCount") == Value(active);
        };
        ASSERT_TRUE(waitUntil(caughtUp));
        settleDuties();
        // Each student's creation is in the audit log once, by its author.
        const qint64 stored = await(server().get(Query::collection(students))).documents.size();
        const auto entries = await(server().get(Query::collection(CollectionPath({"auditLogs"}))
                                                    .whereEqualTo("resource", "student")))
                                 .documents;
        EXPECT_EQ(entries.size(), stored);
        for (const cloud::DocumentSnapshot &entry : entries)
            ASSERT_EQ(entry.data.value("performedBy"), Value("Abena Owusu"));
    }
    // The kills did land between a commit and its duties, so the duties above
    // were done by the next start.
    EXPECT_GT(lagging, 0);
}

LORVANE_SERVER_ON_EVERY_ENGINE(ServerCrashTest);

}  // namespace
}  // namespace lorvane::server::test
