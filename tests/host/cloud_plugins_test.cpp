// The program's cloud plug-ins as the application meets them: through the
// interfaces of platform/engine, looked up on the registrars the engine hands
// out, over one set of embedded services in a temporary data folder.
#include "host/cloud_plugins.h"
#include "platform/core/error.h"
#include "platform/engine/cloud_plugin_api.h"
#include "platform/engine/plugin_registrar.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>

namespace lorvane::host {
namespace {

using test::await;

// Turns the outcome of a call into a value that can be compared: the code of the Error it failed
// with, or an empty string when it succeeded. The result itself is dropped, and an exception of
// another type passes through to the test.
template <typename T>
QString failureCode(QFuture<T> future)
{
    try {
        await(future);
    } catch (const Error &error) {
        return error.code();
    }
    return QString();
}

// Gives each test its own folder and four freshly registered plug-ins. Nothing is initialised
// here, so a test that needs a running app calls core()->initializeApp() itself, after changing
// whatever environment the start should see.
class CloudPluginsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs without
        // a folder.
        ASSERT_TRUE(dir_.isValid());
        // A registration service named here keeps the plug-ins from serving
        // their own on loopback and naming it in the process's environment.
        savedRegistrationUrl_ = qgetenv("LORVANE_REGISTRATION_URL");
        qputenv("LORVANE_REGISTRATION_URL", "http://127.0.0.1:9/unused");
        registerCloudCorePlugin(&core_, dir_.path());
        registerCloudDatabasePlugin(&database_, dir_.path());
        registerAuthPlugin(&auth_, dir_.path());
        registerStoragePlugin(&storage_, dir_.path());
    }

    void TearDown() override
    {
        // A null value means the variable was not set, which differs from set but empty; only the
        // former is restored by removing it.
        if (savedRegistrationUrl_.isNull())
            qunsetenv("LORVANE_REGISTRATION_URL");
        else
            qputenv("LORVANE_REGISTRATION_URL", savedRegistrationUrl_);
    }

    // Casts the registrar's instance to the interface asked for, and gives null when the plug-in
    // does not implement it.
    template <typename Interface>
    static Interface *as(const engine::PluginRegistrar &registrar)
    {
        return qobject_cast<Interface *>(registrar.instance());
    }
    engine::CloudCorePlugin *core() const { return as<engine::CloudCorePlugin>(core_); }
    engine::CloudDatabasePlugin *database() const { return as<engine::CloudDatabasePlugin>(database_); }
    engine::AuthPlugin *identity() const { return as<engine::AuthPlugin>(auth_); }
    engine::StoragePlugin *storage() const { return as<engine::StoragePlugin>(storage_); }

    QByteArray savedRegistrationUrl_;
    // Declared before the registrars, so it is destroyed after them and the folder outlasts them.
    QTemporaryDir dir_;
    engine::PluginRegistrar core_{QString::fromLatin1(engine::CloudCorePlugin::registrationName), nullptr};
    engine::PluginRegistrar database_{QString::fromLatin1(engine::CloudDatabasePlugin::registrationName), nullptr};
    engine::PluginRegistrar auth_{QString::fromLatin1(engine::AuthPlugin::registrationName), nullptr};
    engine::PluginRegistrar storage_{QString::fromLatin1(engine::StoragePlugin::registrationName), nullptr};
};

TEST_F(CloudPluginsTest, EachAnswersThroughItsOwnInterfaceOnly)
{
    ASSERT_NE(core(), nullptr);
    ASSERT_NE(database(), nullptr);
    ASSERT_NE(identity(), nullptr);
    ASSERT_NE(storage(), nullptr);
    // Asks on purpose for the wrong interface: one object implementing several of them would
    // answer here.
    EXPECT_EQ(as<engine::AuthPlugin>(storage_), nullptr);
    EXPECT_EQ(as<engine::StoragePlugin>(auth_), nullptr);
}

