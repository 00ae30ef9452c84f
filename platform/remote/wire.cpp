/*
 * Translates the program's values, queries, writes, documents, errors and accounts to CBOR and
 * back, and packs whole messages into frames. On the way in, decodeFrame checks the raw bytes and
 * yields a map, whose parts then go to the other decoders; on the way out, encodeFrame comes last.
 * The decoders check types and shapes as they read and throw an InvalidArgument error at the first
 * thing that does not fit, so a caller never gets a half-read result. The functions share no
 * state, but each encoder and its decoder must agree on key names, array positions and enum
 * numbers.
 */
#include "platform/remote/wire.h"

#include <QCborArray>
#include <QCborParserError>
#include <QCborStreamReader>
#include <QtEndian>

#include <limits>

namespace lorvane::remote::wire {

using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

namespace {

// Tags tell a timestamp from a plain integer and a write marker from a plain list. Both ends must
// use the same numbers.
constexpr quint64 kTimestampTag = 1001;
constexpr quint64 kSentinelTag = 1002;
// CBOR text must be valid UTF-8, which cannot hold a lone surrogate; the store
// keeps such text exactly, so it travels as its UTF-16 code units (little-endian)
// in a byte string under this tag.
constexpr quint64 kUtf16TextTag = 1003;

// The stored form refuses anything deeper than this, so nothing that can be read
// from the store is refused here, and bad bytes cannot exhaust the stack.
constexpr int kMaxDepth = 100;

[[noreturn]] void invalid(const QString &message)
{
    throw Error(errc::InvalidArgument, message);
}

// True when a surrogate stands without its partner. D83D DE00 is a proper pair and passes; DE00
// D83D fails at its first unit, because a low surrogate must follow a high one.
bool hasLoneSurrogate(const QString &text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 < n && text.at(i + 1).isLowSurrogate()) {
                // Steps over the low half as well, which the next turn would otherwise take for a
                // lone one.
                ++i;
                continue;
            }
            return true;
        }
        if (c.isLowSurrogate())
            return true;
    }
    return false;
}

QCborValue encodeText(const QString &text)
{
    if (!hasLoneSurrogate(text))
        return QCborValue(text);
    // Two bytes for each UTF-16 unit, low byte first: a lone D800 becomes the bytes 00 D8.
    QByteArray units(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text.at(i).unicode(), units.data() + 2 * i);
    return QCborValue(QCborTag(kUtf16TextTag), QCborValue(units));
}

