#pragma once

#include <QString>

namespace lorvane::server_host {

// File names inside the server's data folder.
inline constexpr auto kCertificateFileName = "server.crt";
inline constexpr auto kPrivateKeyFileName = "server.key";
inline constexpr auto kTokenKeyFileName = "token.key";

// Makes a self-signed certificate for a school's own network: an EC P-256 key
// (understood by every TLS stack the program meets), valid for `host`,
// "localhost" and 127.0.0.1, written as PEM to `certificateFile` and
// `keyFile` (the key readable by its owner only). Returns the certificate's
// SHA-256 fingerprint. Throws lorvane::Error("unavailable") when a file cannot
// be written or the key cannot be made.
QString writeSelfSignedCertificate(const QString &certificateFile, const QString &keyFile, const QString &host);

// "AB:CD:..." — the SHA-256 of the certificate's DER bytes, as a person
// compares it with what a client shows. Throws "invalid-argument" when the file
// holds no PEM certificate.
QString certificateFingerprint(const QString &certificateFile);

}  // namespace lorvane::server_host
