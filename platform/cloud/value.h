#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <compare>
#include <memory>
#include <variant>

namespace lorvane::cloud {

// A moment as the database keeps it: microseconds since the Unix epoch, in UTC.
struct Timestamp {
    qint64 micros = 0;

    static Timestamp fromDateTime(const QDateTime &moment);
    static Timestamp fromMillis(qint64 ms) { return Timestamp{ms * 1000}; }
    QDateTime toUtc() const;
    // Readers see stored moments in local time.
    QDateTime toLocalDateTime() const;

    friend auto operator<=>(const Timestamp &, const Timestamp &) = default;
};

class Value;
using ValueList = QList<Value>;
// Keys are ordered by UTF-16 code unit, as the database orders field names.
using ValueMap = QMap<QString, Value>;

// Write-only markers; the store replaces them while applying a write and never
// stores or returns them.
enum class SentinelKind {
    ServerTimestamp,  // the commit time, one for the whole write or batch
    ArrayUnion,       // append the operands not already present
    ArrayRemove,      // remove every element equal to an operand
    Delete,           // remove the field (merge and update only)
    Increment,        // add the operand to a stored number (missing or non-number counts as 0)
};

// One stored value in the database's own types. An integer and a double are
// distinct values (350 is not 350.0 when stored), a null is a value (not a missing
// field) and a timestamp is never text.
class Value {
public:
    enum class Type { Null, Boolean, Integer, Double, Timestamp, String, List, Map, Sentinel };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(qint64(i)) {}
    Value(qint64 i) : v_(i) {}
    Value(double d) : v_(d) {}
    Value(const QString &s) : v_(s) {}
    Value(QString &&s) : v_(std::move(s)) {}
    Value(const char *utf8) : v_(QString::fromUtf8(utf8)) {}
    Value(Timestamp t) : v_(t) {}
    // An invalid date-time gives a null rather than a made-up moment.
    Value(const QDateTime &moment)
    {
        if (moment.isValid())
            v_ = Timestamp::fromDateTime(moment);
    }
    Value(ValueList list) : v_(std::move(list)) {}
    Value(ValueMap map) : v_(std::move(map)) {}
    // A pointer would otherwise silently become a boolean.
    template <typename T>
    Value(T *) = delete;

    static Value serverTimestamp();
    static Value arrayUnion(ValueList elements);
    static Value arrayRemove(ValueList elements);
    static Value deleteField();
    static Value increment(Value by);  // by: an integer or a double

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Boolean; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isInteger() || isDouble(); }
    bool isTimestamp() const { return type() == Type::Timestamp; }
    bool isString() const { return type() == Type::String; }
    bool isList() const { return type() == Type::List; }
    bool isMap() const { return type() == Type::Map; }
    bool isSentinel() const { return type() == Type::Sentinel; }

    // Each reads its own type only and gives the type's empty value otherwise,
    // except toDouble, which also reads an integer.
    bool toBool() const;
    qint64 toInteger() const;
    double toDouble() const;
    Timestamp toTimestamp() const;
    const QString &toString() const &;
    const ValueList &toList() const &;
    const ValueMap &toMap() const &;
    // On a temporary Value (`map.value(key).toList()`) these return copies, so a
    // range-for over the result never reads a destroyed value.
    QString toString() const && { return toString(); }
    ValueList toList() const && { return toList(); }
    ValueMap toMap() const && { return toMap(); }

    SentinelKind sentinelKind() const;
    // ArrayUnion / ArrayRemove operands, or the single Increment operand.
    const ValueList &sentinelOperands() const;

    // Identity: same type and same value; 350 != 350.0, NaN == NaN.
    friend bool operator==(const Value &a, const Value &b);
    friend bool operator!=(const Value &a, const Value &b) { return !(a == b); }

    // The database's total order: null < booleans < numbers (integers and doubles
    // by value; NaN first among numbers) < timestamps < text (UTF-16 code units)
    // < lists (element-wise, then length) < maps (key by key, then value, then size).
    // Sentinels compare after everything; they never reach a stored value.
    static std::strong_ordering compare(const Value &a, const Value &b);
    // Equality as queries see it: numbers by value across integer and double,
    // every other type strictly by type and value.
    static bool queryEquals(const Value &a, const Value &b);

    // A readable form for diagnostics and test failures.
    QString debugString() const;

private:
    struct Sentinel {
        SentinelKind kind;
        ValueList operands;
    };
    std::variant<std::monostate, bool, qint64, double, Timestamp, QString, ValueList, ValueMap, Sentinel> v_;
};

}  // namespace lorvane::cloud
