/*
 * Formats an error's text once, at construction, so what() can return a pointer that lives as long
 * as the error.
 */
#include "platform/core/error.h"

namespace lorvane {

Error::Error(QString code, QString message)
    : code_(std::move(code)), message_(std::move(message)), what_(toString().toUtf8()) {}

QString Error::toString() const
{
    return message_.isEmpty() ? code_ : code_ + QStringLiteral(": ") + message_;
}

const char *Error::what() const noexcept
{
    return what_.constData();
}

}  // namespace lorvane
