/*
 * Drives the host's identity requests through client connections: sign-in, token refresh,
 * sign-out, account creation and password-reset mail. Most checks read the error text of an
 * answer, where an empty string means success; some then look into the host's own identity service
 * or its documents to see what a request really changed. Tokens taken from one connection are
 * presented on others, which separates the state of a session from the state of a connection.
 * Expiry and waiting times pass only when a test advances the fixture's clock, so the tests never
 * sleep through them.
 */
#include "host_fixture.h"

#include "platform/auth/access_tokens.h"
#include "platform/auth/identity_service.h"
#include "school_server/server_runtime.h"
#include "support/test_support.h"

namespace lorvane::server_host::test {
namespace {

using lorvane::test::await;

QCborMap credentials(const QString &email, const QString &password)
{
    return {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
}

// A missing key or a value that isn't text reads as an empty string, so a malformed answer shows
// up as a failed comparison.
QString textOf(const QCborMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// Reading this one student serves as the probe for a connection's standing: "permission-denied"
// without an account, "unauthenticated" once the access token has run out, and no error for a
// signed-in user of the school.
QCborMap studentPath(const QString &school)
{
    return {{QStringLiteral("path"), studentDoc(school, "s1").toString()}};
}

class IdentityOverWire : public HostFixture {
protected:
    // Each call opens its own connection, so the answer depends on the token alone and not on an
    // account that a connection already carries.
    QCborMap authenticateWith(const QString &token)
    {
        auto client = connectClient();
        return client->request(QStringLiteral("authenticate"), {{QStringLiteral("accessToken"), token}});
    }
};

TEST_F(IdentityOverWire, HelloAgreesOnTheVersion)
{
    auto client = connectClient();
    const QCborMap hello = okOf(client->request(QStringLiteral("hello"), {{QStringLiteral("version"), 1}}));
    EXPECT_EQ(hello.value(QLatin1String("version")).toInteger(), 1);
    // Exact equality in microseconds works because the server reads the test's clock, which stands
    // still between the answer and this check.
    EXPECT_EQ(hello.value(QLatin1String("serverTime")).toInteger(), clock->nowMicros());
    EXPECT_EQ(errorOf(client->request(QStringLiteral("hello"), {{QStringLiteral("version"), 99}})), "failed-precondition");
}

TEST_F(IdentityOverWire, SignInHandsOutTokensThatOtherConnectionsAndRefreshesAccept)
{
    auto first = connectClient();
    // A wrong password and an unknown address must give the same answer, or sign-in would tell
    // which addresses have accounts.
    EXPECT_EQ(errorOf(first->request(QStringLiteral("signIn"), credentials("admin@a.test", "wrong password"))),
              "invalid-credential");
    EXPECT_EQ(errorOf(first->request(QStringLiteral("signIn"), credentials("nobody@a.test", "wrong password"))),
              "invalid-credential");
    // Not signed in: the school's records are out of reach.
    EXPECT_EQ(errorOf(first->request(QStringLiteral("get"), studentPath("A"))), "permission-denied");

    const QCborMap tokens = okOf(first->request(QStringLiteral("signIn"), credentials("admin@a.test", kPassword)));
    EXPECT_EQ(textOf(tokens.value(QLatin1String("account")).toMap(), "uid"), adminA);
    // The lifetime is in seconds, while the clock is advanced in milliseconds; the expiry test
    // below relies on this value.
    EXPECT_EQ(tokens.value(QLatin1String("expiresIn")).toInteger(), 300);
    // The read refused before now succeeds on the same connection: signIn attaches the account to
    // it, with no separate authenticate request.
    EXPECT_EQ(errorOf(first->request(QStringLiteral("get"), studentPath("A"))), "");

    // Another connection presents the access token.
    const QCborMap account = okOf(authenticateWith(textOf(tokens, "accessToken")));
    EXPECT_EQ(textOf(account.value(QLatin1String("account")).toMap(), "email"), "admin@a.test");

    // A refresh token buys one new pair and is spent.
    auto third = connectClient();
    // This connection never signed in. The refresh token alone is enough, and the read after it
    // shows that refreshing also signs the connection in.
    const QCborMap refreshed =
        okOf(third->request(QStringLiteral("refresh"), {{QStringLiteral("refreshToken"), textOf(tokens, "refreshToken")}}));
    EXPECT_NE(textOf(refreshed, "refreshToken"), textOf(tokens, "refreshToken"));
    EXPECT_EQ(errorOf(third->request(QStringLiteral("get"), studentPath("A"))), "");
    // The replay comes from a connection without an account, so only the spent token can decide
    // the answer.
    auto replay = connectClient();
    EXPECT_EQ(errorOf(replay->request(QStringLiteral("refresh"), {{QStringLiteral("refreshToken"), textOf(tokens, "refreshToken")}})),
              "unauthenticated");
}

TEST_F(IdentityOverWire, ExpiredForgedAndRevokedTokensAreRefused)
{
    auto client = signedInClient(QStringLiteral("teacher@a.test"));
    // The second sign-in on this connection puts its token pair into the test's hands; the expiry
    // steps below need both tokens together with the connection that uses them.
    const QCborMap tokens = okOf(client->request(QStringLiteral("signIn"), credentials("teacher@a.test", kPassword)));
    const QString token = textOf(tokens, "accessToken");
    // The untouched token must pass first, otherwise the refusals below would prove nothing about
    // the changes made to it.
    ASSERT_EQ(errorOf(authenticateWith(token)), "");

    const qsizetype dot = token.indexOf(QLatin1Char('.'));
    ASSERT_GT(dot, 0);
    QString changedPayload = token;
    // Picks a letter that surely differs: 'A' becomes 'B' and anything else becomes 'A'. Writing
    // one fixed letter could leave the token unchanged.
    changedPayload[1] = changedPayload[1] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    const QString otherAccount = textOf(
        okOf(connectClient()->request(QStringLiteral("signIn"), credentials("admin@b.test", kPassword))), "accessToken");
    // Uses the same accounts, lifetime and clock as the host, and issues for a real account, so
    // the key is what makes this token unacceptable.
    auth::AccessTokens otherKey({&host->runtime().identity(), QByteArray(32, 'k'), 300, clock});
    const QString signedElsewhere = await(otherKey.issue(teacherA)).accessToken;

    // The second case joins two genuine halves, the teacher's payload and another account's
    // signature. Its mid() starts at the dot itself, so the joined token keeps its separator.
    const QList<std::pair<const char *, QString>> forged = {
        {"payload changed", changedPayload},
        {"another token's signature", token.left(dot) + otherAccount.mid(otherAccount.indexOf(QLatin1Char('.')))},
        {"signed with another key", signedElsewhere},
        {"no signature", token.left(dot)},
        {"not a token", QStringLiteral("hello")},
        {"empty", QString()},
    };
    for (const auto &[what, candidate] : forged)
        EXPECT_EQ(errorOf(authenticateWith(candidate)), "unauthenticated") << what;

    // One second past the 300-second lifetime.
    clock->advance(301 * 1000);
    EXPECT_EQ(errorOf(authenticateWith(token)), "unauthenticated") << "expired";
    // The connection that holds it may no longer use it either, until it refreshes.
    EXPECT_EQ(errorOf(client->request(QStringLiteral("get"), studentPath("A"))), "unauthenticated");
    // The refresh token is still good after the access token has expired, and using it restores
    // this same open connection.
    okOf(client->request(QStringLiteral("refresh"), {{QStringLiteral("refreshToken"), textOf(tokens, "refreshToken")}}));
    EXPECT_EQ(errorOf(client->request(QStringLiteral("get"), studentPath("A"))), "");

    // Revoked: the session signed out, or the account disabled.
    const QCborMap fresh = okOf(connectClient()->request(QStringLiteral("signIn"), credentials("teacher@a.test", kPassword)));
    // The client that signed in is already gone, yet its token is accepted here: a session
    // outlives the connection that began it. Signing out on this second connection ends the
    // session for every holder of the token. The clock has not moved since the token was issued,
    // so the refusal can't be expiry.
    auto leaving = connectClient();
    okOf(leaving->request(QStringLiteral("authenticate"), {{QStringLiteral("accessToken"), textOf(fresh, "accessToken")}}));
    okOf(leaving->request(QStringLiteral("signOut")));
    EXPECT_EQ(errorOf(authenticateWith(textOf(fresh, "accessToken"))), "unauthenticated") << "signed out";

    // The token has to be issued before the account is disabled. Disabling comes last because
    // nothing in this test enables the teacher again.
    const QCborMap other = okOf(connectClient()->request(QStringLiteral("signIn"), credentials("teacher@a.test", kPassword)));
    await(host->runtime().identity().setDisabled(teacherA, true));
    EXPECT_EQ(errorOf(authenticateWith(textOf(other, "accessToken"))), "unauthenticated") << "disabled";
}

TEST_F(IdentityOverWire, ARevokedSessionIsSignedOutOnItsOpenConnection)
{
    auto teacher = signedInClient(QStringLiteral("teacher@a.test"));
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    auto adminElsewhere = signedInClient(QStringLiteral("admin@a.test"));

    // The teacher's account is disabled: its connection hears of it and falls
    // back to no account.
    await(host->runtime().identity().setDisabled(teacherA, true));
    // The push arrives on its own time, so the test waits for it before probing; an earlier read
    // could still run under the old account.
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return !teacher->pushes(QStringLiteral("signedOut")).isEmpty(); }));
    EXPECT_EQ(errorOf(teacher->request(QStringLiteral("get"), studentPath("A"))), "permission-denied");

