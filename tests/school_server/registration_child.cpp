// A program that registers one school on a data folder, for the test that
// kills it part-way:
//   registration_child <data folder> <e-mail> [<schema>]
// (with a schema, the documents are on the PostgreSQL server of
// LORVANE_TEST_POSTGRES).
// It prints "ready" once its server side is open, then, when the registration
// has been answered, the microseconds it took.
#include "school_server/server_runtime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 && args.size() != 4)
        return 2;
    lorvane::server::ServerOptions options;
    options.dataDir = args[1];
    options.sessionFile = args[1] + QStringLiteral("/session");
    options.hashLimits = std::make_pair(1ULL, size_t(8192));
    if (args.size() == 4) {
        options.postgres = qEnvironmentVariable("LORVANE_TEST_POSTGRES");
        options.postgresSchema = args[3];
    }
    std::unique_ptr<lorvane::server::ServerRuntime> runtime;
    try {
        runtime = lorvane::server::ServerRuntime::open(options);
    } catch (const lorvane::Error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);

    const QJsonObject request{
        {"schoolName", "Green Valley Basic School"},
        {"region", "Ashanti"},
        {"district", "Kumasi Metropolitan"},
        {"adminName", "Ama Owusu"},
        {"adminEmail", args[2]},
        {"adminPassword", "correct horse"},
        {"acquisitionSource", "friend"},
    };
    QElapsedTimer timer;
    timer.start();
    int code = 1;
    runtime->registration().handle(request).then(&app, [&](const QJsonObject &answer) {
        std::printf("%lld\n", static_cast<long long>(timer.nsecsElapsed() / 1000));
        std::fflush(stdout);
        code = answer.value("success").toBool() ? 0 : 1;
        app.quit();
    });
    app.exec();
    return code;
}
