/*
 * Turns a query into one parameterised SELECT over the documents table, and computes the hex keys
 * by which stored rows and query operands are compared. translate validates the query, then writes
 * its conditions, order and limit in turn, passing each operand through SqlQuery::bind, which
 * hands back the numbered placeholder to put in the text. Text and parameters therefore grow
 * together and in step. fieldKeys and the filters share keyText, so a stored value and an asked
 * one encode alike.
 */
#include "platform/cloud/postgres/pg_query.h"

#include "platform/cloud/engine_core/codec.h"
#include "platform/cloud/engine_core/query_eval.h"

#include <cmath>
#include <limits>

namespace lorvane::cloud::postgres {

namespace {

// Goes depth first and names a map before what it holds: {a: {b: 1}} gives "a", then "a.b". Only
// maps are entered, so a list gets a name for itself but none for its elements.
void collectFieldNames(const ValueMap &map, const QString &prefix, QStringList &out)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString name = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key();
        out.append(name);
        if (it.value().isMap())
            collectFieldNames(it.value().toMap(), name, out);
    }
}

// Each call binds the field name anew. A document without the field yields NULL here, which no
// comparison matches, so filters leave it out.
QByteArray fieldKeyExpr(SqlQuery &q, const QString &field, const QString &collectionId, const IndexedFields &indexed)
{
    const char *column = indexed.contains(indexedFieldKey(collectionId, field)) ? "index_keys" : "keys";
    return "(" + QByteArray(column) + " ->> " + q.bind(field.toUtf8()) + ") COLLATE \"C\"";
}

void appendFilter(SqlQuery &q, const Filter &f, const QString &collectionId, const IndexedFields &indexed)
{
    // NaN is in no range (its key sorts below minus infinity's). Nothing is bound
    // for such a filter: a parameter the text never uses has no type.
    const bool isRange = f.op != FilterOp::Equal && f.op != FilterOp::In;
    if (isRange && f.value.isDouble() && std::isnan(f.value.toDouble())) {
        q.sql += " AND false";
        return;
    }
    const QByteArray key = fieldKeyExpr(q, f.field, collectionId, indexed);
    switch (f.op) {
    case FilterOp::Equal:
        q.sql += " AND " + key + " = " + q.bind(keyText(f.value));
        return;
    case FilterOp::In: {
        QByteArrayList candidates;
        for (const Value &v : f.value.toList())
            candidates.append(q.bind(keyText(v)));
        q.sql += " AND " + key + " IN (" + candidates.join(", ") + ")";
        return;
    }
    default:
        break;
    }
    // Ranges compare within the value's type class (numbers form one).
    const QByteArray typeByte(1, engine_core::indexTypeByte(f.value));
    // A bare type byte sorts before the longer keys that begin with it. Numbers start at minus
    // infinity's key instead, which keeps NaN out of "less than" filters.
    const QByteArray lowest = f.value.isNumber() ? keyText(Value(-std::numeric_limits<double>::infinity()))
                                                 : typeByte.toHex();
    const QByteArray above = engine_core::prefixSuccessor(typeByte).toHex();
    const QByteArray value = keyText(f.value);
    switch (f.op) {
    case FilterOp::Less:
        q.sql += " AND " + key + " >= " + q.bind(lowest) + " AND " + key + " < " + q.bind(value);
        break;
    case FilterOp::LessOrEqual:
        q.sql += " AND " + key + " >= " + q.bind(lowest) + " AND " + key + " <= " + q.bind(value);
        break;
    case FilterOp::Greater:
        q.sql += " AND " + key + " > " + q.bind(value);
        break;
    case FilterOp::GreaterOrEqual:
        q.sql += " AND " + key + " >= " + q.bind(value);
        break;
    default:
        break;
    }
    // Without this end, "greater than" would run on into the type classes that sort later. An
    // empty bound is left out because no text sorts below the empty string, so the filter would
    // match nothing.
    if ((f.op == FilterOp::Greater || f.op == FilterOp::GreaterOrEqual) && !above.isEmpty())
        q.sql += " AND " + key + " < " + q.bind(above);
}

}  // namespace

// Hex keeps the byte order, since each byte takes two digits and '0'-'9' sort before 'a'-'f': 0x0a
// becomes "0a", ahead of "10" for 0x10.
QByteArray keyText(const Value &value)
{
    QByteArray key;
    engine_core::appendIndexKey(key, value);
    return key.toHex();
}

QJsonObject fieldKeys(const ValueMap &data)
{
    QStringList names;
    collectFieldNames(data, QString(), names);
    QJsonObject keys;
    // A name may be listed twice, as with a literal "a.b" beside {a: {b: 2}}. Both lookups resolve
    // alike, so the second insert changes nothing.
    for (const QString &name : std::as_const(names))
        if (const Value *v = engine_core::lookupField(data, name))
            keys.insert(name, QString::fromLatin1(keyText(*v)));
    return keys;
}

QByteArray pathKey(const QString &pathText)
{
    return engine_core::pathSortKey(pathText).toHex();
}

// The zero character keeps the two parts distinct: without it, "ab" with "c" and "a" with "bc"
// would give the same key.
QString indexedFieldKey(const QString &collectionId, const QString &field)
{
    return collectionId + QChar(0) + field;
}

// The text of columns goes in as SQL, unbound, so it has to be fixed by the caller and not built
// from input.
SqlQuery translate(const Query &query, const QByteArray &columns, const IndexedFields &indexed)
{
    engine_core::validateQuery(query);
    SqlQuery q;
    q.sql = "SELECT " + columns + " FROM documents WHERE ";
    // The collection id, implied by a collection's path, lets the planner use
    // the declared indexes, which are partial per collection id.
    if (!query.isCollectionGroup())
        q.sql += "parent = " + q.bind(query.collectionPath().toString().toUtf8()) + " AND ";
    q.sql += "collection_id = " + q.bind(query.collectionId().toUtf8());
    for (const Filter &f : query.filters())
        appendFilter(q, f, query.collectionId(), indexed);
    QByteArrayList order;
    for (const OrderBy &o : query.orders()) {
        // A query ordered by a field returns only documents holding it.
        const QByteArray key = fieldKeyExpr(q, o.field, query.collectionId(), indexed);
        q.sql += " AND " + key + " IS NOT NULL";
        order.append(key + (o.direction == Direction::Ascending ? " ASC" : " DESC"));
    }
    // Ends ties between equal keys, so that a limit cuts at a definite row.
    order.append("path_key");
    q.sql += " ORDER BY " + order.join(", ");
    // bind casts its placeholder to text, hence the second cast: a fourth parameter reads
    // "$4::text::bigint".
    if (query.limitCount())
        q.sql += " LIMIT " + q.bind(QByteArray::number(*query.limitCount())) + "::bigint";
    return q;
}

}  // namespace lorvane::cloud::postgres