    // A new password ends the account's other sessions, not the one that changed it.
    okOf(admin->request(QStringLiteral("updatePassword"), {{QStringLiteral("newPassword"), QStringLiteral("a much newer secret")}}));
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return !adminElsewhere->pushes(QStringLiteral("signedOut")).isEmpty(); }));
    // Checked only after the other session has received its push, since an empty list right after
    // the request would say little.
    EXPECT_TRUE(admin->pushes(QStringLiteral("signedOut")).isEmpty());
    EXPECT_EQ(errorOf(admin->request(QStringLiteral("get"), studentPath("A"))), "");
    EXPECT_EQ(errorOf(connectClient()->request(QStringLiteral("signIn"), credentials("admin@a.test", kPassword))),
              "invalid-credential");
}

TEST_F(IdentityOverWire, AccountsAreMadeByAdministratorsAndTakenBackOnlyByTheirMaker)
{
    const QCborMap newAccount{{QStringLiteral("email"), QStringLiteral("new.teacher@a.test")},
                              {QStringLiteral("password"), QStringLiteral("a fine password")},
                              {QStringLiteral("displayName"), QStringLiteral("Efua Mensah")}};
    // The refused attempts run before the administrator's, and the lookup after them shows that
    // neither left an account behind; a leftover would take the address.
    EXPECT_EQ(errorOf(connectClient()->request(QStringLiteral("createAccount"), newAccount)), "unauthenticated");
    // A teacher cannot take the address before the administrator makes the account.
    EXPECT_EQ(errorOf(signedInClient(QStringLiteral("teacher@a.test"))->request(QStringLiteral("createAccount"), newAccount)),
              "permission-denied");
    EXPECT_FALSE(host->runtime().identity().accountByEmail(QStringLiteral("new.teacher@a.test")).has_value());

    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    const QString made = textOf(okOf(admin->request(QStringLiteral("createAccount"), newAccount)), "uid");
    ASSERT_TRUE(host->runtime().identity().accountByUid(made).has_value());

    auto other = signedInClient(QStringLiteral("admin@b.test"));
    // Being an administrator is not enough: this one belongs to another school and did not make
    // the account.
    EXPECT_EQ(errorOf(other->request(QStringLiteral("deleteCreatedAccount"), {{QStringLiteral("uid"), made}})),
              "permission-denied");
    // The reverse case: the teacher is in this administrator's own school, but was not created by
    // this administrator's request.
    EXPECT_EQ(errorOf(admin->request(QStringLiteral("deleteCreatedAccount"), {{QStringLiteral("uid"), teacherA}})),
              "permission-denied");
    EXPECT_TRUE(host->runtime().identity().accountByUid(teacherA).has_value());
    EXPECT_EQ(errorOf(admin->request(QStringLiteral("deleteCreatedAccount"), {{QStringLiteral("uid"), made}})), "");
    EXPECT_FALSE(host->runtime().identity().accountByUid(made).has_value());
}