// Accepts both forms encodeText produces. `what` only names the place in the error message.
QString decodeText(const QCborValue &cbor, const char *what)
{
    if (cbor.isString())
        return cbor.toString();
    if (cbor.isTag() && cbor.tag() == QCborTag(kUtf16TextTag)) {
        const QCborValue inner = cbor.taggedValue();
        // An odd number of bytes would leave half a unit at the end.
        if (!inner.isByteArray() || inner.toByteArray().size() % 2 != 0)
            invalid(QStringLiteral("Malformed text in %1.").arg(QLatin1String(what)));
        const QByteArray units = inner.toByteArray();
        QString text(units.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = QChar(qFromLittleEndian<quint16>(units.constData() + 2 * i));
        return text;
    }
    invalid(QStringLiteral("Expected text for %1.").arg(QLatin1String(what)));
}

// ---- reading a map's fields, each checked for its type

QCborValue field(const QCborMap &map, const char *key)
{
    // A missing key gives an undefined value, which is how the optional readers tell absent from
    // present.
    return map.value(QLatin1String(key));
}

QCborMap requireMap(const QCborValue &cbor, const char *what)
{
    if (!cbor.isMap())
        invalid(QStringLiteral("Expected a map for %1.").arg(QLatin1String(what)));
    return cbor.toMap();
}

QCborArray requireArray(const QCborValue &cbor, const char *what)
{
    if (!cbor.isArray())
        invalid(QStringLiteral("Expected a list for %1.").arg(QLatin1String(what)));
    return cbor.toArray();
}

QString requireText(const QCborMap &map, const char *key)
{
    return decodeText(field(map, key), key);
}

// Absent or null reads as empty text.
QString optionalText(const QCborMap &map, const char *key)
{
    const QCborValue v = field(map, key);
    if (v.isUndefined() || v.isNull())
        return {};
    return decodeText(v, key);
}

bool requireBool(const QCborValue &cbor, const char *what)
{
    if (!cbor.isBool())
        invalid(QStringLiteral("Expected true or false for %1.").arg(QLatin1String(what)));
    return cbor.toBool();
}

bool optionalBool(const QCborMap &map, const char *key)
{
    const QCborValue v = field(map, key);
    // Only an absent key reads as false. A null is refused here, unlike in optionalText.
    return v.isUndefined() ? false : requireBool(v, key);
}

qint64 requireInteger(const QCborValue &cbor, const char *what)
{
    // A floating-point number is refused even when it is whole, such as 3.0, so integers and
    // doubles stay distinct.
    if (!cbor.isInteger())
        invalid(QStringLiteral("Expected an integer for %1.").arg(QLatin1String(what)));
    return cbor.toInteger();
}

// ---- values

QCborValue encodeValueAt(const Value &value, int depth);

// The map counts as one level and its values as the next. Field names go through encodeText too,
// since they may also hold lone surrogates.
QCborMap encodeMapAt(const ValueMap &map, int depth)
{
    QCborMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(encodeText(it.key()), encodeValueAt(it.value(), depth + 1));
    return out;
}

QCborArray encodeListAt(const ValueList &list, int depth)
{
    QCborArray out;
    for (const Value &e : list)
        out.append(encodeValueAt(e, depth + 1));
    return out;
}

QCborValue encodeValueAt(const Value &value, int depth)
{
    // The outermost value is at depth 0, so one at depth 100 still passes and one at 101 is
    // refused.
    if (depth > kMaxDepth)
        invalid(QStringLiteral("The data is nested too deeply."));
    switch (value.type()) {
    case Value::Type::Null: return QCborValue(nullptr);
    case Value::Type::Boolean: return QCborValue(value.toBool());
    case Value::Type::Integer: return QCborValue(value.toInteger());
    case Value::Type::Double: return QCborValue(value.toDouble());
    case Value::Type::Timestamp:
        // Whole microseconds under the tag, so no precision is lost to a date text or a double.
        return QCborValue(QCborTag(kTimestampTag), QCborValue(value.toTimestamp().micros));
    case Value::Type::String: return encodeText(value.toString());
    case Value::Type::List: return encodeListAt(value.toList(), depth);
    case Value::Type::Map: return encodeMapAt(value.toMap(), depth);
    case Value::Type::Sentinel:
        // A marker travels as a list of two: its kind as a number, then its operands as a list,
        // empty for the kinds that take none.
        return QCborValue(QCborTag(kSentinelTag),
                          QCborArray{qint64(value.sentinelKind()), encodeListAt(value.sentinelOperands(), depth)});
    }
    invalid(QStringLiteral("Unknown value type."));
}

Value decodeValueAt(const QCborValue &cbor, int depth);

ValueMap decodeMapAt(const QCborValue &cbor, int depth)
{
    if (depth > kMaxDepth)
        invalid(QStringLiteral("The data is nested too deeply."));
    const QCborMap in = requireMap(cbor, "a map value");
    ValueMap out;
    for (auto it = in.cbegin(); it != in.cend(); ++it) {
        const QString key = decodeText(it.key(), "a field name");
        // One name can arrive in two forms: plain "a", and the bytes 61 00 under the text tag,
        // both decode to "a". Inserting the second would silently replace the first value.
        if (out.contains(key))
            invalid(QStringLiteral("A map names the field \"%1\" twice.").arg(key));
        out.insert(key, decodeValueAt(it.value(), depth + 1));
    }
    return out;
}

ValueList decodeListAt(const QCborValue &cbor, int depth)
{
    // Checked here as well, because decodeSentinel calls this directly with a depth it has raised
    // and not yet checked.
    if (depth > kMaxDepth)
        invalid(QStringLiteral("The data is nested too deeply."));
    const QCborArray in = requireArray(cbor, "a list value");
    ValueList out;
    out.reserve(in.size());
    for (const QCborValue &e : in)
        out.append(decodeValueAt(e, depth + 1));
    return out;
}

Value decodeSentinel(const QCborValue &body, int depth)
{
    const QCborArray parts = requireArray(body, "a write marker");
    if (parts.size() != 2)
        invalid(QStringLiteral("A write marker needs a kind and its operands."));
    const qint64 kind = requireInteger(parts.at(0), "a write marker's kind");
    // Operands are decoded before the kind is looked at, so a malformed operand is refused
    // whatever the kind.
    ValueList operands = decodeListAt(parts.at(1), depth + 1);
    switch (kind) {
    case qint64(cloud::SentinelKind::ServerTimestamp):
    case qint64(cloud::SentinelKind::Delete):
        // Stray operands are refused and not dropped, so the sender learns that the marker was
        // malformed.
        if (!operands.isEmpty())
            invalid(QStringLiteral("This write marker takes no operands."));
        return kind == qint64(cloud::SentinelKind::Delete) ? Value::deleteField() : Value::serverTimestamp();
    case qint64(cloud::SentinelKind::ArrayUnion): return Value::arrayUnion(std::move(operands));
    case qint64(cloud::SentinelKind::ArrayRemove): return Value::arrayRemove(std::move(operands));
    case qint64(cloud::SentinelKind::Increment):
        // This check is also what allows takeFirst() below, which needs a list that is not empty.
        if (operands.size() != 1)
            invalid(QStringLiteral("An increment takes exactly one operand."));
        return Value::increment(operands.takeFirst());
    default: invalid(QStringLiteral("Unknown write marker."));
    }
}

// Picks the reader by CBOR type. Lists and maps are handed the same depth, and they add one for
// what they contain.
Value decodeValueAt(const QCborValue &cbor, int depth)
{
    if (depth > kMaxDepth)
        invalid(QStringLiteral("The data is nested too deeply."));
    switch (cbor.type()) {
    case QCborValue::Null: return Value();
    case QCborValue::False: return Value(false);
    case QCborValue::True: return Value(true);
    case QCborValue::Integer: return Value(cbor.toInteger());
    case QCborValue::Double: return Value(cbor.toDouble());
    case QCborValue::String: return Value(cbor.toString());
    case QCborValue::Array: return Value(decodeListAt(cbor, depth));
    case QCborValue::Map: return Value(decodeMapAt(cbor, depth));
    case QCborValue::Tag: {
        const quint64 tag = quint64(cbor.tag());
        // The tag alone is not enough: its content must be an integer count of microseconds.
        if (tag == kTimestampTag)
            return Value(cloud::Timestamp{requireInteger(cbor.taggedValue(), "a timestamp")});
        if (tag == kSentinelTag)
            return decodeSentinel(cbor.taggedValue(), depth);
        if (tag == kUtf16TextTag)
            return Value(decodeText(cbor, "a value"));
        // An unknown tag is refused below; its content is not read as if the tag were absent.
        break;
    }
    // Plain byte strings, undefined, and the types Qt makes from standard tags, such as DateTime
    // and Url, end here as well.
    default: break;
    }
    invalid(QStringLiteral("A value of a type the database does not hold."));
}

// ---- paths

cloud::DocumentPath decodeDocumentPath(const QCborMap &map, const char *key)
{
    return cloud::DocumentPath::fromString(requireText(map, key));
}

// A frame wraps its values in a few levels of its own (request, arguments,
// writes, one write, its data).
constexpr int kMaxFrameDepth = kMaxDepth + 16;

// Walks a frame's items before they become a QCborValue, which would quietly
// turn an integer outside 64 bits into a double (or worse), and refuses
// nesting deeper than any message needs before anything is built from it.
void scanItem(QCborStreamReader &reader, int depth)
{
    // The limit is 100 + 16 = 116. The test comes before the item is entered, so it also bounds
    // this function's own recursion.
    if (depth > kMaxFrameDepth)
        invalid(QStringLiteral("The message is nested too deeply."));
    switch (reader.type()) {
    case QCborStreamReader::UnsignedInteger:
        // 9223372036854775807 is the largest value let through; one more would no longer fit a
        // qint64.
        if (reader.toUnsignedInteger() > quint64(std::numeric_limits<qint64>::max()))
            invalid(QStringLiteral("An integer is out of range."));
        reader.next();
        break;
    case QCborStreamReader::NegativeInteger: {
        // The magnitude; 0 stands for 2^64.
        const quint64 magnitude = quint64(reader.toNegativeInteger());
        // The negative range reaches one further than the positive: -9223372036854775808 has the
        // magnitude 2^63 and passes, -9223372036854775809 is refused.
        if (magnitude == 0 || magnitude > quint64(std::numeric_limits<qint64>::max()) + 1)
            invalid(QStringLiteral("An integer is out of range."));
        reader.next();
        break;
    }
    case QCborStreamReader::Array:
    case QCborStreamReader::Map:
        // A failed entry leaves its error in the reader, where decodeFrame looks once the scan
        // returns.
        if (!reader.enterContainer())
            return;
        // A map's keys and values come one after the other as plain items, so both are scanned
        // alike. The error test ends the loop on broken input, where the reader stops advancing.
        while (reader.lastError() == QCborError::NoError && reader.hasNext())
            scanItem(reader, depth + 1);
        if (reader.lastError() == QCborError::NoError)
            reader.leaveContainer();
        break;
    case QCborStreamReader::Tag:
        // Moves from the tag to the item it marks. That item counts as one level deeper, so a long
        // chain of tags meets the depth limit too.
        reader.next();
        if (reader.lastError() == QCborError::NoError)
            scanItem(reader, depth + 1);
        break;
    // Nothing can be read past this point. The reader keeps the error for decodeFrame to report.
    case QCborStreamReader::Invalid:
        break;
    default:
        // Strings, floating-point numbers and simple values hold no nested items, so they are
        // stepped over.
        reader.next();
        break;
    }
}

qint64 micros(const QDateTime &moment)
{
    return cloud::Timestamp::fromDateTime(moment).micros;
}

QDateTime optionalMoment(const QCborMap &map, const char *key)
{
    const QCborValue v = field(map, key);
    // Absent or null gives an invalid QDateTime, the same state for which encodeAccount leaves the
    // key out.
    if (v.isUndefined() || v.isNull())
        return {};
    return cloud::Timestamp{requireInteger(v, key)}.toUtc();
}

}  // namespace

