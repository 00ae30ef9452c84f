// Server replicas on different computers, each with a data folder of its own,
// sharing their sign-ins through one PostgreSQL schema.

#include "platform/auth/access_tokens.h"
#include "platform/core/clock.h"
#include "support/test_support.h"
#include "pg_identity_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sodium.h>

using namespace lorvane;
using namespace lorvane::auth;
using lorvane::test::await;

namespace {

// Waits for the future and turns its outcome into a string that can be compared: the code of the
// Error it failed with, or an empty string when it succeeded. The value itself is dropped, and an
// exception that is not an Error passes through to the test.
template <typename T>
QString sharedFailureCode(QFuture<T> future)
{
    try {
        await(future);
    } catch (const Error &e) {
        return e.code();
    }
    return {};
}

const QString kSharedEmail = QStringLiteral("abena@school.edu.gh");
const QString kSharedPassword = QStringLiteral("secret-1");

// Plays several server replicas within one process. Each replica is an IdentityService opened on a
// subfolder of `dir`, and they meet only in `schema`, which is new for each test. Options made
// with `shared` false leave the PostgreSQL fields unset, which gives a replica that keeps to its
// own folder.
class SharedIdentityTest : public ::testing::Test {
protected:
    SharedIdentityTest()
        : clock(std::make_shared<ManualClock>(QDateTime(QDate(2026, 2, 2), QTime(8, 0), Qt::UTC))), scopedClock(clock)
    {
    }

    void SetUp() override
    {
        // The skip returns from SetUp before `schema` is set and the test body does not run.
        // GoogleTest still calls TearDown, which is why that checks for an empty schema.
        if (identity_pg::identityTestPostgres().isEmpty())
            GTEST_SKIP() << "No PostgreSQL server given: set LORVANE_TEST_POSTGRES to a connection string.";
        schema = identity_pg::freshIdentitySchema();
    }

    // The replicas are locals of the test body, so they are destroyed before the schema is
    // dropped.
    void TearDown() override
    {
        if (!schema.isEmpty())
            identity_pg::dropIdentitySchema(schema);
    }

    // The options of the replica whose data folder is `folder`.
    IdentityOptions options(const QString &folder, bool shared = true) const
    {
        IdentityOptions o;
        o.databaseFile = dir.filePath(folder + QStringLiteral("/identity.db"));
        o.sessionFile = dir.filePath(folder + QStringLiteral("/session"));
        // The lowest cost that libsodium's crypto_pwhash accepts, so the many passwords hashed in
        // these tests take little time.
        o.hashLimits = std::make_pair(static_cast<unsigned long long>(crypto_pwhash_OPSLIMIT_MIN),
                                      static_cast<size_t>(crypto_pwhash_MEMLIMIT_MIN));
        if (shared) {
            o.postgres = identity_pg::identityTestPostgres();
            o.postgresSchema = schema;
        }
        return o;
    }

    std::unique_ptr<AccessTokens> tokensFor(IdentityService &identity, const QString &folder) const
    {
        // Each replica has a key file of its own; the shared key must win.
        const QByteArray fileKey = AccessTokens::loadOrCreateKey(dir.filePath(folder + QStringLiteral("/token-key")));
        // The identity is handed over as a bare pointer, so it must outlive the tokens. The tests
        // declare each service before its tokens, and locals are destroyed in reverse order.
        return std::make_unique<AccessTokens>(AccessTokens::Options{&identity, fileKey, 300, clock});
    }

