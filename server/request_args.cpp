/*
 * Takes typed values out of a request's CBOR map and wraps up its answers. The typed readers fetch
 * through field() and throw the error made by invalid() when the type is wrong, so a handler can
 * use what they return without testing it again.
 */
#include "server/request_args.h"

namespace lorvane::server_host::request {

lorvane::Error invalid(const QString &message)
{
    return lorvane::Error(errc::InvalidArgument, message);
}

QCborValue field(const QCborMap &args, const char *name)
{
    return args.value(QLatin1String(name));
}

QString text(const QCborMap &args, const char *name, qsizetype maxLength)
{
    const QCborValue value = field(args, name);
    if (!value.isString())
        throw invalid(QStringLiteral("The request needs the text \"%1\".").arg(QLatin1String(name)));
    QString result = value.toString();
    // The size is counted in UTF-16 units, not bytes; a text of exactly maxLength passes.
    if (result.size() > maxLength)
        throw invalid(QStringLiteral("The text \"%1\" is too long.").arg(QLatin1String(name)));
    return result;
}

QString optionalText(const QCborMap &args, const char *name)
{
    // An explicit null counts as left out here, whereas array() accepts only a missing key and
    // refuses null.
    if (field(args, name).isUndefined() || field(args, name).isNull())
        return {};
    return text(args, name);
}

qint64 integer(const QCborMap &args, const char *name)
{
    const QCborValue value = field(args, name);
    // A number sent as floating point is refused, even a whole one such as 3.0.
    if (!value.isInteger())
        throw invalid(QStringLiteral("The request needs the number \"%1\".").arg(QLatin1String(name)));
    return value.toInteger();
}

QCborArray array(const QCborMap &args, const char *name)
{
    const QCborValue value = field(args, name);
    if (value.isUndefined())
        return {};
    if (!value.isArray())
        throw invalid(QStringLiteral("The request's \"%1\" is not a list.").arg(QLatin1String(name)));
    return value.toArray();
}

QCborMap mapValue(const QCborValue &value, const QString &what)
{
    if (!value.isMap())
        throw invalid(QStringLiteral("The request's %1 is not a map.").arg(what));
    return value.toMap();
}

cloud::DocumentPath documentPath(const QCborMap &args, const char *name)
{
    // Paths get a wider limit than kMaxText: 65536 units instead of 4096.
    return cloud::DocumentPath::fromString(text(args, name, 64 * 1024));
}

QFuture<QCborMap> emptyAnswer(QFuture<void> future)
{
    // If the future failed, this step is skipped and the failure passes on to the caller.
    return future.then([] { return QCborMap(); });
}

QFuture<QCborMap> readyAnswer(QCborMap answer)
{
    return QtFuture::makeReadyFuture(std::move(answer));
}

}  // namespace lorvane::server_host::request
