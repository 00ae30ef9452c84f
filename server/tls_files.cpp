/*
 * Makes a self-signed certificate with a new EC key, stores both as PEM files and gives the
 * certificate's SHA-256 fingerprint. writeSelfSignedCertificate checks the host first, because it
 * later becomes part of OpenSSL configuration strings, then fills in, signs and writes the
 * certificate. The OpenSSL objects it creates are held by owning pointers, so a throw from fail at
 * any step frees them. certificateFingerprint also works alone on an existing PEM file.
 */
#include "server/tls_files.h"

#include "platform/core/error.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QSaveFile>
#include <QSslCertificate>
#include <QStringList>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace lorvane::server_host {

namespace {

// The free function is a template argument, so the deleter has no state and the owning pointers
// stay as small as raw ones.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T *p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using BigPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

[[noreturn]] void fail(const QString &what)
{
    throw lorvane::Error(errc::Unavailable, QStringLiteral("The server's certificate cannot be made: %1.").arg(what));
}

// Parses value in OpenSSL's configuration syntax, where a leading "critical" marks the extension
// as critical. The certificate is passed as both issuer and subject because it signs itself, and
// "hash" is computed from its public key, which must be set by then. X509_add_ext stores a copy,
// so ext still frees its own.
void addExtension(X509 *cert, int nid, const QByteArray &value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData()));
    if (!ext || !X509_add_ext(cert, ext.get(), -1))
        fail(QStringLiteral("extension %1").arg(QString::fromLatin1(OBJ_nid2sn(nid))));
}

QByteArray readBio(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The pointer leads into the BIO's own memory, so the bytes are copied out before the BIO is
    // freed.
    return QByteArray(data, qsizetype(size));
}

// The names a client may reach the server by. A host that is an address goes
// in as an address: clients check addresses against IP entries only.
QByteArray subjectAltNames(const QString &host)
{
    QStringList names{QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")};
    if (!host.isEmpty() && host != QLatin1String("localhost") && host != QLatin1String("127.0.0.1")) {
        const QHostAddress address(host);
        names.prepend(address.isNull() ? QStringLiteral("DNS:%1").arg(host)
                                       : QStringLiteral("IP:%1").arg(address.toString()));
    }
    return names.join(QLatin1Char(',')).toLatin1();
}

void writeFile(const QString &file, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        fail(QStringLiteral("%1 cannot be written").arg(file));
    // The temporary file gets its mode before the key is in it.
    if (!out.setPermissions(permissions))
        fail(QStringLiteral("%1 cannot be made private").arg(file));
    // QSaveFile replaces the target only on commit, so a short write or a failed commit leaves an
    // earlier file as it was.
    if (out.write(bytes) != bytes.size() || !out.commit())
        fail(QStringLiteral("%1 cannot be written").arg(file));
}

// Host names are letters, digits, dots and hyphens; anything else would end
// up inside the certificate's configuration strings.
bool isPlainHost(const QString &host)
{
    if (host.size() > 253)
        return false;
    // Tested before the characters, since an IPv6 address has colons that the loop would refuse.
    // An empty host passes both and stands for localhost later.
    if (!QHostAddress(host).isNull())
        return true;
    for (const QChar c : host) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

}  // namespace

QString writeSelfSignedCertificate(const QString &certificateFile, const QString &keyFile, const QString &host)
{
    if (!isPlainHost(host))
        throw lorvane::Error(errc::InvalidArgument, QStringLiteral("The host name %1 is not a valid name.").arg(host));
    const QString commonName = host.isEmpty() ? QStringLiteral("localhost") : host;

    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key)
        fail(QStringLiteral("no key"));

    CertPtr cert(X509_new());
    // X.509 counts versions from zero, so 2 means version 3, the one that allows extensions.
    if (!cert || !X509_set_version(cert.get(), 2))
        fail(QStringLiteral("no certificate"));
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        fail(QStringLiteral("no random serial"));
    // Clears the top bit: a first byte of 0xf3 becomes 0x73.
    serial[0] &= 0x7f;  // a positive number
    BigPtr serialNumber(BN_bin2bn(serial, sizeof serial, nullptr));
    if (!serialNumber || !BN_to_ASN1_INTEGER(serialNumber.get(), X509_get_serialNumber(cert.get())))
        fail(QStringLiteral("no serial"));
    // An hour back, so that a client whose clock runs a little behind accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // 3650 days from now, as leap days are not counted.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());

    X509_NAME *name = X509_get_subject_name(cert.get());
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Lorvane server"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    // Copies the subject as it stands, so its entries must be added before this. Issuer and
    // subject being equal is what marks the certificate as self-issued.
    X509_set_issuer_name(cert.get(), name);

    // A certificate that is its own authority: a client pins it by adding it
    // to the authorities it trusts, and the chain of one then verifies.
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    // keyCertSign lets the key vouch for its own certificate, digitalSignature lets it sign TLS
    // handshakes.
    addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(cert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), NID_subject_key_identifier, "hash");
    addExtension(cert.get(), NID_subject_alt_name, subjectAltNames(host));

    // The signature covers all the fields set above, so anything changed after this would make it
    // invalid. X509_sign returns the signature's size, or zero on failure.
    if (!X509_sign(cert.get(), key.get(), EVP_sha256()))
        fail(QStringLiteral("signing failed"));

    BioPtr certBio(BIO_new(BIO_s_mem()));
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    if (!certBio || !keyBio || !PEM_write_bio_X509(certBio.get(), cert.get())
        || !PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
        fail(QStringLiteral("PEM output failed"));

    // No cipher was given for the key's PEM, so it is stored unencrypted and readable by its owner
    // only. It goes first, so the certificate is not replaced unless its key has been stored.
    writeFile(keyFile, readBio(keyBio.get()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    writeFile(certificateFile, readBio(certBio.get()),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return certificateFingerprint(certificateFile);
}

QString certificateFingerprint(const QString &certificateFile)
{
    // An unreadable file and one without a certificate both give an empty list and the same error.
    // In a file with several certificates only the first counts.
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificateFile, QSsl::Pem);
    if (certificates.isEmpty())
        throw lorvane::Error(errc::InvalidArgument,
                             QStringLiteral("%1 holds no PEM certificate.").arg(certificateFile));
    const QByteArray digest = certificates.first().digest(QCryptographicHash::Sha256);
    // 32 bytes become 64 uppercase hex digits in pairs parted by colons, 95 characters in all.
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

}  // namespace lorvane::server_host
