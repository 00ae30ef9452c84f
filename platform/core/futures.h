#pragma once

#include "platform/core/error.h"

#include <QFuture>
#include <QPromise>

namespace lorvane {

// A future that has already failed with `error`. Ready values come from Qt's
// QtFuture::makeReadyFuture; Qt 6.4 has no counterpart for failures.
template <typename T>
QFuture<T> failedFuture(const Error &error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

}  // namespace lorvane
