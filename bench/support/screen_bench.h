#pragma once

// What the benchmarks of screens share: the first render timed with the UI
// thread's longest stall, and the entry, headless in the light theme.

#include "lib/theme/app_theme.h"
#include "support/bench_main.h"
#include "support/stall_meter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <benchmark/benchmark.h>

namespace lorvane::bench {

// Times each run from `open` making the screen until `ready` holds for it and
// it has painted, and reports the longest stall of the runs beside.
template <typename Open, typename Ready>
void timeFirstRender(benchmark::State &state, Open open, Ready ready)
{
    QList<double> stalls;
    for (auto _ : state) {
        StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        const auto screen = open();
        screen->resize(1280, 720);
        screen->show();
        while (!ready(*screen))
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        screen->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        stalls.append(meter.longestMs());
    }
    reportStalls(state, stalls);
}

// Times each run from putting the run's text in `field` (the n-th run's is
// `text(n)`) until `done` holds and `screen` has painted, and reports the
// longest stall of the runs beside.
template <typename Text, typename Done>
void timeTyping(benchmark::State &state, QWidget &screen, QLineEdit &field, Text text, Done done)
{
    QList<double> stalls;
    int n = 0;
    for (auto _ : state) {
        StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        field.setText(text(n++));
        while (!done())
            QCoreApplication::processEvents();
        screen.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        stalls.append(meter.longestMs());
    }
    reportStalls(state, stalls);
}

inline int runScreenBenchmarks(int argc, char **argv)
{
    return runBenchmarks<QApplication>(argc, argv, [](QApplication &app) { AppTheme::light().apply(app); });
}

}  // namespace lorvane::bench
