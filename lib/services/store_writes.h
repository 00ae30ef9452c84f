#pragma once

// Plumbing of the instance services' writes over the store they are built with.

#include "platform/cloud/database.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>

namespace lorvane::store_writes {

template <typename T>
struct FutureValue;
template <typename T>
struct FutureValue<QFuture<T>> {
    using type = T;
};

// Runs `body`, turning a synchronous lorvane::Error (a bad path, a refused
// argument) into a failed future, so callers handle every failure in one place.
template <typename F>
auto guarded(F &&body) -> decltype(body())
{
    using T = typename FutureValue<decltype(body())>::type;
    try {
        return body();
    } catch (const Error &e) {
        return failedFuture<T>(e);
    }
}

// Fails with "invalid-argument" unless `v` is a finite number.
void requireFiniteAmount(const cloud::Value &v, const QString &what);

// Commits the batches one after the other. When one fails, the documents that
// the committed batches created (`created[i]` for batch i) are deleted again and
// the original failure is reported, so a retry cannot duplicate anything.
// Continuations run with `scope` as their context: when it goes, the run ends
// cancelled.
QFuture<void> commitAllOrNothing(cloud::Database &database, QObject *scope, QList<cloud::WriteBatch> batches,
                                 QList<QList<cloud::DocumentPath>> created);

}  // namespace lorvane::store_writes
