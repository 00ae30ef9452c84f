/*
 * Takes a device's push token off a user record, on a platform where there is no token to take.
 * unregisterToken first asks deviceToken, whose future fails here, so the store update is skipped
 * and the failure ends in the empty handler that closes the chain.
 */
#include "lib/services/notification_service.h"

#include "lib/services/cloud_app.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QFuture>

namespace lorvane {

using cloud::DocumentPath;
using cloud::Value;

NotificationService::NotificationService(QObject *parent) : QObject(parent) {}

NotificationService &NotificationService::instance()
{
    QObject *scope = CloudApp::serviceScope();
    // The instance is a child of the service scope, not a static, so a new scope gets a new one
    // and the old one is deleted with its parent.
    if (auto *existing = scope->findChild<NotificationService *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new NotificationService(scope);
}

QFuture<QString> NotificationService::deviceToken()
{
    return QtFuture::makeExceptionalFuture<QString>(
        Error(errc::Unimplemented, QStringLiteral("Push messages are not available on the desktop.")));
}

QFuture<void> NotificationService::unregisterToken(const QString &uid)
{
    // unwrap flattens the nested future, so that the handler after it also catches a failure of
    // the update itself.
    return deviceToken()
        .then(this,
              [uid](const QString &token) -> QFuture<void> {
                  if (token.isEmpty())
                      return QtFuture::makeReadyFuture();
                  return CloudApp::database().update(
                      records::topLevelDoc(records::collection::users, uid),
                      {{records::field::fcmTokens, Value::arrayRemove({token})},
                       {records::field::updatedAt, Value::serverTimestamp()}});
              })
        .unwrap()
        .onFailed(this, [] {});
}

}  // namespace lorvane
