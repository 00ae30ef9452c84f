#pragma once

#include "platform/server/callables.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <memory>
#include <optional>

namespace lorvane::server {

// A school's payment gateway keys, kept by the server side alone.
//
// Each value is sealed with libsodium's crypto_secretbox under a key that lives
// in a file of the server's data folder (owner-only, made on first use), or,
// when the server runs on PostgreSQL, in a table of its own in the server's
// schema that every replica reads (never among the documents); every value gets its own random nonce and is bound to its
// school and key name, so a sealed value copied to another school or key does
// not open. The sealed values sit in schools/{id}/gatewayCredentials/keys,
// which no client may read or write; schools/{id}/gatewayCredentials/saved
// tells the school's staff which keys exist, never their values.
class GatewayVault : public std::enable_shared_from_this<GatewayVault> {
public:
    // The key file's name inside the data folder.
    static inline const QString kKeyFileName = QStringLiteral("gateway_vault.key");

    // Opens the key file of `dataDir`, creating it when there is none; with
    // `postgres` (a libpq connection string), the key in `postgresSchema`,
    // into which the folder's key file, when there is one and the database has
    // no key yet, is moved. Throws lorvane::Error ("unavailable") when the
    // file or the database cannot be read or written, or holds no key of the
    // right size.
    static std::shared_ptr<GatewayVault> open(const QString &dataDir, const QString &postgres = {},
                                              const QString &postgresSchema = QStringLiteral("lorvane"));

    // "v1:" and base64 of nonce and ciphertext.
    QString seal(const QString &schoolId, const QString &name, const QString &value) const;
    // None when the value was not sealed by this key for this school and name.
    std::optional<QString> unseal(const QString &schoolId, const QString &name, const QString &sealed) const;

    // For server code that talks to the gateway: the saved key `name`
    // ("paystackSecretKey") of the school, or none.
    QFuture<std::optional<QString>> read(cloud::Database &server, const QString &schoolId, const QString &name) const;

    ~GatewayVault();
    GatewayVault(const GatewayVault &) = delete;
    GatewayVault &operator=(const GatewayVault &) = delete;

private:
    GatewayVault();
    unsigned char *key_;  // in libsodium's guarded memory
};

// Registers "savePaymentConfig": a school's administrator (or the platform
// operator) saves the school's payment mode, gateway and accepted methods
// together with the keys typed for that gateway, in one transaction. A blank
// key keeps the gateway's saved one; the keys of every other gateway are
// removed. The answer says which keys of the gateway are saved, nothing more.
void registerGatewayVault(CallableRegistry &registry, const QString &dataDir, const QString &postgres = {},
                          const QString &postgresSchema = QStringLiteral("lorvane"));

}  // namespace lorvane::server