QCborValue encodeValue(const Value &value)
{
    return encodeValueAt(value, 0);
}

Value decodeValue(const QCborValue &cbor)
{
    return decodeValueAt(cbor, 0);
}

QCborMap encodeMap(const ValueMap &map)
{
    return encodeMapAt(map, 0);
}

ValueMap decodeMap(const QCborValue &cbor)
{
    return decodeMapAt(cbor, 0);
}

// ---- queries

QCborMap encodeQuery(const cloud::Query &query)
{
    QCborMap out;
    // The kind says which key follows: "group" with a bare collection id, or "collection" with a
    // full path.
    if (query.isCollectionGroup()) {
        out.insert(QLatin1String("kind"), QLatin1String("group"));
        out.insert(QLatin1String("group"), encodeText(query.collectionId()));
    } else {
        out.insert(QLatin1String("kind"), QLatin1String("collection"));
        out.insert(QLatin1String("path"), encodeText(query.collectionPath().toString()));
    }
    QCborArray filters;
    for (const cloud::Filter &f : query.filters())
        filters.append(QCborArray{encodeText(f.field), qint64(f.op), encodeValue(f.value)});
    out.insert(QLatin1String("filters"), filters);
    QCborArray orders;
    for (const cloud::OrderBy &o : query.orders())
        orders.append(QCborArray{encodeText(o.field), o.direction == cloud::Direction::Descending});
    out.insert(QLatin1String("orders"), orders);
    // The key is left out when there is no limit, and decodeQuery then sets none.
    if (const auto limit = query.limitCount())
        out.insert(QLatin1String("limit"), qint64(*limit));
    return out;
}

