/*
 * Drives the registration handler and checks both its JSON answer and what it leaves behind: a
 * sign-in account, a school document and a user document that name one another. Requests go
 * through registerSchool, while the checks read accounts from the runtime's identity service and
 * documents through the fixture. The failure tests share one rule, that a refused or broken
 * registration leaves neither account nor school and its address can be used again. Interrupted
 * registrations are covered twice, with pending accounts made by hand and with a child process
 * killed part-way, and both are checked after the runtime is reopened.
 */
#include "server_fixture.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace lorvane::server::test {
namespace {

using lorvane::test::await;

// The spaces around the names, the address and the detail are deliberate: tests compare the stored
// values with the trimmed text, so removing them would stop checking the trimming. Tests start
// from this request and replace single fields.
QJsonObject validRequest()
{
    return QJsonObject{
        {"schoolName", "  Green Valley Basic School "},
        {"region", "Ashanti"},
        {"district", "Kumasi Metropolitan"},
        {"adminName", " Ama Owusu "},
        {"adminEmail", " ama@greenvalley.edu.gh "},
        {"adminPassword", "correct horse"},
        {"acquisitionSource", "other"},
        {"acquisitionSourceDetail", "  Radio advert "},
    };
}

// Runs on the parameterised engine fixture, so each TEST_P here is repeated for the storage
// engines listed by the instantiation at the end.
class ServerRegistrationTest : public EngineFixture {
protected:
    // Waits for the handler's future. A refusal comes back as an ordinary answer with success
    // false and a message, so tests inspect the object instead of catching an exception.
    QJsonObject registerSchool(const QJsonObject &request) { return await(runtime->registration().handle(request)); }
    // Counts the documents in the root schools collection as the server sees them, whoever
    // registered them. Tests use it to prove that a refused attempt added nothing.
    int schoolCount() const
    {
        return await(server().get(cloud::Query::collection(cloud::CollectionPath::root("schools")))).size();
    }
};

TEST_P(ServerRegistrationTest, CreatesSchoolAdministratorAccountAndRecord)
{
    const QJsonObject answer = registerSchool(validRequest());
    ASSERT_TRUE(answer.value("success").toBool()) << QJsonDocument(answer).toJson().toStdString();
    const QString schoolId = answer.value("schoolId").toString();
    ASSERT_FALSE(schoolId.isEmpty());

    // The lookup uses the address without its surrounding spaces, so it also proves that the
    // account was stored under the trimmed form.
    const auto account = runtime->identity().accountByEmail("ama@greenvalley.edu.gh");
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->displayName, "Ama Owusu");

    const ValueMap school = read(schoolDoc(schoolId));
    EXPECT_EQ(school.value("name"), Value("Green Valley Basic School"));
    EXPECT_EQ(school.value("region"), Value("Ashanti"));
    EXPECT_EQ(school.value("district"), Value("Kumasi Metropolitan"));
    EXPECT_EQ(school.value("status"), Value("active"));
    // The link runs both ways: the school names the administrator's uid here, and the user
    // document names the school below.
    EXPECT_EQ(school.value("lockedAdminUid"), Value(account->uid));
    EXPECT_EQ(school.value("acquisitionSource"), Value("other"));
    EXPECT_EQ(school.value("acquisitionSourceDetail"), Value("Radio advert"));
    EXPECT_TRUE(school.value("createdAt").isTimestamp());

    const ValueMap user = read(userDoc(account->uid));
    EXPECT_EQ(user.value("role"), Value("admin"));
    EXPECT_EQ(user.value("schoolId"), Value(schoolId));
    EXPECT_EQ(user.value("email"), Value("ama@greenvalley.edu.gh"));
    EXPECT_EQ(user.value("displayName"), Value("Ama Owusu"));
    EXPECT_EQ(user.value("active"), Value(true));

    // The new administrator signs in and works on the school, under the rules.
    await(runtime->identity().signInWithEmailAndPassword("ama@greenvalley.edu.gh", "correct horse"));
    EXPECT_EQ(failureCode(runtime->client()->update(schoolDoc(schoolId), {{"motto", "Learn and serve"}})), QString());
    // The same administrator may change the motto but not where the school heard of the service:
    // that field is fixed once registration has written it.
    EXPECT_EQ(failureCode(runtime->client()->update(schoolDoc(schoolId), {{"acquisitionSource", "google"}})), "permission-denied");
}

