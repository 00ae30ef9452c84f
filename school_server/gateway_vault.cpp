/*
 * Encrypts the payment gateways' keys of schools with one server key and stores them beside the
 * schools' payment settings. GatewayVault::open must come first: it takes the server key from a
 * file in the data folder or, with PostgreSQL, from a table the replicas share, and keeps it in
 * guarded memory. savePaymentConfig checks the caller and the input, seals the typed keys and
 * writes settings, sealed keys and a list of what is saved in one transaction. read fetches a
 * sealed key and unseal opens it, but only under the school and name it was sealed for.
 */
#include "school_server/gateway_vault.h"

#include "platform/pg/pg_session.h"
#include "records/school_records.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <libpq-fe.h>
#include <sodium.h>

namespace lorvane::server {

namespace {

namespace c = records::collection;
namespace f = records::field;
using cloud::DocumentPath;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

// Marks the format of a sealed text. unseal refuses text that does not start with it, so a changed
// format needs a prefix of its own.
const QString kSealPrefix = QStringLiteral("v1:");

// The longest values the settings screen lets through; anything longer is no
// gateway's key or configuration.
constexpr int kMaxKeyLength = 512;
constexpr int kMaxModeLength = 32;
constexpr int kMaxMethodLength = 64;
constexpr int kMaxMethods = 20;

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

lorvane::Error unavailable(const QString &message) { return lorvane::Error(errc::Unavailable, message); }
lorvane::Error invalid(const QString &message) { return lorvane::Error(errc::InvalidArgument, message); }

// Must run before any other libsodium call. The static makes it run once even with several
// threads, and sodium_init gives 1 when the library is already started, so only a negative result
// is a failure.
void ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw unavailable(QStringLiteral("The vault's cryptography could not start."));
}

// The key bytes of an existing file, or an empty array when there is no file.
QByteArray readKeyFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    // An owner-only file stays so, whatever an earlier hand left.
    if ((file.permissions() & ~(kOwnerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)) != 0)
        file.setPermissions(kOwnerOnly);
    // An existing file that cannot be read is an error and not an empty result, since the caller
    // would take an empty result as leave to make a new key.
    if (!file.open(QIODevice::ReadOnly))
        throw unavailable(QStringLiteral("The gateway key file cannot be read."));
    const QByteArray bytes = file.readAll();
    // An empty or cut-off file is refused here for the same reason: a new key in its place would
    // leave everything sealed so far unreadable.
    if (bytes.size() != int(crypto_secretbox_KEYBYTES))
        throw unavailable(QStringLiteral("The gateway key file holds no usable key."));
    return bytes;
}

// Writes a fresh key beside the target and moves it into place only when no
// key is there yet, so two servers starting together agree on one key and a
// crash never leaves a half-written key file behind.
void createKeyFile(const QString &path)
{
    QByteArray key(int(crypto_secretbox_KEYBYTES), '\0');
    randombytes_buf(key.data(), size_t(key.size()));
    // Eight random bytes give a suffix of 16 hex digits, so servers starting together write to
    // different temporary files.
    QByteArray suffix(8, '\0');
    randombytes_buf(suffix.data(), size_t(suffix.size()));
    const QString temporary = path + QStringLiteral(".new-") + QString::fromLatin1(suffix.toHex());
    QFile file(temporary);
    // NewOnly refuses a file that already exists, and the permissions are given on opening, so the
    // key does not lie in a file with wider ones first.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)
                         && file.write(key) == key.size() && file.flush();
    // The key is wiped from memory whether or not the write succeeded, before the result is looked
    // at.
    sodium_memzero(key.data(), size_t(key.size()));
    file.close();
    if (!written) {
        QFile::remove(temporary);
        throw unavailable(QStringLiteral("The gateway key file cannot be created."));
    }
    // QFile::rename does not overwrite an existing file, which is what lets the first server's key
    // stand.
    if (!QFile::rename(temporary, path))
        QFile::remove(temporary);  // another server made it first: its key counts
}

// What is encrypted is school, name and value, parted by zero bytes. unseal compares the first
// two, so a sealed text copied to another school or field gives no value there.
QByteArray boundPlaintext(const QString &schoolId, const QString &name, const QString &value)
{
    return schoolId.toUtf8() + '\0' + name.toUtf8() + '\0' + value.toUtf8();
}