cloud::Query decodeQuery(const QCborValue &cbor)
{
    const QCborMap in = requireMap(cbor, "a query");
    const QString kind = requireText(in, "kind");
    cloud::Query query;
    if (kind == QLatin1String("collection")) {
        query = cloud::Query::collection(cloud::CollectionPath::fromString(requireText(in, "path")));
    } else if (kind == QLatin1String("group")) {
        const QString id = requireText(in, "group");
        // A slash would make this a path, while a group is named by a single id.
        if (id.isEmpty() || id.contains(QLatin1Char('/')))
            invalid(QStringLiteral("A collection group needs a plain collection id."));
        query = cloud::Query::collectionGroup(id);
    } else {
        invalid(QStringLiteral("Unknown query kind."));
    }

    const QCborValue filters = field(in, "filters");
    if (!filters.isUndefined()) {
        for (const QCborValue &f : requireArray(filters, "the filters")) {
            const QCborArray parts = requireArray(f, "a filter");
            if (parts.size() != 3)
                invalid(QStringLiteral("A filter needs a field, an operator and a value."));
            const qint64 op = requireInteger(parts.at(1), "a filter's operator");
            // Checked before the cast below. The test relies on Equal and GreaterOrEqual being the
            // lowest and highest operator numbers.
            if (op < qint64(cloud::FilterOp::Equal) || op > qint64(cloud::FilterOp::GreaterOrEqual))
                invalid(QStringLiteral("Unknown filter operator."));
            // where() gives back the extended query, so the result must be assigned or the filter
            // is lost.
            query = query.where(decodeText(parts.at(0), "a filter's field"), cloud::FilterOp(op),
                                decodeValue(parts.at(2)));
        }
    }
    const QCborValue orders = field(in, "orders");
    if (!orders.isUndefined()) {
        for (const QCborValue &o : requireArray(orders, "the orders")) {
            const QCborArray parts = requireArray(o, "an order");
            if (parts.size() != 2)
                invalid(QStringLiteral("An order needs a field and a direction."));
            query = query.orderBy(decodeText(parts.at(0), "an order's field"),
                                  requireBool(parts.at(1), "an order's direction") ? cloud::Direction::Descending
                                                                                   : cloud::Direction::Ascending);
        }
    }
    const QCborValue limit = field(in, "limit");
    if (!limit.isUndefined()) {
        const qint64 n = requireInteger(limit, "the limit");
        // A non-positive limit is passed on: running the query refuses it, as it
        // does in-process.
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            invalid(QStringLiteral("The limit is out of range."));
        // The range check makes this narrowing exact: 2147483647 passes, 2147483648 has been
        // refused.
        query = query.limit(int(n));
    }
    return query;
}

