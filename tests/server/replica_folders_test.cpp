// Replicas on one PostgreSQL database, each with a data folder of its own that
// holds nothing but its certificate: the accounts, the token key and the
// uploaded files are shared through the database.

#include "host_fixture.h"

#include "platform/storage/object_storage.h"
#include "school_server/gateway_vault.h"
#include "school_server/server_runtime.h"
#include "server/command_line.h"
#include "server/tls_files.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>

namespace lorvane::server_host::test {
namespace {

using lorvane::test::await;

// A missing key or a value that is not text gives an empty string, so a check against a real value
// fails rather than crashes.
QString replicaFolderText(const QCborMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

class ReplicaFolders : public HostFixture {
protected:
    // The constructor runs before SetUp, so the engine is chosen before the fixture is set up.
    ReplicaFolders() { engine = cloud::testing::Engine::Postgres; }

    // Another replica on the test's database, on a folder of its own made by
    // "init" as the server's operator would.
    std::unique_ptr<ServerHost> startReplica(const QString &folder)
    {
        QString output;
        QTextStream out(&output);
        // Both streams go to one text, shown if "init" fails. EXPECT is used because ASSERT
        // returns without a value, which a function with a result does not allow.
        EXPECT_EQ(runInit({QStringLiteral("--data-dir"), dir.filePath(folder), QStringLiteral("--postgres"),
                           cloud::testing::postgresConnection()},
                          out, out),
                  Success)
            << output.toStdString();
        // Everything but the folder is taken over from the first host's options, so the two
        // replicas differ in nothing else.
        HostOptions o = options();
        o.dataDir = dir.filePath(folder);
        return ServerHost::start(o);
    }

    std::unique_ptr<WireClient> connectTo(const ServerHost &replica, const QString &folder)
    {
        // Each "init" made a certificate of its own, so the client has to pin the one from this
        // replica's folder.
        auto client =
            std::make_unique<WireClient>(QDir(dir.filePath(folder)).filePath(QString::fromLatin1(kCertificateFileName)));
        EXPECT_TRUE(client->open(QUrl(QStringLiteral("wss://localhost:%1").arg(replica.port()))));
        return client;
    }

    // What of a replica's state its folder holds.
    QStringList stateIn(const QString &folder) const
    {
        // Collects the names found instead of a yes or no, so a failed check prints which file
        // should not be there. The certificate is not among those looked for, since each folder
        // keeps its own.
        QStringList found;
        for (const QString &name : {QString::fromLatin1(server::kIdentityFileName),
                                    QString::fromLatin1(server::kStorageFolderName), QString::fromLatin1(kTokenKeyFileName),
                                    QString::fromLatin1(server::kStoreFileName), server::GatewayVault::kKeyFileName})
            if (QFileInfo::exists(QDir(dir.filePath(folder)).filePath(name)))
                found << name;
        return found;
    }
};

TEST_F(ReplicaFolders, ASignInAndAFileOnOneReplicaHoldOnAnother)
{
    // Runs before anyone signs in or uploads, so what it knows later cannot have been loaded at
    // its start.
    auto other = startReplica(QStringLiteral("other"));

    auto onFirst = connectClient();
    const QCborMap tokens = okOf(onFirst->request(
        QStringLiteral("signIn"),
        {{QStringLiteral("email"), QStringLiteral("admin@a.test")}, {QStringLiteral("password"), QLatin1String(kPassword)}}));
    // 300 * 1024 is 307200 bytes, compared in full when the other replica hands them out.
    const QByteArray logo(300 * 1024, 'L');
    const QString url = replicaFolderText(
        okOf(onFirst->request(QStringLiteral("upload"),
                              {{QStringLiteral("path"), QStringLiteral("schools/A/logo")}, {QStringLiteral("bytes"), logo}})),
        "url");

    auto onOther = connectTo(*other, QStringLiteral("other"));
    // The refresh token was issued by the first host; the second has to find it and the account
    // behind it.
    const QCborMap refreshed = okOf(onOther->request(
        QStringLiteral("refresh"), {{QStringLiteral("refreshToken"), replicaFolderText(tokens, "refreshToken")}}));
    EXPECT_EQ(replicaFolderText(refreshed.value(QLatin1String("account")).toMap(), "uid"), adminA);
    EXPECT_EQ(okOf(onOther->request(QStringLiteral("fetch"), {{QStringLiteral("url"), url}}))
                  .value(QLatin1String("bytes"))
                  .toByteArray(),
              logo);
    // An access token from one replica is good on the other.
    auto third = connectTo(*other, QStringLiteral("other"));
    // A new connection that has not signed in, so only the token can make this succeed.
    EXPECT_EQ(errorOf(third->request(QStringLiteral("authenticate"),
                                     {{QStringLiteral("accessToken"), replicaFolderText(refreshed, "accessToken")}})),
              "");
    // Now the other way round: the token came from the second replica and is shown to the first.
    // The unnamed client lives until this whole expression is done, long enough for the answer.
    EXPECT_EQ(errorOf(connectClient()->request(QStringLiteral("authenticate"),
                                               {{QStringLiteral("accessToken"), replicaFolderText(refreshed, "accessToken")}})),
              "");

    // Looked at last, after sign-in, refresh and upload, when anything a replica keeps locally
    // would have been written.
    for (const QString folder : {"data", "other"})
        EXPECT_EQ(stateIn(folder), QStringList()) << folder.toStdString();
}

TEST_F(ReplicaFolders, AFolderFromBeforeBringsItsFilesToEveryReplica)
{
    const QString folder = QStringLiteral("before");
    {
        // Lays out a folder as a server with local storage leaves it. The storage object is gone
        // at the end of the block, before the replica opens the same folder.
        storage::ObjectStorage old(storage::StorageOptions{
            .folder = QDir(dir.filePath(folder)).filePath(QString::fromLatin1(server::kStorageFolderName))});
        // Awaited, so that the file is complete before the storage is closed.
        await(old.upload(QStringLiteral("schools/A/logo"), "old logo", QStringLiteral("image/png")));
    }
    auto moved = startReplica(folder);
    EXPECT_EQ(stateIn(folder), QStringList());
    // The old files are set aside under another name, and no longer stand where a replica would
    // keep its storage.
    EXPECT_TRUE(QFileInfo::exists(QDir(dir.filePath(folder)).filePath(QStringLiteral("storage.moved"))));

    // Connects to the fixture's own host, not to the one that took over the folder: the file can
    // reach it only through the database.
    auto teacher = signedInClient(QStringLiteral("teacher@a.test"));
    const QString url = replicaFolderText(
        okOf(teacher->request(QStringLiteral("downloadUrl"), {{QStringLiteral("path"), QStringLiteral("schools/A/logo")}})),
        "url");
    EXPECT_EQ(okOf(teacher->request(QStringLiteral("fetch"), {{QStringLiteral("url"), url}}))
                  .value(QLatin1String("bytes"))
                  .toByteArray(),
              QByteArray("old logo"));
}

}  // namespace
}  // namespace lorvane::server_host::test
