/*
 * Turns the arguments of `lorvane-server` into a prepared data folder (runInit) or a checked set
 * of HostOptions (parseRunOptions), and prints the help text. Both commands register their options
 * on a parser first and then hand it to parse, which reports bad input together with the usage.
 * Numeric defaults mostly come from a default-constructed HostOptions, which the help text reads
 * too, so the two stay in step. Each value is converted and range-checked before the options are
 * returned; the first bad one ends the run with a message on `err`.
 */
#include "server/command_line.h"

#include "platform/auth/access_tokens.h"
#include "platform/core/error.h"
#include "school_server/parent_account_maker.h"
#include "server/tls_files.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lorvane::server_host {

namespace {

// Shared by both commands: each registers it on its own parser, and parse reads it back from
// there, so a parser handed to parse must have it.
const QCommandLineOption dataDirOption(QStringLiteral("data-dir"), QStringLiteral("The server's data folder."),
                                       QStringLiteral("DIR"));

// Parses `arguments` (without the program name or the command); a message on
// `err` and false when they do not parse.
bool parse(QCommandLineParser &parser, const QString &command, const QStringList &arguments, QTextStream &err)
{
    // Lets `-port 5` mean the same as `--port 5`; by default Qt would read the single dash as a
    // run of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // QCommandLineParser skips the first element as the program name, so one is put in front;
    // without it the first real argument would be lost. parse() is used rather than process(),
    // which would end the program itself on an error instead of letting the caller choose the exit
    // code.
    if (!parser.parse(QStringList{QStringLiteral("lorvane-server")} + arguments)) {
        err << "lorvane-server " << command << ": " << parser.errorText() << "\n" << usage() << Qt::flush;
        return false;
    }
    // Neither command takes bare words, so a stray one, such as the 8000 in `--port 7000 8000`, is
    // an error rather than silently ignored.
    if (!parser.positionalArguments().isEmpty()) {
        err << "lorvane-server " << command << ": unexpected argument " << parser.positionalArguments().first() << "\n"
            << usage() << Qt::flush;
        return false;
    }
    // The option has no default, so this catches both a missing --data-dir and one given an empty
    // value.
    if (parser.value(dataDirOption).isEmpty()) {
        err << "lorvane-server " << command << ": --data-dir is required.\n" << usage() << Qt::flush;
        return false;
    }
    return true;
}

}  // namespace