TEST_F(IdentityOverWire, ResetMailIsAskedOnlyByTheSchoolsAdministratorOrTheOperatorAndTellsNoAddresses)
{
    // The operator belongs to this test alone; the role given here is what lets it reach users of
    // both schools.
    createUser(QStringLiteral("operator@lorvane.test"), {{"role", "super_admin"}});
    // Counts queued mails by asking the server directly instead of through a client, so the result
    // doesn't depend on what the caller under test may read.
    const auto mailsTo = [this](const QString &address) {
        const QList<cloud::DocumentSnapshot> queued =
            await(host->runtime().server()->get(cloud::Query::collection(cloud::CollectionPath::root(QStringLiteral("mailOutbox")))
                                                    .whereEqualTo(QStringLiteral("to"), address)))
                .documents;
        return int(queued.size());
    };
    // An empty error with mailed false is the case to watch: the caller is told the same as on
    // success, but nothing may be queued.
    struct Case {
        const char *caller;  // nullptr = not signed in
        const char *address;
        const char *error;   // "" = answered as mailed
        bool mailed;
    };
    const Case cases[] = {
        {nullptr, "teacher@a.test", "unauthenticated", false},
        {nullptr, "nobody@a.test", "unauthenticated", false},
        // A teacher (or a student, or a parent) may not ask for anyone else,
        // known address or not; the answer is the same either way.
        {"teacher@a.test", "admin@a.test", "permission-denied", false},
        {"teacher@a.test", "nobody@a.test", "permission-denied", false},
        {"teacher@b.test", "teacher@b.test", "", true},  // their own account
        // A school's administrator reaches its own users only; another
        // school's user and an address without an account get the same answer.
        {"admin@a.test", "teacher@a.test", "", true},
        {"admin@a.test", "teacher@b.test", "", false},
        {"admin@a.test", "nobody@a.test", "", false},
        {"admin@a.test", "operator@lorvane.test", "", false},
        // The operator reaches everyone.
        {"operator@lorvane.test", "admin@b.test", "", true},
        {"operator@lorvane.test", "nobody@b.test", "", false},
    };
    for (const Case &c : cases) {
        const QString address = QString::fromUtf8(c.address);
        SCOPED_TRACE(std::string(c.caller ? c.caller : "(signed out)") + " -> " + c.address);
        auto client = c.caller ? signedInClient(QString::fromUtf8(c.caller)) : connectClient();
        // Cases share one outbox, so only the difference counts. The teacher of school B is mailed
        // in an earlier case; when school A's administrator then asks for the same address, the
        // count is 1 before and 1 after, giving 0.
        const int before = mailsTo(address);
        const QCborMap answer = client->request(QStringLiteral("sendPasswordResetEmail"), {{QStringLiteral("email"), address}});
        EXPECT_EQ(errorOf(answer), c.error);
        if (!*c.error) {
            // No mail service is set up in the test: the caller learns that the mail only waits.
            EXPECT_TRUE(okOf(answer).value(QLatin1String("queuedOnly")).toBool());
        }
        EXPECT_EQ(mailsTo(address) - before, c.mailed ? 1 : 0);
    }
}

