#pragma once

// What the instance services share when they reach their store: live lists of
// records, failures turned into failed futures, batches committed all or
// nothing, and numbered counters. Each takes
// the store the service was built with and, where a chain goes on after a wait,
// the object its continuations run with (the service itself), so that nothing
// here reaches a store or a scope of its own.

#include "lib/models/firestore_doc.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"
#include "platform/cloud/database.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>

namespace lorvane::store_steps {

using DocsCallback = std::function<void(const QList<FirestoreDoc> &)>;

QList<FirestoreDoc> documentsOf(const cloud::QuerySnapshot &snapshot);

// A live query delivered as record lists; an unusable query (an empty school
// id) reaches onError instead of throwing at the screen.
cloud::ListenerRegistration followDocs(cloud::Database &database, const std::function<cloud::Query()> &makeQuery,
                                       QObject *context, DocsCallback onData, cloud::ErrorCallback onError);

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

// The time of the commit, set by the store.
inline cloud::Value serverTime() { return cloud::Value::serverTimestamp(); }

// Fails with "invalid-argument" unless `v` is a finite number.
void requireFiniteAmount(const cloud::Value &v, const QString &what);

// What became of `step`: nothing when it succeeded, its error when it failed.
// Both handlers run with `scope`: Qt 6.4's failure handler reads the result of
// a cancelled future without checking and crashes; a chain ends cancelled when
// its scope is gone, and a handler given that scope is then dropped with it.
QFuture<std::optional<Error>> outcomeOf(QObject *scope, QFuture<void> step);

// Commits the batches one after the other. When one fails, the documents that
// the committed batches created (`created[i]` for batch i) are deleted again and
// the original failure is reported, so a retry cannot duplicate anything.
QFuture<void> commitAllOrNothing(cloud::Database &database, QObject *scope, QList<cloud::WriteBatch> batches,
                                 QList<QList<cloud::DocumentPath>> created);

// The data of the school's own document, or an empty map when it does not exist.
QFuture<cloud::ValueMap> schoolData(cloud::Database &database, const QString &schoolId);

// Raises the whole-number counter `field` of the document at `path` by `count`
// in one transaction and gives the first number handed out. Fails when the
// document is missing or `count` is negative.
QFuture<qint64> reserveNumbers(cloud::Database &database, const cloud::DocumentPath &path, const QString &field,
                               int count);

}  // namespace lorvane::store_steps