QString usage()
{
    // Each arg() call fills the lowest-numbered marker still left, so the calls below must stay in
    // the order %1 to %10. Qt reads %10 as marker ten, not as %1 followed by a zero, and the last
    // call fills both places where it stands. A new default in the middle of the text means
    // renumbering the later markers and inserting its arg() at the same position.
    return QStringLiteral(
        "Usage:\n"
        "  lorvane-server init --data-dir DIR [--host NAME] [--postgres CONNECTION]\n"
        "  lorvane-server [run] --data-dir DIR [--postgres CONNECTION] [--listen ADDRESS] [--port N]\n"
        "                 [--certificate FILE --key FILE] [--registration-port N]\n"
        "                 [--page-port N] [--public-url URL]\n"
        "                 [--page-connections N] [--page-connections-per-address N]\n"
        "                 [--page-request-timeout MS]\n"
        "                 [--handshake-timeout MS] [--connections-per-address N]\n"
        "                 [--session-idle-timeout MS] [--session-lifetime MS]\n"
        "                 [--accounts-per-caller N] [--accounts-per-school N] [--texts-per-school N]\n"
        "                 [--listeners-per-connection N] [--listeners-per-account N] [--listeners-per-school N]\n"
        "                 [--write-ids-per-account N] [--frame-limit-before-sign-in BYTES]\n"
        "                 [--unfinished-bytes-per-address BYTES] [--store-check-interval MS]\n"
        "                 [--pushes-per-turn N] [--pushes-per-slice N] [--parent-accounts-per-school N]\n"
        "  lorvane-server admin COMMAND ...   (create-operator, link-student-account)\n"
        "\n"
        "Caps a client meets, with their defaults:\n"
        "  --listeners-per-connection N   listeners one connection holds (%1)\n"
        "  --listeners-per-account N      listeners one account, or one address before sign-in, holds (%2)\n"
        "  --listeners-per-school N       listeners one school's accounts hold together (%3)\n"
        "  --write-ids-per-account N      saves one account has kept under write ids within ten minutes (%4)\n"
        "  --frame-limit-before-sign-in BYTES   the largest frame a connection sends before it signs in (%5)\n"
        "  --unfinished-bytes-per-address BYTES frames not yet whole one address's connections hold together (%6)\n"
        "  --store-check-interval MS      how often the server checks its PostgreSQL database while clients are\n"
        "                                 connected, so they are told of an outage at once (%7)\n"
        "  --pushes-per-turn N            listeners' snapshots sent in one turn of the server's loop, all\n"
        "                                 connections together, before it reads requests again (%8)\n"
        "  --pushes-per-slice N           snapshots one connection sends before the next has its go (%9)\n"
        "  --parent-accounts-per-school N parent accounts (each mailed) made for a school in a day once the\n"
        "                                 operator confirmed it; 0 = two per active student, at least %10\n"
        "                                 (%10 a day before the confirmation)\n")
        .arg(HostOptions().maxListenersPerConnection)
        .arg(HostOptions().maxListenersPerAccount)
        .arg(HostOptions().maxListenersPerSchool)
        .arg(HostOptions().writeIdsPerAccount)
        .arg(HostOptions().maxFrameBytesBeforeSignIn)
        .arg(HostOptions().maxUnfinishedBytesPerAddress)
        .arg(HostOptions().storeCheckIntervalMs)
        .arg(HostOptions().pushesPerTurn)
        .arg(HostOptions().pushesPerSlice)
        .arg(server::ParentAccountMaker::kUnconfirmedPerDay);
}

// Prepares the data folder in a fixed order: make it, restrict it to its owner, then put the
// certificate and keys in it, so the files are never written into a folder still open to others by
// its old permissions. Running it again keeps an existing certificate and prints its fingerprint.
// Bad arguments return Usage, a lorvane::Error from any step returns Failure.
int runInit(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QCommandLineParser parser;
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("The name clients reach the server by."),
                                        QStringLiteral("NAME"));
    // The server's own PostgreSQL option: a replica that will run on the
    // database signs tokens with the key kept there, so none is made here.
    const QCommandLineOption postgresOption(QStringLiteral("postgres"),
                                            QStringLiteral("The PostgreSQL database the server will run on."),
                                            QStringLiteral("CONNECTION"));
    parser.addOptions({dataDirOption, hostOption, postgresOption});
    if (!parse(parser, QStringLiteral("init"), arguments, err))
        return Usage;

    const QDir dir(parser.value(dataDirOption));
    try {
        // mkpath also succeeds when the folder is already there, so only a folder that really
        // can't be made throws. The throw lands in the catch below and is printed like the errors
        // of the other steps.
        if (!QDir().mkpath(dir.absolutePath()))
            throw lorvane::Error(errc::Unavailable, QStringLiteral("The folder %1 cannot be made.").arg(dir.absolutePath()));
        // Keys and password hashes live here: the folder is its owner's alone.
        QFile::setPermissions(dir.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString certificate = dir.absoluteFilePath(QString::fromLatin1(kCertificateFileName));
        const QString key = dir.absoluteFilePath(QString::fromLatin1(kPrivateKeyFileName));
        QString fingerprint;
        // Both files must be there for the pair to be kept, since a certificate is of no use
        // without its own key. If either is missing, a new pair is made under both names. --host
        // is read only in that case, so it changes nothing about a certificate that is kept.
        if (QFileInfo::exists(certificate) && QFileInfo::exists(key)) {
            fingerprint = certificateFingerprint(certificate);
            out << "The data folder already has its certificate; it is kept.\n";
        } else {
            fingerprint = writeSelfSignedCertificate(certificate, key, parser.value(hostOption));
            out << "Made a self-signed certificate in " << certificate << "\n";
        }
        // This stands outside the certificate branch, so a folder whose certificate is kept still
        // gets its token key.
        if (parser.value(postgresOption).isEmpty())
            auth::AccessTokens::loadOrCreateKey(dir.absoluteFilePath(QString::fromLatin1(kTokenKeyFileName)));
        // Printed last, so a fingerprint on `out` means that every step before it went through.
        out << "SHA-256 fingerprint: " << fingerprint << "\n" << Qt::flush;
    } catch (const lorvane::Error &error) {
        err << "lorvane-server init: " << error.message() << "\n" << Qt::flush;
        return Failure;
    }
    return Success;
}

