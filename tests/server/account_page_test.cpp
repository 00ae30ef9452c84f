// New users of every kind, from the mail their account brings to signing in
// over the wire: the mailed link opens the server's account page over HTTPS.
#include "host_fixture.h"

#include "school_server/server_runtime.h"
#include "school_server/student_accounts.h"
#include "server/tls_files.h"
#include "support/test_support.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QStandardPaths>
#include <QWebSocket>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrlQuery>

namespace lorvane::server_host::test {
namespace {

using lorvane::test::await;
using lorvane::test::waitUntil;

// Carries a new user from mail to first sign-in. mailedLink reads the link out of the mailOutbox
// collection in the store, choosePassword loads the form behind it and posts a password, and
// signIn then proves that password over the separate wire connection. The page is fetched through
// network with the server's own certificate as the only accepted authority.
class AccountPageOverHttps : public HostFixture {
protected:
    // A skip returns before the host is started; gtest then leaves the test body out, so no test
    // here runs with host unset.
    void SetUp() override
    {
#ifndef LORVANE_SERVER_WEB_PAGES
        GTEST_SKIP() << "This build serves no account page (core-only).";
#else
        HostFixture::SetUp();
#endif
    }

    // The link of the newest mail to `address`, waited for.
    QUrl mailedLink(const QString &address)
    {
        QUrl link;
        const auto outbox = cloud::Query::collection(cloud::CollectionPath::root(QStringLiteral("mailOutbox")))
                                .whereEqualTo(QStringLiteral("to"), address);
        // Polls, because the mail may be written after the call that causes it. An EXPECT is used
        // since gtest's ASSERT macros cannot return from a function that gives a value. On a
        // timeout the empty link goes back to the caller, where choosePassword stops at its port
        // check (an empty QUrl has port -1).
        EXPECT_TRUE(waitUntil([&] {
            const auto mails = await(server().get(outbox)).documents;
            for (const cloud::DocumentSnapshot &mail : mails) {
                const QString text = mail.data.value(QStringLiteral("text")).toString();
                EXPECT_FALSE(text.contains(QStringLiteral("Forgot password")));
                link = QUrl(QRegularExpression(QStringLiteral("(https://\\S+)")).match(text).captured(1));
            }
            return link.isValid() && !link.isEmpty();
        }));
        return link;
    }

    // Finishes the reply and disposes of it: the body is read before deleteLater, and callers must
    // not touch the reply afterwards. Qt reports HTTP statuses of 400 and above as errors too, so
    // an error page fails here and not only in the caller's look at the text.
    QString fetch(QNetworkReply *reply, int *status = nullptr)
    {
        EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        if (status)
            *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString body = QString::fromUtf8(reply->readAll());
        reply->deleteLater();
        return body;
    }

    // Takes the URL by value because the host is rewritten; port, path and query stay as mailed.
    QNetworkRequest trusted(QUrl url)
    {
        // The server's self-signed certificate names 127.0.0.1 and localhost.
        url.setHost(QStringLiteral("127.0.0.1"));
        QNetworkRequest request(url);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Replaces the default authorities with the certificate file in the host's data folder.
        // Verification stays on, so the request succeeds only against a server that presents this
        // certificate.
        tls.setCaCertificates(QSslCertificate::fromPath(
            QDir(dir.filePath(QStringLiteral("data"))).filePath(QString::fromLatin1(kCertificateFileName))));
        request.setSslConfiguration(tls);
        return request;
    }

    // Opens the link, sees whose account it is for, and sets `password` there.
    void choosePassword(const QUrl &link, const QString &address, const QString &password)
    {
        // A failed ASSERT leaves only this helper, not the test that called it; the sign-in that
        // follows will then fail as well.
        ASSERT_EQ(link.port(), host->accountPagePort()) << link.toString().toStdString();
        const QString form = fetch(network.get(trusted(link)));
        ASSERT_TRUE(form.contains(address)) << form.toStdString();
        QUrlQuery body;
        // The code is decoded completely and then encoded again, because QUrlQuery leaves a plus
        // sign alone and form decoding reads it as a space. A code a+b has to travel as a%2Bb.
        body.addQueryItem(QStringLiteral("code"),
                          QString::fromLatin1(QUrl::toPercentEncoding(
                              QUrlQuery(link).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded))));
        // The passwords go in without that extra encoding, so those passed here keep to characters
        // that mean the same in a form body: letters, digits and hyphens.
        body.addQueryItem(QStringLiteral("password"), password);
        body.addQueryItem(QStringLiteral("confirm"), password);
        // The form is posted to the link's address without its query; the code travels in the body
        // instead.
        QNetworkRequest post = trusted(link.adjusted(QUrl::RemoveQuery));
        post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        int status = 0;
        const QString done = fetch(network.post(post, body.query(QUrl::FullyEncoded).toUtf8()), &status);
        EXPECT_EQ(status, 200);
        // A first password and a reset are worded apart; either way the password is set.
        EXPECT_TRUE(done.contains(QStringLiteral("Your password is set"))) << done.toStdString();
    }

