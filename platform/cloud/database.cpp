/*
 * Builds the one-document writes and the count and sum reads of Database on its virtual commit()
 * and aggregate(). A WriteBatch only gathers operations in call order and returns itself so that
 * calls can be chained; it checks and writes nothing itself.
 */
#include "platform/cloud/database.h"

#include <QPromise>

namespace lorvane::cloud {

WriteBatch &WriteBatch::set(const DocumentPath &path, ValueMap data)
{
    ops_.append(WriteOperation{WriteKind::Set, path, std::move(data)});
    return *this;
}

WriteBatch &WriteBatch::merge(const DocumentPath &path, ValueMap data)
{
    ops_.append(WriteOperation{WriteKind::Merge, path, std::move(data)});
    return *this;
}

WriteBatch &WriteBatch::update(const DocumentPath &path, ValueMap data)
{
    ops_.append(WriteOperation{WriteKind::Update, path, std::move(data)});
    return *this;
}

WriteBatch &WriteBatch::remove(const DocumentPath &path)
{
    ops_.append(WriteOperation{WriteKind::Delete, path, {}});
    return *this;
}

QFuture<QString> Database::add(const CollectionPath &collection, ValueMap data)
{
    const QString id = newId();
    WriteBatch batch;
    // An Error thrown while the batch is built is put into the returned future, so a caller meets
    // it the same way as a failed commit and needs no try block of its own.
    try {
        batch.set(collection.doc(id), std::move(data));
    } catch (const Error &e) {
        QPromise<QString> failed;
        failed.start();
        failed.setException(e);
        failed.finish();
        return failed.future();
    }
    // The id was chosen before the write; a failed commit skips this continuation and passes its
    // error on.
    return commit(batch).then([id] { return id; });
}

QFuture<qint64> Database::count(const Query &query)
{
    return aggregate(query).then([](const AggregateSnapshot &a) { return a.count; });
}

QFuture<double> Database::sum(const Query &query, const QString &field)
{
    return aggregate(query, {field}).then([field](const AggregateSnapshot &a) { return a.sum(field); });
}

QFuture<void> Database::set(const DocumentPath &path, ValueMap data)
{
    return commit(WriteBatch().set(path, std::move(data)));
}

QFuture<void> Database::merge(const DocumentPath &path, ValueMap data)
{
    return commit(WriteBatch().merge(path, std::move(data)));
}

QFuture<void> Database::update(const DocumentPath &path, ValueMap data)
{
    return commit(WriteBatch().update(path, std::move(data)));
}

QFuture<void> Database::remove(const DocumentPath &path)
{
    return commit(WriteBatch().remove(path));
}

}  // namespace lorvane::cloud
