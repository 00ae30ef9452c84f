/*
 * Checks object storage kept in a local folder: bytes are uploaded under a path, and the address
 * that comes back is used to fetch them. Most of the tests are about refusals, compared by error
 * code: paths or links that lead out of the folder, oversized uploads, missing objects and foreign
 * address schemes. Each test works in a temporary directory of its own, and downloads from web
 * addresses are answered by a tiny HTTP server on loopback.
 */
#include "platform/storage/object_storage.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lorvane;
using namespace lorvane::storage;
using lorvane::test::await;

namespace {

// Waits for the future and hands back the Error it throws, so that callers can compare its code. A
// success is recorded as a test failure and gives a default Error, and the test goes on.
template <typename T>
Error failureOf(QFuture<T> future)
{
    try {
        await(future);
    } catch (const Error &e) {
        return e;
    }
    ADD_FAILURE() << "the operation succeeded but was expected to fail";
    return {};
}

class ObjectStorageTest : public ::testing::Test {
protected:
    QString folder() const { return dir.filePath(QStringLiteral("storage")); }
    // Opened at first use with an upload limit of 1024 bytes; later calls in the same test get the
    // same instance.
    ObjectStorage &storage()
    {
        if (!storage_)
            storage_ = std::make_unique<ObjectStorage>(StorageOptions{folder(), 1024});
        return *storage_;
    }