    // Signs in over the wire; gives the connection.
    std::unique_ptr<WireClient> signIn(const QString &address, const QString &password)
    {
        // The client is returned even when the sign-in was refused: the EXPECT records the failure
        // and the caller continues with a connection that is not signed in.
        auto client = connectClient();
        const QCborMap answer = client->request(
            QStringLiteral("signIn"), {{QStringLiteral("email"), address}, {QStringLiteral("password"), password}});
        EXPECT_EQ(errorOf(answer), "") << address.toStdString();
        return client;
    }

    QNetworkAccessManager network;
};

// The test creates no account itself. It seeds a student whose parent1 has the address and a
// parentLinks document named by the same address, and the mail awaited next has to come from what
// the server makes of them.
TEST_F(AccountPageOverHttps, AParentMadeByTheStudentImportSetsAPasswordAndSeesTheChild)
{
    const QString address = QStringLiteral("ama.mensah@example.com");
    const ValueMap mother{{"name", "Ama Mensah"}, {"email", address}, {"phone", "0244000000"}};
    seed(studentDoc("A", "s1"), {{"firstName", "Esi"}, {"className", "P4"}, {"parent1", mother}, {"active", true}});
    seed(DocumentPath({QStringLiteral("schools"), QStringLiteral("A"), QStringLiteral("parentLinks"), address}),
         {{"updatedAt", Value::serverTimestamp()}});

    choosePassword(mailedLink(address), address, QStringLiteral("ama-chooses-1"));
    auto parent = signIn(address, QStringLiteral("ama-chooses-1"));
    // Refusals are retried until the deadline, so the parent's access to the child may arrive some
    // time after the sign-in. The student's read in the next test has to succeed at the first
    // attempt.
    ASSERT_TRUE(waitUntil([&] {
        return errorOf(parent->request(QStringLiteral("get"), {{QStringLiteral("path"), studentDoc("A", "s1").toString()}}))
               == QString();
    }));
}

TEST_F(AccountPageOverHttps, AStudentLinkedByTheAdminToolSetsAPasswordAndSignsIn)
{
    seed(studentDoc("A", "s7"), {{"firstName", "Kwabena"}, {"lastName", "Ofori"}, {"admissionNumber", "GVB-007"}, {"active", true}});
    const QString address = QStringLiteral("kwabena@example.com");
    // Runs inside the test's process on the host's runtime, not over the wire. The student is
    // named by admission number, GVB-007, and not by the document id s7.
    const server::StudentAccountLink linked =
        await(server::linkStudentAccount(host->runtime(), QStringLiteral("A"), QStringLiteral("GVB-007"), address));
    ASSERT_TRUE(linked.created);

    choosePassword(mailedLink(address), address, QStringLiteral("kwabena-pass"));
    auto student = signIn(address, QStringLiteral("kwabena-pass"));
    EXPECT_EQ(errorOf(student->request(QStringLiteral("get"), {{QStringLiteral("path"), studentDoc("A", "s7").toString()}})),
              "");
}

TEST_F(AccountPageOverHttps, ACentralAdministratorResetByTheOperatorChoosesTheirOwnPassword)
{
    createUser(QStringLiteral("operator@lorvane.test"), {{"role", "super_admin"}});
    const QString address = QStringLiteral("central@ashanti-group.test");
    createUser(address, {{"role", "central_admin"}, {"organizationId", "org1"}});
    auto operatorClient = signedInClient(QStringLiteral("operator@lorvane.test"));
    // The reset is requested on the operator's connection, but the link is looked up in the mail
    // to the administrator's own address.
    EXPECT_EQ(errorOf(operatorClient->request(QStringLiteral("sendPasswordResetEmail"), {{QStringLiteral("email"), address}})),
              "");

    choosePassword(mailedLink(address), address, QStringLiteral("central-own-pass"));
    signIn(address, QStringLiteral("central-own-pass"));
    // The password another person typed no longer works.
    EXPECT_EQ(errorOf(connectClient()->request(QStringLiteral("signIn"), {{QStringLiteral("email"), address},
                                                                         {QStringLiteral("password"), QLatin1String(kPassword)}})),
              "invalid-credential");
}

// Debian's chromium, headless, driven through its DevTools protocol: it opens
// a page, runs an expression in it and reads what the page shows.
class HeadlessChromium {
public:
    explicit HeadlessChromium(QString executable) : executable_(std::move(executable)) {}

