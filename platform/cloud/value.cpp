/*
 * Builds, reads, compares and prints the variant-backed Value and converts Timestamp to and from
 * QDateTime. The factories wrap write markers in a Sentinel, while the readers use std::get_if, so
 * a value of another type gives an empty result instead of throwing. Two notions of sameness live
 * side by side: operator== is strict about type, while compare ranks integers and doubles
 * together, and queryEquals picks between them. Lists, maps and sentinels recurse into their
 * elements for comparing and printing.
 */
#include "platform/cloud/value.h"

#include <QStringList>
#include <cmath>
#include <limits>

namespace lorvane::cloud {

// An invalid moment gives the epoch itself, which a reader can't tell from a real 1970 stamp; the
// Value constructor checks validity first and stores null instead. The source has milliseconds, so
// the last three digits are zero.
Timestamp Timestamp::fromDateTime(const QDateTime &moment)
{
    if (!moment.isValid())
        return Timestamp{};
    return Timestamp{moment.toMSecsSinceEpoch() * 1000};
}

QDateTime Timestamp::toUtc() const
{
    // Floor division so that moments before 1970 keep their sub-millisecond part out.
    qint64 ms = micros / 1000;
    // C++ division truncates toward zero: -1500 micros gives -1 with remainder -500, so one more
    // is taken off to reach -2 ms. An exact -2000 has no remainder and stays -2.
    if (micros % 1000 < 0)
        --ms;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QDateTime Timestamp::toLocalDateTime() const
{
    return toUtc().toLocalTime();
}

Value Value::serverTimestamp()
{
    Value v;
    v.v_ = Sentinel{SentinelKind::ServerTimestamp, {}};
    return v;
}

Value Value::arrayUnion(ValueList elements)
{
    Value v;
    v.v_ = Sentinel{SentinelKind::ArrayUnion, std::move(elements)};
    return v;
}

Value Value::arrayRemove(ValueList elements)
{
    Value v;
    v.v_ = Sentinel{SentinelKind::ArrayRemove, std::move(elements)};
    return v;
}

Value Value::deleteField()
{
    Value v;
    v.v_ = Sentinel{SentinelKind::Delete, {}};
    return v;
}

// The operand travels as a one-element list, so all sentinels share one layout. Its type isn't
// checked here.
Value Value::increment(Value by)
{
    Value v;
    v.v_ = Sentinel{SentinelKind::Increment, ValueList{std::move(by)}};
    return v;
}

bool Value::toBool() const
{
    const bool *b = std::get_if<bool>(&v_);
    return b ? *b : false;
}

qint64 Value::toInteger() const
{
    const qint64 *i = std::get_if<qint64>(&v_);
    return i ? *i : 0;
}

// An integer beyond 2^53 may be rounded here, which is why equality and ordering read the variant
// directly.
double Value::toDouble() const
{
    if (const double *d = std::get_if<double>(&v_))
        return *d;
    if (const qint64 *i = std::get_if<qint64>(&v_))
        return double(*i);
    return 0.0;
}

Timestamp Value::toTimestamp() const
{
    const Timestamp *t = std::get_if<Timestamp>(&v_);
    return t ? *t : Timestamp{};
}

const QString &Value::toString() const &
{
    // The fallback is static so that the returned reference stays valid after the call; a match
    // refers into this Value and lives only as long as its content does.
    static const QString empty;
    const QString *s = std::get_if<QString>(&v_);
    return s ? *s : empty;
}

const ValueList &Value::toList() const &
{
    static const ValueList empty;
    const ValueList *l = std::get_if<ValueList>(&v_);
    return l ? *l : empty;
}

const ValueMap &Value::toMap() const &
{
    static const ValueMap empty;
    const ValueMap *m = std::get_if<ValueMap>(&v_);
    return m ? *m : empty;
}

// A value that is no sentinel also answers ServerTimestamp, so check isSentinel() before trusting
// the kind.
SentinelKind Value::sentinelKind() const
{
    const Sentinel *s = std::get_if<Sentinel>(&v_);
    return s ? s->kind : SentinelKind::ServerTimestamp;
}

const ValueList &Value::sentinelOperands() const
{
    static const ValueList empty;
    const Sentinel *s = std::get_if<Sentinel>(&v_);
    return s ? s->operands : empty;
}

namespace {

// Plain == says NaN differs from itself, which would make a stored NaN unequal to its own copy.
bool sameDouble(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b;
}

// NaN is placed before every other number and equal to itself, because the built-in comparisons
// are all false for it and would leave no total order. -0.0 and 0.0 compare equal.
std::strong_ordering compareDoubles(double a, double b)
{
    const bool an = std::isnan(a), bn = std::isnan(b);
    if (an || bn) {
        if (an && bn)
            return std::strong_ordering::equal;
        return an ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (a < b)
        return std::strong_ordering::less;
    if (a > b)
        return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

// Exact comparison of an integer with a double, without the rounding a plain
// conversion of large integers would bring.
std::strong_ordering compareIntDouble(qint64 i, double d)
{
    // Matches compareDoubles: NaN sorts below every number, so the integer is the greater one.
    if (std::isnan(d))
        return std::strong_ordering::greater;
    // 2^63 is exact as a double and one above the largest qint64. Ruling out values outside the
    // range first keeps the cast below defined; -2^63 itself fits, hence the strict test.
    constexpr double two63 = 9223372036854775808.0;
    if (d >= two63)
        return std::strong_ordering::less;
    if (d < -two63)
        return std::strong_ordering::greater;
    const double truncated = std::trunc(d);
    const qint64 t = qint64(truncated);
    if (i < t)
        return std::strong_ordering::less;
    if (i > t)
        return std::strong_ordering::greater;
    // The whole parts are equal, so the fraction decides. For 2 against 2.5 it is 0.5 and the
    // integer is less; for -2 against -2.5 it is -0.5 and the integer is greater.
    const double fraction = d - truncated;
    if (fraction > 0)
        return std::strong_ordering::less;
    if (fraction < 0)
        return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

// Integer and Double share a rank so that compare goes on to weigh them by value; the other types
// are settled by rank alone when they differ.
int typeRank(Value::Type t)
{
    switch (t) {
    case Value::Type::Null: return 0;
    case Value::Type::Boolean: return 1;
    case Value::Type::Integer:
    case Value::Type::Double: return 2;
    case Value::Type::Timestamp: return 3;
    case Value::Type::String: return 4;
    case Value::Type::List: return 5;
    case Value::Type::Map: return 6;
    case Value::Type::Sentinel: return 7;
    }
    return 7;
}

std::strong_ordering compareStrings(const QString &a, const QString &b)
{
    // QString::compare orders by UTF-16 code unit, independent of the locale.
    const int c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

}  // namespace

bool operator==(const Value &a, const Value &b)
{
    // Equal types are established first, so the std::get calls below can't throw.
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Value::Type::Null: return true;
    case Value::Type::Boolean: return a.toBool() == b.toBool();
    case Value::Type::Integer: return a.toInteger() == b.toInteger();
    case Value::Type::Double: return sameDouble(std::get<double>(a.v_), std::get<double>(b.v_));
    case Value::Type::Timestamp: return a.toTimestamp() == b.toTimestamp();
    case Value::Type::String: return a.toString() == b.toString();
    case Value::Type::List: return a.toList() == b.toList();
    case Value::Type::Map: return a.toMap() == b.toMap();
    case Value::Type::Sentinel:
        return a.sentinelKind() == b.sentinelKind() && a.sentinelOperands() == b.sentinelOperands();
    }
    return false;
}

// Differing ranks decide at once; past that point both sides have the same type or are both
// numbers.
std::strong_ordering Value::compare(const Value &a, const Value &b)
{
    const int ra = typeRank(a.type()), rb = typeRank(b.type());
    if (ra != rb)
        return ra <=> rb;
    switch (a.type()) {
    case Type::Null:
        return std::strong_ordering::equal;
    case Type::Boolean:
        return int(a.toBool()) <=> int(b.toBool());
    case Type::Integer:
        if (b.isInteger())
            return a.toInteger() <=> b.toInteger();
        return compareIntDouble(a.toInteger(), std::get<double>(b.v_));
    case Type::Double:
        if (b.isDouble())
            return compareDoubles(std::get<double>(a.v_), std::get<double>(b.v_));
        // The helper takes the integer first, so its answer is turned round: for a = 2.5 and b = 3
        // it says greater, and 0 <=> greater gives less.
        return 0 <=> compareIntDouble(b.toInteger(), std::get<double>(a.v_));
    case Type::Timestamp:
        return a.toTimestamp().micros <=> b.toTimestamp().micros;
    case Type::String:
        return compareStrings(a.toString(), b.toString());
    case Type::List: {
        const ValueList &la = a.toList(), &lb = b.toList();
        const qsizetype n = std::min(la.size(), lb.size());
        for (qsizetype i = 0; i < n; ++i) {
            const auto c = compare(la[i], lb[i]);
            if (c != 0)
                return c;
        }
        // With a shared prefix the shorter list comes first: [1, 2] before [1, 2, 0].
        return la.size() <=> lb.size();
    }
    case Type::Map: {
        const ValueMap &ma = a.toMap(), &mb = b.toMap();
        auto ia = ma.cbegin(), ib = mb.cbegin();
        // QMap iterates in key order, so entries pair up by position and the first differing key
        // or value decides: {a: 9} sorts before {b: 1}.
        for (; ia != ma.cend() && ib != mb.cend(); ++ia, ++ib) {
            auto c = compareStrings(ia.key(), ib.key());
            if (c != 0)
                return c;
            c = compare(ia.value(), ib.value());
            if (c != 0)
                return c;
        }
        return ma.size() <=> mb.size();
    }
    case Type::Sentinel: {
        const auto c = int(a.sentinelKind()) <=> int(b.sentinelKind());
        if (c != 0)
            return c;
        return compare(Value(a.sentinelOperands()), Value(b.sentinelOperands()));
    }
    }
    return std::strong_ordering::equal;
}

// Only top-level numbers cross types: 350 matches 350.0, but a list holding 350 doesn't match one
// holding 350.0.
bool Value::queryEquals(const Value &a, const Value &b)
{
    if (a.isNumber() && b.isNumber())
        return compare(a, b) == 0;
    return a == b;
}

QString Value::debugString() const
{
    switch (type()) {
    case Type::Null: return QStringLiteral("null");
    case Type::Boolean: return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Integer: return QString::number(toInteger());
    case Type::Double: {
        // Seventeen significant digits are enough to tell any two doubles apart. A whole number
        // such as 350 gets ".0" so it doesn't read as an integer; the 'n' test leaves "nan" and
        // "inf" alone.
        QString s = QString::number(std::get<double>(v_), 'g', 17);
        if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')) && !s.contains(QLatin1Char('n')))
            s += QStringLiteral(".0");
        return s;
    }
    case Type::Timestamp:
        return QStringLiteral("Timestamp(%1)").arg(toTimestamp().toUtc().toString(Qt::ISODateWithMs));
    case Type::String: {
        QString s = toString();
        // Backslashes are doubled first; otherwise those added before quotes would be doubled too.
        s.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return QLatin1Char('"') + s + QLatin1Char('"');
    }
    case Type::List: {
        QStringList parts;
        for (const Value &v : toList())
            parts << v.debugString();
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Type::Map: {
        QStringList parts;
        const ValueMap &m = toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            parts << it.key() + QStringLiteral(": ") + it.value().debugString();
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case Type::Sentinel: {
        // Indexed by SentinelKind, so the names must keep the enum's order.
        static const char *names[] = {"serverTimestamp", "arrayUnion", "arrayRemove", "deleteField", "increment"};
        QStringList parts;
        for (const Value &v : sentinelOperands())
            parts << v.debugString();
        return QString::fromLatin1(names[int(sentinelKind())]) + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    }
    return {};
}

}  // namespace lorvane::cloud
