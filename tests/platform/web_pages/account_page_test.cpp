/*
 * Runs the account page's HTTP server inside the test process, on loopback, on top of a server
 * runtime with a temporary data directory and a clock the tests move by hand. A test issues a
 * password code through the identity service, turns it into a link, then fetches the page or posts
 * the form and checks status, text and headers. Sign-in and session state are read back from the
 * same identity service, which shows whether a post changed the account. Server and client share
 * one thread, so waiting goes through waitUntil rather than blocking calls. The last fixture
 * repeats the visit with a headless browser.
 */
#include "platform/web_pages/account_page.h"

#include "platform/auth/identity_service.h"
#include "platform/core/clock.h"
#include "school_server/server_runtime.h"
#include "support/test_support.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace lorvane::web_pages {
namespace {

using lorvane::test::await;
using lorvane::test::waitUntil;

// Holds what the tests need from a reply by value, so it can be examined after the reply object is
// gone.
struct PageAnswer {
    int status = 0;
    QString body;
    QList<QNetworkReply::RawHeaderPair> headers;

    // Names are compared without case, as HTTP requires, and the first match wins. A missing
    // header gives an empty array, the same as a header with an empty value; the Set-Cookie check
    // relies on that.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
};

class AccountPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock goes in before the runtime opens, so start-up and the codes issued later run
        // on the same time.
        clock_ = std::make_shared<ManualClock>(QDateTime(QDate(2025, 5, 6), QTime(8, 0), Qt::UTC));
        scopedClock_ = std::make_unique<ScopedClock>(clock_);
        server::ServerOptions options;
        options.dataDir = dir_.filePath(QStringLiteral("data"));
        options.sessionFile = dir_.filePath(QStringLiteral("session"));
        options.hashLimits = std::make_pair(1ULL, size_t(8192));
        runtime_ = server::ServerRuntime::open(options);
        page_ = makeAccountPageServer(runtime_->identity());
        // The port is known only once listen returns, so the base address, and the page address
        // handed to the runtime for building links, have to be set after it.
        const quint16 port = page_->listen(QHostAddress(QHostAddress::LocalHost));
        base_ = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        runtime_->setAccountPageUrl(AccountPage::address(base_));
        uid_ = await(runtime_->identity().createAccount(QStringLiteral("efua.owusu@example.com"),
                                                        QStringLiteral("old-password-1"), QStringLiteral("Efua Owusu")));
    }

    auth::IdentityService &identity() { return runtime_->identity(); }

    // Issues a fresh code on every call, which voids the account's earlier one. Keep the returned
    // URL when a test needs the same code twice.
    QUrl link(qint64 lifetimeMs = auth::kResetCodeLifetimeMs)
    {
        return identity().accountPageLink(identity().issuePasswordResetToken(uid_, lifetimeMs));
    }

    // Fully decoded, because submit encodes the value again; passing on the encoded form would
    // encode it twice.
    static QString codeOf(const QUrl &url) { return QUrlQuery(url).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded); }

    PageAnswer finish(QNetworkReply *reply)
    {
        // An EXPECT, since ASSERT cannot be used in a function that returns a value. After a
        // timeout the code carries on, and a reply that never got a status line reads as status 0.
        EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
        PageAnswer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.headers = reply->rawHeaderPairs();
        answer.body = QString::fromUtf8(reply->readAll());
        reply->deleteLater();
        return answer;
    }

    PageAnswer get(const QUrl &url) { return finish(network_.get(QNetworkRequest(url))); }

    // Posts the form as a browser would. Values are percent-encoded before they enter QUrlQuery,
    // which leaves characters such as a plus sign alone: "a+b" has to travel as "a%2Bb", or form
    // decoding would turn the plus into a space.
    PageAnswer submit(const QString &code, const QString &password, const QString &confirm)
    {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
        form.addQueryItem(QStringLiteral("password"), QString::fromLatin1(QUrl::toPercentEncoding(password)));
        form.addQueryItem(QStringLiteral("confirm"), QString::fromLatin1(QUrl::toPercentEncoding(confirm)));
        // The address carries no query here, so the code reaches the server in the body only.
        QNetworkRequest request(AccountPage::address(base_));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        return finish(network_.post(request, form.query(QUrl::FullyEncoded).toUtf8()));
    }

    // Gives the account's uid on success and the error code on failure, so one string comparison
    // covers either outcome.
    QString signIn(const QString &password)
    {
        try {
            return await(identity().verifyCredentials(QStringLiteral("efua.owusu@example.com"), password)).uid;
        } catch (const Error &e) {
            return e.code();
        }
    }

    // Members are destroyed from the bottom up, so the order matters: the page server goes before
    // the runtime whose identity service it was built on, and the directory goes last, after the
    // runtime that keeps its data there.
    QTemporaryDir dir_;
    std::shared_ptr<ManualClock> clock_;
    std::unique_ptr<ScopedClock> scopedClock_;
    std::unique_ptr<server::ServerRuntime> runtime_;
    std::unique_ptr<WebPageServer> page_;
    QNetworkAccessManager network_;
    QUrl base_;
    QString uid_;
};