TEST_P(ServerRegistrationTest, DetailIsKeptOnlyForOtherSources)
{
    QJsonObject request = validRequest();
    // The request still carries acquisitionSourceDetail from validRequest, so this shows that the
    // handler drops the detail for a source other than "other", rather than that none was sent.
    request["acquisitionSource"] = "friend";
    const QJsonObject answer = registerSchool(request);
    ASSERT_TRUE(answer.value("success").toBool());
    const ValueMap school = read(schoolDoc(answer.value("schoolId").toString()));
    EXPECT_EQ(school.value("acquisitionSource"), Value("friend"));
    EXPECT_FALSE(school.contains("acquisitionSourceDetail"));
}

TEST_P(ServerRegistrationTest, RefusesAnAddressAlreadyInUse)
{
    ASSERT_TRUE(registerSchool(validRequest()).value("success").toBool());
    QJsonObject again = validRequest();
    again["schoolName"] = "Another School";
    // Differs from the first address only in letter case, so the refusal shows that addresses are
    // compared without regard to case.
    again["adminEmail"] = "AMA@GreenValley.edu.gh";
    const QJsonObject answer = registerSchool(again);
    EXPECT_EQ(answer.value("success"), QJsonValue(false));
    EXPECT_EQ(answer.value("message").toString(), "An account with this email already exists.");
    EXPECT_FALSE(answer.contains("schoolId"));
    EXPECT_EQ(schoolCount(), 1);
}

TEST_P(ServerRegistrationTest, RefusesInvalidRequestsWithAMessageAndLeavesNothing)
{
    struct Case {
        const char *field;
        QJsonValue value;
        const char *message;
    };
    // Each row spoils one field of an otherwise valid request. The lengths sit at or just past a
    // limit: 250 letters plus the 5 characters of "@x.gh" make 255 against a limit of 254, and a
    // password of 7 characters misses the minimum of 8. The two detail rows depend on validRequest
    // using the source "other", for which the detail is required.
    const Case cases[] = {
        {"schoolName", "   ", "School name is required."},
        {"schoolName", 42, "School name is required."},
        {"schoolName", QString(5000, 'S'), "School name must be at most 200 characters."},
        {"region", "Lagos", "Please select your region."},
        {"district", "", "Please select your district."},
        {"district", QString(201, 'D'), "District must be at most 200 characters."},
        {"adminName", QJsonValue(), "Administrator name is required."},
        {"adminName", QString(201, 'A'), "Administrator name must be at most 200 characters."},
        {"adminEmail", "ama@greenvalley", "Enter a valid email address."},
        {"adminEmail", "ama greenvalley@x.com", "Enter a valid email address."},
        {"adminEmail", QString(250, 'a') + "@x.gh", "Email must be at most 254 characters."},
        {"adminPassword", "1234567", "Password must be at least 8 characters."},
        {"adminPassword", "", "Password must be at least 8 characters."},
        {"adminPassword", QString(1025, 'p'), "Password must be at most 1024 characters."},
        {"acquisitionSource", "radio", "Please tell us where you heard about Lorvane."},
        {"acquisitionSourceDetail", "   ", "Please specify how you heard about Lorvane."},
        {"acquisitionSourceDetail", QString(201, 'R'), "How you heard about Lorvane must be at most 200 characters."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        QJsonObject request = validRequest();
        request[c.field] = c.value;
        const QJsonObject answer = registerSchool(request);
        EXPECT_EQ(answer.value("success"), QJsonValue(false));
        EXPECT_EQ(answer.value("message").toString(), c.message);
    }
    // Checked once after the whole loop: a single row that created an account or a school before
    // being refused would show up here.
    EXPECT_FALSE(runtime->identity().accountByEmail("ama@greenvalley.edu.gh").has_value());
    EXPECT_EQ(schoolCount(), 0);

    // The limits themselves are accepted, after trimming.
    QJsonObject longest = validRequest();
    // With its two spaces the name is two characters over the limit, so it passes only if it is
    // trimmed before it is measured.
    longest["schoolName"] = " " + QString(registration_limits::kMaxSchoolName, 'S') + " ";
    longest["adminPassword"] = QString(registration_limits::kMaxPassword, 'p');
    EXPECT_TRUE(registerSchool(longest).value("success").toBool());
}

TEST_P(ServerRegistrationTest, FailedRecordWriteRemovesTheNewAccount)
{
    // Makes one write to the schools collection fail. The account is created before that write, so
    // the handler has to take it back; the second registration below succeeds because the single
    // fault has been spent.
    runtime->store()->faults().failWritesTo("schools", 1);
    const QJsonObject answer = registerSchool(validRequest());
    EXPECT_EQ(answer.value("success"), QJsonValue(false));
    EXPECT_EQ(answer.value("message").toString(), "Registration failed. Please try again.");
    EXPECT_FALSE(runtime->identity().accountByEmail("ama@greenvalley.edu.gh").has_value());
    EXPECT_EQ(schoolCount(), 0);
    // The address is free again.
    EXPECT_TRUE(registerSchool(validRequest()).value("success").toBool());
}

// What a registration cut short leaves: a pending account, with or without
// its records. Settled when the server side starts again.
TEST_P(ServerRegistrationTest, AnInterruptedRegistrationIsSettledAtTheNextStart)
{
    auth::IdentityService &ids = runtime->identity();
    const QString withoutRecords = await(ids.createPendingAccount("kofi@ridge.edu.gh", "correct horse", "Kofi"));
    const QString withRecords = await(ids.createPendingAccount("esi@ridge.edu.gh", "correct horse", "Esi"));
    // The records that a finished registration would have written, tied to the pending account by
    // its uid. Only this account should be completed; the other has no records and should be
    // removed.
    seed(schoolDoc("ridge"), {{"name", "Ridge School"}, {"lockedAdminUid", withRecords}});
    seed(userDoc(withRecords), {{"role", "admin"}, {"schoolId", "ridge"}, {"email", "esi@ridge.edu.gh"}});
    // Neither can sign in meanwhile.
    EXPECT_EQ(failureCode(ids.signInWithEmailAndPassword("esi@ridge.edu.gh", "correct horse")), "invalid-credential");

    // Starts the server side again, which is what triggers the settling. The reference ids belongs
    // to the runtime from before the restart, so the code below asks runtime for its identity
    // service afresh.
    openRuntime();
    // Settling goes on after openRuntime returns, so the test waits for the pending list to empty
    // before it looks at either account.
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return runtime->identity().pendingAccounts().isEmpty(); }));
    EXPECT_FALSE(runtime->identity().accountByUid(withoutRecords).has_value());
    EXPECT_EQ(await(runtime->identity().signInWithEmailAndPassword("esi@ridge.edu.gh", "correct horse")).uid, withRecords);
    EXPECT_EQ(failureCode(runtime->client()->get(schoolDoc("ridge"))), QString());

    // The freed address registers again; the completed one stays taken.
    QJsonObject kofi = validRequest();
    kofi["adminEmail"] = "kofi@ridge.edu.gh";
    EXPECT_TRUE(registerSchool(kofi).value("success").toBool());
    QJsonObject esi = validRequest();
    esi["adminEmail"] = "esi@ridge.edu.gh";
    EXPECT_EQ(registerSchool(esi).value("message").toString(), "An account with this email already exists.");
}

