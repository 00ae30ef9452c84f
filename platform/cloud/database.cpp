#include "platform/cloud/database.h"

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
    try {
        batch.set(collection.doc(id), std::move(data));
    } catch (const Error &e) {
        QFutureInterface<QString> fi;
        fi.reportStarted();
        fi.reportException(e);
        fi.reportFinished();
        return fi.future();
    }
    return commit(batch).then([id] { return id; });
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