bool isGatewayId(const QString &gateway)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(gateway).hasMatch();
}

// A missing, null or blank key gives empty text, which savePaymentConfig takes as "not typed" and
// so keeps the stored key. Blanks at the ends are cut before the length is checked.
QString optionalKey(const ValueMap &data, const QString &field)
{
    const Value value = data.value(field);
    if (value.isNull())
        return {};
    if (!value.isString())
        throw invalid(QStringLiteral("A gateway key must be text."));
    const QString key = value.toString().trimmed();
    if (key.size() > kMaxKeyLength)
        throw invalid(QStringLiteral("A gateway key may hold at most %1 characters.").arg(kMaxKeyLength));
    return key;
}

// mode, gateway and acceptedMethods, checked; nothing else reaches the school
// document.
ValueMap paymentConfigOf(const ValueMap &data)
{
    // The result is built from the three checked fields, so an extra field in the request is
    // dropped. An empty list of methods passes, but a missing one is refused.
    const Value config = data.value(f::paymentConfig);
    if (!config.isMap())
        throw invalid(QStringLiteral("The payment configuration is missing."));
    const ValueMap &given = config.toMap();
    const Value mode = given.value(f::mode);
    if (!mode.isString() || mode.toString().size() > kMaxModeLength)
        throw invalid(QStringLiteral("The payment mode is not valid."));
    const Value gateway = given.value(f::gateway);
    if (!gateway.isString() || !isGatewayId(gateway.toString()))
        throw invalid(QStringLiteral("The payment gateway is not valid."));
    const Value methods = given.value(f::acceptedMethods);
    if (!methods.isList() || methods.toList().size() > kMaxMethods)
        throw invalid(QStringLiteral("The accepted methods are not valid."));
    for (const Value &method : methods.toList()) {
        if (!method.isString() || method.toString().size() > kMaxMethodLength)
            throw invalid(QStringLiteral("The accepted methods are not valid."));
    }
    return {{f::mode, mode}, {f::gateway, gateway}, {f::acceptedMethods, methods}};
}

QFuture<ValueMap> savePaymentConfig(const CallContext &context, const std::shared_ptr<GatewayVault> &vault)
{
    const CallerInfo &caller = context.requireCaller();
    const QString schoolId = context.requireText(f::schoolId);
    // An administrator may change only their own school, an operator any school. The school id
    // comes from the request, so this check has to precede its use in a path.
    const bool adminOfSchool = caller.role == records::value::roleAdmin && caller.schoolId == schoolId;
    if (!adminOfSchool && !caller.isOperator())
        throw lorvane::Error(errc::PermissionDenied, QStringLiteral("You may not change this school's payments."));
    ValueMap config = paymentConfigOf(context.data);
    const QString gateway = config.value(f::gateway).toString();
    // The names carry the gateway's id, so keys of two gateways never share a field. The same
    // names are sealed into the keys, so changing a suffix would make stored keys unreadable.
    const QString publicName = gateway + records::gatewayPublicKeySuffix;
    const QString secretName = gateway + records::gatewaySecretKeySuffix;
    const QString publicKey = optionalKey(context.data, QStringLiteral("publicKey"));
    const QString secretKey = optionalKey(context.data, QStringLiteral("secretKey"));

    const DocumentPath school = records::schoolDoc(schoolId);
    const DocumentPath keysDoc = records::schoolRecord(schoolId, c::gatewayCredentials, records::gatewayKeysId);
    // This document gets a true for each key that is stored and no key, so it can tell what is
    // saved without giving the sealed text.
    const DocumentPath savedDoc = records::schoolRecord(schoolId, c::gatewayCredentials, records::gatewaySavedId);
    // Sealed outside the transaction, which may run more than once.
    ValueMap typed;
    if (!publicKey.isEmpty())
        typed.insert(publicName, vault->seal(schoolId, publicName, publicKey));
    if (!secretKey.isEmpty())
        typed.insert(secretName, vault->seal(schoolId, secretName, secretKey));

    // Set by the transaction's last attempt, read once it has committed.
    auto outcome = std::make_shared<std::pair<bool, bool>>(false, false);
    // Written as the caller's, so the audit log names who saved.
    const std::shared_ptr<cloud::Database> writer = context.asCaller ? context.asCaller : context.server;
    // The lambda copies what it uses, because the transaction runs on after this function has
    // returned.
    return writer
        ->runTransaction([=](cloud::Transaction &tx) {
            if (!tx.get(school).exists)
                throw lorvane::Error(errc::NotFound, QStringLiteral("No such school."));
            const ValueMap stored = tx.get(keysDoc).data;
            // Only the chosen gateway's keys stay: choosing another gateway revokes
            // the old one's keys.
            ValueMap keys;
            // A typed key replaces the stored one, and a key left blank keeps it. With both keys
            // stored and only the public one typed, the public key changes and the secret one
            // stays. A name that is neither typed nor stored is left out.
            for (const QString &name : {publicName, secretName}) {
                if (typed.contains(name))
                    keys.insert(name, typed.value(name));
                else if (stored.value(name).isString())
                    keys.insert(name, stored.value(name));
            }
            *outcome = {keys.contains(publicName), keys.contains(secretName)};
            ValueMap saved;
            // Runs before the time is added to the keys, so only the names of keys are marked as
            // saved.
            for (auto it = keys.cbegin(); it != keys.cend(); ++it)
                saved.insert(it.key(), true);
            keys.insert(f::updatedAt, Value::serverTimestamp());
            saved.insert(f::updatedAt, Value::serverTimestamp());
            tx.update(school, {{f::paymentConfig, config}, {f::updatedAt, Value::serverTimestamp()}});
            // set replaces the whole document, which is what drops the fields of a gateway no
            // longer chosen; an update would leave them there.
            tx.set(keysDoc, keys);
            tx.set(savedDoc, saved);
        })
        .then([outcome] {
            // The answer says only whether each key is stored now, typed this time or earlier, and
            // never returns a key.
            return ValueMap{{QStringLiteral("publicKeySaved"), outcome->first},
                            {QStringLiteral("secretKeySaved"), outcome->second}};
        });
}

