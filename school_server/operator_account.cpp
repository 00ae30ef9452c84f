/*
 * Creates a sign-in account first and then the users record stored under its uid, treating the two
 * as one step: when the record cannot be written, the account is deleted again and the caller gets
 * the write's error.
 */
#include "school_server/operator_account.h"

#include "platform/core/futures.h"

#include "records/school_records.h"
#include "school_server/server_runtime.h"

namespace lorvane::server {

namespace f = records::field;

QFuture<QString> createOperatorAccount(ServerRuntime &runtime, const QString &email, const QString &displayName,
                                       const QString &password)
{
    // Trimmed before the check, so a name of spaces alone, "  ", fails here, before any account
    // exists.
    const QString name = displayName.trimmed();
    if (name.isEmpty())
        return lorvane::failedFuture<QString>(lorvane::Error(errc::InvalidArgument, QStringLiteral("A name is required.")));
    const QString address = email.trimmed();
    // The account comes first because its uid names the record's document. If this call fails, the
    // continuation below is skipped and its error reaches the caller unchanged.
    return runtime.identity()
        .createAccount(address, password, name)
        .then(&runtime,
              [&runtime, address, name](const QString &uid) {
                  const cloud::Value now = cloud::Value::serverTimestamp();
                  // Keeps the write's error across the asynchronous deletion, whose own
                  // lorvane::Error is dropped so that it cannot replace the cause.
                  auto failure = std::make_shared<lorvane::Error>();
                  return runtime.server()
                      ->set(records::topLevelDoc(records::collection::users, uid),
                            cloud::ValueMap{
                                {f::email, address},
                                {f::displayName, name},
                                {f::role, records::value::roleSuperAdmin},
                                {f::active, true},
                                {f::createdAt, now},
                                {f::updatedAt, now},
                            })
                      .then([] { return true; })
                      .onFailed([failure](const lorvane::Error &error) {
                          *failure = error;
                          // Turns the failure into a plain value, since the next continuation
                          // would not run on a failed future and the deletion could not start.
                          return false;
                      })
                      .then(&runtime, [&runtime, uid, failure](bool written) -> QFuture<QString> {
                          if (written)
                              return QtFuture::makeReadyFuture(uid);
                          // Without its record the account could sign in to
                          // nothing, yet it would hold the address.
                          return runtime.identity()
                              .deleteAccount(uid)
                              .onFailed([](const lorvane::Error &) {})
                              .then([failure]() -> QString { throw *failure; });
                      })
                      .unwrap();
              })
        .unwrap();
}

}  // namespace lorvane::server
