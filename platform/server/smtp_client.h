#pragma once

#include "platform/core/mail.h"

#include <QDateTime>
#include <QString>
#include <optional>

class QSettings;

namespace lorvane::server {

// Where outgoing mail is handed over. The password never lives here: it is read
// from the environment variable `passwordVariable` at the moment of sending.
struct SmtpSettings {
    enum class Tls {
        None,      // plain SMTP (a relay on the same machine)
        StartTls,  // upgrade with STARTTLS, refusing to continue without it
        Implicit,  // TLS from the first byte ("smtps", usually port 465)
    };

    QString host;
    int port = 587;
    Tls tls = Tls::StartTls;
    QString user;  // empty = no authentication
    QString from;  // the sender's address
    QString passwordVariable = QStringLiteral("LORVANE_SMTP_PASSWORD");
    int timeoutSeconds = 30;

    bool isConfigured() const { return !host.isEmpty() && !from.isEmpty(); }

    // Reads the group "smtp" (host, port, tls = none|starttls|implicit, user, from).
    static SmtpSettings fromSettings(QSettings &settings);
};

// Builds the message text: headers and a base64 body, CRLF line ends.
QByteArray composeMessage(const OutgoingMail &mail, const QString &from, const QDateTime &date, const QString &messageId);

// Whether `address` is a plain mailbox address that is safe in an SMTP command
// and a header (no blanks, brackets or line breaks; one "@").
bool isDeliverableAddress(const QString &address);

// Sends one message, blocking until the server accepts or refuses it. Returns
// the failure's description, or nothing on success.
std::optional<QString> sendMail(const SmtpSettings &settings, const OutgoingMail &mail, const QString &messageId);

}  // namespace lorvane::server
