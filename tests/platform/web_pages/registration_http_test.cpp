/*
 * Drives the registration HTTP server, and the page server on its own, over real loopback sockets.
 * Fixture tests post through QNetworkAccessManager to a server whose handler belongs to a school
 * server opened on a temporary directory, then look in that school server for the accounts and
 * documents that resulted. Where the bytes or the timing of a connection matter, a raw socket
 * client sends hand-written requests and reads until the answer is complete or the connection
 * closes. The time limit and the connection cap are lowered per test, and promises kept by the
 * test decide when a slow handler answers.
 */
#include "platform/web_pages/registration_http_server.h"

#include "school_server/server_runtime.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lorvane::web_pages {
namespace {

using lorvane::test::waitUntil;

// One reply, reduced to what the tests compare. The status stays 0 when no HTTP status arrived,
// and the body is an empty object when the bytes were not a JSON object.
struct Answer {
    int status = 0;
    QJsonObject body;
    QByteArray contentType;
};

// Members are destroyed in reverse order, so the order of declaration matters: the HTTP server
// goes before the runtime that gave it its handler, and the runtime before the directory holding
// its data.
class RegistrationHttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test goes on to use a
        // null runtime or server.
        ASSERT_TRUE(dir_.isValid());
        server::ServerOptions options;
        options.dataDir = dir_.filePath(QStringLiteral("data"));
        options.sessionFile = dir_.filePath(QStringLiteral("session"));
        options.hashLimits = std::make_pair(1ULL, size_t(8192));
        runtime_ = server::ServerRuntime::open(options);
        http_ = std::make_unique<RegistrationHttpServer>(runtime_->registration().handler());
        http_->listen();
    }

    Answer post(const QByteArray &body, const QByteArray &contentType = "application/json")
    {
        QNetworkRequest request(http_->url());
        // An empty content type means that no header is set by this request, which is a different
        // case from sending a wrong one.
        if (!contentType.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        return finish(network_.post(request, body));
    }

    // Runs events until the reply is finished, then copies out what the tests need, because the
    // reply is handed to deleteLater before returning. The wait is checked with EXPECT, as ASSERT
    // cannot be used in a function that returns a value.
    Answer finish(QNetworkReply *reply)
    {
        EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
        Answer answer;
        // Refusals such as 405 or 413 are errors to QNetworkReply, yet their status is still in
        // this attribute. Without a response the attribute is invalid and toInt gives 0.
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        answer.body = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    }

    // A complete registration that the service accepts. The address is the one thing that varies,
    // since a second registration with the same address is refused.
    static QJsonObject registration(const QString &email)
    {
        return {{QStringLiteral("schoolName"), QStringLiteral("Green Valley Basic School")},
                {QStringLiteral("region"), QStringLiteral("Volta")},
                {QStringLiteral("district"), QStringLiteral("Ho Municipal")},
                {QStringLiteral("adminName"), QStringLiteral("Kofi Boateng")},
                {QStringLiteral("adminEmail"), email},
                {QStringLiteral("adminPassword"), QStringLiteral("s3cure pass")},
                {QStringLiteral("acquisitionSource"), QStringLiteral("friend")}};
    }

    static QByteArray json(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

    QTemporaryDir dir_;
    std::unique_ptr<server::ServerRuntime> runtime_;
    std::unique_ptr<RegistrationHttpServer> http_;
    QNetworkAccessManager network_;
};

TEST_F(RegistrationHttpTest, ListensOnLoopbackOnly)
{
    const QUrl url = http_->url();
    EXPECT_EQ(url.scheme(), QStringLiteral("http"));
    EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
    // The fixture calls listen without naming a port, so the tests read the bound one back from
    // the URL.
    EXPECT_GT(url.port(), 0);
    EXPECT_EQ(url.path(), QStringLiteral("/register"));
}

TEST_F(RegistrationHttpTest, APostCreatesTheSchoolAndItsAdministrator)
{
    const Answer answer = post(json(registration(QStringLiteral("head@greenvalley.edu.gh"))));
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.contentType.startsWith("application/json"));
    ASSERT_TRUE(answer.body.value(QStringLiteral("success")).toBool()) << json(answer.body).toStdString();
    const QString schoolId = answer.body.value(QStringLiteral("schoolId")).toString();
    // The id becomes part of a document path below, so an empty one ends the test here.
    ASSERT_FALSE(schoolId.isEmpty());

    // Follows the registration through the runtime: the address leads to the account, the
    // account's uid to the user document, and the school id from the answer to the school
    // document. The user document must carry that same id.
    const auto account = runtime_->identity().accountByEmail(QStringLiteral("head@greenvalley.edu.gh"));
    ASSERT_TRUE(account.has_value());
    const auto user = lorvane::test::await(runtime_->server()->get(cloud::DocumentPath({QStringLiteral("users"), account->uid})));
    EXPECT_EQ(user.data.value(QStringLiteral("role")).toString(), QStringLiteral("admin"));
    EXPECT_EQ(user.data.value(QStringLiteral("schoolId")).toString(), schoolId);
    const auto school = lorvane::test::await(runtime_->server()->get(cloud::DocumentPath({QStringLiteral("schools"), schoolId})));
    EXPECT_EQ(school.data.value(QStringLiteral("name")).toString(), QStringLiteral("Green Valley Basic School"));

    // The same address again is the service's refusal, carried with status 200.
    const Answer again = post(json(registration(QStringLiteral("head@greenvalley.edu.gh"))));
    EXPECT_EQ(again.status, 200);
    EXPECT_FALSE(again.body.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(again.body.value(QStringLiteral("message")).toString(), QStringLiteral("An account with this email already exists."));
}

TEST_F(RegistrationHttpTest, RefusesWhatIsNotASmallJsonObject)
{
    // The wrong content type cases send this acceptable body, so the header alone can be the
    // reason for their refusal.
    const QByteArray valid = json(registration(QStringLiteral("a@b.co")));
    // A body just over the limit, still valid JSON.
    QJsonObject large = registration(QStringLiteral("big@b.co"));
    // The padding by itself is as long as the limit, so the other fields and the JSON punctuation
    // push the body over it whatever the limit is.
    large.insert(QStringLiteral("padding"), QString(RegistrationHttpServer::kMaxBodyBytes, QLatin1Char('x')));

    const struct {
        const char *name;
        QByteArray body;
        QByteArray contentType;
        int status;
    } cases[] = {
        {"form encoding", "schoolName=x", "application/x-www-form-urlencoded", 415},
        {"plain text", valid, "text/plain", 415},
        {"no content type", valid, "", 415},
        {"too large", json(large), "application/json", 413},
        {"not JSON", "{not json", "application/json", 400},
        {"a JSON list", "[1, 2]", "application/json", 400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = post(c.body, c.contentType);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_TRUE(answer.contentType.startsWith("application/json"));
        // The default of true makes an answer without a success field fail here, instead of
        // passing for a refusal.
        EXPECT_FALSE(answer.body.value(QStringLiteral("success")).toBool(true));
        EXPECT_FALSE(answer.body.value(QStringLiteral("message")).toString().isEmpty());
    }
    // Both addresses were in well-formed registrations, so finding no account shows that the
    // refusals came before anything was created.
    EXPECT_FALSE(runtime_->identity().accountByEmail(QStringLiteral("a@b.co")).has_value());
    EXPECT_FALSE(runtime_->identity().accountByEmail(QStringLiteral("big@b.co")).has_value());

    // A charset parameter is still JSON.
    const Answer withCharset = post(json(registration(QStringLiteral("c@b.co"))), "application/json; charset=utf-8");
    EXPECT_EQ(withCharset.status, 200);
    EXPECT_TRUE(withCharset.body.value(QStringLiteral("success")).toBool());
}

TEST_F(RegistrationHttpTest, OnlyPostOnTheRegistrationPath)
{
    EXPECT_EQ(finish(network_.get(QNetworkRequest(http_->url()))).status, 405);
    // The content type and the body are acceptable on this request, which leaves the path as the
    // reason for the 404.
    QUrl other = http_->url();
    other.setPath(QStringLiteral("/admin"));
    QNetworkRequest request(other);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    EXPECT_EQ(finish(network_.post(request, QByteArray("{}"))).status, 404);
}

TEST_F(RegistrationHttpTest, AClientThatLeavesBeforeTheAnswerDoesNotHurtTheServer)
{
    // A handler that answers only when told to, after the client has gone.
    QPromise<QJsonObject> promise;
    // The handler refers to the promise by reference, so the promise is declared first and
    // outlives the server.
    RegistrationHttpServer slow([&promise](const QJsonObject &) { return promise.future(); });
    slow.listen();
    {
        QTcpSocket client;
        client.connectToHost(QStringLiteral("127.0.0.1"), quint16(slow.url().port()));
        ASSERT_TRUE(client.waitForConnected(lorvane::test::kHangDeadlineMs));
        client.write("POST /register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                     "Content-Length: 2\r\n\r\n{}");
        client.flush();
        lorvane::test::processEvents();
        // A condition that is never true turns waitUntil into a plain pause, giving the server
        // time to read the request and call the handler while the client is still there.
        waitUntil([] { return false; }, std::chrono::milliseconds(200));
    }
    // The client's destructor has closed its socket. This pause lets the server notice that before
    // the promise delivers an answer for a connection that is gone.
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    promise.start();
    promise.addResult(QJsonObject{{QStringLiteral("success"), true}});
    promise.finish();
    lorvane::test::processEvents();
    // Still serving.
    const Answer answer = post(json(registration(QStringLiteral("d@b.co"))));
    EXPECT_TRUE(answer.body.value(QStringLiteral("success")).toBool());
}

// A raw client, for what a browser or QNetworkAccessManager would not send.
class RawClient {
public:
    // Connecting can succeed before the server has accepted, because the system completes the
    // handshake for a listening port. Tests that depend on the server's own count therefore wait
    // for openConnections as well.
    explicit RawClient(quint16 port)
    {
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        connected_ = socket_.waitForConnected(lorvane::test::kHangDeadlineMs);
    }
    bool connected() const { return connected_; }
    void send(const QByteArray &bytes)
    {
        socket_.write(bytes);
        // write only fills Qt's buffer; flush hands the bytes to the system now instead of when
        // events next run.
        socket_.flush();
    }
    // Waits until the server closes the connection; returns what it said.
    QByteArray untilClosed()
    {
        waitUntil([&] {
            received_ += socket_.readAll();
            return socket_.state() == QAbstractSocket::UnconnectedState;
        });
        // Picks up bytes that came in together with the close. The result holds everything
        // received since connecting, and it is also returned when the wait runs out, so callers
        // that need the close itself check closed() too.
        received_ += socket_.readAll();
        return received_;
    }
    bool closed() const { return socket_.state() == QAbstractSocket::UnconnectedState; }
    // The status of the server's answer, read as soon as it is complete.
    int status()
    {
        // An answer is complete once the blank line and the declared number of body bytes are in.
        // With the blank line found at 60 and a length of 13, that is 60 + 4 + 13 = 77 bytes. A
        // close ends the wait too, whatever has arrived.
        waitUntil([&] {
            received_ += socket_.readAll();
            const qsizetype end = received_.indexOf("\r\n\r\n");
            if (end < 0)
                return closed();
            const qsizetype at = received_.indexOf("Content-Length: ");
            // "Content-Length: " is 16 characters long, so the number runs from there to the next
            // carriage return. Without that header the length counts as 0 and the headers alone
            // complete the answer.
            const qsizetype length = at < 0 ? 0 : received_.mid(at + 16, received_.indexOf('\r', at) - at - 16).toLongLong();
            return received_.size() >= end + 4 + length || closed();
        });
        // "HTTP/1.1 " takes 9 characters and the three after it are the status: "HTTP/1.1 413 ..."
        // gives 413. Anything else, including silence, gives 0.
        return received_.startsWith("HTTP/1.1 ") ? received_.mid(9, 3).toInt() : 0;
    }

private:
    QTcpSocket socket_;
    bool connected_ = false;
    // Kept between reads, since an answer may arrive in pieces.
    QByteArray received_;
};

// The request line and headers up to the blank line that ends them. Each extra header must bring
// its own line ending; an empty argument gives a POST that declares no body length.
QByteArray head(const QByteArray &extraHeaders)
{
    return "POST /register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extraHeaders + "\r\n";
}

TEST_F(RegistrationHttpTest, AHugeDeclaredBodyIsRefusedBeforeAnyOfItIsRead)
{
    RawClient client(quint16(http_->url().port()));
    ASSERT_TRUE(client.connected());
    // Not a byte of the 500 MB is sent: the answer comes from the headers alone.
    client.send(head("Content-Length: 500000000\r\n"));
    // Returning with the answer also shows that the server closes the connection without waiting
    // for the declared body.
    const QByteArray answer = client.untilClosed();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 413 ")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("\"success\":false"));

    const struct {
        const char *name;
        QByteArray request;
        int status;
    } cases[] = {
        {"no length", head(""), 411},
        {"chunked", head("Transfer-Encoding: chunked\r\n") + "2\r\n{}\r\n0\r\n\r\n", 501},
        {"two lengths", head("Content-Length: 2\r\nContent-Length: 200\r\n") + "{}", 400},
        {"negative length", head("Content-Length: -1\r\n"), 400},
        {"endless headers", head("X-Filler: " + QByteArray(RegistrationHttpServer::kMaxHeaderBytes, 'x') + "\r\n"), 431},
        {"not HTTP", "HELLO\r\n\r\n", 400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new connection for each case keeps leftover bytes of one request from being read as
        // the start of the next.
        RawClient other(quint16(http_->url().port()));
        other.send(c.request);
        EXPECT_EQ(other.status(), c.status);
    }
    // Still serving.
    EXPECT_TRUE(post(json(registration(QStringLiteral("e@b.co")))).body.value(QStringLiteral("success")).toBool());
}

TEST_F(RegistrationHttpTest, ASlowOrSilentClientIsClosedAfterTheRequestTimeout)
{
    // Set before the clients connect, so that the short limit applies to each of them from the
    // start.
    http_->setRequestTimeout(std::chrono::milliseconds(300));
    RawClient silent(quint16(http_->url().port()));
    RawClient halfSent(quint16(http_->url().port()));
    RawClient trickling(quint16(http_->url().port()));
    ASSERT_TRUE(silent.connected() && halfSent.connected() && trickling.connected());
    // Declares 100 bytes of body and sends 14, so this request stops inside its body, while the
    // trickling one never gets past its request line.
    halfSent.send(head("Content-Length: 100\r\n") + "{\"schoolName\":");
    trickling.send("POST /reg");
    // A byte now and then does not keep a request alive past its time.
    for (int i = 0; i < 4; ++i) {
        // Four pauses of 100 ms take the trickling client past the 300 ms limit while it is still
        // sending.
        waitUntil([] { return false; }, std::chrono::milliseconds(100));
        trickling.send("i");
    }
    for (RawClient *client : {&silent, &halfSent, &trickling}) {
        client->untilClosed();
        EXPECT_TRUE(client->closed());
    }
    // The server drops a connection from its count on its own side, which may come a little after
    // the client sees the close.
    EXPECT_TRUE(waitUntil([&] { return http_->openConnections() == 0; }));
}

TEST_F(RegistrationHttpTest, OpenConnectionsAreCappedAndTheCapFreesAsTheyClose)
{
    http_->setMaxConnections(8);
    // The idle connections stay until the test closes them, however long it takes.
    http_->setRequestTimeout(lorvane::test::kHangDeadline);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<RawClient>(quint16(http_->url().port())));
        ASSERT_TRUE(idle.back()->connected());
    }
    // All eight must be accepted before the next one connects; otherwise the port might not be
    // full yet and nothing would have to give way.
    ASSERT_TRUE(waitUntil([&] { return http_->openConnections() == 8; }));

    // One more takes the place of the oldest of those still sending nothing;
    // the cap holds.
    RawClient extra(quint16(http_->url().port()));
    ASSERT_TRUE(extra.connected());
    // Nothing was received before the close: the connection that gives way is dropped without an
    // HTTP answer.
    ASSERT_TRUE(waitUntil([&] { return idle.front()->untilClosed().isEmpty() && idle.front()->closed(); }));
    EXPECT_EQ(http_->openConnections(), 8);
    EXPECT_FALSE(idle.back()->closed());

    // A real registration gets through the full port the same way, and a
    // closed connection frees its place.
    EXPECT_TRUE(post(json(registration(QStringLiteral("f@b.co")))).body.value(QStringLiteral("success")).toBool());
    // Destroying the client closes its socket. The count may fall below 7, as the connection used
    // for the registration may be gone by then too.
    idle.pop_back();
    ASSERT_TRUE(waitUntil([&] { return http_->openConnections() <= 7; }));
}