// Registers every option, parses once, then converts and checks the values group by group,
// returning nullopt at the first bad one; a half-filled HostOptions never leaves the function.
// `settings` may be null. For the two session limits the command line wins over the settings, and
// the settings win over the built-in default.
std::optional<HostOptions> parseRunOptions(const QStringList &arguments, QTextStream &err, const QSettings *settings)
{
    // Gives the default as text, because that is how QCommandLineOption holds it. A stored value
    // therefore goes through the same conversion and range check as a typed one: an idle timeout
    // of 60000 in the settings is refused below just as `--session-idle-timeout 60000` is.
    const auto setting = [settings](const char *key, int fallback) {
        return settings ? settings->value(QLatin1String(key), fallback).toString() : QString::number(fallback);
    };
    QCommandLineParser parser;
    const QCommandLineOption postgres(QStringLiteral("postgres"), QStringLiteral("A PostgreSQL connection string."),
                                      QStringLiteral("CONNECTION"));
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("The address to listen on."),
                                    QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("The port to listen on."), QStringLiteral("N"),
                                  QString::number(kDefaultPort));
    const QCommandLineOption certificate(QStringLiteral("certificate"), QStringLiteral("The certificate (PEM)."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("The certificate's private key (PEM)."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption registration(QStringLiteral("registration-port"),
                                          QStringLiteral("Serve school registration over HTTP on this loopback port."),
                                          QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption pagePort(QStringLiteral("page-port"),
                                      QStringLiteral("Serve the account page over HTTPS on this port."),
                                      QStringLiteral("N"), QString::number(kDefaultAccountPagePort));
    // This one has no default, so isSet below tells whether an address was given at all.
    const QCommandLineOption publicUrl(
        QStringLiteral("public-url"),
        QStringLiteral("Where users reach the account page, e.g. https://school.example:7444 (used in mails)."),
        QStringLiteral("URL"));
    const QCommandLineOption pageConnections(
        QStringLiteral("page-connections"),
        QStringLiteral("The most connections the account page (and the registration port) may hold open."),
        QStringLiteral("N"), QString::number(HostOptions().pageMaxConnections));
    const QCommandLineOption pagePerAddress(
        QStringLiteral("page-connections-per-address"),
        QStringLiteral("The most connections one address may hold open to the account page."), QStringLiteral("N"),
        QString::number(HostOptions().pageMaxConnectionsPerAddress));
    const QCommandLineOption pageRequestTimeout(
        QStringLiteral("page-request-timeout"),
        QStringLiteral("Milliseconds a connection to the account page has, from its start, to send its whole request."),
        QStringLiteral("MS"), QString::number(HostOptions().pageRequestTimeoutMs));
    const QCommandLineOption handshakeTimeout(
        QStringLiteral("handshake-timeout"),
        QStringLiteral("Milliseconds a connection has for its TLS handshake (and WebSocket upgrade)."), QStringLiteral("MS"),
        QString::number(HostOptions().handshakeTimeoutMs));
    const QCommandLineOption perAddress(QStringLiteral("connections-per-address"),
                                        QStringLiteral("The most connections one address may hold open."),
                                        QStringLiteral("N"), QString::number(HostOptions().maxConnectionsPerAddress));
    // The two session limits are the only options here whose default can come from the settings
    // file.
    const QCommandLineOption sessionIdle(
        QStringLiteral("session-idle-timeout"),
        QStringLiteral("Milliseconds a signed-in connection may go without a request before it is closed."),
        QStringLiteral("MS"), setting("sessions/idleTimeoutMs", HostOptions().sessionIdleMs));
    const QCommandLineOption sessionLifetime(QStringLiteral("session-lifetime"),
                                             QStringLiteral("Milliseconds after which any connection is closed."),
                                             QStringLiteral("MS"),
                                             setting("sessions/lifetimeMs", HostOptions().sessionLifetimeMs));
    const QCommandLineOption accountsPerCaller(
        QStringLiteral("accounts-per-caller"), QStringLiteral("Accounts one administrator may ask for in a day."),
        QStringLiteral("N"), QString::number(HostOptions().accountsPerCaller));
    const QCommandLineOption accountsPerSchool(
        QStringLiteral("accounts-per-school"), QStringLiteral("Accounts a school's administrators may ask for in a day."),
        QStringLiteral("N"), QString::number(HostOptions().accountsPerSchool));
    const QCommandLineOption textsPerSchool(
        QStringLiteral("texts-per-school"),
        QStringLiteral("Texts a school may send in a day; 0 = one per active student, at least ten."), QStringLiteral("N"),
        QString::number(HostOptions().textsPerSchoolPerDay));
    // The parser rejects a name it was not told of, so a new option has to be added to this list,
    // or to the caps below, before parse is called.
    parser.addOptions({dataDirOption, postgres, listen, port, certificate, key, registration, pagePort, publicUrl, handshakeTimeout,
                       perAddress, pageConnections, pagePerAddress, pageRequestTimeout, sessionIdle, sessionLifetime,
                       accountsPerCaller, accountsPerSchool, textsPerSchool});
    // Caps that take a whole number, of at least one unless 0 has a meaning.
    struct Cap {
        QCommandLineOption option;
        // A pointer to the member ties the option to its field: the same field supplies the
        // default when the option is built and receives the parsed value afterwards.
        int HostOptions::*field;
        int least = 1;
    };
    // Builds one row, taking the default from a fresh HostOptions through the member pointer, so
    // no number is written twice. Name and description are read as Latin-1, so they must not hold
    // characters outside it.
    const auto cap = [](const char *name, const char *description, int HostOptions::*field, int least = 1) {
        return Cap{QCommandLineOption(QLatin1String(name), QLatin1String(description), QStringLiteral("N"),
                                      QString::number(HostOptions().*field)),
                   field, least};
    };
    // A row here is enough to have a cap registered, parsed, checked and stored by the two loops
    // below; the text in usage() is kept separately. The last row passes 0 as its least value
    // because 0 there means that the number of active students decides.
    const Cap caps[] = {
        cap("listeners-per-connection", "The most listeners one connection may hold.",
            &HostOptions::maxListenersPerConnection),
        cap("listeners-per-account", "The most listeners one account (one address before sign-in) may hold over all its connections.",
            &HostOptions::maxListenersPerAccount),
        cap("listeners-per-school", "The most listeners one school's accounts may hold together.",
            &HostOptions::maxListenersPerSchool),
        cap("frame-limit-before-sign-in", "The largest frame, in bytes, a connection may send before it signs in.",
            &HostOptions::maxFrameBytesBeforeSignIn),
        cap("unfinished-bytes-per-address",
            "Bytes of frames not yet whole that one address's connections may hold together; the connection that goes past it is cut off.",
            &HostOptions::maxUnfinishedBytesPerAddress),
        cap("store-check-interval", "Milliseconds between the server's checks that its PostgreSQL database is there while clients are connected.",
            &HostOptions::storeCheckIntervalMs),
        cap("write-ids-per-account", "Writes one account may have kept under their write ids within the ten minutes an id is kept.",
            &HostOptions::writeIdsPerAccount),
        cap("pushes-per-turn", "Listeners' snapshots sent in one turn of the server's loop, all connections together.",
            &HostOptions::pushesPerTurn),
        cap("pushes-per-slice", "Listeners' snapshots one connection sends before the next one has its go.",
            &HostOptions::pushesPerSlice),
        cap("parent-accounts-per-school",
            "Parent accounts the server makes (and mails) for a school in a day once the operator confirmed it; 0 = by the number of its active students.",
            &HostOptions::parentAccountsPerSchoolPerDay, 0),
    };
    for (const Cap &each : caps)
        parser.addOption(each.option);
    if (!parse(parser, QStringLiteral("run"), arguments, err))
        return std::nullopt;

    HostOptions options;
    // The three ways through: `--pushes-per-turn 0` converts but is below its least value of 1 and
    // is refused, `--pushes-per-turn 12x` fails the conversion, and `--parent-accounts-per-school
    // 0` passes because its least value is 0.
    for (const Cap &each : caps) {
        bool ok = false;
        // The dot binds tighter than `.*`, so this reads as options.*(each.field). toInt fails on
        // a number too large for an int, so 3000000000 is refused rather than wrapped to a
        // negative one.
        options.*each.field = parser.value(each.option).toInt(&ok);
        if (!ok || options.*each.field < each.least) {
            err << "lorvane-server: --" << each.option.names().constFirst() << " takes a number of at least " << each.least
                << ".\n" << Qt::flush;
            return std::nullopt;
        }
    }
    options.dataDir = parser.value(dataDirOption);
    options.postgres = parser.value(postgres);
    options.listenAddress = QHostAddress(parser.value(listen));
    if (options.listenAddress.isNull()) {
        err << "lorvane-server: --listen takes an address such as 127.0.0.1 or 0.0.0.0.\n" << Qt::flush;
        return std::nullopt;
    }
    bool portOk = false;
    const uint portValue = parser.value(port).toUInt(&portOk);
    bool registrationOk = false;
    const uint registrationValue = parser.value(registration).toUInt(&registrationOk);
    bool pageOk = false;
    const uint pageValue = parser.value(pagePort).toUInt(&pageOk);
    // The range is checked on the wide value, before the casts below cut it to 16 bits: 70000
    // would otherwise become port 4464. A negative number already fails in toUInt.
    if (!portOk || portValue > 65535 || !registrationOk || registrationValue > 65535 || !pageOk || pageValue > 65535) {
        err << "lorvane-server: a port is a number from 0 to 65535.\n" << Qt::flush;
        return std::nullopt;
    }
    options.port = quint16(portValue);
    options.registrationPort = quint16(registrationValue);
    options.accountPagePort = quint16(pageValue);
    if (parser.isSet(publicUrl)) {
        // Strict mode makes a malformed address invalid instead of having Qt repair it. The scheme
        // and host are checked as well because QUrl also accepts addresses without them:
        // `school.example` alone is a valid relative URL, but no use as a link in a mail.
        const QUrl url(parser.value(publicUrl), QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
            || url.host().isEmpty()) {
            err << "lorvane-server: --public-url takes an address such as https://school.example:7444.\n" << Qt::flush;
            return std::nullopt;
        }
        options.publicUrl = url;
    }
    // Unequal means exactly one of the two was given. Giving neither is allowed and leaves both
    // file names empty.
    if (parser.isSet(certificate) != parser.isSet(key)) {
        err << "lorvane-server: --certificate and --key go together.\n" << Qt::flush;
        return std::nullopt;
    }
    options.certificateFile = parser.value(certificate);
    options.keyFile = parser.value(key);
    bool timeoutOk = false;
    bool perAddressOk = false;
    options.handshakeTimeoutMs = parser.value(handshakeTimeout).toInt(&timeoutOk);
    options.maxConnectionsPerAddress = parser.value(perAddress).toInt(&perAddressOk);
    // Both values are converted before either is judged, so when both are wrong the handshake is
    // the one reported. The bounds are a tenth of a second and two minutes, and both ends are
    // allowed.
    if (!timeoutOk || options.handshakeTimeoutMs < 100 || options.handshakeTimeoutMs > 120000) {
        err << "lorvane-server: --handshake-timeout takes milliseconds from 100 to 120000.\n" << Qt::flush;
        return std::nullopt;
    }
    if (!perAddressOk || options.maxConnectionsPerAddress < 1) {
        err << "lorvane-server: --connections-per-address takes a number of at least 1.\n" << Qt::flush;
        return std::nullopt;
    }
    bool pageConnectionsOk = false;
    bool pagePerAddressOk = false;
    bool pageTimeoutOk = false;
    options.pageMaxConnections = parser.value(pageConnections).toInt(&pageConnectionsOk);
    options.pageMaxConnectionsPerAddress = parser.value(pagePerAddress).toInt(&pagePerAddressOk);
    options.pageRequestTimeoutMs = parser.value(pageRequestTimeout).toInt(&pageTimeoutOk);
    if (!pageConnectionsOk || options.pageMaxConnections < 1) {
        err << "lorvane-server: --page-connections takes a number of at least 1.\n" << Qt::flush;
        return std::nullopt;
    }
    if (!pagePerAddressOk || options.pageMaxConnectionsPerAddress < 1) {
        err << "lorvane-server: --page-connections-per-address takes a number of at least 1.\n" << Qt::flush;
        return std::nullopt;
    }
    // The same bounds as for the handshake, but here the time covers the sending of the whole
    // request.
    if (!pageTimeoutOk || options.pageRequestTimeoutMs < 100 || options.pageRequestTimeoutMs > 120000) {
        err << "lorvane-server: --page-request-timeout takes milliseconds from 100 to 120000.\n" << Qt::flush;
        return std::nullopt;
    }
    bool idleOk = false;
    bool lifetimeOk = false;
    // Milliseconds are held in an int, which ends at 2147483647, a little under 25 days. A longer
    // limit, typed or from the settings, fails the conversion and is refused with the message for
    // its option.
    options.sessionIdleMs = parser.value(sessionIdle).toInt(&idleOk);
    options.sessionLifetimeMs = parser.value(sessionLifetime).toInt(&lifetimeOk);
    // The program asks every minute while it waits: a shorter limit would
    // close connections that are in use.
    if (!idleOk || options.sessionIdleMs < 120000) {
        err << "lorvane-server: --session-idle-timeout takes milliseconds, at least 120000.\n" << Qt::flush;
        return std::nullopt;
    }
    // The least lifetime is ten minutes. It applies to busy connections too, since the lifetime
    // runs whether or not requests arrive.
    if (!lifetimeOk || options.sessionLifetimeMs < 600000) {
        err << "lorvane-server: --session-lifetime takes milliseconds, at least 600000.\n" << Qt::flush;
        return std::nullopt;
    }
    bool callerOk = false;
    bool schoolOk = false;
    bool textsOk = false;
    options.accountsPerCaller = parser.value(accountsPerCaller).toInt(&callerOk);
    options.accountsPerSchool = parser.value(accountsPerSchool).toInt(&schoolOk);
    options.textsPerSchoolPerDay = parser.value(textsPerSchool).toInt(&textsOk);
    // One message serves both options, so either being wrong names the two together. Zero is
    // refused here, unlike for the texts below, where it selects a limit based on the number of
    // active students.
    if (!callerOk || !schoolOk || options.accountsPerCaller < 1 || options.accountsPerSchool < 1) {
        err << "lorvane-server: --accounts-per-caller and --accounts-per-school take a number of at least 1.\n" << Qt::flush;
        return std::nullopt;
    }
    if (!textsOk || options.textsPerSchoolPerDay < 0) {
        err << "lorvane-server: --texts-per-school takes a number of at least 0.\n" << Qt::flush;
        return std::nullopt;
    }
    return options;
}

}  // namespace lorvane::server_host
