/*
 * Checks what a client sees of the hosts themselves: two of them on one data folder acting as one,
 * and the registration service answering over plain HTTP. The first test signs in at one host,
 * uses the token at the other and follows a document there while the first commits a change. The
 * second test restarts the fixture's host with a registration port and posts an empty form to it.
 */
#include "host_fixture.h"

#include "platform/remote/wire.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

namespace lorvane::server_host::test {
namespace {

namespace wire = remote::wire;

class Replicas : public EngineHostFixture {};
class Registration : public HostFixture {};

// Two servers on one data folder are one server to their clients: a token
// from one is good at the other, and a commit through one reaches a listener
// held through the other.
TEST_P(Replicas, ShareAccountsTokensAndChanges)
{
    const std::unique_ptr<ServerHost> second = ServerHost::start(options());
    auto atFirst = signedInClient(QStringLiteral("admin@a.test"));
    const QCborMap tokens = okOf(atFirst->request(
        QStringLiteral("signIn"), {{QStringLiteral("email"), QStringLiteral("admin@a.test")},
                                   {QStringLiteral("password"), QLatin1String(kPassword)}}));

    WireClient atSecond(certificateFile());
    ASSERT_TRUE(atSecond.open(QUrl(QStringLiteral("wss://localhost:%1").arg(second->port()))));
    // No password is sent to the second host, so it has to accept the token on its own.
    okOf(atSecond.request(QStringLiteral("authenticate"), {{QStringLiteral("accessToken"), tokens.value(QLatin1String("accessToken"))}}));
    const DocumentPath path = subjectDoc("A", "maths");
    okOf(atSecond.request(QStringLiteral("listenDoc"), {{QStringLiteral("sub"), 1}, {QStringLiteral("path"), path.toString()}}));
    // The first snapshot is the document as it was. Waiting for it before the commit makes sure
    // that the second one is the change.
    ASSERT_TRUE(atSecond.waitSnapshots(1, 1));

    okOf(atFirst->request(QStringLiteral("commit"),
                          {{QStringLiteral("writes"),
                            wire::encodeWrites({{cloud::WriteKind::Set, path, {{"name", "Mathematics"}}}})}}));
    ASSERT_TRUE(atSecond.waitSnapshots(1, 2));
    EXPECT_EQ(wire::decodeDocument(atSecond.snapshots(1).last().value(QLatin1String("doc"))).data.value("name"),
              Value(QStringLiteral("Mathematics")));
}

TEST_F(Registration, IsServedOverHttpWhenAPortIsGiven)
{
#ifndef LORVANE_SERVER_WEB_PAGES
    GTEST_SKIP() << "This build has no registration service.";
#endif
    HostOptions withRegistration = options();
    // Gives up the host started without registration, and the null pointer is what keeps the loop
    // below going.
    host.reset();
    // A port found free may be taken by another program before the server
    // listens on it; another free one is tried then.
    for (int attempt = 1; !host; ++attempt) {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        withRegistration.registrationPort = probe.serverPort();
        // The probe must let go of the port before the server can bind it.
        probe.close();
        try {
            host = ServerHost::start(withRegistration);
        } catch (const Error &e) {
            // Goes on only if listening failed, and four times at most: the fifth failure, like
            // any other error, is passed on and ends the test. After a caught failure the host is
            // still null, so the loop picks a new port.
            if (attempt == 5 || !e.message().contains(QLatin1String("could not listen")))
                throw;
        }
    }
    ASSERT_EQ(host->registrationPort(), withRegistration.registrationPort);

    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/register").arg(host->registrationPort())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = network.post(request, QByteArray("{}"));
    // The reply comes in through the event loop, so it is waited for and not read at once.
    ASSERT_TRUE(lorvane::test::waitUntil([reply] { return reply->isFinished(); }));
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    // Checked first because a missing key also reads as false, and an answer of another kind would
    // pass the next check.
    EXPECT_TRUE(answer.contains(QStringLiteral("success")));
    EXPECT_FALSE(answer.value(QStringLiteral("success")).toBool());
    reply->deleteLater();
}

LORVANE_SERVED_ON_EVERY_ENGINE(Replicas);

}  // namespace
}  // namespace lorvane::server_host::test