TEST_F(IdentityOverWire, WrongPasswordsHoldBackTheGuessingAddressOnly)
{
    ScopedClock moved(clock);
    // Each guess uses a new connection, so the hold can't be a count kept per connection.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(errorOf(connectClient()->request(QStringLiteral("signIn"), credentials("teacher@a.test", "a guess"))),
                  "invalid-credential");
    }
    // Even the right password is refused now, so a guesser can't learn during the hold that a
    // guess was correct.
    EXPECT_EQ(errorOf(connectClient()->request(QStringLiteral("signIn"), credentials("teacher@a.test", kPassword))),
              "too-many-requests");
    // The owner at another computer still signs in.
    EXPECT_EQ(await(host->runtime().identity().verifyCredentials(QStringLiteral("teacher@a.test"), QLatin1String(kPassword),
                                                                 QStringLiteral("192.0.2.50")))
                  .uid,
              teacherA);
    // The guessing address may try again after a short wait.
    clock->advance(30 * 1000);
    EXPECT_EQ(errorOf(connectClient()->request(QStringLiteral("signIn"), credentials("teacher@a.test", kPassword))), "");
}

TEST_F(IdentityOverWire, ProfileChangesAndUnsupportedSignInMethods)
{
    auto teacher = signedInClient(QStringLiteral("teacher@a.test"));
    const QCborMap changed = okOf(teacher->request(
        QStringLiteral("updateProfile"), {{QStringLiteral("displayName"), QStringLiteral("Kwesi Appiah")},
                                          {QStringLiteral("photoUrl"), QStringLiteral("lorvane-storage://users/x/avatar")}}));
    EXPECT_EQ(textOf(changed.value(QLatin1String("account")).toMap(), "displayName"), "Kwesi Appiah");
    // The answer alone could merely echo the request; this reads the stored account.
    EXPECT_EQ(host->runtime().identity().accountByUid(teacherA)->displayName, "Kwesi Appiah");

    // The caller is signed in, so the refusal is about the method itself and not about a missing
    // account.
    for (const QString &op : {QStringLiteral("signInWithGoogle"), QStringLiteral("verifyPhoneNumber")})
        EXPECT_EQ(errorOf(teacher->request(op)), "operation-not-supported-in-this-environment") << op.toStdString();
    EXPECT_EQ(errorOf(connectClient()->request(QStringLiteral("updateProfile"), {{QStringLiteral("displayName"), QStringLiteral("X")}})),
              "unauthenticated");
}

}  // namespace
}  // namespace lorvane::server_host::test