// When every connection of a full port is being answered, none is let go: a
// newcomer is told the service is busy.
TEST(WebPageServerTest, AFullPortWhoseRequestsAreAllBeingAnsweredToldANewcomerItIsBusy)
{
    // The list keeps the promises alive until the test answers them, because destroying an
    // unfinished QPromise cancels its future. It is declared before the server, whose handler
    // refers to it.
    QList<std::shared_ptr<QPromise<WebResponse>>> waiting;
    WebPageServer server(
        [&waiting](const WebRequest &) {
            auto promise = std::make_shared<QPromise<WebResponse>>();
            promise->start();
            waiting.append(promise);
            return promise->future();
        },
        {});
    server.setMaxConnections(2);
    const quint16 port = server.listen(QHostAddress(QHostAddress::LocalHost));
    std::vector<std::unique_ptr<RawClient>> answered;
    for (int i = 0; i < 2; ++i) {
        answered.push_back(std::make_unique<RawClient>(port));
        answered.back()->send("GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    // Two promises mean that the handler has been called for both requests, so neither connection
    // is idle and neither can make room for the newcomer.
    ASSERT_TRUE(waitUntil([&] { return waiting.size() == 2; }));
    RawClient extra(port);
    EXPECT_EQ(extra.status(), 503);
    EXPECT_EQ(server.openConnections(), 2);
    for (const auto &promise : waiting) {
        promise->addResult(WebResponse{200, "text/plain; charset=utf-8", "done", {}});
        promise->finish();
    }
    // Both held requests still get their answer after the refusal, and the server then closes
    // their connections, which is what untilClosed waits for.
    for (const auto &client : answered)
        EXPECT_TRUE(client->untilClosed().startsWith("HTTP/1.1 200"));
}

// The time limit bounds how long a client takes to send its request, not how long
// the answer takes: a handler slower than the limit still has its answer delivered.
TEST(WebPageServerTest, AHandlerSlowerThanTheRequestTimeoutStillAnswers)
{
    QList<std::shared_ptr<QPromise<WebResponse>>> waiting;
    WebPageServer server(
        [&waiting](const WebRequest &) {
            auto promise = std::make_shared<QPromise<WebResponse>>();
            promise->start();
            waiting.append(promise);
            return promise->future();
        },
        {});
    server.setRequestTimeout(std::chrono::milliseconds(200));
    const quint16 port = server.listen(QHostAddress(QHostAddress::LocalHost));
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/slow").arg(port))));
    // Once the handler has been called, the request has arrived in full and the 200 ms for sending
    // it no longer matter.
    ASSERT_TRUE(waitUntil([&] { return !waiting.isEmpty(); }));
    // Well past the limit, the answer comes.
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    waiting.first()->addResult(WebResponse{200, "text/plain; charset=utf-8", "done", {}});
    waiting.first()->finish();
    ASSERT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(reply->readAll(), QByteArray("done"));
    reply->deleteLater();
}

}  // namespace
}  // namespace lorvane::web_pages
