#pragma once

// Plumbing shared by the portal data services (teacher, student, parent,
// organisation, transfer and operator); not for other users.

#include "lib/models/firestore_doc.h"
#include "lib/services/cloud_app.h"
#include "platform/cloud/database.h"
#include "platform/core/error.h"

#include <QFuture>
#include <QList>
#include <functional>
#include <optional>

namespace lorvane::portal_detail {

using DocsCallback = std::function<void(const QList<FirestoreDoc> &)>;
using DocCallback = std::function<void(const std::optional<FirestoreDoc> &)>;

inline cloud::Database &db() { return CloudApp::database(); }

QList<FirestoreDoc> toDocs(const cloud::QuerySnapshot &snapshot);

// A live query whose snapshots are turned into T by `map`. A query that cannot
// be built (an empty id) and a snapshot that `map` refuses (a stored field of
// the wrong type) both reach onError instead of throwing at the screen.
template <typename T>
cloud::ListenerRegistration streamMapped(const std::function<cloud::Query()> &makeQuery, QObject *context,
                                         std::function<T(const cloud::QuerySnapshot &)> map,
                                         std::function<void(const T &)> onData, cloud::ErrorCallback onError)
{
    try {
        const cloud::Query query = makeQuery();
        return db().listen(
            query, context,
            [map = std::move(map), onData = std::move(onData), onError](const cloud::QuerySnapshot &s) {
                std::optional<T> value;
                try {
                    value = map(s);
                } catch (const Error &e) {
                    if (onError)
                        onError(e);
                    return;
                }
                onData(*value);
            },
            onError);
    } catch (const Error &e) {
        if (onError)
            onError(e);
        return {};
    }
}

cloud::ListenerRegistration streamDocs(const std::function<cloud::Query()> &makeQuery, QObject *context,
                                       DocsCallback onData, cloud::ErrorCallback onError);

// A live read of one document: none while it does not exist.
template <typename T>
cloud::ListenerRegistration streamDocMapped(const std::function<cloud::DocumentPath()> &makePath, QObject *context,
                                            std::function<T(const cloud::DocumentSnapshot &)> map,
                                            std::function<void(const std::optional<T> &)> onData,
                                            cloud::ErrorCallback onError)
{
    try {
        const cloud::DocumentPath path = makePath();
        return db().listen(
            path, context,
            [map = std::move(map), onData = std::move(onData), onError](const cloud::DocumentSnapshot &s) {
                if (!s.exists) {
                    onData(std::nullopt);
                    return;
                }
                std::optional<T> value;
                try {
                    value = map(s);
                } catch (const Error &e) {
                    if (onError)
                        onError(e);
                    return;
                }
                onData(value);
            },
            onError);
    } catch (const Error &e) {
        if (onError)
            onError(e);
        return {};
    }
}

cloud::ListenerRegistration streamDoc(const std::function<cloud::DocumentPath()> &makePath, QObject *context,
                                      DocCallback onData, cloud::ErrorCallback onError);

template <typename T>
QFuture<T> failedFuture(const Error &error)
{
    return QtFuture::makeExceptionalFuture<T>(error);
}

template <typename T>
struct FutureValue;
template <typename T>
struct FutureValue<QFuture<T>> {
    using type = T;
};

// Turns a synchronous lorvane::Error (a bad path) into a failed future.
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

}  // namespace lorvane::portal_detail