TEST_P(ServerRegistrationTest, APendingAccountIsSettledBeforeItsAddressIsRefused)
{
    // Left while this server side was running (another process on the data folder).
    const QString uid = await(runtime->identity().createPendingAccount("ama@greenvalley.edu.gh", "old password", "Ama"));
    // No restart happens here: the handler itself must settle the leftover account before it
    // decides whether the address is taken.
    const QJsonObject answer = registerSchool(validRequest());
    ASSERT_TRUE(answer.value("success").toBool()) << QJsonDocument(answer).toJson().toStdString();
    EXPECT_FALSE(runtime->identity().accountByUid(uid).has_value());
    EXPECT_EQ(schoolCount(), 1);
    // The leftover account had another password, so this sign-in succeeds only if the new
    // registration made its own account.
    await(runtime->identity().signInWithEmailAndPassword("ama@greenvalley.edu.gh", "correct horse"));
}

TEST_P(ServerRegistrationTest, TwoRegistrationsOfOneAddressAtOnceMakeOneSchool)
{
    QJsonObject other = validRequest();
    other["adminEmail"] = "AMA@greenvalley.edu.gh";
    // Both calls are made before either is awaited, so they overlap. The second address differs in
    // case only, and the test expects the call made first to win.
    QFuture<QJsonObject> first = runtime->registration().handle(validRequest());
    QFuture<QJsonObject> second = runtime->registration().handle(other);
    EXPECT_TRUE(await(first).value("success").toBool());
    EXPECT_EQ(await(second).value("message").toString(), "An account with this email already exists.");
    EXPECT_EQ(schoolCount(), 1);
}