// ---- writes

QCborValue encodeWrites(const QList<cloud::WriteOperation> &writes)
{
    QCborArray out;
    // Writes keep their order in the list. Each has three parts whatever its kind, so a delete
    // carries a data map too.
    for (const cloud::WriteOperation &w : writes)
        out.append(QCborArray{qint64(w.kind), encodeText(w.path.toString()), encodeMap(w.data)});
    return out;
}

QList<cloud::WriteOperation> decodeWrites(const QCborValue &cbor)
{
    QList<cloud::WriteOperation> out;
    for (const QCborValue &w : requireArray(cbor, "the writes")) {
        const QCborArray parts = requireArray(w, "a write");
        if (parts.size() != 3)
            invalid(QStringLiteral("A write needs a kind, a path and its data."));
        const qint64 kind = requireInteger(parts.at(0), "a write's kind");
        // Relies on Set and Delete being the lowest and highest kinds, so a kind added outside
        // them would be refused.
        if (kind < qint64(cloud::WriteKind::Set) || kind > qint64(cloud::WriteKind::Delete))
            invalid(QStringLiteral("Unknown write kind."));
        out.append(cloud::WriteOperation{cloud::WriteKind(kind),
                                         cloud::DocumentPath::fromString(decodeText(parts.at(1), "a write's path")),
                                         decodeMap(parts.at(2))});
    }
    return out;
}