    ~HeadlessChromium()
    {
        // answers_ is declared after socket_ and therefore destroyed before it. Closing the socket
        // first keeps a late message from reaching the handler that writes into answers_.
        socket_.abort();
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Gets to the page in three stages: the debugging port from the browser's error output, the
    // page's socket address from the HTTP list on that port, then the connection that evaluate
    // uses. False means that the browser did not start or the socket did not connect.
    bool open(const QString &profileDir, const QUrl &url)
    {
        // Port 0 lets the browser pick a free port, which is why its output has to be read to
        // learn it.
        process_.start(executable_, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                                     QStringLiteral("--disable-gpu"), QStringLiteral("--remote-debugging-port=0"),
                                     QStringLiteral("--ignore-certificate-errors"),  // the server's own certificate
                                     QStringLiteral("--user-data-dir=") + profileDir, url.toString(QUrl::FullyEncoded)});
        const QRegularExpression listening(QStringLiteral("DevTools listening on ws://127\\.0\\.0\\.1:(\\d+)/"));
        QByteArray log;
        QRegularExpressionMatch match;
        if (!waitUntil([&] {
                process_.waitForReadyRead(10);
                log += process_.readAllStandardError();
                match = listening.match(QString::fromUtf8(log));
                // An ended process stops the wait early; the second hasMatch check tells that case
                // from success.
                return match.hasMatch() || process_.state() == QProcess::NotRunning;
            }) || !match.hasMatch()) {
            ADD_FAILURE() << "chromium did not start: " << log.constData();
            return false;
        }
        // The page's own debugging address.
        QNetworkAccessManager network;
        QString pageSocket;
        // Asked again until a target of type "page" is listed, as the port can answer before the
        // page exists. A failed reply parses to an empty array and just leads to another pass. If
        // none appears, pageSocket stays empty and the connection wait below returns false.
        waitUntil([&] {
            QNetworkReply *reply =
                network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(match.captured(1)))));
            waitUntil([reply] { return reply->isFinished(); });
            for (const QJsonValue &target : QJsonDocument::fromJson(reply->readAll()).array()) {
                if (target[QLatin1String("type")].toString() == QLatin1String("page"))
                    pageSocket = target[QLatin1String("webSocketDebuggerUrl")].toString();
            }
            reply->deleteLater();
            return !pageSocket.isEmpty();
        });
        // Connected before the socket opens, so no answer can be missed. Messages without an id
        // are the protocol's events and are dropped; answers are kept by id until evaluate
        // collects them.
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString &message) {
            const QJsonObject answer = QJsonDocument::fromJson(message.toUtf8()).object();
            if (answer.contains(QLatin1String("id")))
                answers_.insert(answer[QLatin1String("id")].toInt(), answer);
        });
        socket_.open(QUrl(pageSocket));
        return waitUntil([this] { return socket_.state() == QAbstractSocket::ConnectedState; });
    }

    // Sends one command and waits for the answer with its id. A timeout gives a null value, and a
    // script error or an undefined result gives no usable value either; toString turns each into
    // an empty string.
    QJsonValue evaluate(const QString &expression)
    {
        const int id = nextId_++;
        const QJsonObject command{{QStringLiteral("id"), id},
                                  {QStringLiteral("method"), QStringLiteral("Runtime.evaluate")},
                                  {QStringLiteral("params"), QJsonObject{{QStringLiteral("expression"), expression},
                                                                         {QStringLiteral("returnByValue"), true}}}};
        socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
        if (!waitUntil([&] { return answers_.contains(id); }))
            return {};
        // The value sits two levels down, as in
        // {"id":3,"result":{"result":{"type":"string","value":"abc"}}}. Taking the answer out
        // keeps the hash from growing while waitForText polls.
        return answers_.take(id)[QLatin1String("result")][QLatin1String("result")][QLatin1String("value")];
    }

    // Waits until the page shows `text`; false when it never does.
    bool waitForText(const QString &text)
    {
        lastText_.clear();
        return waitUntil([&] {
            // The body is null while a document is still loading, hence the check in the script.
            // The last text read is kept for failure messages.
            lastText_ = evaluate(QStringLiteral("document.body ? document.body.innerText : ''")).toString();
            return lastText_.contains(text);
        });
    }
    QString lastText() const { return lastText_; }

    void navigate(const QUrl &url)
    {
        // Wrapping the address in a JSON array and cutting off the brackets leaves a quoted,
        // escaped string that is also a valid script literal. The call does not wait for the new
        // page; waitForText does that.
        evaluate(QStringLiteral("location.href = %1")
                     .arg(QString::fromUtf8(QJsonDocument(QJsonArray{url.toString(QUrl::FullyEncoded)}).toJson(QJsonDocument::Compact).mid(1).chopped(1))));
    }

    // Types into the form and sends it (past the browser's own length check,
    // so that the server's is what answers).
    void submit(const QString &password, const QString &confirm)
    {
        // Gives a script literal by the same bracket trick: a"b becomes ["a\"b"] and then "a\"b",
        // so quotes and backslashes cannot end the literal early.
        const auto quoted = [](const QString &text) {
            return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
        };
        // Both values go into one arg call, which fills the places in a single pass; a password
        // containing %2 is not itself replaced.
        evaluate(QStringLiteral("document.getElementById('password').value = %1;"
                                "document.getElementById('confirm').value = %2;"
                                "document.querySelector('form').submit();")
                     .arg(quoted(password), quoted(confirm)));
    }

