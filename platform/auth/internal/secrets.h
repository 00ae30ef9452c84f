#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

namespace lorvane::auth::internal {

// Starts libsodium once; throws lorvane::Error("internal") if it cannot.
void ensureSodium();
QByteArray randomBytes(int count);
QString base64Url(const QByteArray &bytes);

// Argon2id work limits (opslimit, memlimit).
using HashLimits = std::pair<unsigned long long, size_t>;
HashLimits defaultHashLimits();

// The libsodium hash string of a password; it names its algorithm and limits,
// so stored hashes can be upgraded when the limits change.
QByteArray hashPassword(const QString &password, const HashLimits &limits);
bool verifyPassword(const QByteArray &hash, const QString &password);
bool needsRehash(const QByteArray &hash, const HashLimits &limits);

// A token in two halves: a public selector that finds the stored record and a
// secret whose hash alone is stored. The token handed out is "selector.secret".
struct SplitToken {
    QString selector;
    QByteArray secret;  // raw bytes
    QString text() const;
    static std::optional<SplitToken> parse(const QString &token);
};
SplitToken newToken();
QByteArray secretHash(const QByteArray &secret);
// Constant-time comparison of two hashes of equal purpose.
bool sameHash(const QByteArray &a, const QByteArray &b);

// 28 characters of [A-Za-z0-9].
QString newUid();

}  // namespace lorvane::auth::internal
