#pragma once

#include <QFuture>
#include <QJsonObject>

namespace lorvane::remote {

class RemoteConnection;

// Registers a new school with the school server over the connection, signed
// in or not: the sign-up page's request, answered with the registration
// service's answer ({success, message, schoolId}). Fails only when the server
// could not be asked or broke off.
QFuture<QJsonObject> registerSchool(RemoteConnection &connection, const QJsonObject &request);

}  // namespace lorvane::remote