// ---- documents

QCborMap encodeDocument(const cloud::DocumentSnapshot &snapshot)
{
    QCborMap out;
    out.insert(QLatin1String("path"), encodeText(snapshot.path.toString()));
    out.insert(QLatin1String("exists"), snapshot.exists);
    out.insert(QLatin1String("data"), encodeMap(snapshot.data));
    // Both times are bare integers without the timestamp tag, since the key already says what they
    // are. decodeDocument expects them in this form.
    out.insert(QLatin1String("createTime"), snapshot.createTime.micros);
    out.insert(QLatin1String("updateTime"), snapshot.updateTime.micros);
    return out;
}

cloud::DocumentSnapshot decodeDocument(const QCborValue &cbor)
{
    const QCborMap in = requireMap(cbor, "a document");
    cloud::DocumentSnapshot doc;
    doc.path = decodeDocumentPath(in, "path");
    doc.exists = requireBool(field(in, "exists"), "exists");
    // The data key is required even for a missing document, where it must be an empty map: an
    // absent key is undefined, and decodeMap refuses that.
    doc.data = decodeMap(field(in, "data"));
    if (!doc.exists && !doc.data.isEmpty())
        invalid(QStringLiteral("A missing document cannot hold data."));
    doc.createTime = cloud::Timestamp{requireInteger(field(in, "createTime"), "createTime")};
    doc.updateTime = cloud::Timestamp{requireInteger(field(in, "updateTime"), "updateTime")};
    return doc;
}

QCborValue encodeDocuments(const QList<cloud::DocumentSnapshot> &documents)
{
    QCborArray out;
    for (const cloud::DocumentSnapshot &d : documents)
        out.append(encodeDocument(d));
    return out;
}

QList<cloud::DocumentSnapshot> decodeDocuments(const QCborValue &cbor)
{
    const QCborArray in = requireArray(cbor, "the documents");
    QList<cloud::DocumentSnapshot> out;
    out.reserve(in.size());
    for (const QCborValue &d : in)
        out.append(decodeDocument(d));
    return out;
}

// ---- errors

QCborMap encodeError(const lorvane::Error &error)
{
    QCborMap out;
    out.insert(QLatin1String("code"), encodeText(error.code()));
    out.insert(QLatin1String("message"), encodeText(error.message()));
    // Sent only when true; decodeError takes an absent flag as false.
    if (error.outcomeUnknown())
        out.insert(QLatin1String("outcomeUnknown"), true);
    return out;
}

lorvane::Error decodeError(const QCborValue &cbor)
{
    const QCborMap in = requireMap(cbor, "an error");
    const QString code = requireText(in, "code");
    // Callers tell errors apart by code, so one without a code is refused. A missing message just
    // reads as empty.
    if (code.isEmpty())
        invalid(QStringLiteral("An error needs a code."));
    lorvane::Error error(code, optionalText(in, "message"));
    return in.value(QLatin1String("outcomeUnknown")).toBool(false) ? error.withOutcomeUnknown() : error;
}

