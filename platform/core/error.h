#pragma once

#include <QException>
#include <QString>

namespace lorvane {

// Stable error codes shared by every platform component. Callers branch on the
// code; the message is for people.
namespace errc {
inline constexpr auto NotFound = "not-found";
inline constexpr auto AlreadyExists = "already-exists";
inline constexpr auto InvalidArgument = "invalid-argument";
inline constexpr auto PermissionDenied = "permission-denied";
inline constexpr auto Unauthenticated = "unauthenticated";
inline constexpr auto Aborted = "aborted";
inline constexpr auto Unavailable = "unavailable";
inline constexpr auto FailedPrecondition = "failed-precondition";
inline constexpr auto ResourceExhausted = "resource-exhausted";
inline constexpr auto Cancelled = "cancelled";
inline constexpr auto Internal = "internal";
inline constexpr auto Unimplemented = "unimplemented";
}  // namespace errc

// The one failure type of the platform layer. It is a QException so that a
// QFuture can carry it to `.onFailed(...)` handlers and rethrow it in waiters.
class Error : public QException {
public:
    Error() = default;
    Error(QString code, QString message);

    const QString &code() const noexcept { return code_; }
    const QString &message() const noexcept { return message_; }
    // "code: message", for logs of our own tests; never shown to users.
    QString toString() const;

    // A write that failed this way may have been stored all the same: its
    // commit was under way when the database or the link went away. Sent
    // again under its write id, it tells which.
    bool outcomeUnknown() const noexcept { return outcomeUnknown_; }
    Error withOutcomeUnknown() const
    {
        Error unknown(*this);
        unknown.outcomeUnknown_ = true;
        return unknown;
    }

    const char *what() const noexcept override;
    void raise() const override { throw *this; }
    Error *clone() const override { return new Error(*this); }

private:
    QString code_;
    QString message_;
    QByteArray what_;
    bool outcomeUnknown_ = false;
};

}  // namespace lorvane
