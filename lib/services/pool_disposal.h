#pragma once

#include "platform/core/futures.h"

#include <QCoreApplication>
#include <memory>

namespace lorvane {

// `value` behind a shared pointer whose last owner, on whatever thread, lets
// it go on the work pool: a school's worth of records (thousands of value
// maps) takes longer to free than the UI thread may stall for a frame. While
// the application is going away there is no pool to hand it to, and it goes
// where it is let go.
template <class T>
std::shared_ptr<T> freedInPool(T value)
{
    return std::shared_ptr<T>(new T(std::move(value)), [](T *doomed) {
        if (!QCoreApplication::instance() || QCoreApplication::closingDown()) {
            delete doomed;
            return;
        }
        startInPool([doomed] { delete doomed; });
    });
}

}  // namespace lorvane
