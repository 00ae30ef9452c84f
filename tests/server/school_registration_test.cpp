// A new school registered by the program over its connection to the server,
// before anyone has signed in.
#include "host_fixture.h"

#include "platform/auth/identity_service.h"
#include "platform/remote/remote_connection.h"
#include "platform/remote/remote_database.h"
#include "platform/remote/remote_identity.h"
#include "platform/remote/remote_registration.h"
#include "school_server/server_runtime.h"
#include "server/school_registration.h"
#include "support/test_support.h"

#include <QJsonObject>

namespace lorvane::server_host::test {
namespace {

using lorvane::test::await;

// A request the server accepts as it stands, so a test can change one field and know that field
// caused the refusal. "friend" goes without a detail, where "other" would need one.
QJsonObject wireRegistration(const QString &email)
{
    // The school name carries a quote, markup and SQL text, so comparing it with the stored name
    // later shows whether anything was escaped, stripped or cut on the way.
    return QJsonObject{
        {QStringLiteral("schoolName"), QStringLiteral("St. Mary's <b>Basic</b>'); DROP TABLE schools;--")},
        {QStringLiteral("region"), QStringLiteral("Volta")},
        {QStringLiteral("district"), QStringLiteral("Ho Municipal")},
        {QStringLiteral("adminName"), QStringLiteral("Kofi Boateng")},
        {QStringLiteral("adminEmail"), email},
        {QStringLiteral("adminPassword"), QStringLiteral("s3cure pass")},
        {QStringLiteral("acquisitionSource"), QStringLiteral("friend")},
    };
}

// Tests call connectProgram() first, then act through connection, identity and db as the program
// would. account() looks at the server's side directly, so it can check results that the program's
// link may not read.
class RegistrationOverTheWire : public EngineHostFixture {
protected:
    HostOptions options() const override
    {
        HostOptions options = HostFixture::options();
        // Read from the member when options() is called, so a test that wants another limit sets
        // perAddress before it starts the host again.
        options.registrationsPerAddress = perAddress;
        options.registrationWindowMs = 60 * 1000;
        return options;
    }

    // The program's own link, identity and database, signed in as nobody.
    void connectProgram()
    {
        remote::ConnectionOptions link;
        link.address = url();
        link.pinnedCertificateFile = certificateFile();
        link.firstRetry = std::chrono::milliseconds(50);
        link.longestRetry = std::chrono::milliseconds(200);
        connection = std::make_shared<remote::RemoteConnection>(link);
        identity = std::make_unique<remote::RemoteIdentity>(connection, dir.filePath(QStringLiteral("remote-session")));
        db = std::make_shared<remote::RemoteDatabase>(connection);
        connection->start();
    }

    void TearDown() override
    {
        // The database and the identity were built on the connection, so they go before it, and
        // all three go before the fixture takes the host down. A test that never connected only
        // resets null pointers.
        db.reset();
        identity.reset();
        connection.reset();
        EngineHostFixture::TearDown();
    }

    // Waits for the server's answer. A refusal comes back as an object with success false and a
    // message. The connection is dereferenced, so connectProgram() must have run.
    QJsonObject registerSchool(const QJsonObject &request)
    {
        return await(remote::registerSchool(*connection, request));
    }

    std::optional<auth::AccountInfo> account(const QString &email) const
    {
        return host->runtime().identity().accountByEmail(email);
    }