private:
    QString executable_;
    QProcess process_;
    QWebSocket socket_;
    int nextId_ = 1;
    QHash<int, QJsonObject> answers_;
    QString lastText_;
};

class AccountPageInChromium : public AccountPageOverHttps {
protected:
    void SetUp() override
    {
        // Looked for before the host is started, so a machine without the browser skips cheaply.
        // The base SetUp comes last because a skip inside it returns only from that function.
        executable_ = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (executable_.isEmpty())
            GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it); the account page's "
                            "browser tests are skipped.";
        AccountPageOverHttps::SetUp();
    }

    QString executable_;
};

TEST_F(AccountPageInChromium, AMailedLinkSetsThePasswordInTheBrowserOnceAndOnlyInTime)
{
    // Put in place before either reset is requested, because the advance near the end has to count
    // against the time the second link was made.
    auto scopedClock = std::make_unique<ScopedClock>(clock);
    createUser(QStringLiteral("operator@lorvane.test"), {{"role", "super_admin"}});
    const QString address = QStringLiteral("teacher@a.test");
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    ASSERT_EQ(errorOf(admin->request(QStringLiteral("sendPasswordResetEmail"), {{QStringLiteral("email"), address}})), "");
    const QUrl link = mailedLink(address);

    HeadlessChromium browser(executable_);
    ASSERT_TRUE(browser.open(dir.filePath(QStringLiteral("chromium")), link));
    ASSERT_TRUE(browser.waitForText(address)) << browser.lastText().toStdString();
    EXPECT_TRUE(browser.waitForText(QStringLiteral("Choose your password")));

    struct Step {
        const char *password;
        const char *confirm;
        const char *shows;
    };
    // Each step isolates one check: "short" has 5 characters, while the second pair is long enough
    // and differs only in its last digit. The awaited texts differ as well, since waiting for the
    // same text twice could pass on the page still showing.
    const Step steps[] = {
        {"short", "short", "Password must be at least 8 characters."},
        {"chosen-by-yaw-1", "chosen-by-yaw-2", "The two passwords do not match."},
        {"chosen-by-yaw-1", "chosen-by-yaw-1", "You can now sign in to Lorvane with your new password."},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.shows);
        // The browser is not sent back to the link between steps, so a refusal must answer with a
        // form that still works and must not use up the code.
        browser.submit(QString::fromUtf8(step.password), QString::fromUtf8(step.confirm));
        EXPECT_TRUE(browser.waitForText(QString::fromUtf8(step.shows))) << browser.lastText().toStdString();
    }
    signIn(address, QStringLiteral("chosen-by-yaw-1"));

    // The used link opens nothing any more.
    browser.navigate(link);
    EXPECT_TRUE(browser.waitForText(QStringLiteral("This link does not work"))) << browser.lastText().toStdString();

    // A reset link an hour old has expired.
    for (const cloud::DocumentSnapshot &mail :
         await(server().get(cloud::Query::collection(cloud::CollectionPath::root(QStringLiteral("mailOutbox"))))).documents)
        await(server().remove(mail.path));
    ASSERT_EQ(errorOf(admin->request(QStringLiteral("sendPasswordResetEmail"), {{QStringLiteral("email"), address}})), "");
    // The outbox was emptied above, so the link found now belongs to the second request and not to
    // the one already used.
    const QUrl second = mailedLink(address);
    ASSERT_NE(second, link);
    // Goes one second past the lifetime without any real waiting. This code was never used, so its
    // age alone has to explain the refusal.
    clock->advance(auth::kResetCodeLifetimeMs + 1000);
    browser.navigate(second);
    EXPECT_TRUE(browser.waitForText(QStringLiteral("This link has expired"))) << browser.lastText().toStdString();
}

}  // namespace
}  // namespace lorvane::server_host::test