    // Declared before the storage, so it is destroyed after it and the folder outlives its user.
    QTemporaryDir dir;
    std::unique_ptr<ObjectStorage> storage_;
};

TEST_F(ObjectStorageTest, UploadedBytesComeBackThroughTheirAddress)
{
    // The length is given because the data holds a NUL, which would otherwise cut it short. 16
    // covers the 15 bytes written here and the literal's closing NUL.
    const QByteArray png("\x89PNG\r\n\x1a\n\0binary", 16);
    // The space, the ñ and the # need escaping in an address; a bare # would start a fragment and
    // cut the path off.
    const QString path = QStringLiteral("schools/Ab12XY/logos/logo ñ #1.png");
    const QString url = await(storage().upload(path, png, QStringLiteral("image/png")));

    EXPECT_TRUE(url.startsWith(QStringLiteral("lorvane-storage:///schools/Ab12XY/"))) << url.toStdString();
    EXPECT_EQ(storage().downloadUrl(path), url);
    EXPECT_EQ(await(storage().fetch(url)), png);
    EXPECT_EQ(storage().contentType(path), QStringLiteral("image/png"));

    // Replacing keeps one object; a fresh instance over the same folder sees it.
    await(storage().upload(path, QByteArray("second"), QStringLiteral("text/plain")));
    // Opened while the first instance is still alive, so the replacement must already be on disk,
    // its type included.
    ObjectStorage reopened(StorageOptions{folder(), 1024});
    EXPECT_EQ(await(reopened.fetch(url)), QByteArray("second"));
    EXPECT_EQ(reopened.contentType(path), QStringLiteral("text/plain"));

    // An empty file is a file.
    const QString empty = await(storage().upload(QStringLiteral("a/empty"), {}, {}));
    EXPECT_EQ(await(storage().fetch(empty)), QByteArray());
}

TEST_F(ObjectStorageTest, PathsThatCouldEscapeAreRefused)
{
    // Covers absolute paths, parent and current directory steps, empty segments, backslashes, a
    // drive letter and a line break.
    const char *bad[] = {
        "",          "/etc/passwd", "../outside",  "a/../../outside", "a/./b",     "a//b",  "a/b/",
        "a\\..\\b",  "C:/x",        "..",          ".",               "a/\n/b",    "/",
    };
    for (const char *path : bad) {
        SCOPED_TRACE(path);
        // upload() reports the refusal through its future, whereas downloadUrl() throws at the
        // call.
        EXPECT_EQ(failureOf(storage().upload(QString::fromUtf8(path), "x", {})).code(), QStringLiteral("invalid-argument"));
        EXPECT_THROW(storage().downloadUrl(QString::fromUtf8(path)), Error);
    }
    // Encoded escapes inside an address are decoded and refused the same way.
    for (const char *url : {"lorvane-storage:///..%2F..%2Fsecret", "lorvane-storage:///a/%2E%2E/%2E%2E/secret",
                            "lorvane-storage:///%2Fetc%2Fpasswd", "lorvane-storage://host/a"}) {
        // %2E stands for a dot and %2F for a slash. The last address has no escape: it names a
        // host, a part that is empty in the storage's own addresses.
        SCOPED_TRACE(url);
        EXPECT_EQ(failureOf(storage().fetch(QString::fromUtf8(url))).code(), QStringLiteral("invalid-argument"));
    }
    // Nothing was written outside the storage folder.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("outside"))));
}

TEST_F(ObjectStorageTest, LinksInsideTheFolderCannotLeadOut)
{
    QDir(dir.path()).mkpath(QStringLiteral("elsewhere"));
    QFile secret(dir.filePath(QStringLiteral("elsewhere/secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("private");
    secret.close();
    storage();  // makes the folder
    // The link sits in the objects folder, where the path "link/new.txt" would lead through it.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), folder() + QStringLiteral("/objects/link")));

    EXPECT_EQ(failureOf(storage().upload(QStringLiteral("link/new.txt"), "x", {})).code(),
              QStringLiteral("invalid-argument"));
    EXPECT_EQ(failureOf(storage().fetch(QStringLiteral("lorvane-storage:///link/secret.txt"))).code(),
              QStringLiteral("invalid-argument"));
    // Here a folder would have to be made first; the last check below shows that none was made
    // behind the link.
    EXPECT_EQ(failureOf(storage().upload(QStringLiteral("link/deeper/new.txt"), "x", {})).code(),
              QStringLiteral("invalid-argument"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("elsewhere/new.txt"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("elsewhere/deeper"))));
}

TEST_F(ObjectStorageTest, SizeLimitAndMissingObjects)
{
    // The limit is inclusive: 1024 bytes are accepted and 1025 refused.
    EXPECT_NO_THROW(await(storage().upload(QStringLiteral("a/full"), QByteArray(1024, 'x'), {})));
    EXPECT_EQ(failureOf(storage().upload(QStringLiteral("a/over"), QByteArray(1025, 'x'), {})).code(),
              QStringLiteral("resource-exhausted"));
    // The refused upload must not have left an object behind, not even a shortened one.
    EXPECT_EQ(failureOf(storage().fetch(QStringLiteral("lorvane-storage:///a/over"))).code(), QStringLiteral("not-found"));
    EXPECT_THROW(storage().downloadUrl(QStringLiteral("a/over")), Error);
    // A folder is not an object.
    EXPECT_EQ(failureOf(storage().fetch(QStringLiteral("lorvane-storage:///a"))).code(), QStringLiteral("not-found"));
}

TEST_F(ObjectStorageTest, OnlyOurOwnAndWebAddressesAreRead)
{
    for (const char *url : {"file:///etc/passwd", "ftp://example.com/x", "data:text/plain,hello", "qrc:/logo.png",
                            "/etc/passwd", "not a url at all"}) {
        // Local files are the main concern: neither a file address nor a bare path may be read
        // through fetch().
        SCOPED_TRACE(url);
        EXPECT_EQ(failureOf(storage().fetch(QString::fromUtf8(url))).code(), QStringLiteral("invalid-argument"));
    }
}

// A one-shot web server: answers every request with the given status and body.
class TinyHttpServer : public QTcpServer {
public:
    // The handler is connected before listening starts. listen() is given no port, so the system
    // chooses one and url() reads it back.
    TinyHttpServer(int status, QByteArray body) : status_(status), body_(std::move(body))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A request can arrive in pieces; the answer waits for the blank line that ends
                // its headers.
                request_ += socket->readAll();
                if (!request_.contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 " + QByteArray::number(status_) + " X\r\nContent-Length: "
                              + QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_);
                // Qt closes the socket only after the data written above has gone out.
                socket->disconnectFromHost();
            });
        });
        listen(QHostAddress::LocalHost);
    }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }

private:
    int status_;
    QByteArray body_;
    QByteArray request_;
};

TEST_F(ObjectStorageTest, WebAddressesAreDownloaded)
{
    TinyHttpServer ok(200, "remote logo");
    EXPECT_EQ(await(storage().fetch(ok.url(QStringLiteral("/logo.png")))), QByteArray("remote logo"));
    TinyHttpServer missing(404, "no");
    // The body sent along with an error status is not handed out as content: 404 becomes
    // not-found, and 500 below becomes unavailable.
    EXPECT_EQ(failureOf(storage().fetch(missing.url(QStringLiteral("/gone.png")))).code(), QStringLiteral("not-found"));
    TinyHttpServer broken(500, "oops");
    EXPECT_EQ(failureOf(storage().fetch(broken.url(QStringLiteral("/x")))).code(), QStringLiteral("unavailable"));
}

}  // namespace