// One statement on the vault's connection; throws "unavailable" when it fails.
PGresult *vaultKeyStatement(PGconn *conn, const char *sql, const QByteArrayList &values = {}, bool binaryValues = false)
{
    // The pointers lead into the byte arrays of values, which live until the call returns. The
    // caller owns the result and must clear it.
    std::vector<const char *> pointers;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const QByteArray &v : values) {
        pointers.push_back(v.constData());
        lengths.push_back(int(v.size()));
        formats.push_back(binaryValues ? 1 : 0);
    }
    // The last argument asks for binary results, so the key column arrives as raw bytes and needs
    // no decoding from PostgreSQL's text form of bytea.
    PGresult *r = PQexecParams(conn, sql, int(values.size()), nullptr, pointers.data(), lengths.data(), formats.data(), 1);
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // The message is copied before the failed result is cleared, so the throw leaves nothing
        // behind to free.
        const QString message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        PQclear(r);
        throw unavailable(QStringLiteral("The gateway key cannot be had from the database: %1").arg(message));
    }
    return r;
}

void vaultKeyExec(PGconn *conn, const char *sql, const QByteArrayList &values = {}, bool binaryValues = false)
{
    PQclear(vaultKeyStatement(conn, sql, values, binaryValues));
}

// The key kept in the server's PostgreSQL schema, which every replica seals
// and opens with. The first replica to start puts it there: the key file of
// its folder when it had one (so that what it sealed still opens), else a
// fresh key. A folder's key file is then renamed, never read again.
QByteArray sharedVaultKey(const QString &keyFile, const QString &postgres, const QString &schema)
{
    PGconn *conn = pg::openSession(postgres, QStringLiteral("lorvane gateway vault"),
                                   QStringLiteral("The gateway key's database cannot be reached"));
    // Closes the connection on every way out. If a statement throws between BEGIN and COMMIT,
    // closing makes the server roll the transaction back and release the lock.
    const auto finish = qScopeGuard([conn] { PQfinish(conn); });
    const QByteArray name = schema.toUtf8();
    // A schema name cannot be passed as a statement parameter, so it is quoted for use in the SQL
    // text below.
    const QByteArray identifier = pg::quotedIdentifier(conn, schema);
    if (identifier.isEmpty())
        throw unavailable(QStringLiteral("The schema name cannot be used."));

    // The lock number is derived from the schema's name, so replicas of one schema wait for each
    // other while servers on other schemas do not.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray("gateway vault key") + '\0' + name, QCryptographicHash::Sha256);
    quint64 lock = 0;
    // Takes the first eight bytes of the digest with the highest first: 01 and then 02 give
    // 0x0102. The number is sent as a signed one because PostgreSQL's bigint is signed.
    for (int i = 0; i < 8; ++i)
        lock = (lock << 8) | quint8(digest[i]);

    QByteArray folderKey = readKeyFile(keyFile);
    // The folder's key is only an offer. It becomes the shared key when the table is still empty,
    // and otherwise the key already there stays.
    QByteArray candidate = folderKey;
    if (candidate.isEmpty()) {
        candidate = QByteArray(int(crypto_secretbox_KEYBYTES), '\0');
        randombytes_buf(candidate.data(), size_t(candidate.size()));
    }
    // The advisory lock belongs to this transaction and is released at its end, so a second
    // replica goes on only when the first one's table and key are committed.
    vaultKeyExec(conn, "BEGIN");
    // Replicas starting together make the table once and agree on one key.
    vaultKeyExec(conn, "SELECT pg_advisory_xact_lock($1::bigint)", {QByteArray::number(qint64(lock))});
    vaultKeyExec(conn, ("CREATE SCHEMA IF NOT EXISTS " + identifier).constData());
    vaultKeyExec(conn, ("CREATE TABLE IF NOT EXISTS " + identifier
                        + ".gateway_vault_key (id integer PRIMARY KEY CHECK (id = 1), key bytea NOT NULL)")
                           .constData());
    // The fixed id 1 and its CHECK allow one row at most. On a conflict nothing is written, so a
    // key in use is never replaced. The key is sent in binary form.
    vaultKeyExec(conn, ("INSERT INTO " + identifier + ".gateway_vault_key (id, key) VALUES (1, $1)"
                        " ON CONFLICT (id) DO NOTHING")
                           .constData(),
                 {candidate}, true);
    // Read back in any case, since the row may hold another replica's key and not the candidate.
    PGresult *r = vaultKeyStatement(conn, ("SELECT key FROM " + identifier + ".gateway_vault_key WHERE id = 1").constData());
    QByteArray key;
    if (PQntuples(r) == 1)
        key = QByteArray(PQgetvalue(r, 0, 0), PQgetlength(r, 0, 0));
    PQclear(r);
    // The commit comes before the folder's file is touched: if it fails, the key file is still in
    // its place for the next start.
    vaultKeyExec(conn, "COMMIT");
    // data() gives candidate a copy of its own when it still shares its bytes with folderKey, so
    // wiping it leaves folderKey whole for the comparison below.
    sodium_memzero(candidate.data(), size_t(candidate.size()));
    if (key.size() != int(crypto_secretbox_KEYBYTES))
        throw unavailable(QStringLiteral("The database holds no usable gateway key."));

    if (!folderKey.isEmpty()) {
        if (folderKey != key)
            qWarning("The gateway key file %s differs from the key in the database: what was sealed with it no longer "
                     "opens. The file is kept as %s.moved.",
                     qPrintable(keyFile), qPrintable(keyFile));
        // Wiped only now, because the comparison above still needed it.
        sodium_memzero(folderKey.data(), size_t(folderKey.size()));
        const QString moved = keyFile + QStringLiteral(".moved");
        // An older .moved file has to go first, since the rename does not overwrite. If the rename
        // fails, the server still starts with the shared key, and the next start finds the file
        // again.
        QFile::remove(moved);
        if (!QFile::rename(keyFile, moved))
            qWarning("The gateway key file %s could not be renamed.", qPrintable(keyFile));
    }
    return key;
}

}  // namespace

