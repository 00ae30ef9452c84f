#include "school_server/operator_account.h"

#include "platform/server/access_rules.h"
#include "platform/server/futures.h"
#include "school_server/server_runtime.h"

namespace lorvane::server {

QFuture<QString> createOperatorAccount(ServerRuntime &runtime, const QString &email, const QString &displayName,
                                       const QString &password)
{
    const QString name = displayName.trimmed();
    if (name.isEmpty())
        return detail::failedFuture<QString>(lorvane::Error(errc::InvalidArgument, QStringLiteral("A name is required.")));
    const QString address = email.trimmed();
    return runtime.identity().createAccount(address, password, name).then(&runtime, [&runtime, address, name](const QString &uid) {
        const cloud::Value now = cloud::Value::serverTimestamp();
        try {
            detail::resultOf(runtime.server()->set(cloud::DocumentPath({QStringLiteral("users"), uid}), cloud::ValueMap{
                {QStringLiteral("email"), address},
                {QStringLiteral("displayName"), name},
                {QStringLiteral("role"), QString::fromLatin1(kOperatorRole)},
                {QStringLiteral("active"), true},
                {QStringLiteral("createdAt"), now},
                {QStringLiteral("updatedAt"), now},
            }));
        } catch (const lorvane::Error &) {
            // Without its record the account could sign in to nothing, yet it
            // would hold the address.
            try {
                runtime.identity().deleteAccount(uid).waitForFinished();
            } catch (const lorvane::Error &) {
            }
            throw;
        }
        return uid;
    });
}

}  // namespace lorvane::server
