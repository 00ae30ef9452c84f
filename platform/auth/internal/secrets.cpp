/*
 * Hashes passwords and makes random tokens and ids with libsodium. hashPassword yields a string
 * that carries its own algorithm, salt and limits, which verifyPassword and needsRehash read back.
 * newToken draws both halves of a token, SplitToken turns them into text and back, and secretHash
 * with sameHash compares a presented secret with a stored hash. The functions that draw random
 * bytes or hash call ensureSodium themselves, so callers need no set-up step.
 */
#include "platform/auth/internal/secrets.h"

#include "platform/core/error.h"

#include <sodium.h>

namespace lorvane::auth::internal {

namespace {

// The UTF-8 bytes of a secret, wiped when they go out of scope.
class WipedUtf8 {
public:
    explicit WipedUtf8(const QString &text) : bytes_(text.toUtf8()) {}
    // Wipes this UTF-8 copy only; the QString it was made from keeps its text.
    ~WipedUtf8() { sodium_memzero(bytes_.data(), size_t(bytes_.size())); }
    const char *data() const { return bytes_.constData(); }
    unsigned long long size() const { return static_cast<unsigned long long>(bytes_.size()); }

private:
    QByteArray bytes_;
};

constexpr int SecretBytes = 32;
// 12 bytes encode to 16 characters and a 32-byte secret to 43, so a token's text is 16 + 1 + 43 =
// 60 characters long.
constexpr int SelectorBytes = 12;

}  // namespace

void ensureSodium()
{
    // sodium_init() returns 1 when the library is already running, hence >= 0. The result is kept,
    // so after a failure each later call throws too.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw Error(lorvane::errc::Internal, QStringLiteral("The cryptography library could not start."));
}

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray randomBytes(int count)
{
    ensureSodium();
    QByteArray bytes(count, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(count));
    return bytes;
}

HashLimits defaultHashLimits()
{
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

QByteArray hashPassword(const QString &password, const HashLimits &limits)
{
    ensureSodium();
    const WipedUtf8 utf8(password);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, utf8.data(), utf8.size(), limits.first, limits.second,
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw Error(lorvane::errc::ResourceExhausted, QStringLiteral("Not enough memory to protect the password."));
    // The hash string ends in a null byte, so only the used part of the buffer is copied.
    return QByteArray(out);
}

bool verifyPassword(const QByteArray &hash, const QString &password)
{
    ensureSodium();
    // An empty hash matches no password, not even an empty one.
    if (hash.isEmpty())
        return false;
    const WipedUtf8 utf8(password);
    return crypto_pwhash_str_verify(hash.constData(), utf8.data(), utf8.size()) == 0;
}

bool needsRehash(const QByteArray &hash, const HashLimits &limits)
{
    ensureSodium();
    // Non-zero also covers a hash of another algorithm (-1).
    return crypto_pwhash_str_needs_rehash(hash.constData(), limits.first, limits.second) != 0;
}

QString SplitToken::text() const
{
    return selector + QLatin1Char('.') + base64Url(secret);
}

std::optional<SplitToken> SplitToken::parse(const QString &token)
{
    const qsizetype dot = token.indexOf(QLatin1Char('.'));
    // Refuses a missing dot (-1), an empty selector (0) and an empty secret: "abc." has its dot at
    // 3 and a size of 4.
    if (dot <= 0 || dot == token.size() - 1)
        return std::nullopt;
    // toLatin1() turns characters outside Latin-1 into '?', which is not in the base64url
    // alphabet, so decoding fails instead of skipping them. A second dot fails the same way.
    const auto decoded = QByteArray::fromBase64Encoding(
        token.mid(dot + 1).toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != SecretBytes)
        return std::nullopt;
    return SplitToken{token.left(dot), decoded.decoded};
}

SplitToken newToken()
{
    return SplitToken{base64Url(randomBytes(SelectorBytes)), randomBytes(SecretBytes)};
}

QByteArray secretHash(const QByteArray &secret)
{
    ensureSodium();
    // A fast hash without salt is enough here because newToken's secrets are 32 random bytes;
    // passwords need hashPassword.
    QByteArray out(crypto_generichash_BYTES, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char *>(out.data()), size_t(out.size()),
                       reinterpret_cast<const unsigned char *>(secret.constData()),
                       static_cast<unsigned long long>(secret.size()), nullptr, 0);
    return out;
}

bool sameHash(const QByteArray &a, const QByteArray &b)
{
    // sodium_memcmp reads the same number of bytes from both sides, so the sizes must match first.
    return a.size() == b.size() && sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QString newUid()
{
    ensureSodium();
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString uid;
    uid.reserve(28);
    // randombytes_uniform draws from 0 to 61 without the bias of a modulo, and so never picks the
    // alphabet's closing null byte.
    for (int i = 0; i < 28; ++i)
        uid.append(QLatin1Char(alphabet[randombytes_uniform(62)]));
    return uid;
}

}  // namespace lorvane::auth::internal
