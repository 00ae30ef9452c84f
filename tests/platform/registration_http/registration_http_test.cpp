/*
 * Drives the registration endpoint over real HTTP on this machine. The fixture opens a server
 * runtime in a temporary folder, gives its registration handler to a RegistrationHttpServer and
 * posts to it through a network manager; finish() reduces each reply to an Answer. Tests then look
 * into the same runtime to see which accounts and documents a request really left behind.
 */
#include "platform/registration_http/registration_http_server.h"

#include "school_server/server_runtime.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lorvane::registration_http {
namespace {

using lorvane::test::waitUntil;

// What remains of a reply after it is released. The status stays 0 when no HTTP response came, and
// the body is empty when the reply held no JSON object, so lookups in it give their defaults.
struct Answer {
    int status = 0;
    QJsonObject body;
    QByteArray contentType;
};

class RegistrationHttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp also keeps the test body from running, so no test goes on
        // without its folder.
        ASSERT_TRUE(dir_.isValid());
        server::ServerOptions options;
        options.dataDir = dir_.filePath(QStringLiteral("data"));
        options.sessionFile = dir_.filePath(QStringLiteral("session"));
        options.hashLimits = std::make_pair(1ULL, size_t(8192));
        runtime_ = server::ServerRuntime::open(options);
        http_ = std::make_unique<RegistrationHttpServer>(runtime_->registration());
        http_->listen();
    }

    // Posts to the server's own URL. An empty contentType means that this request sets no such
    // header, which one of the refusal cases needs.
    Answer post(const QByteArray &body, const QByteArray &contentType = "application/json")
    {
        QNetworkRequest request(http_->url());
        if (!contentType.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        return finish(network_.post(request, body));
    }

    // Takes over the reply: it waits for the end, copies out what is needed and only then
    // schedules the deletion. Refusals such as 415 come through here too, since their bodies are
    // read in the same way.
    Answer finish(QNetworkReply *reply)
    {
        EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        answer.body = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    }

    // A complete registration in which only the address varies. A second one with the same address
    // is refused, so tests that need a new school pass a new address.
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
    // Declared before http_ and so destroyed after it, because http_ answers through a handler
    // taken from this runtime.
    std::unique_ptr<server::ServerRuntime> runtime_;
    std::unique_ptr<RegistrationHttpServer> http_;
    QNetworkAccessManager network_;
};

TEST_F(RegistrationHttpTest, ListensOnLoopbackOnly)
{
    const QUrl url = http_->url();
    EXPECT_EQ(url.scheme(), QStringLiteral("http"));
    EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
    // The test does not fix a port; requests take the one in use from url().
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
    ASSERT_FALSE(schoolId.isEmpty());

    // Follows the records instead of relying on the answer: the address leads to the account, its
    // uid to the users document, and that must name the same schoolId as the answer, under which
    // the school is stored.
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
    // A client therefore has to read success, not the status, to learn whether a school was
    // created.
    EXPECT_FALSE(again.body.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(again.body.value(QStringLiteral("message")).toString(), QStringLiteral("An account with this email already exists."));
}

TEST_F(RegistrationHttpTest, RefusesWhatIsNotASmallJsonObject)
{
    const QByteArray valid = json(registration(QStringLiteral("a@b.co")));
    // A body just over the limit, still valid JSON.
    QJsonObject large = registration(QStringLiteral("big@b.co"));
    // The padding alone is as long as the limit, so the other fields and the braces push the body
    // over it, whatever the limit's value.
    large.insert(QStringLiteral("padding"), QString(RegistrationHttpServer::kMaxBodyBytes, QLatin1Char('x')));

    // Each row breaks one rule. "plain text" sends a valid body, so only its type can earn the
    // 415; the 400 rows have the right type but do not parse or are not an object.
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
        // The default of true makes a missing field fail: a refusal has to say success is false
        // outright.
        EXPECT_FALSE(answer.body.value(QStringLiteral("success")).toBool(true));
        EXPECT_FALSE(answer.body.value(QStringLiteral("message")).toString().isEmpty());
    }
    // These two addresses came in otherwise complete registrations, so an account here would mean
    // the handler ran in spite of the refusal.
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
    QUrl other = http_->url();
    other.setPath(QStringLiteral("/admin"));
    QNetworkRequest request(other);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // Method and content type are right here, so the 404 can only come from the path.
    EXPECT_EQ(finish(network_.post(request, QByteArray("{}"))).status, 404);
}

TEST_F(RegistrationHttpTest, AClientThatLeavesBeforeTheAnswerDoesNotHurtTheServer)
{
    // A handler that answers only when told to, after the client has gone.
    QPromise<QJsonObject> promise;
    // The handler keeps a reference to the promise, which is therefore declared first and outlives
    // this server.
    RegistrationHttpServer slow([&promise](const QJsonObject &) { return promise.future(); });
    slow.listen();
    {
        QTcpSocket client;
        client.connectToHost(QStringLiteral("127.0.0.1"), quint16(slow.url().port()));
        ASSERT_TRUE(client.waitForConnected(5000));
        // Written by hand on a bare socket so that the client can vanish at a chosen moment. The
        // length of 2 matches "{}", so the request is complete.
        client.write("POST /register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                     "Content-Length: 2\r\n\r\n{}");
        client.flush();
        lorvane::test::processEvents();
        // The condition never holds, so this simply lets events run for 200 ms, time for the
        // request to be read and handed on.
        waitUntil([] { return false; }, std::chrono::milliseconds(200));
    }
    // The socket was destroyed at the end of the block; this leaves time for the disconnection to
    // be noticed before the answer is given.
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    promise.start();
    promise.addResult(QJsonObject{{QStringLiteral("success"), true}});
    promise.finish();
    lorvane::test::processEvents();
    // Still serving.
    const Answer answer = post(json(registration(QStringLiteral("d@b.co"))));
    EXPECT_TRUE(answer.body.value(QStringLiteral("success")).toBool());
}

}  // namespace
}  // namespace lorvane::registration_http
