/*
 * Turns a mail into MIME text and hands it to an SMTP server through libcurl, blocking the calling
 * thread until the transfer ends. Sending checks the settings and both addresses first, then
 * composes the whole message in memory and lets curl pull it piece by piece through a read
 * callback. Failures come back as text and an empty optional means the server took the mail. The
 * callback's state and the error buffer are locals of the sending function, so they must outlive
 * the transfer.
 */
#include "platform/server/smtp_client.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QTimeZone>

#include <curl/curl.h>
#include <cstring>
#include <mutex>

namespace lorvane::server {

namespace {

void ensureCurl()
{
    // The once flag makes threads that send their first mail together wait for one initialisation,
    // which must be complete before an easy handle is made.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header values come from callers; a line break would let them add headers.
QString oneLine(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

// ASCII text passes through unchanged; anything else becomes one encoded word over its UTF-8
// bytes, so "é" (C3 A9) gives "=?UTF-8?B?w6k=?=".
QByteArray encodedHeader(const QString &text)
{
    const QString line = oneLine(text);
    bool ascii = true;
    for (const QChar c : line) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return line.toLatin1();
    return "=?UTF-8?B?" + line.toUtf8().toBase64() + "?=";
}

struct Upload {
    QByteArray data;
    qsizetype offset = 0;
};

// curl calls this until it returns 0, which ends the message. With 100 bytes left and room for 64,
// the calls return 64, 36 and then 0.
size_t readBody(char *buffer, size_t size, size_t count, void *userData)
{
    auto *upload = static_cast<Upload *>(userData);
    const size_t room = size * count;
    const size_t left = size_t(upload->data.size() - upload->offset);
    const size_t n = std::min(room, left);
    std::memcpy(buffer, upload->data.constData() + upload->offset, n);
    upload->offset += qsizetype(n);
    return n;
}

}  // namespace

SmtpSettings SmtpSettings::fromSettings(QSettings &settings)
{
    SmtpSettings smtp;
    settings.beginGroup(QStringLiteral("smtp"));
    smtp.host = settings.value(QStringLiteral("host")).toString().trimmed();
    smtp.port = settings.value(QStringLiteral("port"), smtp.port).toInt();
    const QString tls = settings.value(QStringLiteral("tls"), QStringLiteral("starttls")).toString().trimmed().toLower();
    // An unknown or misspelt word falls through to StartTls, so a typing error cannot switch
    // encryption off.
    smtp.tls = tls == QLatin1String("none")       ? Tls::None
               : tls == QLatin1String("implicit") ? Tls::Implicit
                                                  : Tls::StartTls;
    smtp.user = settings.value(QStringLiteral("user")).toString().trimmed();
    smtp.from = settings.value(QStringLiteral("from")).toString().trimmed();
    settings.endGroup();
    return smtp;
}

bool isDeliverableAddress(const QString &address)
{
    static const QRegularExpression form(QStringLiteral("^[^\\s@<>()\\[\\],;:\"\\\\]+@[^\\s@<>()\\[\\],;:\"\\\\]+\\.[^\\s@<>()\\[\\],;:\"\\\\]+$"));
    return address.size() <= 254 && form.match(address).hasMatch();
}

QByteArray composeMessage(const OutgoingMail &mail, const QString &from, const QDateTime &date, const QString &messageId)
{
    const QByteArray crlf("\r\n");
    QByteArray message;
    // The C locale keeps day and month names English whatever the system language, and the
    // conversion to UTC makes the fixed "+0000" true.
    const QString when = QLocale::c().toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")) + QStringLiteral(" +0000");
    message += "Date: " + when.toLatin1() + crlf;
    message += "From: " + encodedHeader(from) + crlf;
    message += "To: " + encodedHeader(mail.to) + crlf;
    message += "Subject: " + encodedHeader(mail.subject) + crlf;
    message += "Message-ID: <" + encodedHeader(messageId) + ">" + crlf;
    message += "MIME-Version: 1.0" + crlf;
    message += "Content-Type: text/plain; charset=UTF-8" + crlf;
    message += "Content-Transfer-Encoding: base64" + crlf;
    message += crlf;
    QString text = mail.text;
    // Existing CRLF pairs are reduced to LF first; otherwise their LF would be expanded again and
    // leave CR CR LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray body = text.toUtf8().toBase64();
    // MIME allows at most 76 characters on a base64 line. A text of 100 bytes encodes to 136
    // characters, sent as lines of 76 and 60.
    for (qsizetype i = 0; i < body.size(); i += 76)
        message += body.mid(i, 76) + crlf;
    return message;
}

std::optional<QString> sendMail(const SmtpSettings &settings, const OutgoingMail &mail, const QString &messageId)
{
    if (!settings.isConfigured())
        return QStringLiteral("No SMTP server is configured.");
    if (!isDeliverableAddress(mail.to))
        return QStringLiteral("The recipient's address is not valid.");
    if (!isDeliverableAddress(settings.from))
        return QStringLiteral("The sender's address is not valid.");
    ensureCurl();

    CURL *curl = curl_easy_init();
    if (!curl)
        return QStringLiteral("Could not start the mail transfer.");

    const QString scheme = settings.tls == SmtpSettings::Tls::Implicit ? QStringLiteral("smtps") : QStringLiteral("smtp");
    const QByteArray url = QStringLiteral("%1://%2:%3").arg(scheme, settings.host).arg(settings.port).toUtf8();
    const QByteArray from = ('<' + settings.from + '>').toUtf8();
    const QByteArray to = ('<' + mail.to + '>').toUtf8();
    const QByteArray user = settings.user.toUtf8();
    QByteArray password = qgetenv(settings.passwordVariable.toLatin1().constData());
    Upload upload{composeMessage(mail, settings.from, QDateTime::currentDateTimeUtc(), messageId)};
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // curl keeps only the pointer to this list, so it is freed after the transfer and not before.
    curl_slist *recipients = curl_slist_append(nullptr, to.constData());
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(settings.timeoutSeconds));
    // Covers the whole transfer, connecting included: with the default of 30 seconds, 30 to
    // connect and 60 in all.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(settings.timeoutSeconds) * 2);
    if (settings.tls == SmtpSettings::Tls::StartTls)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }

    const CURLcode result = curl_easy_perform(curl);
    password.fill(0);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (result == CURLE_OK)
        return std::nullopt;
    // The buffer holds curl's own words (server replies, host names), never the password.
    const QString detail = QString::fromUtf8(errorBuffer).trimmed();
    // curl does not fill the buffer for every failure, so the general text for the result code
    // stands in when it is empty.
    return detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(result)) : detail;
}

}  // namespace lorvane::server