// ---- accounts

QCborMap encodeAccount(const auth::AccountInfo &account)
{
    QCborMap out;
    out.insert(QLatin1String("uid"), encodeText(account.uid));
    out.insert(QLatin1String("email"), encodeText(account.email));
    out.insert(QLatin1String("displayName"), encodeText(account.displayName));
    out.insert(QLatin1String("phone"), encodeText(account.phone));
    out.insert(QLatin1String("photoUrl"), encodeText(account.photoUrl));
    out.insert(QLatin1String("disabled"), account.disabled);
    out.insert(QLatin1String("emailVerified"), account.emailVerified);
    out.insert(QLatin1String("pending"), account.pending);
    QCborArray providers;
    for (const QString &p : account.providers)
        providers.append(encodeText(p));
    out.insert(QLatin1String("providers"), providers);
    // A moment that never happened (never signed in) is left out.
    if (account.createdAt.isValid())
        out.insert(QLatin1String("createdAt"), micros(account.createdAt));
    if (account.lastSignInAt.isValid())
        out.insert(QLatin1String("lastSignInAt"), micros(account.lastSignInAt));
    return out;
}

// Only the id is required. Other keys may be absent and then read as empty text, false, no
// providers or an invalid moment.
auth::AccountInfo decodeAccount(const QCborValue &cbor)
{
    const QCborMap in = requireMap(cbor, "an account");
    auth::AccountInfo account;
    account.uid = requireText(in, "uid");
    if (account.uid.isEmpty())
        invalid(QStringLiteral("An account needs an id."));
    account.email = optionalText(in, "email");
    account.displayName = optionalText(in, "displayName");
    account.phone = optionalText(in, "phone");
    account.photoUrl = optionalText(in, "photoUrl");
    account.disabled = optionalBool(in, "disabled");
    account.emailVerified = optionalBool(in, "emailVerified");
    account.pending = optionalBool(in, "pending");
    const QCborValue providers = field(in, "providers");
    if (!providers.isUndefined()) {
        for (const QCborValue &p : requireArray(providers, "the providers"))
            account.providers << decodeText(p, "a provider");
    }
    account.createdAt = optionalMoment(in, "createdAt");
    account.lastSignInAt = optionalMoment(in, "lastSignInAt");
    return account;
}

// ---- frames

QByteArray encodeFrame(const QCborMap &message)
{
    QByteArray bytes = message.toCborValue().toCbor();
    // The size is known only once the message is encoded, so the check comes after. decodeFrame
    // applies the same limit on arrival.
    if (bytes.size() > kMaxFrameBytes)
        invalid(QStringLiteral("The message is too large to send."));
    return bytes;
}

QCborMap decodeFrame(const QByteArray &bytes)
{
    if (bytes.size() > kMaxFrameBytes)
        invalid(QStringLiteral("The message is too large."));
    {
        // This pass has to come first: once a QCborValue is built, an integer that was out of
        // range can no longer be recognised. It keeps nothing, and the second reader starts again
        // from the first byte.
        QCborStreamReader scan(bytes);
        scanItem(scan, 0);
        if (scan.lastError() != QCborError::NoError)
            invalid(QStringLiteral("The message is not well-formed: %1.").arg(scan.lastError().toString()));
    }
    QCborStreamReader reader(bytes);
    const QCborValue value = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError)
        invalid(QStringLiteral("The message is not well-formed: %1.").arg(reader.lastError().toString()));
    // A frame is exactly one item. The single byte A0, an empty map, passes; A0 00 is refused,
    // because reading ends at offset 1 of 2.
    if (reader.currentOffset() != bytes.size())
        invalid(QStringLiteral("The message carries bytes after its end."));
    // Tested last, so the caller can look up keys at once without checking the type again.
    if (!value.isMap())
        invalid(QStringLiteral("A message must be a map."));
    return value.toMap();
}

}  // namespace lorvane::remote::wire
