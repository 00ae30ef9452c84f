/*
 * Checks the server's commands from two sides: in this process, by calling the functions behind
 * "init" and the "run" options, and from outside, by starting the built program and talking to it
 * over TLS. "init" comes first wherever a server is needed, because it makes the certificate that
 * a client then pins. The in-process tests compare exit codes, messages and parsed options; the
 * program tests read the port from the server's log, connect, and look at how the process ends.
 */
#include "host_fixture.h"

#include "server/command_line.h"
#include "server/tls_files.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <csignal>

namespace lorvane::server_host::test {
namespace {

struct InitRun {
    int code = 0;
    QString out;
    QString err;
};

// Calls runInit in the test's own process and catches both streams as text, so a test can look at
// the exit code and at what the operator would have read.
InitRun init(const QStringList &arguments)
{
    InitRun run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.code = runInit(arguments, out, err);
    return run;
}

// Qt also reports the current user's rights as bits of their own, such as ReadUser. Left in, they
// would break the exact comparisons with the owner's bits.
QFileDevice::Permissions permissionsOf(const QString &file)
{
    // Only the bits that say who may read and write.
    return QFileInfo(file).permissions()
           & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
              | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
              | QFileDevice::ExeOther);
}

TEST(ServerInit, MakesAPrivateFolderWithCertificateKeysAndFingerprint)
{
    QTemporaryDir temp;
    const QDir data(temp.filePath(QStringLiteral("school")));
    const InitRun first = init({QStringLiteral("--data-dir"), data.path(), QStringLiteral("--host"), QStringLiteral("office-pc.lan")});
    ASSERT_EQ(first.code, Success) << first.err.toStdString();

    const QString certificate = data.filePath(QString::fromLatin1(kCertificateFileName));
    const QString fingerprint = certificateFingerprint(certificate);
    EXPECT_TRUE(first.out.contains(fingerprint)) << first.out.toStdString();
    // A SHA-256 digest has 32 bytes, written as 32 pairs with a colon between neighbours, hence 31
    // colons.
    EXPECT_EQ(fingerprint.count(QLatin1Char(':')), 31);
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // A folder needs the execute bit to be entered, so it has one right more than the key files in
    // it. The comparison is exact: a single right for group or others fails it.
    EXPECT_EQ(permissionsOf(data.path()), ownerOnly | QFileDevice::ExeOwner);
    EXPECT_EQ(permissionsOf(data.filePath(QString::fromLatin1(kPrivateKeyFileName))), ownerOnly);
    EXPECT_EQ(permissionsOf(data.filePath(QString::fromLatin1(kTokenKeyFileName))), ownerOnly);

    // value(0) gives a null certificate when the file holds none, so the checks below fail instead
    // of reading past an empty list.
    const QSslCertificate parsed = QSslCertificate::fromPath(certificate).value(0);
    const auto names = parsed.subjectAlternativeNames();
    EXPECT_TRUE(names.values(QSsl::DnsEntry).contains(QStringLiteral("office-pc.lan")));
    // Only office-pc.lan was asked for; the two local names are expected to be there in any case.
    EXPECT_TRUE(names.values(QSsl::DnsEntry).contains(QStringLiteral("localhost")));
    EXPECT_TRUE(names.values(QSsl::IpAddressEntry).contains(QStringLiteral("127.0.0.1")));

    // Run again, it keeps what clients already pinned.
    const InitRun again = init({QStringLiteral("--data-dir"), data.path()});
    // This second run names no host, and must still succeed with the certificate already in the
    // folder. A new one would change the fingerprint and shut out clients that pinned the first.
    EXPECT_EQ(again.code, Success);
    EXPECT_EQ(certificateFingerprint(certificate), fingerprint);
    EXPECT_TRUE(again.out.contains(fingerprint));
}

TEST(ServerInit, RefusesWhatItCannotUse)
{
    QTemporaryDir temp;
    const QString dataDir = temp.filePath(QStringLiteral("d"));
    // Usage is the code for arguments that make no command; below, the arguments are complete but
    // the host name is not acceptable, which gives Failure.
    EXPECT_EQ(init({}).code, Usage);
    // The name holds a quote, a comma and a further DNS entry. Pasted unchecked into a list of
    // names, it could add a second name to the certificate.
    EXPECT_EQ(init({QStringLiteral("--data-dir"), dataDir, QStringLiteral("--host"), QStringLiteral("a b\",DNS:evil")}).code, Failure);
    // A refused run must leave no private key behind.
    EXPECT_FALSE(QFileInfo::exists(QDir(dataDir).filePath(QString::fromLatin1(kPrivateKeyFileName))));
}

TEST(ServerRunOptions, RefuseWrongArguments)
{
    // These arguments are valid by themselves, as the defaults parsed further down show, so each
    // refusal comes from what a row adds.
    const QStringList base{QStringLiteral("--data-dir"), QStringLiteral("/tmp/x")};
    // Apart from the first row, which leaves out the data folder, a row is the valid base with one
    // mistake. Some are not numbers at all, others are numbers out of range: 70000 is above 65535,
    // the highest port, and an idle limit of 30000 ms is refused where the next test has 600000
    // accepted.
    const QList<std::pair<const char *, QStringList>> wrong = {
        {"no data folder", {}},
        {"port not a number", base + QStringList{QStringLiteral("--port"), QStringLiteral("seven")}},
        {"port too large", base + QStringList{QStringLiteral("--port"), QStringLiteral("70000")}},
        {"address not an address", base + QStringList{QStringLiteral("--listen"), QStringLiteral("everywhere")}},
        {"certificate without key", base + QStringList{QStringLiteral("--certificate"), QStringLiteral("c.pem")}},
        {"unknown option", base + QStringList{QStringLiteral("--insecure")}},
        {"stray argument", base + QStringList{QStringLiteral("now")}},
        {"handshake deadline of nothing", base + QStringList{QStringLiteral("--handshake-timeout"), QStringLiteral("0")}},
        {"handshake deadline not a number", base + QStringList{QStringLiteral("--handshake-timeout"), QStringLiteral("soon")}},
        {"no connection per address", base + QStringList{QStringLiteral("--connections-per-address"), QStringLiteral("0")}},
        {"no page connection", base + QStringList{QStringLiteral("--page-connections"), QStringLiteral("0")}},
        {"no page connection per address",
         base + QStringList{QStringLiteral("--page-connections-per-address"), QStringLiteral("0")}},
        {"page request deadline of nothing", base + QStringList{QStringLiteral("--page-request-timeout"), QStringLiteral("0")}},
        {"page request deadline not a number",
         base + QStringList{QStringLiteral("--page-request-timeout"), QStringLiteral("soon")}},
        {"idle limit below the program's keep-alive",
         base + QStringList{QStringLiteral("--session-idle-timeout"), QStringLiteral("30000")}},
        {"idle limit not a number", base + QStringList{QStringLiteral("--session-idle-timeout"), QStringLiteral("long")}},
        {"lifetime of a minute", base + QStringList{QStringLiteral("--session-lifetime"), QStringLiteral("60000")}},
        {"no account a day", base + QStringList{QStringLiteral("--accounts-per-caller"), QStringLiteral("0")}},
        {"school accounts not a number", base + QStringList{QStringLiteral("--accounts-per-school"), QStringLiteral("many")}},
        {"texts below nothing", base + QStringList{QStringLiteral("--texts-per-school"), QStringLiteral("-1")}},
    };
    for (const auto &[what, arguments] : wrong) {
        // A fresh text for every row, so that a message left by an earlier row cannot pass for
        // this one's.
        QString messages;
        QTextStream err(&messages);
        EXPECT_FALSE(parseRunOptions(arguments, err).has_value()) << what;
        // The operator has to be told why: an empty result without a message counts as a failure
        // too.
        EXPECT_FALSE(messages.isEmpty()) << what;
    }
    QString messages;
    QTextStream err(&messages);
    const std::optional<HostOptions> defaults = parseRunOptions(base, err);
    ASSERT_TRUE(defaults.has_value());
    // Unless told otherwise the server listens on the loopback address alone, out of reach of
    // other machines.
    EXPECT_EQ(defaults->listenAddress, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(defaults->port, kDefaultPort);
    EXPECT_EQ(defaults->registrationPort, 0);
    // One address may never hold the account page's every connection.
    EXPECT_LT(defaults->pageMaxConnectionsPerAddress * 8, defaults->pageMaxConnections);

    // All eight numbers differ, so an option stored in another option's field shows up in the
    // checks below.
    const std::optional<HostOptions> tuned = parseRunOptions(
        base + QStringList{QStringLiteral("--handshake-timeout"), QStringLiteral("2500"),
                           QStringLiteral("--connections-per-address"), QStringLiteral("40"),
                           QStringLiteral("--page-connections"), QStringLiteral("900"),
                           QStringLiteral("--page-connections-per-address"), QStringLiteral("30"),
                           QStringLiteral("--page-request-timeout"), QStringLiteral("4000"),
                           QStringLiteral("--accounts-per-caller"), QStringLiteral("12"),
                           QStringLiteral("--accounts-per-school"), QStringLiteral("24"),
                           QStringLiteral("--texts-per-school"), QStringLiteral("300")},
        err);
    ASSERT_TRUE(tuned.has_value());
    EXPECT_EQ(tuned->handshakeTimeoutMs, 2500);
    EXPECT_EQ(tuned->maxConnectionsPerAddress, 40);
    EXPECT_EQ(tuned->pageMaxConnections, 900);
    EXPECT_EQ(tuned->pageMaxConnectionsPerAddress, 30);
    EXPECT_EQ(tuned->pageRequestTimeoutMs, 4000);
    EXPECT_EQ(tuned->accountsPerCaller, 12);
    EXPECT_EQ(tuned->accountsPerSchool, 24);
    EXPECT_EQ(tuned->textsPerSchoolPerDay, 300);
}

// Three sources in order of rank: the command line, then the settings, then the built-in defaults.
// The test adds them one at a time, from the lowest up.
TEST(ServerRunOptions, SessionLimitsComeFromTheCommandLineOrElseTheSettings)
{
    const QStringList base{QStringLiteral("--data-dir"), QStringLiteral("/tmp/x")};
    QString messages;
    QTextStream err(&messages);
    const std::optional<HostOptions> defaults = parseRunOptions(base, err);
    ASSERT_TRUE(defaults.has_value());
    // Limits are in milliseconds: half an hour is 1800000, and the twelve hours below are
    // 43200000.
    EXPECT_EQ(defaults->sessionIdleMs, 30 * 60 * 1000);
    EXPECT_EQ(defaults->sessionLifetimeMs, 12 * 60 * 60 * 1000);

    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("lorvane-server.conf")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("sessions/idleTimeoutMs"), 600000);
    settings.setValue(QStringLiteral("sessions/lifetimeMs"), 3600000);
    // The settings object is handed over directly, so the values set above count without being
    // written to the file first.
    const std::optional<HostOptions> configured = parseRunOptions(base, err, &settings);
    ASSERT_TRUE(configured.has_value());
    EXPECT_EQ(configured->sessionIdleMs, 600000);
    EXPECT_EQ(configured->sessionLifetimeMs, 3600000);

    // Only the idle limit is given here: 900000 wins over the 600000 of the settings, while the
    // lifetime stays at their 3600000. Each limit is decided separately.
    const std::optional<HostOptions> given = parseRunOptions(
        base + QStringList{QStringLiteral("--session-idle-timeout"), QStringLiteral("900000")}, err, &settings);
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(given->sessionIdleMs, 900000);
    EXPECT_EQ(given->sessionLifetimeMs, 3600000);

    // Replaces just the idle limit; the lifetime in the settings is still valid, so the refusal is
    // due to this value.
    settings.setValue(QStringLiteral("sessions/idleTimeoutMs"), QStringLiteral("soon"));
    EXPECT_FALSE(parseRunOptions(base, err, &settings).has_value()) << "a wrong setting is refused, not ignored";
}

class ServerTls : public HostFixture {};

TEST_F(ServerTls, ClientsConnectOnlyWhenTheyTrustTheCertificate)
{
    // One certificate has to hold for both ways of naming this machine, since a client also
    // compares the name it dialled with those in the certificate.
    for (const QString &name : {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}) {
        WireClient pinned(certificateFile());
        EXPECT_TRUE(pinned.open(url(name))) << name.toStdString();
    }
    // Given no certificate to pin, the client has no ground to accept the server's and must not
    // connect.
    WireClient unpinned;
    EXPECT_FALSE(unpinned.open(url()));

    // A second "init" makes another certificate that also names localhost. The refusal therefore
    // comes from the certificate itself, not from a name that does not match.
    QTemporaryDir other;
    ASSERT_EQ(init({QStringLiteral("--data-dir"), other.path()}).code, Success);
    WireClient pinnedElsewhere(QDir(other.path()).filePath(QString::fromLatin1(kCertificateFileName)));
    EXPECT_FALSE(pinnedElsewhere.open(url()));
}

// The program itself: starts on a data folder, serves, and stops cleanly on SIGTERM.
TEST(ServerProgram, ServesUntilTerminated)
{
    QTemporaryDir temp;
    const QString dataDir = temp.filePath(QStringLiteral("data"));
    QProcess initProcess;
    initProcess.start(QStringLiteral(LORVANE_SERVER_PATH), {QStringLiteral("init"), QStringLiteral("--data-dir"), dataDir});
    ASSERT_TRUE(initProcess.waitForFinished(lorvane::test::kHangDeadlineMs));
    ASSERT_EQ(initProcess.exitCode(), 0) << initProcess.readAllStandardError().toStdString();
    EXPECT_TRUE(initProcess.readAllStandardOutput().contains("SHA-256 fingerprint"));

    QProcess server;
    // Port 0 lets the system pick free ports, so test runs side by side do not collide. The number
    // chosen is known only from the server's log.
    server.start(QStringLiteral(LORVANE_SERVER_PATH), {QStringLiteral("run"), QStringLiteral("--data-dir"), dataDir,
                                                        QStringLiteral("--port"), QStringLiteral("0"),
                                                        QStringLiteral("--page-port"), QStringLiteral("0")});
    QByteArray log;
    // The bracketed group captures the port, which is used below to build the client's address.
    const QRegularExpression serving(QStringLiteral("wss://127\\.0\\.0\\.1:(\\d+)"));
    QRegularExpressionMatch match;
    // Output may arrive in pieces, so each round waits up to 10 ms, adds what came and searches
    // the whole log again. A server that has already quit ends the wait as well, and the check
    // after it then fails with the log instead of running into the deadline.
    ASSERT_TRUE(lorvane::test::waitUntil([&] {
        server.waitForReadyRead(10);
        log += server.readAllStandardError();
        match = serving.match(QString::fromUtf8(log));
        return match.hasMatch() || server.state() == QProcess::NotRunning;
    }));
    ASSERT_TRUE(match.hasMatch()) << log.toStdString();

    // Pins the certificate that "init" wrote to this folder, the one the server is expected to
    // present.
    WireClient client(QDir(dataDir).filePath(QString::fromLatin1(kCertificateFileName)));
    ASSERT_TRUE(client.open(QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(match.captured(1)))));
    EXPECT_EQ(okOf(client.request(QStringLiteral("hello"), {{QStringLiteral("version"), 1}}))
                  .value(QLatin1String("version"))
                  .toInteger(),
              1);

