#pragma once

// How long the UI thread's event loop went without a turn while a benchmark
// ran: what a user feels as a frozen window.

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace lorvane::bench {

// The longest time the UI thread's event loop went without running a 1 ms
// timer, from construction until read. On a busy machine the scheduler alone
// adds gaps, so the benchmarks report the median of their runs beside the
// longest.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    double longestMs()
    {
        const qint64 now = clock_.nsecsElapsed();
        return double(std::max(longest_, now - last_)) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// The longest and the median of the stalls of a benchmark's runs, beside the
// one frame (16 ms) a stall may last.
inline void reportStalls(benchmark::State &state, QList<double> stalls)
{
    if (stalls.isEmpty())
        return;
    std::sort(stalls.begin(), stalls.end());
    state.counters["longestStallMs"] = stalls.last();
    state.counters["medianStallMs"] = stalls.at(stalls.size() / 2);
}

}  // namespace lorvane::bench
