#include "server/school_registration.h"

#include "school_server/registration_service.h"

#include <QJsonObject>
#include <QJsonValue>

namespace lorvane::server_host {

namespace {

QCborMap registrationRefusal(const QString &message)
{
    return QCborMap{{QStringLiteral("success"), false}, {QStringLiteral("message"), message}};
}

// The service reads texts only; anything else in the request reaches it as
// a value it refuses, never as something it runs.
QJsonObject registrationFields(const QCborMap &args)
{
    QJsonObject fields;
    for (auto it = args.constBegin(); it != args.constEnd(); ++it) {
        if (!it.key().isString())
            continue;
        const QCborValue &value = it.value();
        fields.insert(it.key().toString(), value.isString() ? QJsonValue(value.toString()) : QJsonValue());
    }
    return fields;
}

}  // namespace

QString SchoolRegistration::tooOftenMessage()
{
    return QStringLiteral("Too many registrations from this address. Please try again later.");
}

bool SchoolRegistration::throttled(const QString &peer, qint64 nowMs)
{
    // Addresses quiet for a whole window are forgotten, so the table stays
    // as small as the recent callers.
    for (auto it = attempts_.begin(); it != attempts_.end();) {
        if (it->isEmpty() || it->last() <= nowMs - windowMs_)
            it = attempts_.erase(it);
        else
            ++it;
    }
    QList<qint64> &times = attempts_[peer];
    times.removeIf([&](qint64 at) { return at <= nowMs - windowMs_; });
    if (times.size() >= perAddress_)
        return true;
    times.append(nowMs);
    return false;
}

QFuture<QCborMap> SchoolRegistration::take(const QHostAddress &peer, const QCborMap &args, qint64 nowMs)
{
    QHostAddress from = peer;
    bool mapped = false;
    if (const quint32 v4 = from.toIPv4Address(&mapped); mapped)
        from = QHostAddress(v4);
    if (throttled(from.toString(), nowMs))
        return QtFuture::makeReadyFuture(registrationRefusal(tooOftenMessage()));
    return service_.handle(registrationFields(args))
        .then([](const QJsonObject &answer) { return QCborMap::fromJsonObject(answer); })
        .onFailed([] { return registrationRefusal(QStringLiteral("Registration failed. Please try again.")); });
}

}  // namespace lorvane::server_host