    ::kill(pid_t(server.processId()), SIGTERM);
    // Waiting comes first, because the exit status and code mean something only after the process
    // has ended.
    ASSERT_TRUE(server.waitForFinished(lorvane::test::kHangDeadlineMs));
    // A process killed by an unhandled SIGTERM would be reported as a crash. NormalExit with code
    // 0 shows that the program caught the signal and returned by itself.
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    // Fetches what was written after the loop above stopped reading, where the closing message is
    // to be found.
    log += server.readAllStandardError();
    EXPECT_TRUE(log.contains("stopped")) << log.toStdString();
}

// The administration commands work on the server's data folder: the operator
// made by one signs in over the wire.
TEST(ServerProgram, AdministersItsDataFolder)
{
    QTemporaryDir temp;
    const QString dataDir = temp.filePath(QStringLiteral("data"));
    ASSERT_EQ(init({QStringLiteral("--data-dir"), dataDir}).code, Success);
    QProcess admin;
    admin.start(QStringLiteral(LORVANE_SERVER_PATH),
                {QStringLiteral("admin"), QStringLiteral("create-operator"), QStringLiteral("--data-dir"), dataDir,
                 QStringLiteral("--email"), QStringLiteral("operator@lorvane.test"), QStringLiteral("--name"),
                 QStringLiteral("Platform Operator")});
    // The password goes in through standard input and not as an argument, since arguments can show
    // up in the system's process list.
    admin.write("an operator's long password\n");
    // Ends the input, so a program that reads on past the first line gets an end of file and does
    // not wait for ever.
    admin.closeWriteChannel();
    ASSERT_TRUE(admin.waitForFinished(lorvane::test::kHangDeadlineMs));
    ASSERT_EQ(admin.exitCode(), 0) << admin.readAllStandardError().toStdString();

    HostOptions options;
    options.dataDir = dataDir;
    options.port = 0;
    // Started only after the admin process has finished, so the account has to come from the data
    // folder and not from memory shared with the command.
    const std::unique_ptr<ServerHost> host = ServerHost::start(options);
    WireClient client(QDir(dataDir).filePath(QString::fromLatin1(kCertificateFileName)));
    ASSERT_TRUE(client.open(QUrl(QStringLiteral("wss://localhost:%1").arg(host->port()))));
    const QCborMap tokens = okOf(client.request(QStringLiteral("signIn"),
                                                {{QStringLiteral("email"), QStringLiteral("operator@lorvane.test")},
                                                 {QStringLiteral("password"), QStringLiteral("an operator's long password")}}));
    // A token is handed out only if the password typed above, without its line break, is the one
    // stored.
    EXPECT_FALSE(tokens.value(QLatin1String("accessToken")).toString().isEmpty());

    QProcess unknown;
    unknown.start(QStringLiteral(LORVANE_SERVER_PATH), {QStringLiteral("admin"), QStringLiteral("drop-everything")});
    ASSERT_TRUE(unknown.waitForFinished(lorvane::test::kHangDeadlineMs));
    // An unknown admin command must report failure through the exit code, which is what a calling
    // script sees.
    EXPECT_NE(unknown.exitCode(), 0);
}

}  // namespace
}  // namespace lorvane::server_host::test