TEST_F(AccountPageTest, TheLinkShowsTheAddressAndSetsThePasswordOnce)
{
    const QUrl url = link();
    const PageAnswer form = get(url);
    EXPECT_EQ(form.status, 200);
    EXPECT_TRUE(form.body.contains(QStringLiteral("efua.owusu@example.com")));
    EXPECT_FALSE(form.body.contains(QStringLiteral("Efua Owusu"))) << "the address, nothing else";
    EXPECT_TRUE(form.body.contains(QStringLiteral("method=\"post\"")));
    EXPECT_FALSE(form.body.contains(QStringLiteral("<script")));
    // Every answer carries the page's security headers and sets no cookie.
    const QList<std::pair<QByteArray, QByteArray>> expected = {
        {"Cache-Control", "no-store"},
        {"Content-Security-Policy", "default-src 'none'; style-src 'self'"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
    };
    // A path the server does not know, to show that its not-found answer carries the same headers
    // as the form.
    const QUrl elsewhere = base_.resolved(QUrl(QStringLiteral("/nothing-here")));
    for (const PageAnswer &answer : {form, get(elsewhere)}) {
        for (const auto &[name, value] : expected)
            EXPECT_EQ(answer.header(name), value) << name.constData();
        EXPECT_TRUE(answer.header("Set-Cookie").isEmpty());
    }
    // The policy above allows styles from the page's own origin only, so the style sheet has to be
    // served here with a CSS type.
    const PageAnswer style = get(base_.resolved(QUrl(QString::fromLatin1(AccountPage::kStylePath))));
    EXPECT_EQ(style.status, 200);
    EXPECT_TRUE(style.header("Content-Type").startsWith("text/css"));

    // Another session of the account ends when the password is set.
    const QString otherSession = identity().openSession(uid_).sessionId;

    struct Attempt {
        const char *password;
        const char *confirm;
        int status;
        const char *shows;
    };
    // The rows share one code and must run in this order. "short-1" has seven characters, one too
    // few; that refusal and the mismatch leave the code usable, or the third row could not
    // succeed. The last row's password is acceptable, so its 404 comes from the spent code.
    const Attempt attempts[] = {
        {"short-1", "short-1", 400, "Password must be at least 8 characters."},
        {"new-password-1", "new-password-2", 400, "The two passwords do not match."},
        {"new-password-1", "new-password-1", 200, "You can now sign in to Lorvane with your new password."},
        // The code is used up.
        {"another-pass-1", "another-pass-1", 404, "This link does not work"},
    };
    for (const Attempt &attempt : attempts) {
        SCOPED_TRACE(attempt.shows);
        const PageAnswer answer = submit(codeOf(url), QString::fromUtf8(attempt.password), QString::fromUtf8(attempt.confirm));
        EXPECT_EQ(answer.status, attempt.status);
        // The expected text is escaped the way it would appear in HTML, so a row may contain
        // quotes or ampersands.
        EXPECT_TRUE(answer.body.contains(QString::fromUtf8(attempt.shows).toHtmlEscaped())) << answer.body.toStdString();
    }
    EXPECT_EQ(signIn(QStringLiteral("new-password-1")), uid_);
    EXPECT_EQ(signIn(QStringLiteral("old-password-1")), QStringLiteral("invalid-credential"));
    EXPECT_FALSE(identity().sessionActive(otherSession));
    EXPECT_EQ(get(url).status, 404) << "a used link opens nothing";
}

// Separates two refusals: 404 for a code that is replaced, altered or absent, and 410 for one that
// was good but ran out of time.
TEST_F(AccountPageTest, BadAndExpiredCodesGetAPageOfTheirOwn)
{
    const QUrl reset = link();
    const QUrl welcome = [&] {
        // Asking again voids the earlier code.
        return link(auth::kNewAccountCodeLifetimeMs);
    }();
    struct Case {
        QUrl url;
        int status;
        const char *shows;
    };
    // One second past the reset lifetime. The first link is now both replaced and out of date, and
    // is expected to answer 404, not 410; the second has the longer lifetime and still opens.
    clock_->advance(auth::kResetCodeLifetimeMs + 1000);
    QUrl forged = welcome;
    // Starts with ten characters of a genuine code, so a matching beginning must not be enough.
    forged.setQuery(QStringLiteral("code=") + codeOf(welcome).left(10) + QStringLiteral("AAAA.BBBB"));
    QUrl noCode = welcome;
    noCode.setQuery(QString());
    const Case cases[] = {
        {reset, 404, "This link does not work"},
        {forged, 404, "This link does not work"},
        {noCode, 404, "This link does not work"},
        {welcome, 200, "Choose your password"},  // a new account's link still works after an hour
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        const PageAnswer answer = get(c.url);
        EXPECT_EQ(answer.status, c.status);
        // A new account has no password to replace.
        EXPECT_FALSE(answer.body.contains(QStringLiteral("<h1>Choose a new password</h1>")));
        EXPECT_TRUE(answer.body.contains(QString::fromUtf8(c.shows))) << answer.body.toStdString();
        EXPECT_FALSE(answer.body.contains(QStringLiteral("error:"), Qt::CaseInsensitive));
    }
    // Added to the earlier advance, this puts the clock past the longer lifetime, counted from
    // when the link was issued.
    clock_->advance(auth::kNewAccountCodeLifetimeMs);
    const PageAnswer expired = get(welcome);
    EXPECT_EQ(expired.status, 410);
    EXPECT_TRUE(expired.body.contains(QStringLiteral("This link has expired")));
    // The passwords are long enough and match, so only the code's age can cause the refusal. The
    // old password still working afterwards shows that nothing was written.
    EXPECT_EQ(submit(codeOf(welcome), QStringLiteral("new-password-1"), QStringLiteral("new-password-1")).status, 410);
    EXPECT_EQ(signIn(QStringLiteral("old-password-1")), uid_);
}

// A new account's link chooses its first password: nothing on the page, its
// title included, speaks of a new one; a reset's does.
TEST_F(AccountPageTest, AFirstPasswordIsNotCalledANewOne)
{
    const QString newcomer =
        await(identity().createAccountWithoutPassword(QStringLiteral("kojo@example.com"), QStringLiteral("Kojo Asare")));
    // Both accounts get a code of the same lifetime below, so the difference in wording has to
    // come from the account and not from the code.
    const struct {
        QString uid;
        bool first;
    } cases[] = {{newcomer, true}, {uid_, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first ? "first password" : "reset");
        const QUrl url = identity().accountPageLink(identity().issuePasswordResetToken(c.uid, auth::kNewAccountCodeLifetimeMs));
        const PageAnswer form = get(url);
        ASSERT_EQ(form.status, 200);
        // Refused for a short password, the form comes back with the same words.
        const PageAnswer refused = submit(codeOf(url), QStringLiteral("short"), QStringLiteral("short"));
        ASSERT_EQ(refused.status, 400);
        const PageAnswer done = submit(codeOf(url), QStringLiteral("chosen-password-1"), QStringLiteral("chosen-password-1"));
        ASSERT_EQ(done.status, 200);
        for (const PageAnswer &page : {form, refused}) {
            // Comparing with the flag checks both directions: the phrase must be there for a first
            // password and missing for a reset.
            EXPECT_EQ(page.body.contains(QStringLiteral("<title>Choose your password · Lorvane</title>")), c.first);
            EXPECT_EQ(page.body.contains(QStringLiteral("<label for=\"password\">Password</label>")), c.first);
            EXPECT_EQ(page.body.contains(QStringLiteral("<label for=\"confirm\">Confirm password</label>")), c.first);
            EXPECT_EQ(page.body.contains(QStringLiteral("new password"), Qt::CaseInsensitive), !c.first)
                << page.body.toStdString();
        }
        EXPECT_EQ(done.body.contains(QStringLiteral("new password")), !c.first) << done.body.toStdString();
        EXPECT_TRUE(done.body.contains(QStringLiteral("Your password is set")));
    }
}

TEST_F(AccountPageTest, OneClientIsThrottledAndOversizedRequestsAreRefused)
{
    const QUrl bogus = AccountPage::address(base_).toString() + QStringLiteral("?code=abc.def");
    // Uses up the client's allowance with a code that does not exist. The next request has a valid
    // link and is still held, so a good code does not get round the limit.
    for (int i = 0; i < AccountPage::kThrottleLimit; ++i)
        ASSERT_EQ(get(bogus).status, 404) << i;
    const PageAnswer held = get(link());
    EXPECT_EQ(held.status, 429);
    EXPECT_TRUE(held.body.contains(QStringLiteral("Too many attempts")));
    // The window is measured on the test clock, so one millisecond past it is reached without
    // waiting.
    clock_->advance(AccountPage::kThrottleWindowMs + 1);
    EXPECT_EQ(get(link()).status, 200);

    // Requests the page never needs are refused before their bodies are read,
    // with the page's headers on the refusal too.
    const QByteArray post = "POST /account/password HTTP/1.1\r\nHost: x\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\n";
    // The shared prefix stops before the blank line, so a row adds its own headers and ends the
    // head itself. The first row announces ten million bytes and sends none, so a 413 can only
    // come from the header. The filler alone is ten bytes over the header limit.
    const std::pair<QByteArray, const char *> refusals[] = {
        {post + "Content-Length: 10000000\r\n\r\n", "413"},
        {post + "\r\ncode=a", "411"},
        {post + "Transfer-Encoding: chunked\r\n\r\n", "501"},
        {"PUT /account/password HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", "405"},
        {"GET /account/password HTTP/1.1\r\nX-Filler: " + QByteArray(WebPageServer::kMaxHeaderBytes + 10, 'a') + "\r\n\r\n",
         "431"},
        {"NONSENSE\r\n\r\n", "400"},
    };
    for (const auto &[request, status] : refusals) {
        SCOPED_TRACE(status);
        // A plain socket, because QNetworkAccessManager writes its own well-formed framing and
        // could not send these requests.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), page_->port());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(request);
        QByteArray reply;
        // The socket waits only ten milliseconds at a time, so the page server on this thread gets
        // its turn between tries. It stops at the end of the answer's head, or when the connection
        // closes.
        ASSERT_TRUE(waitUntil([&] {
            socket.waitForReadyRead(10);
            reply += socket.readAll();
            return reply.contains("\r\n\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
        }));
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 " + QByteArray(status))) << reply.left(200).constData();
        EXPECT_TRUE(reply.contains("Cache-Control: no-store"));
    }
}

// The page in a real browser: Debian's chromium, headless, against the page
// served on loopback.
class AccountPageInBrowser : public AccountPageTest {
protected:
    // Looks for the browser first, because GTEST_SKIP returns at once: the base set-up is then not
    // run, the runtime and page stay null, and the test body is skipped too.
    void SetUp() override
    {
        browser_ = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (browser_.isEmpty())
            GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it); the page's browser "
                            "tests are skipped.";
        AccountPageTest::SetUp();
    }

    // Returns what the browser printed, which is the page's DOM under --dump-dom. The fixed
    // options are put in front, so the caller's arguments, with the URL last, keep their order.
    // The profile lives in the test's temporary directory. A browser that fails to start also ends
    // as not running and gives an empty string, which fails the caller's text checks.
    QString runBrowser(QStringList arguments)
    {
        QProcess process;
        arguments.prepend(QStringLiteral("--user-data-dir=") + dir_.filePath(QStringLiteral("browser")));
        arguments.prepend(QStringLiteral("--no-sandbox"));
        arguments.prepend(QStringLiteral("--disable-gpu"));
        arguments.prepend(QStringLiteral("--headless"));
        process.start(browser_, arguments);
        // The browser runs while the page answers on this thread.
        EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, test::kHangDeadline));
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QString browser_;
};

