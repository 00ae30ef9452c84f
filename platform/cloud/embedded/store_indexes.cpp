// The embedded store's field indexes: which are declared, building one over
// the documents already stored, and keeping its entries in step with writes.
#include "platform/cloud/embedded/store_impl.h"

#include "platform/cloud/engine_core/codec.h"
#include "platform/cloud/engine_core/query_eval.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace lorvane::cloud::embedded::internal {

namespace {

QString indexFieldsText(const QList<OrderBy> &fields)
{
    QJsonArray arr;
    for (const OrderBy &f : fields)
        arr.append(QJsonArray{f.field, f.direction == Direction::Ascending ? QStringLiteral("asc") : QStringLiteral("desc")});
    return QString::fromUtf8(QJsonDocument(arr).toJson(QJsonDocument::Compact));
}

QList<OrderBy> indexFieldsFromText(const QString &text)
{
    QList<OrderBy> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(text.toUtf8()).array()) {
        const QJsonArray pair = v.toArray();
        out.append(OrderBy{pair.at(0).toString(),
                           pair.at(1).toString() == QLatin1String("desc") ? Direction::Descending : Direction::Ascending});
    }
    return out;
}

// The key of one document in one index, or nothing when it lacks a field.
std::optional<QByteArray> indexKey(const StoredIndex &index, const ValueMap &data)
{
    QByteArray key;
    for (const OrderBy &f : index.def.fields) {
        const Value *v = lookupField(data, f.field);
        if (!v)
            return std::nullopt;
        appendIndexKey(key, *v, f.direction);
    }
    return key;
}

}  // namespace

void Store::loadIndexes()
{
    QList<StoredIndex> loaded;
    Statement s(*statements_, "SELECT id, collection_id, scope, fields FROM field_indexes ORDER BY id");
    qint64 stamp = 0;
    while (s.step()) {
        StoredIndex index;
        index.id = s.integer(0);
        index.def.collectionId = s.text(1);
        index.def.scope = s.integer(2) == 1 ? IndexScope::CollectionGroup : IndexScope::Collection;
        index.def.fields = indexFieldsFromText(s.text(3));
        stamp = std::max(stamp, index.id);
        loaded.append(std::move(index));
    }
    indexes_ = std::move(loaded);
    indexStamp_ = stamp * 100000 + indexes_.size();
}

void Store::refreshIndexesIfChanged()
{
    // Another process may have declared an index; every writer must keep it.
    Statement s(*statements_, "SELECT coalesce(max(id), 0), count(*) FROM field_indexes");
    s.step();
    if (s.integer(0) * 100000 + s.integer(1) != indexStamp_)
        loadIndexes();
}

QFuture<void> Store::addIndex(const IndexDefinition &index)
{
    checkIndexDefinition(index);
    // Queued like every other job, so every later read and write sees the index.
    return thread_.submit<void>([this, index] {
        try {
            buildIndex(index);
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
    execute(db_, "BEGIN IMMEDIATE");
    try {
        const QString fieldsText = indexFieldsText(index.fields);
        const qint64 scope = index.scope == IndexScope::CollectionGroup ? 1 : 0;
        qint64 id = 0;
        {
            Statement s(*statements_, "SELECT id FROM field_indexes WHERE collection_id = ? AND scope = ? AND fields = ?");
            s.bind(1, index.collectionId).bind(2, scope).bind(3, fieldsText);
            if (s.step())
                id = s.integer(0);
        }
        if (id == 0) {
            {
                Statement s(*statements_, "INSERT INTO field_indexes(collection_id, scope, fields) VALUES(?, ?, ?)");
                s.bind(1, index.collectionId).bind(2, scope).bind(3, fieldsText).run();
                id = sqlite3_last_insert_rowid(db_);
            }
            StoredIndex stored{id, index};
            Statement s(*statements_,
                        "SELECT c.id, c.path, d.id, d.data FROM collections c JOIN documents d ON d.parent = c.id"
                        " WHERE c.collection_id = ?");
            s.bind(1, index.collectionId);
            while (s.step()) {
                qsizetype size = 0;
                const char *bytes = s.blob(3, &size);
                const ValueMap data = decodeDocument(bytes, size);
                writeIndexEntries(stored, s.integer(0), s.text(1), escapePathSegment(s.text(2)), nullptr, &data);
            }
        }
        execute(db_, "COMMIT");
    } catch (...) {
        rollbackWrite();
        throw;
    }
    loadIndexes();
}

// An entry of a collection index is scoped to its collection and refers to the
// document by its escaped id; one of a group index refers to it by its full path.
// Either way equal keys sort by path, as results do.
void Store::writeIndexEntries(const StoredIndex &index, qint64 parentKey, const QString &parentText,
                              const QString &escapedId, const ValueMap *before, const ValueMap *after)
{
    const std::optional<QByteArray> oldKey = before ? indexKey(index, *before) : std::nullopt;
    const std::optional<QByteArray> newKey = after ? indexKey(index, *after) : std::nullopt;
    if (oldKey == newKey)
        return;
    const bool group = index.def.scope == IndexScope::CollectionGroup;
    const qint64 scope = group ? 0 : parentKey;
    const QByteArray ref = pathSortKey(group ? parentText + QLatin1Char('/') + escapedId : escapedId);
    if (oldKey) {
        Statement s(*statements_, "DELETE FROM index_entries WHERE index_id = ? AND scope = ? AND key = ? AND ref = ?");
        s.bind(1, index.id).bind(2, scope).bindBlobStatic(3, *oldKey).bindBlobStatic(4, ref).run();
    }
    if (newKey) {
        Statement s(*statements_, "INSERT OR IGNORE INTO index_entries(index_id, scope, key, ref) VALUES(?, ?, ?, ?)");
        s.bind(1, index.id).bind(2, scope).bindBlobStatic(3, *newKey).bindBlobStatic(4, ref).run();
    }
}

}  // namespace lorvane::cloud::embedded::internal
