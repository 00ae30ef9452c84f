#pragma once

#include "platform/cloud/query.h"
#include "platform/cloud/snapshot.h"
#include "platform/core/error.h"

#include <QHash>
#include <QList>
#include <compare>
#include <functional>
#include <optional>

namespace lorvane::cloud::engine_core {

// One changed document as a live query sees it: its state after the commit (nullopt = deleted).
struct ChangedDocument {
    DocumentPath path;
    std::optional<DocumentSnapshot> after;
};

// The kept result of a live query. Each commit's changes are applied by looking
// only at the changed documents, so the result always equals a fresh run of the
// query without reading or sorting the rest again. The order is the store's:
// by the order-by fields (Value::compare, each document holds them all), then by
// the canonical text of the document's path, by UTF-16 code unit.
//
// A limited query keeps only its window; what lies past it is unknown. While the
// window holds every matching document (fewer than the limit, or filled by
// documents that entered it here) any change can be applied; once documents may
// lie beyond it, a document leaving the window, or moving to its end, leaves a
// gap only a fresh run can fill: apply() then answers NeedsRequery.
class LiveQueryResult {
public:
    explicit LiveQueryResult(Query query);

    const Query &query() const { return query_; }

    // A full run's result, already ordered; `pathTexts`, when given, holds the
    // canonical text of each document's path, so that it is not made again.
    void reset(QList<DocumentSnapshot> documents, const QStringList &pathTexts = {});
    const QList<DocumentSnapshot> &documents() const { return documents_; }

    enum class Outcome { Unchanged, Changed, NeedsRequery };
    // `listed` says which documents the result may hold at all (a client's group
    // query holds only those its access policy speaks for); changes to others are
    // passed over. After NeedsRequery the kept result is no longer trusted: every
    // apply() answers NeedsRequery until the next reset(). A commit names each
    // document once; were one named twice, a change undone within the same call
    // could still answer Changed.
    Outcome apply(const QList<ChangedDocument> &changes,
                  const std::function<bool(const DocumentPath &)> &listed = {});

private:
    // A document's place in the order: its order-by values, then its path text.
    struct SortKey {
        QList<Value> values;
        QString path;
    };
    enum class Step { Unchanged, Changed, NeedsRequery };
    Step applyOne(const QString &pathText, const ChangedDocument &change);
    SortKey sortKey(const ValueMap &data, const QString &pathText) const;
    // Where a document with this key belongs among [from, to), by binary search.
    qsizetype lowerBound(qsizetype from, qsizetype to, const SortKey &key) const;
    // The order of the document at `index` against `key`.
    std::strong_ordering compareAt(qsizetype index, const SortKey &key) const;
    qsizetype indexOf(const QString &pathText) const;
    bool windowFull() const;
    void insertAt(qsizetype index, SortKey key, DocumentSnapshot snapshot);
    void removeAt(qsizetype index);
    // Moves the document at `from` to `to` (an index of the list without it),
    // shifting only the documents in between.
    void moveTo(qsizetype from, qsizetype to, SortKey key, DocumentSnapshot snapshot);

    Query query_;
    QList<DocumentSnapshot> documents_;
    // The sort key of documents_[i], so that a search reads no document's fields.
    QList<SortKey> keys_;
    // The data of each document in the result by path text, to find it again.
    QHash<QString, ValueMap> members_;
    // No matching document lies outside the result (always so without a limit).
    bool complete_ = true;
    bool stale_ = false;
};

}  // namespace lorvane::cloud::engine_core
