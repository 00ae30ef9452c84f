/*
 * Reads optional fields from a stored map and throws when a value that is there has the wrong
 * type. The readers first ask present, which folds a missing key and a stored null into a null
 * pointer; only a real value can reach wrongType.
 */
#pragma once

// Strict readers of stored fields for the models that refuse a wrong type.

#include "platform/cloud/value.h"
#include "platform/core/error.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace lorvane::model_detail {

[[noreturn]] inline void wrongType(const QString &field, const char *expected)
{
    throw Error(errc::InvalidArgument,
                QStringLiteral("The stored field %1 is not %2.").arg(field, QLatin1String(expected)));
}

// A stored null counts as missing.
inline const cloud::Value *present(const cloud::ValueMap &data, const QString &field)
{
    const auto it = data.constFind(field);
    // The pointer refers into `data`, so it must not outlive the map or a change to it.
    return it == data.cend() || it->isNull() ? nullptr : &*it;
}

inline std::optional<QString> optText(const cloud::ValueMap &data, const QString &field)
{
    const cloud::Value *v = present(data, field);
    if (!v)
        return std::nullopt;
    if (!v->isString())
        wrongType(field, "text");
    return v->toString();
}

inline QString text(const cloud::ValueMap &data, const QString &field, const QString &fallback = QString())
{
    // The fallback replaces only a missing or null field: a stored empty text stays empty, and a
    // number still throws.
    return optText(data, field).value_or(fallback);
}

inline std::optional<QDateTime> optMoment(const cloud::ValueMap &data, const QString &field)
{
    const cloud::Value *v = present(data, field);
    if (!v)
        return std::nullopt;
    if (!v->isTimestamp())
        wrongType(field, "a timestamp");
    return v->toTimestamp().toLocalDateTime();
}

}  // namespace lorvane::model_detail
