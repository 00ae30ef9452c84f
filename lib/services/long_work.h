#pragma once

#include "platform/core/futures.h"

#include <QFuture>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

namespace lorvane {

// The pool for the UI thread's work that takes longer than a frame: reading a
// school's file, making its records, freeing them. Qt 6.4's raster engine
// splits a large fill of the UI thread's painting over the global thread pool
// and waits for the parts, so a job that held a global pool thread for longer
// than a frame would hold the window with it, most of all on a computer with
// two cores, where the global pool has two threads. The pool's threads also
// run at a lower priority, so that the UI thread, woken for a frame, does not
// wait for a slice of the processor behind them.
void startLongWork(std::function<void()> job);

// Runs `work` on the long-work pool with the future finished on the calling
// thread, as runInPool does on the global pool. Whatever `work` throws fails
// the future as it was thrown.
template <typename F>
auto runLongWork(F work) -> QFuture<std::invoke_result_t<F>>
{
    using T = std::invoke_result_t<F>;
    auto promise = std::make_shared<HomePromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    startLongWork([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

}  // namespace lorvane
