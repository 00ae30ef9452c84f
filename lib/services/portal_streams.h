#pragma once

// Plumbing shared by the portal data services (teacher, student, parent,
// organisation, transfer and operator); not for other users.

#include "lib/models/firestore_doc.h"
#include "lib/services/portal_plumbing.h"
#include "platform/cloud/database.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"

#include <QFuture>
#include <QList>
#include <functional>
#include <optional>

namespace lorvane::portal_detail {

using portal_plumbing::DocCallback;
using portal_plumbing::DocsCallback;
using portal_plumbing::db;
using portal_plumbing::guarded;
using portal_plumbing::streamDoc;
using portal_plumbing::streamDocs;
using portal_plumbing::toDocs;
using portal_plumbing::uiScope;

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

}  // namespace lorvane::portal_detail
