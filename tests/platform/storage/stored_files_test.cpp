// Object storage on either engine: files in the storage folder, or rows in a
// PostgreSQL schema shared by every replica on it.

#include "platform/storage/object_storage.h"
#include "platform/storage/pg_file_store.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <libpq-fe.h>

using namespace lorvane;
using namespace lorvane::storage;
using lorvane::test::await;

namespace {

// The connection string of the test database. When it is empty, the tests that need PostgreSQL are
// skipped.
QString storedFilesPostgres()
{
    return qEnvironmentVariable("LORVANE_TEST_POSTGRES");
}

// Waits for the future and returns the code of the Error it throws. Success gives an empty string,
// which matches none of the expected codes.
template <typename T>
QString storedFilesFailure(QFuture<T> future)
{
    try {
        await(future);
    } catch (const Error &e) {
        return e.code();
    }
    return {};
}

// The same for calls that throw straight away instead of returning a future.
QString storedFilesThrown(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Error &e) {
        return e.code();
    }
    return {};
}

// One value per row the query returns, read in `schema`; -1 when the server
// cannot be asked.
qint64 storedFilesCount(const QString &schema, const char *sql, const QString &param = {})
{
    // Stays at -1 as well when the query fails or does not return exactly one row, so no expected
    // count can match by accident.
    qint64 count = -1;
    PGconn *conn = PQconnectdb(storedFilesPostgres().toUtf8().constData());
    if (PQstatus(conn) == CONNECTION_OK) {
        const QByteArray name = schema.toUtf8();
        const char *path[] = {name.constData()};
        // Makes the unqualified table names in the query resolve in the test's schema.
        // set_config() is used because it accepts a bound parameter, which SET does not; false
        // makes the setting last for the session.
        PQclear(PQexecParams(conn, "SELECT set_config('search_path', $1::text, false)", 1, nullptr, path, nullptr,
                             nullptr, 0));
        const QByteArray value = param.toUtf8();
        const char *values[] = {value.constData()};
        // A null string, the default, means the query has no $1; an empty but non-null one is
        // still bound.
        PGresult *r = PQexecParams(conn, sql, param.isNull() ? 0 : 1, nullptr, values, nullptr, nullptr, 0);
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
            count = QByteArray(PQgetvalue(r, 0, 0)).toLongLong();
        // PQgetvalue() points into the result, so the number is read out before this frees it.
        PQclear(r);
    }
    // libpq wants this call even for a connection that failed to open.
    PQfinish(conn);
    return count;
}

// Removes the schema with everything in it. Without a connection it quietly does nothing, so
// cleaning up never fails a test.
void storedFilesDropSchema(const QString &schema)
{
    PGconn *conn = PQconnectdb(storedFilesPostgres().toUtf8().constData());
    if (PQstatus(conn) == CONNECTION_OK) {
        // Swallows the notices that DROP ... CASCADE prints about each object it takes along.
        PQsetNoticeProcessor(conn, [](void *, const char *) {}, nullptr);
        const QByteArray name = schema.toUtf8();
        // An identifier cannot be bound as a parameter, so it is quoted by libpq. A null result
        // means quoting failed, and then nothing is dropped.
        if (char *quoted = PQescapeIdentifier(conn, name.constData(), size_t(name.size()))) {
            PQclear(PQexec(conn, QByteArray("DROP SCHEMA IF EXISTS " + QByteArray(quoted) + " CASCADE").constData()));
            PQfreemem(quoted);
        }
    }
    PQfinish(conn);
}

// Gives the same bytes for the same size. Byte 1 is 7919 & 0xff = 239. The i / 251 term keeps the
// pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is 1, which helps misplaced
// chunks show up.
QByteArray storedFilesPattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7919 + i / 251) & 0xff);
    return bytes;
}

enum class FilesEngine { Folder, Postgres };

class StoredFilesTest : public ::testing::TestWithParam<FilesEngine> {
protected:
    // 1 MiB, or 1048576 bytes; the tests upload exactly this much and one byte more.
    static constexpr qint64 kLimit = 1024 * 1024;

