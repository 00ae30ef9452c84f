#pragma once

#include "platform/cloud/query.h"
#include "platform/cloud/value.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>

namespace lorvane::cloud::postgres {

// How the store's rows serve queries. Each document row keeps, beside its data,
// `keys`: a JSONB object from every field path a query may name ("a", "a.b") to
// the hex form of the value's order key, whose byte order is the database's value
// order. Filters and orders then become comparisons of text in the "C" collation,
// and equal numbers of either type compare equal, as queries require.
//
// The declared indexes read `index_keys` instead: the part of `keys` whose fields
// some index of the row's collection names, which the database itself keeps from
// `keys` on every write (a trigger). A write that changes only fields no index
// names then leaves every indexed column as it was, and PostgreSQL updates the
// row in place without touching an index.

// A query as SQL text and its parameters.
class SqlQuery {
public:
    QByteArray bind(const QByteArray &value)
    {
        params.append(value);
        return "$" + QByteArray::number(params.size()) + "::text";
    }
    QByteArray sql;
    QList<QByteArray> params;
};

// The hex form of a value's order key.
QByteArray keyText(const Value &value);
// The `keys` object of a document. Each name resolves as a query would resolve it,
// so a literal top-level key holding dots wins over the dotted reading there too.
QJsonObject fieldKeys(const ValueMap &data);
// The hex form of a path's sort key: ties between documents sort by path, in
// UTF-16 code units, as the embedded store sorts them.
QByteArray pathKey(const QString &pathText);

// The fields whose keys every row of their collection holds in `index_keys`,
// by `indexedFieldKey`.
using IndexedFields = QSet<QString>;
QString indexedFieldKey(const QString &collectionId, const QString &field);

// A query's SQL selecting `columns` from the documents, every operand bound as a
// parameter; a field of `indexed` is read from `index_keys`, where the declared
// indexes find it. Throws Error("invalid-argument") for a malformed query.
SqlQuery translate(const Query &query, const QByteArray &columns, const IndexedFields &indexed = {});

}  // namespace lorvane::cloud::postgres
