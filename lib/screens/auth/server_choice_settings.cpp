/*
 * Turns the server addresses a person types into one stored form, tests a certificate file, and
 * keeps both in QSettings for the next start. checkAddresses splits a text at commas and hands the
 * pieces to checkAddress, which picks the host test and rebuilds the address. save() and saved()
 * share two keys but check no address themselves, so a caller runs checkAddresses and
 * certificateProblem before save(). restartArguments drops the command line options that name a
 * server.
 */
#include "lib/screens/auth/server_choice_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSettings>
#include <QSslCertificate>

namespace lorvane::serverchoice {

namespace {

const QString kAddressKey = QStringLiteral("server/address");
const QString kCertificateKey = QStringLiteral("server/certificate");
const QString kScheme = QStringLiteral("wss://");

// A certificate file is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxCertificateBytes = 1 << 20;

AddressCheck refuse(const QString &why)
{
    return {QString(), why};
}

// A label is 1 to 63 characters: one at each end that is not a hyphen, and up to 61 between. The
// pattern knows small letters alone, so the caller lowers the case first. An empty label, as in
// "a..b", fails it.
bool isDnsName(const QString &host)
{
    static const QRegularExpression label(QStringLiteral("^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$"));
    if (host.isEmpty() || host.size() > 253)
        return false;
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString &part : labels) {
        if (!label.match(part).hasMatch())
            return false;
    }
    // A name of digits and dots alone is an IPv4 address or nothing.
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    return !numeric.match(host).hasMatch();
}

bool isIpv4(const QString &host)
{
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    if (!dotted.match(host).hasMatch())
        return false;
    for (const QString &part : host.split(QLatin1Char('.'))) {
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

bool isIpv6(const QString &host)
{
    QHostAddress address;
    // A scope ("%eth0") names a network card of one computer, not a server.
    return host.contains(QLatin1Char(':')) && !host.contains(QLatin1Char('%')) && address.setAddress(host)
           && address.protocol() == QAbstractSocket::IPv6Protocol;
}

}  // namespace

AddressCheck checkAddress(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return refuse(QStringLiteral("Enter the school server's address."));
    if (text.startsWith(QLatin1String("ws://"), Qt::CaseInsensitive))
        return refuse(QStringLiteral("Only secure addresses are accepted: start with wss://."));
    if (!text.startsWith(kScheme, Qt::CaseInsensitive))
        return refuse(QStringLiteral("The address starts with wss:// (for example wss://school-server:7443)."));
    const QString rest = text.mid(kScheme.size());
    static const QRegularExpression extras(QStringLiteral("[/?#@\\\\\\s]"));
    if (extras.match(rest).hasMatch())
        return refuse(QStringLiteral("Only wss://host or wss://host:port is accepted, with nothing after it."));

    QString host;
    QString port;
    bool hasPort = false;
    if (rest.startsWith(QLatin1Char('['))) {
        // For [fd00::1]:7443 the bracket closes at index 8, which gives the 7 characters fd00::1
        // as host, ":7443" as the remainder and 7443 as port.
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refuse(QStringLiteral("The IPv6 address is missing its closing ]."));
        host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                return refuse(QStringLiteral("Only wss://host or wss://host:port is accepted, with nothing after it."));
            hasPort = true;
            port = after.mid(1);
        }
        if (!isIpv6(host))
            return refuse(QStringLiteral("Enter the server's name or IP address after wss://."));
    } else {
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            if (rest.indexOf(QLatin1Char(':'), colon + 1) >= 0)
                return refuse(QStringLiteral("Write an IPv6 address in brackets, as in wss://[fd00::1]:7443."));
            hasPort = true;
            port = rest.mid(colon + 1);
        }
        host = (colon >= 0 ? rest.left(colon) : rest).toLower();
        if (!isIpv4(host) && !isDnsName(host))
            return refuse(QStringLiteral("Enter the server's name or IP address after wss://."));
    }

    const bool bracketed = rest.startsWith(QLatin1Char('['));
    QString address = kScheme + (bracketed ? QLatin1Char('[') + host.toLower() + QLatin1Char(']') : host);
    if (hasPort) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
        // toInt gives 0 for text that is no number, which the range refuses. Writing the number
        // back drops leading zeros: "07443" becomes 7443, so checkAddresses sees both spellings as
        // one address.
        const int number = port.toInt();
        if (!digits.match(port).hasMatch() || number < 1 || number > 65535)
            return refuse(QStringLiteral("The port is a number from 1 to 65535."));
        address += QLatin1Char(':') + QString::number(number);
    }
    return {address, QString()};
}

AddressListCheck checkAddresses(const QString &typed)
{
    const QStringList parts = typed.split(QLatin1Char(','));
    AddressListCheck list;
    for (const QString &part : parts) {
        if (part.trimmed().isEmpty())
            continue;
        const AddressCheck check = checkAddress(part);
        if (!check.ok()) {
            // Among several, which one is meant.
            list.error = parts.size() > 1 ? part.trimmed() + QStringLiteral(": ") + check.error : check.error;
            // What was gathered so far goes too: the caller gets a full list or an error, not half
            // a list.
            list.addresses.clear();
            return list;
        }
        if (!list.addresses.contains(check.address))
            list.addresses << check.address;
    }
    if (list.addresses.isEmpty())
        list.error = checkAddress(QString()).error;
    return list;
}

QString certificateProblem(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("The certificate file could not be read.");
    // Asks for one byte past the limit: 1048577 bytes back tells a file that is too large from one
    // of exactly 1048576, without reading all of it.
    const QByteArray bytes = file.read(kMaxCertificateBytes + 1);
    if (bytes.size() > kMaxCertificateBytes || QSslCertificate::fromData(bytes, QSsl::Pem).isEmpty())
        return QStringLiteral("This file holds no certificate in PEM form.");
    return {};
}

Choice saved()
{
    QSettings settings;
    // A list, or one text with commas as a person may write it in the file.
    QStringList addresses;
    // A single stored text comes back as a list of one, and a missing key as an empty list, which
    // means this computer only.
    for (const QString &value : settings.value(kAddressKey).toStringList()) {
        for (const QString &part : value.split(QLatin1Char(','))) {
            if (!part.trimmed().isEmpty())
                addresses << part.trimmed();
        }
    }
    return {addresses, settings.value(kCertificateKey).toString()};
}

bool save(const Choice &choice)
{
    QSettings settings;
    if (choice.addresses.isEmpty()) {
        settings.remove(kAddressKey);
        settings.remove(kCertificateKey);
    } else {
        if (choice.addresses.size() == 1)
            settings.setValue(kAddressKey, choice.addresses.first());
        else
            settings.setValue(kAddressKey, choice.addresses);
        // An empty path must remove the key, or the certificate of an earlier server would stay
        // pinned. A relative path is made absolute, since the next start may run in another
        // directory.
        if (choice.certificate.isEmpty())
            settings.remove(kCertificateKey);
        else
            settings.setValue(kCertificateKey, QFileInfo(choice.certificate).absoluteFilePath());
    }
    // Writes the values now, so that status() tells whether the file took them; otherwise the
    // write could come later and its failure go unseen.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QStringList restartArguments(const QStringList &arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--server") || argument == QLatin1String("--server-certificate")) {
            ++i;  // and its value
            continue;
        }
        if (argument.startsWith(QLatin1String("--server=")) || argument.startsWith(QLatin1String("--server-certificate=")))
            continue;
        kept << argument;
    }
    return kept;
}

}  // namespace lorvane::serverchoice