    QTemporaryDir dir;
    QString schema;
    // Must stay declared before `scopedClock`: members are initialised in declaration order, and
    // `scopedClock` is built from this pointer.
    std::shared_ptr<ManualClock> clock;
    ScopedClock scopedClock;
};

TEST_F(SharedIdentityTest, AnAccountMadeOnOneReplicaSignsInOnTheOther)
{
    auto first = IdentityService::open(options(QStringLiteral("a")));
    auto second = IdentityService::open(options(QStringLiteral("b")));
    const QString uid = await(first->createAccount(kSharedEmail, kSharedPassword, QStringLiteral("Abena Owusu")));

    EXPECT_EQ(await(second->verifyCredentials(kSharedEmail, kSharedPassword)).uid, uid);
    EXPECT_EQ(await(second->signInWithEmailAndPassword(kSharedEmail, kSharedPassword)).displayName,
              QStringLiteral("Abena Owusu"));
    // The password differs from the first account's, so it is the address alone that is refused.
    EXPECT_EQ(sharedFailureCode(second->createAccount(kSharedEmail, QStringLiteral("other-1"), {})),
              QStringLiteral("email-already-in-use"));
    // Neither replica keeps a file store of its own.
    EXPECT_FALSE(QFile::exists(options(QStringLiteral("a")).databaseFile));
    EXPECT_FALSE(QFile::exists(options(QStringLiteral("b")).databaseFile));

    // One address asked for on both at once: exactly one account gets it.
    const QString racing = QStringLiteral("kojo@school.edu.gh");
    QList<QFuture<QString>> made;
    // All six calls are started before any is waited for, so they can overlap: 0, 2 and 4 go to
    // the first replica, 1, 3 and 5 to the second.
    for (int i = 0; i < 6; ++i)
        made.append((i % 2 ? *second : *first).createAccount(racing, kSharedPassword, {}));
    int won = 0;
    for (QFuture<QString> &f : made) {
        const QString code = sharedFailureCode(f);
        won += code.isEmpty();
        // A loser must fail because the address is taken. Counting winners alone would let a
        // database error pass for an orderly refusal.
        EXPECT_TRUE(code.isEmpty() || code == QLatin1String("email-already-in-use")) << code.toStdString();
    }
    EXPECT_EQ(won, 1);
}

TEST_F(SharedIdentityTest, TokensOfOneReplicaHoldOnTheOtherAndARefreshTokenWorksOnce)
{
    auto first = IdentityService::open(options(QStringLiteral("a")));
    auto second = IdentityService::open(options(QStringLiteral("b")));
    auto firstTokens = tokensFor(*first, QStringLiteral("a"));
    auto secondTokens = tokensFor(*second, QStringLiteral("b"));
    const QString uid = await(first->createAccount(kSharedEmail, kSharedPassword, {}));

    const IssuedTokens issued = await(firstTokens->signIn(kSharedEmail, kSharedPassword));
    EXPECT_EQ(await(secondTokens->verify(issued.accessToken)).uid, uid);

    // Redeemed on the other replica; the spent token is refused on either, and
    // its replay ends the session.
    const IssuedTokens next = await(secondTokens->refresh(issued.refreshToken));
    EXPECT_EQ(await(firstTokens->verify(next.accessToken)).uid, uid);
    // This replay has to come before the next check: `next.refreshToken` has not been spent, and
    // is refused there only because the replay ended its session.
    EXPECT_EQ(sharedFailureCode(firstTokens->refresh(issued.refreshToken)), QStringLiteral("unauthenticated"));
    EXPECT_EQ(sharedFailureCode(secondTokens->refresh(next.refreshToken)), QStringLiteral("unauthenticated"));

    // One token redeemed on both at once: exactly one gets a successor.
    const IssuedTokens fresh = await(secondTokens->signIn(kSharedEmail, kSharedPassword));
    QList<QFuture<IssuedTokens>> redeemed;
    for (int i = 0; i < 6; ++i)
        redeemed.append((i % 2 ? *secondTokens : *firstTokens).refresh(fresh.refreshToken));
    int won = 0;
    for (QFuture<IssuedTokens> &f : redeemed)
        won += sharedFailureCode(f).isEmpty();
    EXPECT_EQ(won, 1);

    // A replica opened later signs with the same key.
    auto third = IdentityService::open(options(QStringLiteral("c")));
    auto thirdTokens = tokensFor(*third, QStringLiteral("c"));
    const IssuedTokens late = await(thirdTokens->issue(uid));
    EXPECT_EQ(await(firstTokens->verify(late.accessToken)).uid, uid);
    // Whatever key a replica is handed, the shared one signs; it is no folder's key file.
    EXPECT_EQ(sharedFailureCode(AccessTokens(AccessTokens::Options{
                                                 first.get(), QByteArray(32, 'k'), 300, clock})
                                    .verify(late.accessToken)),
              QString());
    // The service has a file store of its own in folder d, but its tokens get folder a's key file,
    // the same one `firstTokens` was handed. With no shared store behind it, that key does not
    // make the late token valid.
    auto fileOnly = IdentityService::open(options(QStringLiteral("d"), false));
    auto fileTokens = tokensFor(*fileOnly, QStringLiteral("a"));
    EXPECT_EQ(sharedFailureCode(fileTokens->verify(late.accessToken)), QStringLiteral("unauthenticated"));
}

TEST_F(SharedIdentityTest, WrongPasswordsAreCountedAcrossReplicas)
{
    auto first = IdentityService::open(options(QStringLiteral("a")));
    auto second = IdentityService::open(options(QStringLiteral("b")));
    await(first->createAccount(kSharedEmail, kSharedPassword, {}));
    const QString stranger = QStringLiteral("192.0.2.9");
    // Tries 0, 2 and 4 go to the first replica, 1 and 3 to the second. Neither sees all five
    // itself, yet both refuse the right password afterwards.
    for (int i = 0; i < 5; ++i) {
        IdentityService &replica = i % 2 ? *second : *first;
        EXPECT_EQ(sharedFailureCode(replica.verifyCredentials(kSharedEmail, QStringLiteral("guess"), stranger)),
                  QStringLiteral("invalid-credential"));
    }
    for (IdentityService *replica : {first.get(), second.get()}) {
        EXPECT_EQ(sharedFailureCode(replica->verifyCredentials(kSharedEmail, kSharedPassword, stranger)),
                  QStringLiteral("too-many-requests"));
    }
    // Time moves by hand, without sleeping. The two refused attempts just above do not prolong the
    // lockout past this point.
    clock->advance(30'000);
    EXPECT_EQ(await(second->verifyCredentials(kSharedEmail, kSharedPassword, stranger)).email, kSharedEmail);
}

TEST_F(SharedIdentityTest, AFoldersOwnStoreMovesIntoTheSharedOneOnce)
{
    QString uid;
    QString pendingUid;
    {
        // The inner scope closes this service before the same folder is opened again with the
        // shared store.
        auto old = IdentityService::open(options(QStringLiteral("a"), false));
        uid = await(old->createAccount(kSharedEmail, kSharedPassword, QStringLiteral("Abena Owusu")));
        pendingUid = await(old->createPendingAccount(QStringLiteral("head@school.edu.gh"), kSharedPassword, {}));
        // Gives folder a a saved session, which the currentUser() check after the move relies on.
        await(old->signInWithEmailAndPassword(kSharedEmail, kSharedPassword));
    }
    // Another folder's store, met after the shared one has its accounts.
    {
        auto other = IdentityService::open(options(QStringLiteral("b"), false));
        await(other->createAccount(QStringLiteral("stranger@school.edu.gh"), kSharedPassword, {}));
    }
    const QString file = options(QStringLiteral("a")).databaseFile;

    {
        auto moved = IdentityService::open(options(QStringLiteral("a")));
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_TRUE(QFile::exists(file + QStringLiteral(".moved")));
        // The saved session survived the move.
        ASSERT_TRUE(moved->currentUser());
        EXPECT_EQ(moved->currentUser()->uid, uid);
        EXPECT_TRUE(moved->accountByUid(pendingUid)->pending);
    }
    auto second = IdentityService::open(options(QStringLiteral("b")));
    const AccountInfo account = await(second->verifyCredentials(kSharedEmail, kSharedPassword));
    EXPECT_EQ(account.uid, uid);
    EXPECT_EQ(account.displayName, QStringLiteral("Abena Owusu"));
    // The second folder's store was not merged in, and stays where it is.
    EXPECT_FALSE(second->accountByEmail(QStringLiteral("stranger@school.edu.gh")));
    EXPECT_TRUE(QFile::exists(options(QStringLiteral("b")).databaseFile));

    // Opened again, nothing is imported twice.
    auto again = IdentityService::open(options(QStringLiteral("a")));
    EXPECT_EQ(again->accountByUid(uid)->email, kSharedEmail);
    // Counted in the table itself, not through a service: the ordinary and the pending account
    // from folder a make 2, and the stranger's would make 3. An unreachable server yields an empty
    // list, so the check fails then too.
    EXPECT_EQ(identity_pg::identitySchemaColumn(schema, "SELECT uid FROM accounts").size(), 2);
}

TEST_F(SharedIdentityTest, ADroppedDatabaseConnectionIsMadeAgain)
{
    auto identity = IdentityService::open(options(QStringLiteral("a")));
    auto tokens = tokensFor(*identity, QStringLiteral("a"));
    const QString uid = await(identity->createAccount(kSharedEmail, kSharedPassword, {}));
    const IssuedTokens issued = await(tokens->signIn(kSharedEmail, kSharedPassword));

    // Dropped between requests (the database server restarted): the next
    // request is answered, on a new connection.
    ASSERT_EQ(identity_pg::endIdentitySessions(schema), 1);
    // pg_terminate_backend only signals the session, which may stay listed for a moment. Polling
    // until none is left makes sure the next request meets a dead connection.
    ASSERT_TRUE(test::waitUntil([&] { return identity_pg::endIdentitySessions(schema) == 0; }));
    EXPECT_EQ(await(identity->verifyCredentials(kSharedEmail, kSharedPassword)).uid, uid);
    // And again when the next request opens a transaction.
    ASSERT_EQ(identity_pg::endIdentitySessions(schema), 1);
    ASSERT_TRUE(test::waitUntil([&] { return identity_pg::endIdentitySessions(schema) == 0; }));
    // The refresh token was issued before both drops and is still honoured, so its state does not
    // hang on the connection.
    EXPECT_EQ(await(tokens->refresh(issued.refreshToken)).account.uid, uid);
}

}  // namespace