    // Enough for a test that registers repeatedly: the eight refused cases stay under 20, so each
    // is answered for its own field and not for asking too often.
    int perAddress = 20;
    std::shared_ptr<remote::RemoteConnection> connection;
    std::unique_ptr<remote::RemoteIdentity> identity;
    std::shared_ptr<remote::RemoteDatabase> db;
};

TEST_P(RegistrationOverTheWire, MakesTheSchoolAndAnAdministratorWhoThenSignsIn)
{
    connectProgram();
    const QJsonObject request = wireRegistration(QStringLiteral("head@stmarys.edu.gh"));
    const QJsonObject answer = registerSchool(request);
    // Stops the test here on a refusal, with the server's message, because everything below needs
    // the new school's id.
    ASSERT_TRUE(answer.value(QStringLiteral("success")).toBool()) << answer.value(QStringLiteral("message")).toString().toStdString();
    const QString schoolId = answer.value(QStringLiteral("schoolId")).toString();
    ASSERT_FALSE(schoolId.isEmpty());

    // What was typed is stored as typed.
    const auto admin = account(QStringLiteral("head@stmarys.edu.gh"));
    ASSERT_TRUE(admin.has_value());
    EXPECT_FALSE(admin->pending);
    const ValueMap school = read(DocumentPath({QStringLiteral("schools"), schoolId}));
    EXPECT_EQ(school.value("name"), Value(request.value(QStringLiteral("schoolName")).toString()));
    // The records must point at each other: the school names the administrator's uid, and the user
    // document under that uid names the school.
    EXPECT_EQ(school.value("lockedAdminUid"), Value(admin->uid));
    const ValueMap user = read(DocumentPath({QStringLiteral("users"), admin->uid}));
    EXPECT_EQ(user.value("role"), Value("admin"));
    EXPECT_EQ(user.value("schoolId"), Value(schoolId));

    // Registering signed nobody in: the link still reads nothing.
    EXPECT_FALSE(identity->currentUser().has_value());
    // The same document was just read through the fixture, so it exists. The error comes from
    // reading it over a link where nobody is signed in.
    EXPECT_THROW(await(db->get(DocumentPath({QStringLiteral("schools"), schoolId}))), lorvane::Error);

    // The administrator signs in on the same link and reads the school.
    await(identity->signInWithEmailAndPassword(QStringLiteral("head@stmarys.edu.gh"), QStringLiteral("s3cure pass")));
    EXPECT_EQ(identity->currentUser()->uid, admin->uid);
    EXPECT_EQ(await(db->get(DocumentPath({QStringLiteral("schools"), schoolId}))).data.value("name"), school.value("name"));

    // The same address again, in other letters and signed in or not, is refused
    // and makes no second school.
    QJsonObject again = request;
    again.insert(QStringLiteral("adminEmail"), QStringLiteral(" HEAD@StMarys.edu.gh "));
    // A name of its own lets the query below find a second school without mistaking the first for
    // it.
    again.insert(QStringLiteral("schoolName"), QStringLiteral("Second Try School"));
    const QJsonObject refused = registerSchool(again);
    // Compared with a JSON false, since toBool() would also give false for an answer that has no
    // success field at all.
    EXPECT_EQ(refused.value(QStringLiteral("success")), QJsonValue(false));
    EXPECT_EQ(refused.value(QStringLiteral("message")).toString(), QStringLiteral("An account with this email already exists."));
    const cloud::QuerySnapshot named = await(server().get(
        cloud::Query::collection({QStringLiteral("schools")}).whereEqualTo(QStringLiteral("name"), Value("Second Try School"))));
    EXPECT_TRUE(named.isEmpty());
}

TEST_P(RegistrationOverTheWire, RefusesWhatTheServiceRefusesAndLeavesNothingBehind)
{
    connectProgram();
    // Each case replaces one field of a good request and expects the exact message for it. The
    // short password has seven characters, one below the minimum of eight.
    const struct {
        const char *what;
        QString key;
        QJsonValue value;
        QString message;
    } cases[] = {
        {"a blank school name", QStringLiteral("schoolName"), QStringLiteral("   "), QStringLiteral("School name is required.")},
        {"a school name that is not text", QStringLiteral("schoolName"), QJsonValue(42), QStringLiteral("School name is required.")},
        {"a school name that is a map", QStringLiteral("schoolName"), QJsonObject{{QStringLiteral("$gt"), QStringLiteral("")}},
         QStringLiteral("School name is required.")},
        {"a region of another country", QStringLiteral("region"), QStringLiteral("Lagos"), QStringLiteral("Please select your region.")},
        {"an address without a domain", QStringLiteral("adminEmail"), QStringLiteral("head@school"), QStringLiteral("Enter a valid email address.")},
        {"a short password", QStringLiteral("adminPassword"), QStringLiteral("1234567"), QStringLiteral("Password must be at least 8 characters.")},
        {"an unknown source", QStringLiteral("acquisitionSource"), QStringLiteral("radio"),
         QStringLiteral("Please tell us where you heard about Lorvane.")},
        {"another source without a detail", QStringLiteral("acquisitionSource"), QStringLiteral("other"),
         QStringLiteral("Please specify how you heard about Lorvane.")},
    };
    for (const auto &c : cases) {
        // Every case uses the same address, so the single account lookup after the loop covers
        // them all.
        QJsonObject request = wireRegistration(QStringLiteral("refused@stmarys.edu.gh"));
        request.insert(c.key, c.value);
        const QJsonObject answer = registerSchool(request);
        EXPECT_EQ(answer.value(QStringLiteral("success")), QJsonValue(false)) << c.what;
        EXPECT_EQ(answer.value(QStringLiteral("message")).toString(), c.message) << c.what;
    }
    EXPECT_FALSE(account(QStringLiteral("refused@stmarys.edu.gh")).has_value());
    EXPECT_EQ(await(server().get(cloud::Query::collection({QStringLiteral("schools")}))).size(), 2);  // the fixture's two
}

TEST_P(RegistrationOverTheWire, OneAddressAskingTooOftenIsToldToWait)
{
    // Set before startHost(), so that the host starts with a limit of two registrations per
    // address in 60 seconds.
    perAddress = 2;
    startHost();
    connectProgram();
    QJsonObject invalid = wireRegistration(QStringLiteral("first@stmarys.edu.gh"));
    invalid.insert(QStringLiteral("adminPassword"), QStringLiteral("short"));
    // A refused request counts too. This one and the next use up the two allowed, so the third is
    // told to wait; were only successes counted, the third would be let through.
    EXPECT_EQ(registerSchool(invalid).value(QStringLiteral("message")).toString(),
              QStringLiteral("Password must be at least 8 characters."));
    EXPECT_TRUE(registerSchool(wireRegistration(QStringLiteral("first@stmarys.edu.gh"))).value(QStringLiteral("success")).toBool());

    // A new connection from the same address counts with the old one.
    connection.reset();
    identity.reset();
    db.reset();
    // Builds all three objects anew, as the old identity and database belonged to the dropped
    // connection.
    connectProgram();
    const QJsonObject waited = registerSchool(wireRegistration(QStringLiteral("second@stmarys.edu.gh")));
    EXPECT_EQ(waited.value(QStringLiteral("success")), QJsonValue(false));
    EXPECT_EQ(waited.value(QStringLiteral("message")).toString(), SchoolRegistration::tooOftenMessage());
    EXPECT_FALSE(account(QStringLiteral("second@stmarys.edu.gh")).has_value());

    // Moves the fixture's clock 61 seconds on, just past the 60 second window, without the test
    // having to wait.
    clock->advance(61 * 1000);
    // The request refused above now succeeds with the same address, which it could not if the
    // refusal had left an account behind.
    EXPECT_TRUE(registerSchool(wireRegistration(QStringLiteral("second@stmarys.edu.gh"))).value(QStringLiteral("success")).toBool());
}

// TEST_P only defines the tests; they run once the suite is instantiated with its parameters, here
// the engines.
LORVANE_SERVED_ON_EVERY_ENGINE(RegistrationOverTheWire);

}  // namespace
}  // namespace lorvane::server_host::test
