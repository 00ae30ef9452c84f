// Declared indexes become PostgreSQL indexes over the order keys of their fields
// (see pg_query.h), one partial index per collection id, so that a query of one
// school's collection reads only that school's entries however many schools the
// platform holds. A collection index leads with the collection's path, a group
// index with the first field; both end with the path key, as results are ordered.
//
// The database is shared and live: an index is built CONCURRENTLY, which lets
// every writer go on while it is built, and runs on a connection of its own so
// that this store's reads and writes do not queue behind it. A concurrent build
// that breaks off (the server or the session ended, it was cancelled) leaves an
// INVALID index behind, which PostgreSQL keeps up to date but never reads: one
// found so is dropped and built again.
#include "platform/cloud/postgres/pg_store.h"

#include "platform/cloud/engine_core/query_eval.h"
#include "platform/core/futures.h"

#include <QCryptographicHash>
#include <QDebug>

#include <thread>

namespace lorvane::cloud::postgres {

namespace {

// How often a store looks whether another has finished building an index it
// needs too. It waits between statements, never inside one: a session waiting
// inside a statement holds a snapshot, which the other's build waits for.
constexpr auto kBuildLockRetry = std::chrono::milliseconds(50);

// The same definition gives the same name on every store, so that a replica
// declaring an index the other already built finds it there.
QByteArray declaredIndexName(const IndexDefinition &index)
{
    QByteArray text = index.scope == IndexScope::CollectionGroup ? "group" : "collection";
    text += '\0' + index.collectionId.toUtf8();
    for (const OrderBy &f : index.fields)
        text += '\0' + f.field.toUtf8() + (f.direction == Direction::Ascending ? "\0a" : "\0d");
    return "declared_" + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(32);
}

IndexSpec declaredIndexSpec(PgConnection &c, const IndexDefinition &index)
{
    QByteArrayList columns;
    if (index.scope == IndexScope::Collection)
        columns.append("parent");
    for (const OrderBy &f : index.fields)
        columns.append("((keys ->> " + c.quoteLiteral(f.field) + ") COLLATE \"C\")"
                       + (f.direction == Direction::Descending ? " DESC" : ""));
    columns.append("path_key");
    return {declaredIndexName(index),
            "documents(" + columns.join(", ") + ") WHERE collection_id = " + c.quoteLiteral(index.collectionId), false};
}

enum class IndexState { Missing, Invalid, Valid };

IndexState indexState(PgConnection &c, const QString &schema, const QByteArray &name)
{
    const PgResult r = c.exec("SELECT i.indisvalid FROM pg_index i JOIN pg_class x ON x.oid = i.indexrelid"
                              " JOIN pg_namespace n ON n.oid = x.relnamespace WHERE n.nspname = $1 AND x.relname = $2",
                              {schema.toUtf8(), name});
    if (r.rows() == 0)
        return IndexState::Missing;
    return r.text(0, 0) == QLatin1String("t") ? IndexState::Valid : IndexState::Invalid;
}

// One index of one schema, one builder at a time across every store.
qint64 buildLockKey(const QString &schema, const QByteArray &name)
{
    const QByteArray digest =
        QCryptographicHash::hash("index build" + QByteArray(1, '\0') + schema.toUtf8() + '\0' + name, QCryptographicHash::Sha256);
    quint64 key = 0;
    for (int i = 0; i < 8; ++i)
        key = (key << 8) | quint8(digest[i]);
    return qint64(key);
}

void throwIfStopped(const std::atomic<bool> *stop)
{
    if (stop && stop->load())
        throw Error(errc::Unavailable, QStringLiteral("The store is closed."));
}

}  // namespace

void ensureIndexConcurrently(PgConnection &c, const QString &schema, const IndexSpec &index, const std::atomic<bool> *stop)
{
    // Most starts find every index there: a look at the catalogue, no lock taken.
    if (indexState(c, schema, index.name) == IndexState::Valid)
        return;
    const QByteArray key = QByteArray::number(buildLockKey(schema, index.name));
    for (;;) {
        throwIfStopped(stop);
        if (c.exec("SELECT pg_try_advisory_lock($1::bigint)", {key}).text(0, 0) == QLatin1String("t"))
            break;
        std::this_thread::sleep_for(kBuildLockRetry);
    }
    const QByteArray qualified = c.quoteIdentifier(schema) + '.' + c.quoteIdentifier(QString::fromLatin1(index.name));
    const QByteArray create = QByteArray("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX CONCURRENTLY "
        + c.quoteIdentifier(QString::fromLatin1(index.name)) + " ON " + index.definition;
    try {
        // Another store may have built it while this one waited.
        const IndexState state = indexState(c, schema, index.name);
        if (state != IndexState::Valid) {
            if (state == IndexState::Invalid) {
                qWarning().noquote() << "The index" << index.name << "of" << schema
                                     << "was left unfinished by a build that broke off; it is built again.";
                throwIfStopped(stop);
                c.exec("DROP INDEX CONCURRENTLY IF EXISTS " + qualified);
            }
            throwIfStopped(stop);
            try {
                c.exec(create.constData());
            } catch (const Error &) {
                // What it left behind is dropped now if it can be, else found by
                // the next build.
                if (!(stop && stop->load())) {
                    try {
                        c.exec("DROP INDEX CONCURRENTLY IF EXISTS " + qualified);
                    } catch (const Error &) {
                    }
                }
                throw;
            }
        }
    } catch (...) {
        try {
            c.exec("SELECT pg_advisory_unlock($1::bigint)", {key});
        } catch (const Error &) {
            // A lost session took its locks with it.
        }
        throw;
    }
    c.exec("SELECT pg_advisory_unlock($1::bigint)", {key});
}

void createIndexNow(PgConnection &c, const IndexSpec &index)
{
    c.exec(QByteArray("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX IF NOT EXISTS "
           + c.quoteIdentifier(QString::fromLatin1(index.name)) + " ON " + index.definition);
}

QList<IndexSpec> Store::tableIndexSpecs()
{
    return {
        {"documents_by_parent", "documents(parent, path_key)", false},
        {"documents_by_group", "documents(collection_id, path_key)", false},
        {"changes_in_order", "changes(xid, pos)", true},
        {"applied_writes_by_age", "applied_writes(applied_at)", false},
    };
}

QList<IndexSpec> Store::declaredIndexSpecs(PgConnection &c) const
{
    QList<IndexSpec> specs;
    for (const IndexDefinition &index : options_.indexes)
        specs.append(declaredIndexSpec(c, index));
    return specs;
}

QFuture<void> Store::addIndex(const IndexDefinition &index)
{
    engine_core::checkIndexDefinition(index);

    HomePromise<void> promise;
    promise.start();
    QFuture<void> future = promise.future();
    auto build = std::make_shared<IndexBuild>();
    std::lock_guard lock(buildsMutex_);
    // Builds done with are let go as new ones come.
    for (auto it = builds_.begin(); it != builds_.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = builds_.erase(it);
        } else {
            ++it;
        }
    }
    builds_.push_back(build);
    build->thread = std::thread([build, promise, index, connection = options_.connectionString,
                                 schema = options_.schema]() mutable {
        try {
            PgConnection c(connection);
            {
                std::lock_guard lock(build->m);
                throwIfStopped(&build->stop);
                build->cancel = c.canceller();
            }
            c.exec("SELECT set_config('search_path', $1::text, false)", {c.quoteIdentifier(schema)});
            ensureIndexConcurrently(c, schema, declaredIndexSpec(c, index), &build->stop);
        } catch (const Error &e) {
            qWarning().noquote() << "The index of" << index.collectionId << "could not be built:" << e.message();
            promise.setException(std::current_exception());
        } catch (...) {
            promise.setException(std::current_exception());
        }
        promise.finish();
        build->done = true;
    });
    return future;
}

void Store::stopIndexBuilds()
{
    std::vector<std::shared_ptr<IndexBuild>> builds;
    {
        std::lock_guard lock(buildsMutex_);
        builds.swap(builds_);
    }
    // A build broken off here leaves its index to the next build to finish.
    for (const auto &build : builds) {
        std::lock_guard lock(build->m);
        build->stop = true;
        if (build->cancel)
            build->cancel();
    }
    for (const auto &build : builds)
        build->thread.join();
}

}  // namespace lorvane::cloud::postgres
