#pragma once

#include <QFuture>
#include <QSemaphore>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <functional>

namespace lorvane::test {

// How long a wait for something that is bound to happen goes on before the
// test calls it a hang. Far beyond what any wait needs on a loaded machine,
// and still within the test runner's own limit for a whole test.
inline constexpr std::chrono::milliseconds kHangDeadline = std::chrono::seconds(120);
// The same, for the blocking waits that take milliseconds (QProcess, QAbstractSocket).
inline constexpr int kHangDeadlineMs = int(kHangDeadline.count());

// Runs the event loop until `condition` holds or `timeout` passes; returns
// whether it held. Used to wait for listener snapshots, never to time anything.
// A wait that is meant to run out (nothing more arrives) names its own short
// timeout.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = kHangDeadline);

// Lets already-posted events run (listener deliveries, queued continuations).
void processEvents();

// Runs the event loop until every animation of the shown windows has played
// out (endless ones aside) and what the finished ones handed to deleteLater is
// gone: a screen as a person sees it once it stopped moving. Returns false
// when they still ran after `timeout`.
bool waitForAnimations(std::chrono::milliseconds timeout = kHangDeadline);

// Fails the running test and throws, so that a wait that ran out ends the
// test with a message instead of hanging until the runner's own timeout.
[[noreturn]] void failWaitTimedOut(std::chrono::milliseconds timeout);

// Waits for a future while the event loop runs, then returns its result or
// rethrows its failure. A future still running after `timeout` fails the test.
template <typename T>
T await(QFuture<T> future, std::chrono::milliseconds timeout = kHangDeadline)
{
    if (!waitUntil([&] { return future.isFinished(); }, timeout))
        failWaitTimedOut(timeout);
    if constexpr (std::is_void_v<T>) {
        future.waitForFinished();
    } else {
        return future.result();
    }
}

// Keeps every thread of Qt's global pool busy while it lives, as long work
// there would. The window's large fills are split over that pool and waited
// for, so work that runs beside the window must finish without it.
class GlobalPoolHeld {
public:
    GlobalPoolHeld();
    ~GlobalPoolHeld();
    GlobalPoolHeld(const GlobalPoolHeld &) = delete;
    GlobalPoolHeld &operator=(const GlobalPoolHeld &) = delete;

private:
    QSemaphore started_;
    QSemaphore released_;
    int held_ = 0;
};

// The folder of the source tree (for fixtures and assets).
QString sourceDir();

}  // namespace lorvane::test
