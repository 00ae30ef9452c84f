#pragma once

#include "platform/core/error.h"

#include <QFuture>
#include <QList>
#include <QPromise>

#include <atomic>
#include <memory>
#include <mutex>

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

// The values of `futures`, in their order, once every one has finished; the
// first failure fails the whole. Nothing waits: each future hands its value
// over from wherever it finishes.
template <typename T>
QFuture<QList<T>> allOf(const QList<QFuture<T>> &futures)
{
    struct State {
        std::mutex m;
        QPromise<QList<T>> promise;
        QList<T> values;
        qsizetype remaining = 0;
        bool settled = false;
    };
    auto state = std::make_shared<State>();
    state->promise.start();
    QFuture<QList<T>> result = state->promise.future();
    state->values.resize(futures.size());
    state->remaining = futures.size();
    if (futures.isEmpty()) {
        state->promise.addResult(QList<T>{});
        state->promise.finish();
        return result;
    }
    for (qsizetype i = 0; i < futures.size(); ++i) {
        QFuture<T>(futures.at(i))
            .then([state, i](T value) {
                std::lock_guard lock(state->m);
                state->values[i] = std::move(value);
                if (--state->remaining == 0 && !state->settled) {
                    state->settled = true;
                    state->promise.addResult(state->values);
                    state->promise.finish();
                }
            })
            .onFailed([state](const Error &error) {
                std::lock_guard lock(state->m);
                if (state->settled)
                    return;
                state->settled = true;
                state->promise.setException(error);
                state->promise.finish();
            })
            .onFailed([state] {
                std::lock_guard lock(state->m);
                if (state->settled)
                    return;
                state->settled = true;
                state->promise.setException(Error(QStringLiteral("internal"), QStringLiteral("A read failed.")));
                state->promise.finish();
            });
    }
    return result;
}

}  // namespace lorvane
