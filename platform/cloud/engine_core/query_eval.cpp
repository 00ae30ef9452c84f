/*
 * Decides which documents and collections a query reads, and rejects queries and index definitions
 * that cannot be used. A caller pairs queryCovers, which looks only at the collection, with
 * documentMatches, which looks only at the fields; the latter runs filterMatches per filter, and
 * both find values through lookupField. The matching functions do not validate again, so a query
 * should pass validateQuery first. The functions keep no state and report bad input by throwing
 * Error.
 */
#include "platform/cloud/engine_core/query_eval.h"

#include "platform/core/error.h"

#include <cmath>

namespace lorvane::cloud::engine_core {

namespace {

// Searches depth first, so a marker buried in [1, {"a": marker}] is found through the list and
// then the map.
bool containsSentinel(const Value &v)
{
    if (v.isSentinel())
        return true;
    if (v.isList()) {
        for (const Value &e : v.toList())
            if (containsSentinel(e))
                return true;
    } else if (v.isMap()) {
        for (const Value &e : v.toMap())
            if (containsSentinel(e))
                return true;
    }
    return false;
}

bool isNaN(const Value &v)
{
    return v.isDouble() && std::isnan(v.toDouble());
}

// Integers and doubles form one class, so 3 can be ranged against 2.5; other values need the
// identical type.
bool sameTypeClass(const Value &a, const Value &b)
{
    if (a.isNumber() && b.isNumber())
        return true;
    return a.type() == b.type();
}

}  // namespace

// The pointer leads into `data` and holds only while that map lives unchanged.
const Value *lookupField(const ValueMap &data, const QString &field)
{
    auto it = data.constFind(field);
    if (it != data.cend())
        return &it.value();
    if (!field.contains(QLatin1Char('.')))
        return nullptr;
    // For "a.b" the first pass takes "a" and moves `start` to 2; the second finds no further dot
    // and returns the value of "b" in the inner map.
    const ValueMap *map = &data;
    const Value *current = nullptr;
    qsizetype start = 0;
    while (true) {
        const qsizetype dot = field.indexOf(QLatin1Char('.'), start);
        const QString part = field.mid(start, dot < 0 ? -1 : dot - start);
        auto found = map->constFind(part);
        if (found == map->cend())
            return nullptr;
        current = &found.value();
        if (dot < 0)
            return current;
        // More path remains, so a value that is not a map counts as absent.
        if (!current->isMap())
            return nullptr;
        map = &current->toMap();
        start = dot + 1;
    }
}

void validateQuery(const Query &query)
{
    // Throws, so the first broken rule ends the validation.
    const auto fail = [](const QString &message) { throw Error(errc::InvalidArgument, message); };
    if (query.isCollectionGroup()) {
        if (query.collectionId().isEmpty() || query.collectionId().contains(QLatin1Char('/')))
            fail(QStringLiteral("A collection group needs a collection id without \"/\"."));
    } else if (!query.collectionPath().isValid()) {
        fail(QStringLiteral("The query has no collection."));
    }
    for (const Filter &f : query.filters()) {
        if (f.field.isEmpty())
            fail(QStringLiteral("A filter needs a field."));
        if (containsSentinel(f.value))
            fail(QStringLiteral("A write marker cannot be used in a filter."));
        if (f.op == FilterOp::In) {
            // The list test comes first because the size checks read the value as a list.
            if (!f.value.isList() || f.value.toList().isEmpty() || f.value.toList().size() > 10)
                fail(QStringLiteral("An \"in\" filter needs between 1 and 10 values."));
        }
    }
    for (const OrderBy &o : query.orders()) {
        if (o.field.isEmpty())
            fail(QStringLiteral("An order needs a field."));
    }
    // No limit at all passes; 0 and negative ones fail.
    if (query.limitCount() && *query.limitCount() <= 0)
        fail(QStringLiteral("A limit must be positive."));
}

bool filterMatches(const Filter &filter, const ValueMap &data)
{
    // An absent field fails the filter whatever its operator, even equality with null.
    const Value *v = lookupField(data, filter.field);
    if (!v)
        return false;
    switch (filter.op) {
    case FilterOp::Equal:
        return Value::queryEquals(*v, filter.value);
    case FilterOp::In:
        for (const Value &candidate : filter.value.toList())
            if (Value::queryEquals(*v, candidate))
                return true;
        return false;
    case FilterOp::Less:
    case FilterOp::LessOrEqual:
    case FilterOp::Greater:
    case FilterOp::GreaterOrEqual: {
        // Ranges compare within one type class only, and NaN is in no range.
        if (!sameTypeClass(*v, filter.value) || isNaN(*v) || isNaN(filter.value))
            return false;
        const auto c = Value::compare(*v, filter.value);
        switch (filter.op) {
        case FilterOp::Less: return c < 0;
        case FilterOp::LessOrEqual: return c <= 0;
        case FilterOp::Greater: return c > 0;
        default: return c >= 0;
        }
    }
    }
    return false;
}

// The limit plays no part: with a limit of 5, a sixth matching document still gives true.
bool documentMatches(const Query &query, const ValueMap &data)
{
    for (const Filter &f : query.filters())
        if (!filterMatches(f, data))
            return false;
    for (const OrderBy &o : query.orders())
        if (!lookupField(data, o.field))
            return false;
    return true;
}

bool queryCovers(const Query &query, const CollectionPath &collection)
{
    // Only the id is compared, so collections under different parents are covered alike.
    if (query.isCollectionGroup())
        return collection.collectionId() == query.collectionId();
    return collection == query.collectionPath();
}

void checkIndexDefinition(const IndexDefinition &index)
{
    if (index.collectionId.isEmpty() || index.collectionId.contains(QLatin1Char('/')) || index.fields.isEmpty())
        throw Error(errc::InvalidArgument, QStringLiteral("An index needs a collection id and at least one field."));
    for (const OrderBy &f : index.fields)
        if (f.field.isEmpty())
            throw Error(errc::InvalidArgument, QStringLiteral("An index field needs a name."));
}

}  // namespace lorvane::cloud::engine_core
