/*
 * Checks who may write and who may read stored pictures, first on the bare rule mayWriteObject and
 * then through a running server. The wire tests sign clients in, upload under a path, and use the
 * URL from the answer to ask for the same object again with downloadUrl and fetch. Refusals are
 * compared by error code, since the codes themselves are part of what is promised: a member may
 * learn that a file is missing, an outsider may not. Two further tests cover a client that stops
 * reading and calls that run as the signed-in account.
 */
#include "host_fixture.h"

#include "platform/remote/wire.h"
#include "school_server/server_runtime.h"
#include "server/object_access.h"
#include "support/test_support.h"

#include <QHash>

namespace lorvane::server_host::test {
namespace {

namespace wire = remote::wire;

// Builds the caller that the write rule judges. An empty role stands for an account without a
// record, and the operator and school admin flags are derived from the role, so a row cannot
// contradict itself.
CallerRecord writer(const QString &uid, const QString &role, const QString &school, bool active = true,
                    bool suspended = false)
{
    CallerRecord w;
    w.uid = uid;
    w.hasRecord = !role.isEmpty();
    w.facts.role = role;
    w.facts.schoolId = school;
    w.facts.active = active;
    w.schoolSuspended = suspended;
    w.operatorRole = role == QLatin1String("super_admin");
    w.schoolAdminRole = role == QLatin1String("admin");
    return w;
}

TEST(ObjectAccess, OnlyThePlacesThePictureScreensUseAreOpenToTheirOwners)
{
    const CallerRecord admin = writer("u1", "admin", "A");
    const CallerRecord teacher = writer("u2", "teacher", "A");
    const CallerRecord operatorAccount = writer("op", "super_admin", "");
    const CallerRecord noRecord = writer("u3", "", "");
    const CallerRecord deactivated = writer("u4", "admin", "A", false);
    const CallerRecord suspended = writer("u5", "admin", "A", true, true);
    const QString announcement = QStringLiteral("announcement_images/A/2026-03/ann1/img_0.png");
    // The rows hold references, so the records above must outlive the table. Most refusals differ
    // from an allowed row in one respect: another school, another role, a deactivated account, a
    // suspended school, or a path with a part missing. The path with ".." begins like the admin's
    // own avatar and has to be refused as it stands.
    const struct {
        QString path;
        const CallerRecord &writer;
        bool allowed;
    } cases[] = {
        {"users/u2/avatar", teacher, true},
        {"users/u3/avatar", noRecord, true},
        {"users/u1/avatar", teacher, false},
        {"users/u4/avatar", deactivated, false},
        {"users/u2/avatar", operatorAccount, true},
        {"users/u2/other", teacher, false},
        {"schools/A/logo", admin, true},
        {"schools/B/logo", admin, false},
        {"schools/A/logo", teacher, false},
        {"schools/A/logo", suspended, false},
        {"schools/A/logo", deactivated, false},
        {"schools/B/logo", operatorAccount, true},
        {announcement, admin, true},
        {"announcement_images/B/2026-03/ann1/img_0.png", admin, false},
        {announcement, teacher, false},
        {"announcement_images/A/2026-03/img_0.png", admin, false},
        {"schools/A/students/s1", admin, false},
        {"users/u1/avatar/../../schools/A/logo", admin, false},
        {"users//avatar", noRecord, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mayWriteObject(c.path, c.writer), c.allowed) << c.path.toStdString() << " by " << c.writer.uid.toStdString();
    // A caller with no uid at all, unlike u3 above, who has a uid but no record and may still
    // write an avatar.
    EXPECT_FALSE(mayWriteObject("users/u1/avatar", writer("", "", "")));
}

class ObjectsOverWire : public HostFixture {};

TEST_F(ObjectsOverWire, UploadsAreJudgedAndReadBackByThoseWhoMayReadTheirRecord)
{
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    const QByteArray logo("\x89PNG fake logo", 14);
    // Hands back the raw answer, so each caller decides whether to expect an error or a result.
    const auto upload = [&](WireClient &client, const QString &path) {
        return client.request(QStringLiteral("upload"), {{QStringLiteral("path"), path},
                                                         {QStringLiteral("bytes"), logo},
                                                         {QStringLiteral("contentType"), QStringLiteral("image/png")}});
    };
    // Three different grounds: an admin outside the school, an admin writing a member's avatar,
    // and a connection that has not signed in. The last has a code of its own, although the path
    // would be allowed to the school's admin.
    EXPECT_EQ(errorOf(upload(*admin, QStringLiteral("schools/B/logo"))), "permission-denied");
    EXPECT_EQ(errorOf(upload(*admin, QStringLiteral("users/%1/avatar").arg(teacherA))), "permission-denied");
    EXPECT_EQ(errorOf(upload(*connectClient(), QStringLiteral("schools/A/logo"))), "unauthenticated");
    const QString url = okOf(upload(*admin, QStringLiteral("schools/A/logo"))).value(QLatin1String("url")).toString();
    ASSERT_TRUE(url.startsWith(QLatin1String("lorvane-storage:"))) << url.toStdString();

    // From here the name means this client; the avatar path above used the fixture's teacherA,
    // which is a uid.
    auto teacherA = signedInClient(QStringLiteral("teacher@a.test"));
    EXPECT_EQ(okOf(teacherA->request(QStringLiteral("downloadUrl"), {{QStringLiteral("path"), QStringLiteral("schools/A/logo")}}))
                  .value(QLatin1String("url"))
                  .toString(),
              url);
    EXPECT_EQ(okOf(teacherA->request(QStringLiteral("fetch"), {{QStringLiteral("url"), url}})).value(QLatin1String("bytes")).toByteArray(),
              logo);
    // Two kinds of absence: schools/A/none is no place for pictures and is refused even to a
    // member, while the announcement image has a valid path with nothing stored there, so a member
    // is told it is not found.
    EXPECT_EQ(errorOf(teacherA->request(QStringLiteral("downloadUrl"), {{QStringLiteral("path"), QStringLiteral("schools/A/none")}})),
              "permission-denied");
    EXPECT_EQ(errorOf(teacherA->request(QStringLiteral("downloadUrl"),
                                        {{QStringLiteral("path"), QStringLiteral("announcement_images/A/2026-01/n1/a.png")}})),
              "not-found");

    // Another school's files are refused alike whether they exist or not.
    auto teacherB = signedInClient(QStringLiteral("teacher@b.test"));
    // Never uploaded, yet fetching it must give this teacher the same code as fetching the logo
    // that does exist.
    const QString missing = QStringLiteral("lorvane-storage:/schools/A/logo2");
    for (const QString &path : {QStringLiteral("schools/A/logo"), QStringLiteral("announcement_images/A/2026-01/n1/a.png")})
        EXPECT_EQ(errorOf(teacherB->request(QStringLiteral("downloadUrl"), {{QStringLiteral("path"), path}})),
                  "permission-denied")
            << path.toStdString();
    EXPECT_EQ(errorOf(teacherB->request(QStringLiteral("fetch"), {{QStringLiteral("url"), url}})), "permission-denied");
    EXPECT_EQ(errorOf(teacherB->request(QStringLiteral("fetch"), {{QStringLiteral("url"), missing}})), "permission-denied");
    // The server fetches nothing but its own objects for a client.
    for (const QString &other : {QStringLiteral("http://127.0.0.1:1/secret"), QStringLiteral("file:///etc/passwd")})
        EXPECT_EQ(errorOf(teacherB->request(QStringLiteral("fetch"), {{QStringLiteral("url"), other}})), "invalid-argument")
            << other.toStdString();
    EXPECT_EQ(errorOf(connectClient()->request(QStringLiteral("fetch"), {{QStringLiteral("url"), url}})), "unauthenticated");
}

// A client that lets answers pile up unread is let go before the server's
// memory fills; the next connection is served as usual.
class StoredFilesOverWire : public EngineHostFixture {};

// A stored file is read by those who may read its record: a school's files by
// the school's members and the operator, a photo by whoever may read its account.
TEST_P(StoredFilesOverWire, FilesFollowTheReadersOfTheirRecords)
{
    const QString studentA = createUser(QStringLiteral("pupil@a.test"), {{"role", "student"}, {"schoolId", "A"}});
    createUser(QStringLiteral("pupil@b.test"), {{"role", "student"}, {"schoolId", "B"}});
    createUser(QStringLiteral("operator@lorvane.test"), {{"role", "super_admin"}});
    // The image path below carries the id ann1, so this is the record whose readers decide about
    // the image.
    seed(DocumentPath({"schools", "A", "announcements", "ann1"}), {{"title", "Sports day"}});

    const QByteArray picture("\x89PNG picture", 13);
    const QString logo = QStringLiteral("schools/A/logo");
    const QString image = QStringLiteral("announcement_images/A/2026-03/ann1/img_0.png");
    const QString avatar = QStringLiteral("users/%1/avatar").arg(teacherA);
    QHash<QString, QString> urls;
    // Each file is uploaded by an account that the write rule allows: the school's admin for the
    // logo and the announcement image, the teacher for the teacher's own avatar. The URLs are kept
    // by path for the reading checks.
    for (const auto &[email, path] : {std::pair{QStringLiteral("admin@a.test"), logo},
                                      std::pair{QStringLiteral("admin@a.test"), image},
                                      std::pair{QStringLiteral("teacher@a.test"), avatar}}) {
        auto owner = signedInClient(email);
        urls.insert(path, okOf(owner->request(QStringLiteral("upload"), {{QStringLiteral("path"), path},
                                                                        {QStringLiteral("bytes"), picture}}))
                              .value(QLatin1String("url"))
                              .toString());
    }

    // The avatar row is the narrow one. A pupil of the same school may read the logo and the image
    // but not a teacher's photo, while the school's admin and the operator may read all three.
    const struct {
        QString path;
        QStringList readers;
        QStringList refused;
    } cases[] = {
        {logo, {"admin@a.test", "teacher@a.test", "pupil@a.test", "operator@lorvane.test"},
         {"admin@b.test", "teacher@b.test", "pupil@b.test"}},
        {image, {"admin@a.test", "pupil@a.test", "operator@lorvane.test"}, {"teacher@b.test", "pupil@b.test"}},
        {avatar, {"teacher@a.test", "admin@a.test", "operator@lorvane.test"},
         {"pupil@a.test", "admin@b.test", "teacher@b.test"}},
    };
    QHash<QString, std::shared_ptr<WireClient>> clients;
    // Signs each account in once and reuses the connection for later rows. The pointers are shared
    // because QHash hands out copies of its values.
    const auto client = [&](const QString &email) {
        if (!clients.contains(email))
            clients.insert(email, std::shared_ptr<WireClient>(signedInClient(email)));
        return clients.value(email);
    };
    for (const auto &c : cases) {
        const QString url = urls.value(c.path);
        for (const QString &email : c.readers) {
            SCOPED_TRACE((c.path + " read by " + email).toStdString());
            // Every reader must get the very URL the uploader was given, so a URL is not tied to
            // the account that asks for it.
            EXPECT_EQ(okOf(client(email)->request(QStringLiteral("downloadUrl"), {{QStringLiteral("path"), c.path}}))
                          .value(QLatin1String("url"))
                          .toString(),
                      url);
            EXPECT_EQ(okOf(client(email)->request(QStringLiteral("fetch"), {{QStringLiteral("url"), url}}))
                          .value(QLatin1String("bytes"))
                          .toByteArray(),
                      picture);
        }
        for (const QString &email : c.refused) {
            SCOPED_TRACE((c.path + " refused to " + email).toStdString());
            // Both ways in are tried. The fetch uses the genuine URL from the upload, which shows
            // that holding a URL gives no right to read.
            EXPECT_EQ(errorOf(client(email)->request(QStringLiteral("downloadUrl"), {{QStringLiteral("path"), c.path}})),
                      "permission-denied");
            EXPECT_EQ(errorOf(client(email)->request(QStringLiteral("fetch"), {{QStringLiteral("url"), url}})),
                      "permission-denied");
        }
    }

    // Whether a file exists is not told to those who may not read it, and no
    // other path is read at all.
    auto outsider = client(QStringLiteral("teacher@b.test"));
    auto member = client(QStringLiteral("teacher@a.test"));
    // A well-formed path beside img_0.png under the same announcement, with nothing uploaded to
    // it; only the caller's school separates the two answers that follow.
    const QString missing = QStringLiteral("announcement_images/A/2026-03/ann1/img_9.png");
    EXPECT_EQ(errorOf(member->request(QStringLiteral("downloadUrl"), {{QStringLiteral("path"), missing}})), "not-found");
    EXPECT_EQ(errorOf(outsider->request(QStringLiteral("downloadUrl"), {{QStringLiteral("path"), missing}})),
              "permission-denied");
    for (const QString &elsewhere : {QStringLiteral("schools/A/students/s1"), QStringLiteral("storage/other.png")})
        EXPECT_EQ(errorOf(member->request(QStringLiteral("downloadUrl"), {{QStringLiteral("path"), elsewhere}})),
                  "permission-denied")
            << elsewhere.toStdString();
    // The scheme is the server's own, so the URL is not turned away as an invalid argument; its
    // path is judged like any other and refused even to a member of the school.
    EXPECT_EQ(errorOf(member->request(QStringLiteral("fetch"),
                                      {{QStringLiteral("url"), QStringLiteral("lorvane-storage:///schools/A/students/s1")}})),
              "permission-denied");
}

// A TEST_P suite runs only once it is instantiated, and the name given here must be that of the
// fixture class.
LORVANE_SERVED_ON_EVERY_ENGINE(StoredFilesOverWire);

// A client that lets answers pile up unread is let go before the server's
// memory fills; the next connection is served as usual.
TEST_F(ObjectsOverWire, AClientThatDoesNotReadIsDisconnected)
{
    // The fixture's server goes before another is started from the same options.
    host.reset();
    HostOptions narrow = options();
    // 256 KiB, a quarter of the 1 MiB picture below, so a single unread answer is enough to pass
    // the limit. The upload is not affected, as the limit concerns what the server has yet to
    // send.
    narrow.maxUnsentBytes = 256 * 1024;
    host = ServerHost::start(narrow);
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    const QByteArray picture(1024 * 1024, 'p');
    const QString url = okOf(admin->request(QStringLiteral("upload"), {{QStringLiteral("path"), QStringLiteral("schools/A/logo")},
                                                                      {QStringLiteral("bytes"), picture}}))
                            .value(QLatin1String("url"))
                            .toString();
    // Sent without taking the answer, unlike request(), whose result the other checks read.
    admin->send(QStringLiteral("fetch"), {{QStringLiteral("url"), url}});
    EXPECT_TRUE(admin->waitClosed());
    auto next = signedInClient(QStringLiteral("admin@a.test"));
    // An empty code means there was no error: the stored logo is still served after the first
    // client was let go.
    EXPECT_EQ(errorOf(next->request(QStringLiteral("downloadUrl"), {{QStringLiteral("path"), QStringLiteral("schools/A/logo")}})), "");
}

TEST_F(ObjectsOverWire, CallablesRunAsTheConnectionsAccount)
{
    // The function is registered on the running server. requireCaller() is what turns a call
    // without a signed-in account into "unauthenticated", and the uid comes from the connection,
    // as the call data holds none.
    host->runtime().callables().registerCallable(QStringLiteral("whoAmI"), [](const server::CallContext &context) {
        const server::CallerInfo &caller = context.requireCaller();
        return QtFuture::makeReadyFuture(cloud::ValueMap{{"uid", caller.uid}, {"echo", context.data.value("value")}});
    });
    // 2.0 is a whole number on purpose of the type check below: an encoding that shortened it to
    // an integer on either trip would bring back another type.
    const QCborMap call{{QStringLiteral("name"), QStringLiteral("whoAmI")},
                        {QStringLiteral("data"), wire::encodeMap({{"value", Value(2.0)}})}};
    EXPECT_EQ(errorOf(connectClient()->request(QStringLiteral("call"), call)), "unauthenticated");

    auto teacher = signedInClient(QStringLiteral("teacher@a.test"));
    const cloud::ValueMap answer = wire::decodeMap(okOf(teacher->request(QStringLiteral("call"), call)).value(QLatin1String("data")));
    EXPECT_EQ(answer.value("uid"), Value(teacherA));
    EXPECT_EQ(answer.value("echo").type(), Value::Type::Double);
}

}  // namespace
}  // namespace lorvane::server_host::test
