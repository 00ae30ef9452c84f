/*
 * Decides whether a Google ID token is acceptable and, if so, turns its claims into a
 * GoogleIdentity. verifyIdToken() splits and decodes the token, looks in the provider's key set
 * for a key that confirms the signature, then checks issuer, audience, times and nonce. The
 * helpers decode strictly and build OpenSSL keys from the JSON key set. Refusals go through
 * reject(), which throws, so no identity is returned after a failed check. The current time and
 * the nonce come from the caller.
 */
#include "platform/auth/internal/id_token.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace lorvane::auth::internal {

namespace {

// Clocks of the provider and of this computer may differ a little.
constexpr qint64 AllowedSkewSeconds = 120;

[[noreturn]] void reject(const QString &why)
{
    throw Error(QString::fromLatin1(errc::InvalidCredential), QStringLiteral("The Google sign-in was refused: %1").arg(why));
}

QByteArray fromBase64Url(const QByteArray &text)
{
    // Without AbortOnBase64DecodingErrors Qt would skip invalid characters, and a damaged token
    // could decode to something else.
    const auto decoded = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        reject(QStringLiteral("the token is malformed."));
    return decoded.decoded;
}

QJsonObject jsonObject(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        reject(QStringLiteral("the token is malformed."));
    return doc.object();
}

struct PkeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// Returns null if a step fails. The inputs are big-endian bytes, as BN_bin2bn expects: the common
// exponent AQAB decodes to 01 00 01, which is 65537.
Pkey rsaPublicKey(const QByteArray &modulus, const QByteArray &exponent)
{
    BIGNUM *n = BN_bin2bn(reinterpret_cast<const unsigned char *>(modulus.constData()), int(modulus.size()), nullptr);
    BIGNUM *e = BN_bin2bn(reinterpret_cast<const unsigned char *>(exponent.constData()), int(exponent.size()), nullptr);
    OSSL_PARAM_BLD *builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM *params = nullptr;
    EVP_PKEY_CTX *ctx = nullptr;
    EVP_PKEY *key = nullptr;
    if (n && e && builder && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n)
        && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e)
        && (params = OSSL_PARAM_BLD_to_param(builder)) != nullptr
        && (ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)) != nullptr && EVP_PKEY_fromdata_init(ctx) == 1) {
        if (EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
            key = nullptr;
    }
    // These calls accept null, so one clean-up serves every partial failure. n and e have to live
    // until OSSL_PARAM_BLD_to_param() has run, as the builder only refers to them; the finished
    // key holds its own copies.
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(n);
    BN_free(e);
    return Pkey(key);
}

bool rs256Valid(EVP_PKEY *key, const QByteArray &signedPart, const QByteArray &signature)
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // OpenSSL returns 0 for a mismatch and may return a negative value for an error, so only
    // exactly 1 counts as valid.
    const bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1
                    && EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()),
                                        size_t(signature.size()),
                                        reinterpret_cast<const unsigned char *>(signedPart.constData()),
                                        size_t(signedPart.size()))
                           == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

// Works one way: an expected issuer with the scheme also matches the same text without those 8
// characters, but one configured without it needs an exact match.
bool issuerMatches(const QString &iss, const QString &expected)
{
    // Google writes its issuer with and without the scheme.
    static const QString https = QStringLiteral("https://");
    return iss == expected || (expected.startsWith(https) && iss == expected.mid(https.size()));
}

}  // namespace

GoogleIdentity verifyIdToken(const QByteArray &token, const QByteArray &jwks, const GoogleSignInSettings &settings,
                             const QString &expectedNonce, const QDateTime &now)
{
    // A token is header, claims and signature joined by dots, so "a.b" gives two parts and stops
    // here.
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3)
        reject(QStringLiteral("the token is malformed."));
    const QJsonObject header = jsonObject(fromBase64Url(parts[0]));
    // Decoded but not yet believed: no claim may be used before the signature check below
    // succeeds.
    const QJsonObject claims = jsonObject(fromBase64Url(parts[1]));
    const QByteArray signature = fromBase64Url(parts[2]);

    // Only RS256: "none" and HMAC tricks are refused here.
    if (header.value(QLatin1String("alg")).toString() != QLatin1String("RS256"))
        reject(QStringLiteral("the token is not signed with RS256."));
    const QString kid = header.value(QLatin1String("kid")).toString();

    QJsonParseError error;
    const QJsonDocument keySet = QJsonDocument::fromJson(jwks, &error);
    if (error.error != QJsonParseError::NoError || !keySet.isObject())
        reject(QStringLiteral("the provider's keys could not be read."));
    bool verified = false;
    for (const QJsonValue &value : keySet.object().value(QLatin1String("keys")).toArray()) {
        const QJsonObject jwk = value.toObject();
        if (jwk.value(QLatin1String("kty")).toString() != QLatin1String("RSA"))
            continue;
        // A token without a kid is tried against each RSA key in turn; with one, only keys of that
        // kid are tried.
        if (!kid.isEmpty() && jwk.value(QLatin1String("kid")).toString() != kid)
            continue;
        const Pkey key = rsaPublicKey(fromBase64Url(jwk.value(QLatin1String("n")).toString().toLatin1()),
                                      fromBase64Url(jwk.value(QLatin1String("e")).toString().toLatin1()));
        // The signature covers the encoded text as received, so the two parts are rejoined rather
        // than encoded anew from the JSON.
        if (key && rs256Valid(key.get(), parts[0] + '.' + parts[1], signature)) {
            verified = true;
            break;
        }
    }
    if (!verified)
        reject(QStringLiteral("the token's signature is not valid."));

    if (!issuerMatches(claims.value(QLatin1String("iss")).toString(), settings.issuer))
        reject(QStringLiteral("the token comes from another issuer."));
    const QJsonValue aud = claims.value(QLatin1String("aud"));
    const bool forUs = aud.isArray() ? aud.toArray().contains(settings.clientId) : aud.toString() == settings.clientId;
    if (!forUs)
        reject(QStringLiteral("the token was issued to another application."));
    const qint64 nowSeconds = now.toSecsSinceEpoch();
    const qint64 exp = qint64(claims.value(QLatin1String("exp")).toDouble(0));
    // A missing exp reads as 0 and is refused. With exp 1000, the token still passes at 1120 and
    // is refused from 1121.
    if (exp <= 0 || nowSeconds > exp + AllowedSkewSeconds)
        reject(QStringLiteral("the token has expired."));
    if (qint64(claims.value(QLatin1String("iat")).toDouble(0)) > nowSeconds + AllowedSkewSeconds)
        reject(QStringLiteral("the token was issued in the future."));
    // An empty expectedNonce turns this check off; GoogleFlow passes the random one it sent, which
    // ties the token to that attempt.
    if (!expectedNonce.isEmpty() && claims.value(QLatin1String("nonce")).toString() != expectedNonce)
        reject(QStringLiteral("the token does not answer this sign-in."));

    GoogleIdentity identity;
    identity.subject = claims.value(QLatin1String("sub")).toString();
    identity.email = claims.value(QLatin1String("email")).toString();
    const QJsonValue verifiedEmail = claims.value(QLatin1String("email_verified"));
    // Accepts true as a boolean or as the text "true"; a missing claim or anything else counts as
    // unverified.
    identity.emailVerified = verifiedEmail.isBool() ? verifiedEmail.toBool() : verifiedEmail.toString() == QLatin1String("true");
    identity.name = claims.value(QLatin1String("name")).toString();
    identity.picture = claims.value(QLatin1String("picture")).toString();
    return identity;
}

}  // namespace lorvane::auth::internal