// Two ways of saying "not ready" are checked: plain getters come back false, null or empty at
// once, and calls that return a future fail with failed-precondition.
TEST_F(CloudPluginsTest, NothingAnswersBeforeTheCloudAppIsInitialised)
{
    EXPECT_FALSE(core()->isInitialized());
    EXPECT_EQ(database()->database(), nullptr);
    EXPECT_FALSE(identity()->currentUser().has_value());
    QObject context;
    // A connection that converts to false means the callback was not attached, so whoever follows
    // sign-ins has to connect after initialising.
    EXPECT_FALSE(static_cast<bool>(identity()->onAuthStateChanged(&context, [] {})));

    const QString notReady = QStringLiteral("failed-precondition");
    EXPECT_EQ(failureCode(core()->call(QStringLiteral("sendAbsenceSms"), {})), notReady);
    EXPECT_EQ(failureCode(identity()->signInWithEmailAndPassword(QStringLiteral("a@b.co"), QStringLiteral("secret1"))),
              notReady);
    EXPECT_EQ(failureCode(identity()->createAccount(QStringLiteral("a@b.co"), QStringLiteral("secret1"), {})), notReady);
    EXPECT_EQ(failureCode(identity()->deleteCreatedAccount(QStringLiteral("someone"))), notReady);
    EXPECT_EQ(failureCode(storage()->downloadUrl(QStringLiteral("logos/a.png"))), notReady);
}

// Counts notices through one sign-in and one sign-out: making the account adds none, signing in
// brings the count to 1 and signing out brings it to 2.
TEST_F(CloudPluginsTest, IdentitySignsInAndTellsWhoeverFollowsIt)
{
    core()->initializeApp();
    ASSERT_TRUE(core()->isInitialized());
    EXPECT_NE(database()->database(), nullptr);

    auth::Identity &identity = *this->identity();
    QObject context;
    int changes = 0;
    EXPECT_TRUE(static_cast<bool>(identity.onAuthStateChanged(&context, [&] { ++changes; })));

    await(identity.createAccount(QStringLiteral("ama@example.com"), QStringLiteral("correct horse 42"),
                                 QStringLiteral("Ama Mensah")));
    EXPECT_FALSE(identity.currentUser().has_value()) << "making an account signs nobody in";
    const auth::AccountInfo user =
        await(identity.signInWithEmailAndPassword(QStringLiteral("ama@example.com"), QStringLiteral("correct horse 42")));
    // A notice may arrive after the future has finished, so the test lets events run until the
    // count is right.
    ASSERT_TRUE(test::waitUntil([&] { return changes == 1; }));
    ASSERT_TRUE(identity.currentUser().has_value());
    EXPECT_EQ(identity.currentUser()->uid, user.uid);

    identity.signOut();
    ASSERT_TRUE(test::waitUntil([&] { return changes == 2; }));
    EXPECT_FALSE(identity.currentUser().has_value());
}

// Shows that deleteCreatedAccount() goes by what this plug-in made, not by what the folder holds:
// its own account can be removed once, and one made through a second plug-in on the same folder is
// refused.
TEST_F(CloudPluginsTest, OnlyAccountsMadeInThisRunCanBeRemoved)
{
    core()->initializeApp();
    auto &identity = *this->identity();
    const QString made = await(identity.createAccount(QStringLiteral("kofi@example.com"), QStringLiteral("secret 42"),
                                                      QStringLiteral("Kofi Boateng")));

    // An account of this folder that the program did not make in this run.
    engine::PluginRegistrar otherRun(QString::fromLatin1(engine::AuthPlugin::registrationName), nullptr);
    registerAuthPlugin(&otherRun, dir_.path());
    const QString foreign = await(as<engine::AuthPlugin>(otherRun)->createAccount(
        QStringLiteral("esi@example.com"), QStringLiteral("secret 42"), QStringLiteral("Esi Owusu")));
    EXPECT_EQ(failureCode(identity.deleteCreatedAccount(foreign)), QStringLiteral("permission-denied"));

    await(identity.deleteCreatedAccount(made));
    EXPECT_FALSE(failureCode(identity.signInWithEmailAndPassword(QStringLiteral("kofi@example.com"),
                                                                 QStringLiteral("secret 42")))
                     .isEmpty());
    EXPECT_EQ(failureCode(identity.deleteCreatedAccount(made)), QStringLiteral("permission-denied"))
        << "an account is removed once";
    // The account the other run made is still there.
    EXPECT_NO_THROW(await(identity.signInWithEmailAndPassword(QStringLiteral("esi@example.com"),
                                                              QStringLiteral("secret 42"))));
}

