/*
 * Reads single fields of a stored document and answers a wrong type with a substitute instead of
 * an error. The accessors look the key up through find and test the stored type before converting;
 * a mismatch gives a fallback, an empty optional or an empty list. The number readers share one
 * path: intOr and doubleOr both start from numOr.
 */
#include "lib/models/firestore_doc.h"

#include <cmath>
#include <limits>

namespace lorvane {

using cloud::Value;

FirestoreDoc::FirestoreDoc(QString id, cloud::ValueMap data)
    : id_(std::move(id)), data_(std::move(data))
{
}

FirestoreDoc FirestoreDoc::fromSnapshot(const cloud::DocumentSnapshot &snapshot)
{
    // The store hands a missing document's snapshot with an empty map.
    return FirestoreDoc(snapshot.id(), snapshot.data);
}

const Value *FirestoreDoc::find(const QString &key) const
{
    const auto it = data_.constFind(key);
    // The pointer refers into data_ and holds only while the document is unchanged. A stored null
    // gives a non-null pointer and is turned away by the callers' type tests.
    return it == data_.constEnd() ? nullptr : &it.value();
}

std::optional<QString> FirestoreDoc::str(const QString &key) const
{
    const Value *v = find(key);
    if (v && v->isString())
        return v->toString();
    return std::nullopt;
}

QString FirestoreDoc::strOr(const QString &key, const QString &fallback) const
{
    return str(key).value_or(fallback);
}

bool FirestoreDoc::boolOr(const QString &key, bool fallback) const
{
    const Value *v = find(key);
    return v && v->isBool() ? v->toBool() : fallback;
}

Value FirestoreDoc::numOr(const QString &key, const Value &fallback) const
{
    const Value *v = find(key);
    return v && v->isNumber() ? *v : fallback;
}

qint64 FirestoreDoc::intOr(const QString &key, qint64 fallback) const
{
    // The fallback travels as an integer Value, so it leaves by the branch below without passing
    // through a double and losing digits.
    const Value n = numOr(key, Value(fallback));
    if (n.isInteger())
        return n.toInteger();
    const double d = n.toDouble();
    if (std::isnan(d))
        return fallback;
    // Converting a double outside the integer range is undefined behaviour in C++.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // 2^63 is one more than the largest qint64, so it saturates too, whereas -2^63 is
    // representable and passes the next test. Infinities saturate as well; 2.9 gives 2 and -2.9
    // gives -2.
    if (d >= limit)
        return std::numeric_limits<qint64>::max();
    if (d < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);  // truncates toward zero
}

double FirestoreDoc::doubleOr(const QString &key) const
{
    return numOr(key).toDouble();
}

std::optional<QDateTime> FirestoreDoc::dateTime(const QString &key) const
{
    const Value *v = find(key);
    if (v && v->isTimestamp())
        return v->toTimestamp().toLocalDateTime();
    return std::nullopt;
}

QList<cloud::ValueMap> FirestoreDoc::listOfMaps(const QString &key) const
{
    QList<cloud::ValueMap> maps;
    const Value *v = find(key);
    if (!v || !v->isList())
        return maps;
    for (const Value &element : v->toList()) {
        if (element.isMap())
            maps.append(element.toMap());
    }
    return maps;
}

}  // namespace lorvane