    // Skipping here keeps the test body from running. TearDown() still runs, but the schema name
    // is empty then and nothing is dropped.
    void SetUp() override
    {
        if (GetParam() == FilesEngine::Postgres) {
            if (storedFilesPostgres().isEmpty())
                GTEST_SKIP() << "No PostgreSQL server given: set LORVANE_TEST_POSTGRES to a connection string.";
            // A random 64-bit number padded to 16 hex digits, so that test runs sharing one
            // database do not meet in the same schema.
            schema = QStringLiteral("files_%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        }
    }
    void TearDown() override
    {
        // The storages are closed first, so none of them is still using the schema when it is
        // dropped.
        replicas.clear();
        if (!schema.isEmpty())
            storedFilesDropSchema(schema);
    }

    // A storage as one replica opens it: with a folder of its own, and on
    // PostgreSQL the test's schema.
    ObjectStorage &replica(int n)
    {
        // Opens the missing ones in order: a first call with 1 creates replicas 0 and 1.
        // References handed out earlier stay valid as the vector grows, because it holds pointers.
        while (int(replicas.size()) <= n) {
            StorageOptions o;
            // On PostgreSQL each replica has a different folder, so a file seen by both can only
            // have come through the database.
            o.folder = dir.filePath(QStringLiteral("replica-%1/storage").arg(replicas.size()));
            o.maxUploadBytes = kLimit;
            if (GetParam() == FilesEngine::Postgres) {
                o.postgres = storedFilesPostgres();
                o.postgresSchema = schema;
            } else {
                // Folder replicas share their one folder.
                o.folder = dir.filePath(QStringLiteral("storage"));
            }
            replicas.push_back(std::make_unique<ObjectStorage>(o));
        }
        return *replicas[size_t(n)];
    }

    // Comes before the replicas, so the directory is removed after they are gone.
    QTemporaryDir dir;
    QString schema;
    std::vector<std::unique_ptr<ObjectStorage>> replicas;
};

TEST_P(StoredFilesTest, FilesWrittenOnOneReplicaAreReadWholeOnAnother)
{
    struct Case {
        const char *path;
        qsizetype size;
        const char *type;
    };
    // Empty, one byte, exactly one chunk, a chunk and a byte, many chunks up to the limit.
    const Case cases[] = {
        {"schools/A/logo", 0, ""},
        {"users/u1/avatar", 1, "image/png"},
        {"announcement_images/A/2026-01/n1/one-chunk.jpg", PgFileStore::kChunkBytes, "image/jpeg"},
        {"announcement_images/A/2026-01/n1/chunk and a byte ñ.pdf", PgFileStore::kChunkBytes + 1, "application/pdf"},
        {"announcement_images/A/2026-01/n1/limit.bin", kLimit, "application/octet-stream"},
        {"a/it's\"; DROP TABLE stored_files; --", 3, "text/plain"},
    };
    // The last path reads like SQL; it has to be stored and found like any other name, and the row
    // count further down shows that the table is still there.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromUtf8(c.path);
        const QByteArray bytes = storedFilesPattern(c.size);
        // Written through replica 0 and read through replica 1, which must also arrive at the same
        // address by itself.
        const QString url = await(replica(0).upload(path, bytes, QString::fromUtf8(c.type)));
        EXPECT_EQ(replica(1).downloadUrl(path), url);
        EXPECT_EQ(await(replica(1).fetch(url)), bytes);
        EXPECT_EQ(replica(1).contentType(path), QString::fromUtf8(c.type));
    }

    // Replacing a long file with a short one leaves nothing of the long one.
    const QString path = QString::fromUtf8(cases[4].path);
    // cases[4] is the 1 MiB file. It is replaced from the other replica this time, so the change
    // has to travel back as well.
    const QString url = await(replica(1).upload(path, "short", QStringLiteral("text/plain")));
    EXPECT_EQ(await(replica(0).fetch(url)), QByteArray("short"));
    EXPECT_EQ(replica(0).contentType(path), QStringLiteral("text/plain"));
    if (GetParam() == FilesEngine::Postgres) {
        // "short" fits in one chunk, so a higher count would mean that rows of the long file were
        // left over.
        EXPECT_EQ(storedFilesCount(schema, "SELECT count(*) FROM stored_file_chunks WHERE path = $1", path), 1);
        // One byte more than a chunk takes a second row.
        EXPECT_EQ(storedFilesCount(schema, "SELECT count(*) FROM stored_file_chunks WHERE path = $1",
                                   QString::fromUtf8(cases[3].path)),
                  2);
        // One row for each path, the empty file included; the replacement must not have added
        // another.
        EXPECT_EQ(storedFilesCount(schema, "SELECT count(*) FROM stored_files"), qint64(std::size(cases)));
    }
}

TEST_P(StoredFilesTest, RemovingTakesTheFileAndItsTypeAway)
{
    const QString path = QStringLiteral("schools/A/logo");
    // Two full chunks and 5 bytes, so removing the file has several chunk rows to take away.
    const QString url = await(replica(0).upload(path, storedFilesPattern(PgFileStore::kChunkBytes * 2 + 5), "image/png"));
    await(replica(0).upload(QStringLiteral("schools/B/logo"), "other", "image/png"));

    // The result tells whether there was a file to remove, which is why the second call, on the
    // other replica, gives false.
    EXPECT_TRUE(await(replica(1).remove(path)));
    EXPECT_FALSE(await(replica(0).remove(path))) << "there was none left";
    EXPECT_EQ(storedFilesFailure(replica(0).fetch(url)), QStringLiteral("not-found"));
    EXPECT_EQ(storedFilesThrown([&] { replica(0).downloadUrl(path); }), QStringLiteral("not-found"));
    // A missing object has an empty type here, whereas downloadUrl() throws for it.
    EXPECT_EQ(replica(0).contentType(path), QString());
    // The neighbour whose path differs in one letter must be untouched.
    EXPECT_EQ(await(replica(1).fetch(replica(1).downloadUrl(QStringLiteral("schools/B/logo")))), QByteArray("other"));
    if (GetParam() == FilesEngine::Postgres) {
        EXPECT_EQ(storedFilesCount(schema, "SELECT count(*) FROM stored_file_chunks WHERE path = $1", path), 0);
        EXPECT_EQ(storedFilesCount(schema, "SELECT count(*) FROM stored_files WHERE path = $1", path), 0);
    }
    // Uploaded again, it is a file like any other.
    await(replica(1).upload(path, "again", "image/png"));
    // The address obtained before the removal works again, now leading to the new bytes.
    EXPECT_EQ(await(replica(0).fetch(url)), QByteArray("again"));
}

TEST_P(StoredFilesTest, RefusalsAreTheSameOnEitherEngine)
{
    // One byte over the limit. The two checks that follow show that nothing was stored under the
    // path.
    EXPECT_EQ(storedFilesFailure(replica(0).upload(QStringLiteral("a/over"), QByteArray(kLimit + 1, 'x'), {})),
              QStringLiteral("resource-exhausted"));
    EXPECT_EQ(storedFilesFailure(replica(0).fetch(QStringLiteral("lorvane-storage:///a/over"))), QStringLiteral("not-found"));
    EXPECT_EQ(storedFilesThrown([&] { replica(0).downloadUrl(QStringLiteral("a/over")); }), QStringLiteral("not-found"));
    for (const char *bad : {"", "/etc/passwd", "../outside", "a/../b", "a//b", "C:/x", "a\\b"}) {
        SCOPED_TRACE(bad);
        const QString path = QString::fromUtf8(bad);
        // Operations that return a future report a bad path through it; downloadUrl() and
        // contentType() throw at the call.
        EXPECT_EQ(storedFilesFailure(replica(0).upload(path, "x", {})), QStringLiteral("invalid-argument"));
        EXPECT_EQ(storedFilesFailure(replica(0).remove(path)), QStringLiteral("invalid-argument"));
        EXPECT_EQ(storedFilesThrown([&] { replica(0).downloadUrl(path); }), QStringLiteral("invalid-argument"));
        EXPECT_EQ(storedFilesThrown([&] { replica(0).contentType(path); }), QStringLiteral("invalid-argument"));
    }
    // %2E%2E decodes to "..", so the path is checked after decoding.
    EXPECT_EQ(storedFilesFailure(replica(0).fetch(QStringLiteral("lorvane-storage:///a/%2E%2E/secret"))),
              QStringLiteral("invalid-argument"));
    // None of the refused uploads may have left a row.
    if (GetParam() == FilesEngine::Postgres)
        EXPECT_EQ(storedFilesCount(schema, "SELECT count(*) FROM stored_files"), 0);
}

// Runs each TEST_P of the suite once per engine.
INSTANTIATE_TEST_SUITE_P(Engines, StoredFilesTest, ::testing::Values(FilesEngine::Folder, FilesEngine::Postgres),
                         [](const ::testing::TestParamInfo<FilesEngine> &info) {
                             // This becomes the end of the test's name, as in
                             // Engines/StoredFilesTest.RefusalsAreTheSameOnEitherEngine/Folder.
                             // GoogleTest needs these names to be unique and made of plain
                             // letters, digits or underscores.
                             return info.param == FilesEngine::Folder ? "Folder" : "Postgres";
                         });

// Needs no database, so it runs even where the other PostgreSQL tests are skipped.
TEST(StoredFilesOnPostgres, ADatabaseThatCannotBeReachedIsUnavailable)
{
    StorageOptions o;
    // Nothing is expected to listen on port 1, and the timeout bounds the wait in case no refusal
    // comes.
    o.postgres = QStringLiteral("host=127.0.0.1 port=1 connect_timeout=5");
    // The constructor itself must throw: the failure shows on opening, not at the first upload.
    EXPECT_EQ(storedFilesThrown([&] { ObjectStorage storage(o); }), QStringLiteral("unavailable"));
}

TEST(StoredFilesOnPostgres, AFolderFromBeforeMovesIntoTheDatabaseOnce)
{
    if (storedFilesPostgres().isEmpty())
        GTEST_SKIP() << "No PostgreSQL server given: set LORVANE_TEST_POSTGRES to a connection string.";
    QTemporaryDir dir;
    const QString schema =
        QStringLiteral("files_%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    // Also runs when an ASSERT leaves the test early. Being declared before the storages, it runs
    // after they are destroyed.
    const auto dropSchema = qScopeGuard([&] { storedFilesDropSchema(schema); });
    const QString folder = dir.filePath(QStringLiteral("data/storage"));
    // Three full chunks and 17 bytes, so the move has to split a file into several rows.
    const QByteArray large = storedFilesPattern(PgFileStore::kChunkBytes * 3 + 17);
    {
        // With only a folder given, this storage keeps its files there. The block closes it before
        // anything is moved.
        ObjectStorage old(StorageOptions{folder});
        await(old.upload(QStringLiteral("schools/A/logo"), large, QStringLiteral("image/png")));
        await(old.upload(QStringLiteral("announcement_images/A/2026-01/n1/notice.pdf"), "pdf", QStringLiteral("application/pdf")));
        await(old.upload(QStringLiteral("users/u1/avatar"), "old avatar", QStringLiteral("image/jpeg")));
    }
    // A link the folder holds leads elsewhere: what it leads to is not the server's to move.
    QFile outside(dir.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("private");
    outside.close();
    // Placed directly among the stored files, behind the storage's back.
    ASSERT_TRUE(QFile::link(outside.fileName(), folder + QStringLiteral("/objects/users/u1/linked")));

    StorageOptions onPostgres;
    onPostgres.postgres = storedFilesPostgres();
    onPostgres.postgresSchema = schema;
    // Another replica already keeps a newer avatar in the database.
    ObjectStorage running(onPostgres);
    // Stored before the folder is named in the options, so the old avatar meets a newer one when
    // the move comes.
    await(running.upload(QStringLiteral("users/u1/avatar"), "new avatar", QStringLiteral("image/webp")));

    onPostgres.folder = folder;
    // The move is part of opening the storage: the checks below follow with no wait.
    ObjectStorage moved(onPostgres);
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The old folder is kept under a new name rather than deleted, with its layout unchanged.
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral(".moved/objects/schools/A/logo")).isFile());
    const struct {
        const char *path;
        QByteArray bytes;
        const char *type;
    } expected[] = {
        {"schools/A/logo", large, "image/png"},
        {"announcement_images/A/2026-01/n1/notice.pdf", "pdf", "application/pdf"},
        {"users/u1/avatar", "new avatar", "image/webp"},
    };
    // Read through the storage that was already running, to show that the moved files reach other
    // replicas. The avatar keeps its database version, in both bytes and type.
    for (const auto &e : expected) {
        SCOPED_TRACE(e.path);
        const QString path = QString::fromUtf8(e.path);
        EXPECT_EQ(await(running.fetch(running.downloadUrl(path))), e.bytes);
        EXPECT_EQ(running.contentType(path), QString::fromUtf8(e.type));
    }
    // The link was passed over, so what it points to never became an object.
    EXPECT_EQ(storedFilesThrown([&] { running.downloadUrl(QStringLiteral("users/u1/linked")); }), QStringLiteral("not-found"));
    // Logo, notice and a single avatar; the link adds no fourth row.
    EXPECT_EQ(storedFilesCount(schema, "SELECT count(*) FROM stored_files"), 3);

    // Started again, the server finds nothing more to move, and makes no folder.
    await(running.remove(QStringLiteral("schools/A/logo")));
    // The logo was removed just before, so a second move of the same files would bring it back.
    ObjectStorage again(onPostgres);
    EXPECT_EQ(storedFilesThrown([&] { again.downloadUrl(QStringLiteral("schools/A/logo")); }), QStringLiteral("not-found"));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

}  // namespace