GatewayVault::GatewayVault() : key_(nullptr) {}

// sodium_free wipes the memory before releasing it, and the check covers a vault whose memory
// could not be reserved.
GatewayVault::~GatewayVault()
{
    if (key_)
        sodium_free(key_);
}

std::shared_ptr<GatewayVault> GatewayVault::open(const QString &dataDir, const QString &postgres,
                                                const QString &postgresSchema)
{
    // Comes first because making a key and reserving guarded memory both rely on libsodium being
    // started.
    ensureSodium();
    if (dataDir.isEmpty())
        throw unavailable(QStringLiteral("No data folder is named for the gateway keys."));
    const QString path = QDir(dataDir).absoluteFilePath(kKeyFileName);
    QByteArray bytes;
    // The data folder is needed with PostgreSQL too, because a key file from before the move is
    // looked for there.
    if (!postgres.isEmpty()) {
        bytes = sharedVaultKey(path, postgres, postgresSchema);
    } else {
        bytes = readKeyFile(path);
        if (bytes.isEmpty()) {
            createKeyFile(path);
            // Read back from the file rather than taken from createKeyFile, as another server's
            // key may have been put in place first.
            bytes = readKeyFile(path);
        }
    }
    std::shared_ptr<GatewayVault> vault(new GatewayVault);
    // libsodium sets this memory between guard pages and tries to keep it from being swapped out.
    // The ordinary copy of the key is wiped once it has been moved here.
    vault->key_ = static_cast<unsigned char *>(sodium_malloc(crypto_secretbox_KEYBYTES));
    if (!vault->key_)
        throw unavailable(QStringLiteral("The vault's memory could not be reserved."));
    memcpy(vault->key_, bytes.constData(), crypto_secretbox_KEYBYTES);
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    return vault;
}

