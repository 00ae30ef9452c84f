// Declared indexes become PostgreSQL indexes over the order keys of their fields
// (see pg_query.h), one partial index per collection id, so that a query of one
// school's collection reads only that school's entries however many schools the
// platform holds. A collection index leads with the collection's path, a group
// index with the first field; both end with the path key, as results are ordered.
//
// They read a row's `index_keys`, which holds only the fields some index of the
// row's collection names, so that a write of any other field leaves the indexes
// alone. Which fields those are is kept in the schema (`indexed_fields`), never
// taken from one store's list: the database fills `index_keys` on every write
// (a trigger generated from that table), so replicas that declare different
// indexes, or an older one that knows nothing of `index_keys`, all keep every
// row right. The table only grows. A field joins it before its index is built;
// once no writer can still run the trigger from before (the concurrent build
// waits for them all), the rows written before are filled in and the field is
// marked ready; only then do queries read it from `index_keys`.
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
#include <QJsonArray>
#include <QJsonDocument>

#include <thread>

namespace lorvane::cloud::postgres {

namespace {

// How often a store looks whether another has finished building an index it
// needs too. It waits between statements, never inside one: a session waiting
// inside a statement holds a snapshot, which the other's build waits for.
constexpr auto kBuildLockRetry = std::chrono::milliseconds(50);

// How many rows one statement fills in `index_keys` for a field just indexed.
constexpr int kFillBatch = 1000;
// How often a store looks whether the writers it waits for have ended.
constexpr auto kWriterWaitRetry = std::chrono::milliseconds(10);

// The same definition gives the same name on every store, so that a replica
// declaring an index the other already built finds it there. An index of the
// same definition over `keys`, which older stores built, has a name of its own.
QByteArray declaredIndexName(const IndexDefinition &index, bool overIndexKeys)
{
    QByteArray text = overIndexKeys ? QByteArrayLiteral("index_keys") + '\0' : QByteArray();
    text += index.scope == IndexScope::CollectionGroup ? "group" : "collection";
    text += '\0' + index.collectionId.toUtf8();
    for (const OrderBy &f : index.fields) {
        text += '\0' + f.field.toUtf8();
        // Older stores meant to name the direction too, but a C string ends at
        // its first '\0': their names leave it out.
        if (overIndexKeys)
            text += QByteArray(f.direction == Direction::Ascending ? "\0a" : "\0d", 2);
    }
    return "declared_" + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(32);
}

IndexSpec declaredIndexSpec(PgConnection &c, const IndexDefinition &index)
{
    QByteArrayList columns;
    if (index.scope == IndexScope::Collection)
        columns.append("parent");
    for (const OrderBy &f : index.fields)
        columns.append("((index_keys ->> " + c.quoteLiteral(f.field) + ") COLLATE \"C\")"
                       + (f.direction == Direction::Descending ? " DESC" : ""));
    columns.append("path_key");
    return {declaredIndexName(index, true),
            "documents(" + columns.join(", ") + ") WHERE collection_id = " + c.quoteLiteral(index.collectionId), false};
}

// The index's fields, each once.
QJsonArray fieldsOf(const IndexDefinition &index)
{
    QJsonArray fields;
    for (const OrderBy &f : index.fields)
        if (!fields.contains(f.field))
            fields.append(f.field);
    return fields;
}

// As a statement's parameter.
QByteArray fieldsJson(const IndexDefinition &index)
{
    return QJsonDocument(fieldsOf(index)).toJson(QJsonDocument::Compact);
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

// Waits until every transaction that has written the documents table by now
// has ended, as a concurrent index build does before it starts: those are the
// only ones that may still run the trigger function as it was before.
void waitForWriters(PgConnection &c, const std::atomic<bool> *stop)
{
    const PgResult writers = c.exec("SELECT coalesce(json_agg(DISTINCT virtualtransaction), '[]') FROM pg_locks"
                                    " WHERE locktype = 'relation' AND relation = 'documents'::regclass AND granted"
                                    " AND mode IN ('RowExclusiveLock', 'ShareRowExclusiveLock', 'ExclusiveLock',"
                                    " 'AccessExclusiveLock') AND pid <> pg_backend_pid()");
    const QByteArray waited = writers.text(0, 0).toUtf8();
    for (;;) {
        throwIfStopped(stop);
        const PgResult left = c.exec("SELECT count(*) FROM pg_locks WHERE locktype = 'virtualxid'"
                                     " AND virtualxid IN (SELECT json_array_elements_text($1::json))",
                                     {waited});
        if (left.integer(0, 0) == 0)
            return;
        std::this_thread::sleep_for(kWriterWaitRetry);
    }
}

// Fills `index_keys` of the rows of `collectionId` written before `fields`
// joined the trigger's list, a batch a statement in the order of the paths, so
// that no statement holds many rows. Writing `keys` again runs the trigger.
void fillIndexKeys(PgConnection &c, const QString &collectionId, const QByteArray &fields, const std::atomic<bool> *stop)
{
    QByteArray after;
    for (;;) {
        throwIfStopped(stop);
        const PgResult r = c.exec(
            "WITH batch AS (SELECT path, path_key FROM documents WHERE collection_id = $1 AND path_key > coalesce($2, '')"
            "               ORDER BY path_key LIMIT $4::bigint),"
            " filled AS (UPDATE documents d SET keys = d.keys FROM batch b WHERE d.path = b.path"
            "            AND EXISTS (SELECT 1 FROM jsonb_array_elements_text($3::jsonb) f(name)"
            "                        WHERE d.keys ? f.name AND NOT coalesce(d.index_keys, '{}') ? f.name)"
            "            RETURNING 1)"  // runs, as every writing part of a statement does
            " SELECT (SELECT max(path_key) FROM batch), (SELECT count(*) FROM batch)",
            {collectionId.toUtf8(), after, fields, QByteArray::number(kFillBatch)});
        if (r.integer(0, 1) < kFillBatch)
            return;
        after = r.text(0, 0).toUtf8();
    }
}

}  // namespace

void writeIndexKeysFunction(PgConnection &c)
{
    // Names and collection ids are the schema's data: quoted by the server.
    c.exec("DO $do$ DECLARE body text; BEGIN"
           " SELECT coalesce('CASE NEW.collection_id ' || string_agg(format('WHEN %L THEN %s', collection_id, picked), ' ')"
           "                 || ' END', 'NULL') INTO body"
           " FROM (SELECT collection_id, 'jsonb_strip_nulls(' || string_agg(format('jsonb_build_object(%L, NEW.keys -> %L)',"
           "                 field, field), ' || ' ORDER BY field) || ')' AS picked"
           "       FROM indexed_fields GROUP BY collection_id) AS g;"
           " EXECUTE format('CREATE OR REPLACE FUNCTION documents_index_keys() RETURNS trigger LANGUAGE plpgsql AS %L',"
           "                'BEGIN NEW.index_keys := ' || body || '; RETURN NEW; END');"
           " END $do$");
}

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

void Store::createDeclaredIndexesNow(PgConnection &c)
{
    for (const IndexDefinition &index : std::as_const(options_.indexes))
        c.exec("INSERT INTO indexed_fields(collection_id, field, ready) SELECT $1, f, true"
               " FROM jsonb_array_elements_text($2::jsonb) AS f ON CONFLICT DO NOTHING",
               {index.collectionId.toUtf8(), fieldsJson(index)});
    writeIndexKeysFunction(c);
    for (const IndexDefinition &index : std::as_const(options_.indexes)) {
        createIndexNow(c, declaredIndexSpec(c, index));
        useIndexedFields(index);
    }
}

void Store::ensureDeclaredIndex(PgConnection &c, const IndexDefinition &index, const std::atomic<bool> *stop)
{
    const QByteArray collectionId = index.collectionId.toUtf8();
    const QByteArray fields = fieldsJson(index);
    // Most starts find every field there and ready: one look, no lock.
    const bool ready = c.exec("SELECT count(*) FROM indexed_fields WHERE collection_id = $1 AND ready"
                              " AND field IN (SELECT jsonb_array_elements_text($2::jsonb))",
                              {collectionId, fields})
                           .integer(0, 0)
        == fieldsOf(index).size();
    if (!ready) {
        // One store at a time rewrites the function, from the whole table, so
        // that two adding fields at once both find theirs in it.
        c.exec("BEGIN");
        try {
            c.exec("SELECT pg_advisory_xact_lock($1::bigint)", {QByteArray::number(schemaLock("indexed fields"))});
            const qint64 added = c.exec("WITH added AS (INSERT INTO indexed_fields(collection_id, field)"
                                        " SELECT $1, f FROM jsonb_array_elements_text($2::jsonb) AS f"
                                        " ON CONFLICT DO NOTHING RETURNING 1) SELECT count(*) FROM added",
                                        {collectionId, fields})
                                     .integer(0, 0);
            if (added > 0)
                writeIndexKeysFunction(c);
            c.exec("COMMIT");
        } catch (...) {
            try {
                c.exec("ROLLBACK");
            } catch (const Error &) {
            }
            throw;
        }
    }
    const IndexSpec wanted = declaredIndexSpec(c, index);
    const bool built = indexState(c, options_.schema, wanted.name) == IndexState::Valid;
    // A build waits for every writer that may still run the function from
    // before the fields joined it; without one, the store waits so itself.
    ensureIndexConcurrently(c, options_.schema, wanted, stop);
    if (!ready) {
        if (built)
            waitForWriters(c, stop);
        fillIndexKeys(c, index.collectionId, fields, stop);
        c.exec("UPDATE indexed_fields SET ready = true WHERE collection_id = $1 AND NOT ready"
               " AND field IN (SELECT jsonb_array_elements_text($2::jsonb))",
               {collectionId, fields});
    }
    // The index over `keys` slows every write of the collection and serves no
    // query of this store's; an older store starting again builds it anew.
    const QByteArray older = declaredIndexName(index, false);
    if (indexState(c, options_.schema, older) != IndexState::Missing) {
        throwIfStopped(stop);
        c.exec("DROP INDEX CONCURRENTLY IF EXISTS " + c.quoteIdentifier(options_.schema) + '.'
               + c.quoteIdentifier(QString::fromLatin1(older)));
    }
}

void Store::useIndexedFields(const IndexDefinition &index)
{
    std::lock_guard lock(indexedFieldsMutex_);
    auto fields = std::make_shared<IndexedFields>(*indexedFields_);
    for (const OrderBy &f : index.fields)
        fields->insert(indexedFieldKey(index.collectionId, f.field));
    indexedFields_ = std::move(fields);
}

std::shared_ptr<const IndexedFields> Store::indexedFields() const
{
    std::lock_guard lock(indexedFieldsMutex_);
    return indexedFields_;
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
    // The store joins its builds before it goes (stopIndexBuilds).
    build->thread = std::thread([this, build, promise, index]() mutable {
        try {
            PgConnection c(options_.connectionString);
            {
                std::lock_guard lock(build->m);
                throwIfStopped(&build->stop);
                build->cancel = c.canceller();
            }
            c.exec("SELECT set_config('search_path', $1::text, false)", {c.quoteIdentifier(options_.schema)});
            ensureDeclaredIndex(c, index, &build->stop);
            useIndexedFields(index);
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