TEST_F(CloudPluginsTest, TheAccountPageIsServedOnLoopbackWhereTheMailsLinkTo)
{
    const QByteArray savedPort = qgetenv("LORVANE_ACCOUNT_PAGE_PORT");
    qputenv("LORVANE_ACCOUNT_PAGE_PORT", "0");  // any free port
    core()->initializeApp();
    // The start has happened by now, so the variable is put back before the first assertion that
    // could leave the test early.
    if (savedPort.isNull())
        qunsetenv("LORVANE_ACCOUNT_PAGE_PORT");
    else
        qputenv("LORVANE_ACCOUNT_PAGE_PORT", savedPort);

    // The address the mails name is kept in the data folder.
    QFile kept(QDir(dir_.path()).filePath(QStringLiteral("account-page.url")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The port differs from run to run, so the test learns it from this file and checks just the
    // fixed parts of the address.
    const QUrl page(QString::fromUtf8(kept.readAll().trimmed()));
    EXPECT_EQ(page.scheme(), QStringLiteral("http"));
    EXPECT_EQ(page.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(page.path(), QStringLiteral("/account/password"));

    QNetworkAccessManager network;
    QUrl withBadCode = page;
    withBadCode.setQuery(QStringLiteral("code=not.valid"));
    QNetworkReply *reply = network.get(QNetworkRequest(withBadCode));
    // The network manager works through this thread's event loop, which waitUntil() keeps running;
    // a blocking wait would stall the request.
    ASSERT_TRUE(test::waitUntil([reply] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    // This policy lets the page load style sheets from its own origin and blocks other content,
    // scripts included.
    EXPECT_EQ(reply->rawHeader("Content-Security-Policy"), QByteArray("default-src 'none'; style-src 'self'"));
    EXPECT_TRUE(reply->readAll().contains("This link does not work"));
    reply->deleteLater();
}

// Links printed and mailed before a restart name the port the page was
// served on: the next start serves it there again, even when that port was
// only a free one taken because the usual one was busy.
TEST_F(CloudPluginsTest, TheAccountPageKeepsItsPortFromOneStartToTheNext)
{
    const QByteArray savedPort = qgetenv("LORVANE_ACCOUNT_PAGE_PORT");
    // Removed so that the kept address, not the caller's environment, is what can name the port.
    qunsetenv("LORVANE_ACCOUNT_PAGE_PORT");
    // A port that was free a moment ago, as a start that found the usual one
    // busy would have kept it.
    quint16 port = 0;
    {
        // Port 0 lets the system pick a free one; the inner block closes the probe, so that the
        // page can listen on that port afterwards.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const QString kept = QStringLiteral("http://127.0.0.1:%1/account/password").arg(port);
    {
        // Leaving the block closes the file, and so flushes it, before the start looks at it.
        QFile file(QDir(dir_.path()).filePath(QStringLiteral("account-page.url")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kept.toUtf8() + '\n');
    }
    core()->initializeApp();
    // When the variable was not set before, nothing is left to do, since the test itself has
    // removed it.
    if (!savedPort.isNull())
        qputenv("LORVANE_ACCOUNT_PAGE_PORT", savedPort);

    QFile file(QDir(dir_.path()).filePath(QStringLiteral("account-page.url")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll().trimmed()), kept);
    QNetworkAccessManager network;
    // An unchanged file alone would not prove much; an answer on the old port shows that the page
    // is served there again.
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(kept + QStringLiteral("?code=not.valid"))));
    ASSERT_TRUE(test::waitUntil([reply] { return reply->isFinished(); }));
    EXPECT_TRUE(reply->readAll().contains("This link does not work"));
    reply->deleteLater();
}

}  // namespace
}  // namespace lorvane::host