// The result is the prefix and the base64 of nonce (24 bytes), authentication tag (16) and
// encrypted text. School s1, name k and value abc make 8 bytes of plain text, so 48 bytes in all
// and 64 base64 characters after the prefix.
QString GatewayVault::seal(const QString &schoolId, const QString &name, const QString &value) const
{
    QByteArray plain = boundPlaintext(schoolId, name, value);
    QByteArray out(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    // A fresh random nonce for each call: reusing one with the same key would give away how two
    // texts relate. So the same value sealed twice gives two different texts.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(plain.constData()),
                          size_t(plain.size()), nonce, key_);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return kSealPrefix + QString::fromLatin1(out.toBase64());
}

// Gives no value for a wrong prefix, a text too short, a failed authentication or another school
// or name. The caller cannot tell these cases apart.
std::optional<QString> GatewayVault::unseal(const QString &schoolId, const QString &name, const QString &sealed) const
{
    if (!sealed.startsWith(kSealPrefix))
        return std::nullopt;
    const QByteArray box = QByteArray::fromBase64(sealed.mid(kSealPrefix.size()).toLatin1());
    const int overhead = int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    // Without this check the size of the plain text below would be negative. A box of 48 bytes
    // leaves 8.
    if (box.size() < overhead)
        return std::nullopt;
    QByteArray plain(box.size() - overhead, '\0');
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    // The tag is checked before anything is decrypted, so a changed text or one sealed with
    // another key ends here.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   size_t(box.size()) - crypto_secretbox_NONCEBYTES, nonce, key_)
        != 0)
        return std::nullopt;
    // Must be built exactly as boundPlaintext begins, zero bytes included. The closing zero byte
    // keeps name k from matching a text sealed for name key.
    const QByteArray bound = schoolId.toUtf8() + '\0' + name.toUtf8() + '\0';
    std::optional<QString> value;
    if (plain.startsWith(bound))
        value = QString::fromUtf8(plain.mid(bound.size()));
    sodium_memzero(plain.data(), size_t(plain.size()));
    return value;
}

QFuture<std::optional<QString>> GatewayVault::read(cloud::Database &server, const QString &schoolId,
                                                  const QString &name) const
{
    // The shared pointer keeps the vault, and so its key, alive until the database has answered.
    auto self = shared_from_this();
    return server.get(records::schoolRecord(schoolId, c::gatewayCredentials, records::gatewayKeysId))
        .then([self, schoolId, name](const cloud::DocumentSnapshot &keys) -> std::optional<QString> {
            // name is the full field name, gateway id and suffix together. A missing document or
            // field is no string and gives no value, as a key that does not open does.
            const Value sealed = keys.data.value(name);
            if (!sealed.isString())
                return std::nullopt;
            return self->unseal(schoolId, name, sealed.toString());
        });
}

// Opens the vault right away, so a key that cannot be had shows as an error at registration and
// the callable is not registered. The callable then shares ownership of the vault.
void registerGatewayVault(CallableRegistry &registry, const QString &dataDir, const QString &postgres,
                          const QString &postgresSchema)
{
    const std::shared_ptr<GatewayVault> vault = GatewayVault::open(dataDir, postgres, postgresSchema);
    registry.registerCallable(QStringLiteral("savePaymentConfig"),
                              [vault](const CallContext &context) { return savePaymentConfig(context, vault); });
}

}  // namespace lorvane::server
