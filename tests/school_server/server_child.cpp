// A program on a data folder with the server side running, driven by the
// crash tests:
//   school_server_child import <data dir> <school> <admin uid> <prefix> [<schema>]
// imports students as the administrator, 100 per commit, printing the number
// of each committed batch, until it is killed (or after 200 batches). With a
// schema, the documents are on the PostgreSQL server of LORVANE_TEST_POSTGRES.
#include "school_server/server_runtime.h"

#include <QCoreApplication>
#include <cstdio>
#include <functional>

using namespace lorvane;
using namespace lorvane::cloud;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if ((args.size() != 6 && args.size() != 7) || args[1] != QLatin1String("import"))
        return 2;
    const QString school = args[3];
    const QString prefix = args[5];
    std::unique_ptr<server::ServerRuntime> runtime;
    try {
        server::ServerOptions options;
        options.dataDir = args[2];
        options.sessionFile = args[2] + QStringLiteral("/child-session");
        options.hashLimits = std::make_pair(1ULL, size_t(8192));
        if (args.size() == 7) {
            options.postgres = qEnvironmentVariable("LORVANE_TEST_POSTGRES");
            options.postgresSchema = args[6];
        }
        runtime = server::ServerRuntime::open(options);
    } catch (const lorvane::Error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const std::shared_ptr<Database> admin = runtime->clientFor(args[4]);
    const CollectionPath students({QStringLiteral("schools"), school, QStringLiteral("students")});

    std::function<void(int)> importFrom = [&](int batchNumber) {
        if (batchNumber == 200) {
            app.exit(0);
            return;
        }
        WriteBatch batch;
        for (int i = 0; i < 100; ++i) {
            batch.set(students.doc(QStringLiteral("%1-%2-%3").arg(prefix).arg(batchNumber).arg(i)),
                      {{QStringLiteral("firstName"), QStringLiteral("Kofi%1").arg(i)},
                       {QStringLiteral("lastName"), QStringLiteral("Mensah")},
                       {QStringLiteral("className"), QStringLiteral("Primary %1").arg(1 + i % 6)},
                       {QStringLiteral("active"), i % 10 != 0},
                       {QStringLiteral("createdAt"), Value::serverTimestamp()}});
        }
        admin->commit(batch)
            .then(&app,
                  [&, batchNumber] {
                      std::printf("%d\n", batchNumber);
                      std::fflush(stdout);
                      importFrom(batchNumber + 1);
                  })
            .onFailed(&app, [&](const lorvane::Error &e) {
                std::fprintf(stderr, "%s\n", e.what());
                app.exit(1);
            });
    };
    importFrom(0);
    return app.exec();
}
