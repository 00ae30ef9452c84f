#pragma once

#include <QCborMap>
#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QList>

namespace lorvane::server {
class RegistrationService;
}

namespace lorvane::server_host {

// A new school's registration taken over a client's connection, signed in or
// not: the request goes to the school's registration service as it is, and the
// service's answer comes back as it is. Nothing else is open to the caller;
// the connection stays as signed in (or not) as it was. One address may ask
// `perAddress` times within `windowMs`; past that it is told to wait.
class SchoolRegistration {
public:
    SchoolRegistration(server::RegistrationService &service, int perAddress, qint64 windowMs)
        : service_(service), perAddress_(perAddress), windowMs_(windowMs)
    {
    }

    // `nowMs` is the host's clock. Never fails: every refusal is an answer.
    QFuture<QCborMap> take(const QHostAddress &peer, const QCborMap &args, qint64 nowMs);

    static QString tooOftenMessage();

private:
    bool throttled(const QString &peer, qint64 nowMs);

    server::RegistrationService &service_;
    const int perAddress_;
    const qint64 windowMs_;
    QHash<QString, QList<qint64>> attempts_;
};

}  // namespace lorvane::server_host
