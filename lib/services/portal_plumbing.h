#pragma once

// The way the portal data services (teacher, student, parent, organisation,
// transfer and operator) reach the program's store; not for other users.

#include "lib/models/firestore_doc.h"
#include "lib/services/cloud_app.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"
#include "records/school_records.h"

#include <QFuture>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace lorvane::portal_plumbing {

using DocsCallback = std::function<void(const QList<FirestoreDoc> &)>;
using DocCallback = std::function<void(const std::optional<FirestoreDoc> &)>;

inline cloud::Database &db() { return CloudApp::database(); }

// The context of every continuation that reaches the store, CloudApp or a run's
// shared state: it lives on the UI thread (see CloudApp::serviceScope()). Asked
// for afresh where a continuation is attached, never kept across a wait.
inline QObject *uiScope() { return CloudApp::serviceScope(); }

inline cloud::Value serverTime() { return cloud::Value::serverTimestamp(); }

QList<FirestoreDoc> toDocs(const cloud::QuerySnapshot &snapshot);

// A live query delivered as FirestoreDoc lists; an unusable query (an empty
// school id) reaches onError instead of throwing at the screen.
cloud::ListenerRegistration streamDocs(const std::function<cloud::Query()> &makeQuery, QObject *context,
                                       DocsCallback onData, cloud::ErrorCallback onError);
cloud::ListenerRegistration streamDoc(const std::function<cloud::DocumentPath()> &makePath, QObject *context,
                                      DocCallback onData, cloud::ErrorCallback onError);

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

// Commits the batches one after the other. When one fails, the documents that
// the committed batches created (`created[i]` for batch i) are deleted again and
// the original failure is reported, so a retry cannot duplicate anything.
QFuture<void> commitAllOrNothing(QList<cloud::WriteBatch> batches, QList<QList<cloud::DocumentPath>> created);

// Commits the batches one after the other.
QFuture<void> commitInOrder(QList<cloud::WriteBatch> batches);

// Deletes the documents, in batches of the largest allowed size.
QFuture<void> removeDocuments(const QList<cloud::DocumentPath> &paths);

// What became of `step`: nothing when it succeeded, its error when it failed.
// Both handlers take the services' scope. Qt 6.4's failure handler reads the
// result of a cancelled future without checking and crashes; a chain ends
// cancelled when the scope is gone, and a handler given that scope is then
// dropped with it instead of running.
QFuture<std::optional<Error>> outcomeOf(QFuture<void> step);

// Waits for `step`; when it failed, runs `undo` and then reports the step's own
// failure, whether or not the undo went through.
QFuture<void> withUndo(QFuture<void> step, std::function<QFuture<void>()> undo);

// Fails with "invalid-argument" unless `v` is a finite number.
void requireFiniteAmount(const cloud::Value &v, const QString &what);

}  // namespace lorvane::portal_plumbing
