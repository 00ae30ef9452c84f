#pragma once

#include <QFuture>
#include <QString>

namespace lorvane {

class Error;

// The shortest new password the settings pages take.
inline constexpr int kMinNewPasswordLength = 6;

// Changes the signed-in account's password: the identity service checks
// `current` once more (a fresh sign-in) before `next` is set. Without a
// signed-in account that has an e-mail address the future fails with the code
// "no-user" and the message `noUser`. The change completes even when the page
// that asked for it closes meanwhile.
QFuture<void> changeOwnPassword(const QString &current, const QString &next, const QString &noUser);

// Whether `error` is the identity service's refusal of the current password,
// which it answers with one code for a wrong password and an unknown account.
bool isWrongPassword(const Error &error);

}  // namespace lorvane
