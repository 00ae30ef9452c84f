/*
 * Builds a description of a document query step by step: one of two starting points names the
 * source, and each further call returns an extended copy, so a partly built query can be shared
 * and refined in several directions.
 */
#include "platform/cloud/query.h"

#include <QStringList>

namespace lorvane::cloud {

Query Query::collection(const CollectionPath &path)
{
    Query q;
    q.path_ = path;
    return q;
}

Query Query::collectionGroup(const QString &collectionId)
{
    Query q;
    q.group_ = true;
    q.groupId_ = collectionId;
    return q;
}

Query Query::where(const QString &field, FilterOp op, const Value &value) const
{
    Query q = *this;
    q.filters_.append(Filter{field, op, value});
    return q;
}

Query Query::orderBy(const QString &field, Direction direction) const
{
    Query q = *this;
    q.orders_.append(OrderBy{field, direction});
    return q;
}

// Unlike filters and orders, which accumulate, a later limit replaces the earlier one:
// limit(10).limit(5) keeps 5.
Query Query::limit(int count) const
{
    Query q = *this;
    q.limit_ = count;
    return q;
}

QString Query::debugString() const
{
    // Indexed by the operator's numeric value, so the order here must match FilterOp's.
    static const char *ops[] = {"==", "in", "<", "<=", ">", ">="};
    QString out = group_ ? QStringLiteral("group(%1)").arg(groupId_) : path_.toString();
    for (const Filter &f : filters_)
        out += QStringLiteral(" where %1 %2 %3").arg(f.field, QString::fromLatin1(ops[int(f.op)]), f.value.debugString());
    for (const OrderBy &o : orders_)
        out += QStringLiteral(" order by %1 %2").arg(o.field, o.direction == Direction::Ascending ? QStringLiteral("asc") : QStringLiteral("desc"));
    // Tests whether a limit was set, not its value: limit(0) still prints " limit 0".
    if (limit_)
        out += QStringLiteral(" limit %1").arg(*limit_);
    return out;
}

}  // namespace lorvane::cloud
