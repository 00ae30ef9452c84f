#pragma once

#include "platform/cloud/path.h"
#include "platform/cloud/value.h"

#include <QList>
#include <QString>
#include <optional>

namespace lorvane::cloud {

enum class FilterOp { Equal, In, Less, LessOrEqual, Greater, GreaterOrEqual };
enum class Direction { Ascending, Descending };

struct Filter {
    QString field;  // a top-level field name, or a dotted path into maps ("a.b")
    FilterOp op = FilterOp::Equal;
    Value value;    // for In: a list of at most 10 values
};

struct OrderBy {
    QString field;
    Direction direction = Direction::Ascending;
};

// An immutable description of a query. Filters are combined with AND. A query
// ordered by a field returns only documents holding that field; results are
// ordered by the order-by fields and then by document path, so they are
// deterministic. Malformed queries (an In with no value or more than 10, a
// non-positive limit) fail with "invalid-argument" when run.
class Query {
public:
    static Query collection(const CollectionPath &path);
    // Every collection with this id, anywhere in the database.
    static Query collectionGroup(const QString &collectionId);

    Query where(const QString &field, FilterOp op, const Value &value) const;
    Query whereEqualTo(const QString &field, const Value &value) const { return where(field, FilterOp::Equal, value); }
    Query whereIn(const QString &field, const ValueList &values) const { return where(field, FilterOp::In, Value(values)); }
    Query orderBy(const QString &field, Direction direction = Direction::Ascending) const;
    Query limit(int count) const;

    bool isCollectionGroup() const { return group_; }
    // For a collection query, its path; for a group query, invalid.
    const CollectionPath &collectionPath() const { return path_; }
    QString collectionId() const { return group_ ? groupId_ : path_.collectionId(); }
    const QList<Filter> &filters() const { return filters_; }
    const QList<OrderBy> &orders() const { return orders_; }
    std::optional<int> limitCount() const { return limit_; }

    QString debugString() const;

private:
    bool group_ = false;
    QString groupId_;
    CollectionPath path_;
    QList<Filter> filters_;
    QList<OrderBy> orders_;
    std::optional<int> limit_;
};

}  // namespace lorvane::cloud
