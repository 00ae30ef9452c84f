#pragma once

#include "platform/cloud/value.h"

#include <limits>

namespace lorvane::cloud::testing {

// Values in the database's ascending order; the values of one group are equal
// in that order (an integer and a double of the same value).
inline QList<QList<Value>> orderedValueGroups()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    return {
        {Value()},
        {Value(false)},
        {Value(true)},
        {Value(nan)},
        {Value(-inf)},
        {Value(std::numeric_limits<qint64>::min())},
        {Value(-350), Value(-350.0)},
        {Value(-0.5)},
        {Value(0), Value(0.0), Value(-0.0)},
        {Value(1e-300)},
        {Value(1), Value(1.0)},
        {Value(1.5)},
        {Value(350), Value(350.0)},
        {Value(qint64(9007199254740992)), Value(9007199254740992.0)},  // 2^53
        {Value(qint64(9007199254740993))},                              // 2^53 + 1: no double has it
        {Value(9007199254740994.0)},
        {Value(std::numeric_limits<qint64>::max())},
        {Value(9223372036854775808.0)},  // 2^63, above every integer
        {Value(inf)},
        {Value(Timestamp{-1000})},
        {Value(Timestamp{0})},
        {Value(Timestamp{1700000000000000})},
        // Text by UTF-16 code unit, never by locale: a surrogate pair sorts
        // before U+FF5E although its code point is higher.
        {Value("")},
        {Value(QString(QChar(0)))},
        {Value("A")},
        {Value("B")},
        {Value("a")},
        {Value(QStringLiteral("a") + QChar(0))},
        {Value("b")},
        {Value(QStringLiteral("\u00e9"))},
        {Value(QString::fromUcs4(U"\U0001F600"))},
        {Value(QStringLiteral("\uFF5E"))},
        {Value(ValueList{})},
        {Value(ValueList{Value()})},
        {Value(ValueList{1}), Value(ValueList{1.0})},
        {Value(ValueList{1, 2})},
        {Value(ValueList{2})},
        {Value(ValueList{"a"})},
        {Value(ValueMap{})},
        {Value(ValueMap{{"a", 1}})},
        {Value(ValueMap{{"a", 1}, {"b", 0}})},
        {Value(ValueMap{{"a", 2}})},
        {Value(ValueMap{{"b", 0}})},
    };
}

}  // namespace lorvane::cloud::testing
