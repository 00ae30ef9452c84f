#pragma once

#include <QFuture>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <functional>

namespace lorvane::test {

// Runs the event loop until `condition` holds or `timeout` passes; returns
// whether it held. Used to wait for listener snapshots, never to time anything.
bool waitUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Lets already-posted events run (listener deliveries, queued continuations).
void processEvents();

// Fails the running test and throws, so that a wait that ran out ends the
// test with a message instead of hanging until the runner's own timeout.
[[noreturn]] void failWaitTimedOut(std::chrono::milliseconds timeout);

// Waits for a future while the event loop runs, then returns its result or
// rethrows its failure. A future still running after `timeout` fails the test.
template <typename T>
T await(QFuture<T> future, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    if (!waitUntil([&] { return future.isFinished(); }, timeout))
        failWaitTimedOut(timeout);
    if constexpr (std::is_void_v<T>) {
        future.waitForFinished();
    } else {
        return future.result();
    }
}

// The folder of the source tree (for fixtures and assets).
QString sourceDir();

}  // namespace lorvane::test
