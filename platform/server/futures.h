#pragma once

#include "platform/core/error.h"

#include <QFuture>
#include <QPromise>

namespace lorvane::server::detail {

template <typename T>
QFuture<T> failedFuture(const lorvane::Error &error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

template <typename T>
QFuture<T> readyFuture(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

// Waits for a future that the store finishes before returning it, rethrowing its failure.
template <typename T>
T resultOf(QFuture<T> future)
{
    future.waitForFinished();
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

}  // namespace lorvane::server::detail