TEST_F(AccountPageInBrowser, ShowsTheFormForTheLinkAndAPageForABadOne)
{
    const QUrl url = link();
    const QString dom = runBrowser({QStringLiteral("--dump-dom"), url.toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(dom.contains(QStringLiteral("Choose your password"))) << dom.toStdString();
    EXPECT_TRUE(dom.contains(QStringLiteral("efua.owusu@example.com")));
    EXPECT_TRUE(dom.contains(QStringLiteral("name=\"confirm\"")));

    // Same address with only the code changed, so the difference in the page comes from the code.
    QUrl bad = url;
    bad.setQuery(QStringLiteral("code=nothing.here"));
    const QString refused = runBrowser({QStringLiteral("--dump-dom"), bad.toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(refused.contains(QStringLiteral("This link does not work"))) << refused.toStdString();

    // Pictures of the page at a phone's and a desktop's width, for people to look at.
    const QString shots = qEnvironmentVariable("LORVANE_ACCOUNT_PAGE_SHOTS");
    // Runs only when the variable names a directory, and checks nothing about the pictures. A run
    // takes a fresh link and writes, for example, account-page-phone.png at 390 by 844. Both parts
    // go to a single arg call, so a percent sign in the directory's name is not taken for a
    // placeholder.
    if (!shots.isEmpty()) {
        for (const auto &[name, size] : {std::pair{"phone", "390,844"}, std::pair{"desktop", "1280,800"}}) {
            runBrowser({QStringLiteral("--hide-scrollbars"),
                        QStringLiteral("--screenshot=%1/account-page-%2.png").arg(shots, QString::fromLatin1(name)),
                        QStringLiteral("--window-size=") + QString::fromLatin1(size), link().toString(QUrl::FullyEncoded)});
        }
    }
}

}  // namespace
}  // namespace lorvane::web_pages