// The program killed at a random moment of a registration, many times: each
// time, either the school exists and its administrator signs in, or the same
// address registers again; never an account without its school.
TEST_P(ServerRegistrationTest, ARegistrationKilledAtAnyMomentIsAllOrNothing)
{
    // The child processes open the same data folder, so this process closes its own server side
    // first and reopens it only after the child has ended.
    runtime.reset();
    QRandomGenerator random = QRandomGenerator::securelySeeded();
    const QString dataDir = options().dataDir;
    // Passes the schema as a further argument on PostgreSQL, which makes the child use that server
    // for its documents. The child's errors are forwarded to the test's output, leaving standard
    // output for the lines parsed below.
    const auto startChild = [&](QProcess &child, const QString &email) {
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{dataDir, email};
        if (engine == Engine::Postgres)
            arguments.append(postgresSchema);
        child.start(QStringLiteral(LORVANE_REGISTRATION_CHILD), arguments);
        return child.waitForStarted(lorvane::test::kHangDeadlineMs);
    };

    // How long a whole registration takes here, to spread the kills over it.
    qint64 spanUs = 0;
    {
        QProcess child;
        ASSERT_TRUE(startChild(child, "timing@greenvalley.edu.gh"));
        ASSERT_TRUE(child.waitForFinished(lorvane::test::kHangDeadlineMs));
        // The child prints "ready" and then the microseconds, so the output "ready\n8000\n" splits
        // into three parts and the second holds the time. A child that failed before printing
        // leaves one part and stops the test.
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        ASSERT_GE(lines.size(), 2);
        spanUs = lines.value(1).trimmed().toLongLong();
        ASSERT_GT(spanUs, 0);
    }

    int completed = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // A fresh address for each round, so an account found afterwards can only come from this
        // round's child.
        const QString email = QStringLiteral("head%1@greenvalley.edu.gh").arg(round);
        QProcess child;
        ASSERT_TRUE(startChild(child, email));
        // The child reports when its server side is open; the kill falls
        // somewhere in the registration that follows, or just after it.
        ASSERT_TRUE(lorvane::test::waitUntil([&] {
            // Waiting for output also lets QProcess take in data and notice an exit. A child that
            // dies early ends the wait as well, instead of holding it until the deadline.
            child.waitForReadyRead(5);
            return child.canReadLine() || child.state() == QProcess::NotRunning;
        }));
        // Spreads the kill from zero to a quarter beyond the measured time. With a span of 8000
        // microseconds the delay lies between 0 and 10000, so some children are likely to finish
        // first.
        QThread::usleep(random.bounded(quint64(spanUs * 5 / 4) + 1));
        ::kill(pid_t(child.processId()), SIGKILL);
        // The killed process has to be gone before openRuntime uses the same data folder.
        child.waitForFinished(lorvane::test::kHangDeadlineMs);

        openRuntime();
        auth::IdentityService &ids = runtime->identity();
        ASSERT_TRUE(lorvane::test::waitUntil([&] { return ids.pendingAccounts().isEmpty(); }));
        const std::optional<auth::AccountInfo> account = ids.accountByEmail(email);
        // An account still there after settling must have its user document and its school. With
        // no account, the same address has to register again. Either way the administrator exists
        // by the end of the branch.
        if (account) {
            ++completed;
            const QString schoolId = read(userDoc(account->uid)).value("schoolId").toString();
            ASSERT_FALSE(schoolId.isEmpty());
            EXPECT_EQ(read(schoolDoc(schoolId)).value("lockedAdminUid"), Value(account->uid));
        } else {
            QJsonObject request = validRequest();
            request["adminEmail"] = email;
            const QJsonObject answer = registerSchool(request);
            ASSERT_TRUE(answer.value("success").toBool()) << QJsonDocument(answer).toJson().toStdString();
        }
        // Holds for both branches because the child and validRequest use the same password.
        EXPECT_EQ(await(ids.signInWithEmailAndPassword(email, "correct horse")).email, email);
        ids.signOut();
        // One school per registered address, none left over by a killed attempt.
        EXPECT_EQ(schoolCount(), round + 2);
        // Closes the server side again so that the next child can open the folder.
        runtime.reset();
    }
    // Tells a reader of the test log how the kills were spread; the test does not depend on the
    // number.
    std::printf("[          ] %d of 20 registrations had finished when killed\n", completed);
}

LORVANE_SERVER_ON_EVERY_ENGINE(ServerRegistrationTest);

}  // namespace
}  // namespace lorvane::server::test
