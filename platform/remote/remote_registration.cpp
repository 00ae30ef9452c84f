/*
 * Turns the sign-up request from JSON into a CBOR map, sends it through the connection's ask
 * helper, and gives the reply back as JSON in a future.
 */
#include "platform/remote/remote_registration.h"

#include "platform/remote/protocol.h"
#include "platform/remote/remote_connection.h"

#include <QCborMap>

namespace lorvane::remote {

QFuture<QJsonObject> registerSchool(RemoteConnection &connection, const QJsonObject &request)
{
    return ask<QJsonObject>(connection, QString::fromLatin1(protocol::RegisterSchool), QCborMap::fromJsonObject(request),
                            [](const QCborMap &ok) { return ok.toJsonObject(); });
}

}  // namespace lorvane::remote
