// The program's cloud plug-ins when a school server is chosen: the same four
// interfaces, answered over one connection to a small TLS server of the tests.
#include "host/cloud_plugins.h"
#include "platform/core/error.h"
#include "platform/engine/cloud_plugin_api.h"
#include "platform/engine/plugin_registrar.h"
#include "platform/remote/remote_fake_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace lorvane::host {
namespace {

using remote::test::FakeSchoolServer;
using test::await;
using test::waitUntil;

// Each row gives the arguments, what the settings hold and the choice expected. Address and
// certificate are decided separately, so a certificate from the command line can go with an
// address from the settings.
TEST(ServerChoice, TheCommandLineComesBeforeTheSettings)
{
    QTemporaryDir settingsDir;
    ASSERT_TRUE(settingsDir.isValid());
    // Points default QSettings objects at the temporary folder; without this the clear() in the
    // loop would wipe settings outside the test.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    const QString office = QStringLiteral("wss://office:7443");
    const QString annex = QStringLiteral("wss://annex:7443");
    const QString saved = QStringLiteral("wss://saved:7443");
    // An invalid savedAddress means the key is absent. The row with a comma list shows how one is
    // tidied: "office , annex,,office" is trimmed, loses its empty part and its repeat, and
    // becomes office, annex.
    const struct {
        QStringList arguments;
        QVariant savedAddress;
        QString savedCertificate;
        ServerChoice expected;
    } cases[] = {
        {{}, {}, {}, {}},
        {{QStringLiteral("--server"), office}, {}, {}, {{office}, {}}},
        {{QStringLiteral("--server=") + office, QStringLiteral("--server-certificate=/srv/server.crt")}, {}, {},
         {{office}, QStringLiteral("/srv/server.crt")}},
        {{}, saved, QStringLiteral("/saved.crt"), {{saved}, QStringLiteral("/saved.crt")}},
        {{QStringLiteral("--server-certificate"), QStringLiteral("/given.crt")}, saved, QStringLiteral("/saved.crt"),
         {{saved}, QStringLiteral("/given.crt")}},
        // A flag with nothing after it names nothing.
        {{QStringLiteral("--server")}, saved, {}, {{saved}, {}}},
        // The replicas: the flag repeated, or one list with commas; in the
        // order given, each once, and all of them before the settings'.
        {{QStringLiteral("--server"), office, QStringLiteral("--server=") + annex}, saved, {}, {{office, annex}, {}}},
        {{QStringLiteral("--server"), office + QStringLiteral(" , ") + annex + QStringLiteral(",,") + office}, {}, {},
         {{office, annex}, {}}},
        {{}, QStringList{saved, annex}, {}, {{saved, annex}, {}}},
        {{}, saved + QStringLiteral(",") + annex, {}, {{saved, annex}, {}}},
    };
    for (const auto &c : cases) {
        QSettings settings;
        // The rows share one settings file, so what the row before saved has to go first.
        settings.clear();
        if (c.savedAddress.isValid())
            settings.setValue(QStringLiteral("server/address"), c.savedAddress);
        if (!c.savedCertificate.isEmpty())
            settings.setValue(QStringLiteral("server/certificate"), c.savedCertificate);
        settings.sync();
        const ServerChoice choice = serverChoice(c.arguments);
        EXPECT_EQ(choice.addresses, c.expected.addresses) << c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(choice.certificateFile, c.expected.certificateFile) << c.arguments.join(QLatin1Char(' ')).toStdString();
    }
}

// Follows the four plug-ins from registration through connecting and working signed in to losing
// the server. Each stage relies on the one before it, so the order of the blocks matters.
TEST(RemoteCloudPlugins, AnswerThroughTheChosenServer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FakeSchoolServer server;
    server.addAccount(QStringLiteral("head@akoma.edu.gh"), QStringLiteral("correct horse battery"));
    // The register calls below take no server address, so the choice has to be set before them.
    useServer({{server.address().toString()}, FakeSchoolServer::fixture(QStringLiteral("remote_test_server.crt"))});

    engine::PluginRegistrar coreRegistrar{QString::fromLatin1(engine::CloudCorePlugin::registrationName), nullptr};
    engine::PluginRegistrar databaseRegistrar{QString::fromLatin1(engine::CloudDatabasePlugin::registrationName), nullptr};
    engine::PluginRegistrar authRegistrar{QString::fromLatin1(engine::AuthPlugin::registrationName), nullptr};
    engine::PluginRegistrar storageRegistrar{QString::fromLatin1(engine::StoragePlugin::registrationName), nullptr};
    // In the engine's order.
    registerCloudDatabasePlugin(&databaseRegistrar, dir.path());
    registerAuthPlugin(&authRegistrar, dir.path());
    registerCloudCorePlugin(&coreRegistrar, dir.path());
    registerStoragePlugin(&storageRegistrar, dir.path());
    // qobject_cast gives null for a missing instance as well as for one of another type, so one
    // check covers both before the pointers are used.
    auto *core = qobject_cast<engine::CloudCorePlugin *>(coreRegistrar.instance());
    auto *database = qobject_cast<engine::CloudDatabasePlugin *>(databaseRegistrar.instance());
    auto *identity = qobject_cast<engine::AuthPlugin *>(authRegistrar.instance());
    auto *storage = qobject_cast<engine::StoragePlugin *>(storageRegistrar.instance());
    ASSERT_TRUE(core && database && identity && storage);

    // Before initializeApp() the address is already known, but there is no database object and the
    // server does not count as reachable.
    EXPECT_EQ(core->serverAddress(), server.address().toString());
    EXPECT_FALSE(core->isInitialized());
    EXPECT_EQ(database->database(), nullptr);
    EXPECT_FALSE(core->isServerReachable());

    QObject context;
    int reachabilityChanges = 0;
    EXPECT_TRUE(static_cast<bool>(core->onServerReachabilityChanged(&context, [&] { ++reachabilityChanges; })));
    core->initializeApp();
    // The count has to be exactly 1, so a repeated notice for one change of state is caught here
    // or by the wait for 2 further down.
    ASSERT_TRUE(waitUntil([&] { return core->isServerReachable() && reachabilityChanges == 1; }));

    await(identity->signInWithEmailAndPassword(QStringLiteral("head@akoma.edu.gh"), QStringLiteral("correct horse battery")));
    const cloud::DocumentPath school{QStringLiteral("schools"), QStringLiteral("akoma")};
    await(database->database()->set(school, {{QStringLiteral("name"), QStringLiteral("Akoma Basic")}}));
    // Looks in the fake server's own store, so the write must have crossed the connection; reading
    // it back through the client would not show that.
    EXPECT_EQ(server.document(school)->data.value(QStringLiteral("name")), cloud::Value(QStringLiteral("Akoma Basic")));
    // The answer names the uid the call was made as, so the sign-in made through the auth plug-in
    // also holds for calls made through the core plug-in.
    EXPECT_EQ(await(core->call(QStringLiteral("ping"), {})).value(QStringLiteral("calledAs")), cloud::Value(QStringLiteral("uid-1")));
    await(storage->upload(QStringLiteral("schools/akoma/logo.png"), QByteArray("png"), QStringLiteral("image/png")));
    EXPECT_EQ(await(storage->fetch(await(storage->downloadUrl(QStringLiteral("schools/akoma/logo.png"))))), QByteArray("png"));

    server.stop();
    ASSERT_TRUE(waitUntil([&] { return !core->isServerReachable() && reachabilityChanges == 2; }));
    // Clears the choice, so that plug-ins registered later in this process do not look for the
    // stopped server.
    useServer({});
}

// Opens up a folder and a file in it on purpose, then expects registration of the database plug-in
// alone, without initializeApp(), to narrow both to their owner.
TEST(RemoteCloudPlugins, KeepTheDataFolderAsPrivateAsTheEmbeddedStoreDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // This is mode 0755, set explicitly because the mode mkpath() leaves depends on the umask.
    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                          | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(folder, open));
    // The file has to exist before registration, since the test is about narrowing the permissions
    // of a file already there; it starts as 0604.
    QFile preferences(QDir(folder).filePath(QStringLiteral("preferences.ini")));
    ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
    preferences.close();
    ASSERT_TRUE(QFile::setPermissions(preferences.fileName(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));

    FakeSchoolServer server;
    useServer({{server.address().toString()}, FakeSchoolServer::fixture(QStringLiteral("remote_test_server.crt"))});
    engine::PluginRegistrar databaseRegistrar{QString::fromLatin1(engine::CloudDatabasePlugin::registrationName), nullptr};
    registerCloudDatabasePlugin(&databaseRegistrar, folder);
    // 0755 has become 0700. Qt reports the permissions of the current user beside those of the
    // owner, so both sets appear in the expected value.
    EXPECT_EQ(QFile::permissions(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    EXPECT_EQ(QFile::permissions(preferences.fileName()),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    useServer({});
}

}  // namespace
}  // namespace lorvane::host
