// Declared indexes become PostgreSQL indexes over the order keys of their fields
// (see pg_query.h), one partial index per collection id, so that a query of one
// school's collection reads only that school's entries however many schools the
// platform holds. A collection index leads with the collection's path, a group
// index with the first field; both end with the path key, as results are ordered.
#include "platform/cloud/postgres/pg_store.h"

#include <QCryptographicHash>
#include <QDebug>

namespace lorvane::cloud::postgres {

namespace {

// The same definition gives the same name on every store, so that a replica
// declaring an index the other already built finds it there.
QByteArray indexName(const IndexDefinition &index)
{
    QByteArray text = index.scope == IndexScope::CollectionGroup ? "group" : "collection";
    text += '\0' + index.collectionId.toUtf8();
    for (const OrderBy &f : index.fields)
        text += '\0' + f.field.toUtf8() + (f.direction == Direction::Ascending ? "\0a" : "\0d");
    return "declared_" + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(32);
}

}  // namespace

QFuture<void> Store::addIndex(const IndexDefinition &index)
{
    if (index.collectionId.isEmpty() || index.collectionId.contains(QLatin1Char('/')) || index.fields.isEmpty())
        throw Error(errc::InvalidArgument, QStringLiteral("An index needs a collection id and at least one field."));
    for (const OrderBy &f : index.fields)
        if (f.field.isEmpty())
            throw Error(errc::InvalidArgument, QStringLiteral("An index field needs a name."));
    // Queued like every other job, so every later read and write sees the index.
    return thread_.submit<void>([weak = weak_from_this(), index] {
        const auto self = weak.lock();
        if (!self)
            throw Error(errc::Unavailable, QStringLiteral("The store is closed."));
        try {
            self->buildIndex(index);
        } catch (const Error &e) {
            qWarning().noquote() << "The index of" << index.collectionId << "could not be built:" << e.message();
            throw;
        }
    });
}

void Store::buildIndex(const IndexDefinition &index)
{
    if (inTransaction_)
        throw Error(errc::FailedPrecondition, QStringLiteral("An index cannot be added inside a transaction."));
    PgConnection &c = db();
    QByteArrayList columns;
    if (index.scope == IndexScope::Collection)
        columns.append("parent");
    for (const OrderBy &f : index.fields)
        columns.append("((keys ->> " + c.quoteLiteral(f.field) + ") COLLATE \"C\")"
                       + (f.direction == Direction::Descending ? " DESC" : ""));
    columns.append("path_key");
    const QByteArray sql = "CREATE INDEX IF NOT EXISTS " + c.quoteIdentifier(QString::fromLatin1(indexName(index)))
        + " ON documents(" + columns.join(", ") + ") WHERE collection_id = " + c.quoteLiteral(index.collectionId);
    c.exec("SELECT pg_advisory_lock($1::bigint)", {QByteArray::number(kSetupLock)});
    try {
        c.exec(sql.constData());
    } catch (...) {
        try {
            c.exec("SELECT pg_advisory_unlock($1::bigint)", {QByteArray::number(kSetupLock)});
        } catch (const Error &) {
            // A lost session took its locks with it.
        }
        throw;
    }
    c.exec("SELECT pg_advisory_unlock($1::bigint)", {QByteArray::number(kSetupLock)});
}

}  // namespace lorvane::cloud::postgres
