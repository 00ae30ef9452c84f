#pragma once

// The body of every benchmark program's main.

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <functional>
#include <type_traits>

namespace lorvane::bench {

// Makes the headless application `App` (QCoreApplication, QGuiApplication or
// QApplication), readies it with `prepare`, runs every benchmark the command
// line selects and then `afterwards`, while the application still stands.
template <typename App = QCoreApplication>
int runBenchmarks(int argc, char **argv, const std::type_identity_t<std::function<void(App &)>> &prepare = {},
                  const std::function<void()> &afterwards = {})
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    if (prepare)
        prepare(app);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (afterwards)
        afterwards();
    return 0;
}

}  // namespace lorvane::bench
