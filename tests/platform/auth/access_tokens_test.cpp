/*
 * Checks the whole life of access and refresh tokens: issue, verification, expiry, renewal,
 * revocation and refusal of altered ones. Most tests share a fixture that opens an identity
 * service on a temporary database and puts an AccessTokens object on top of it, both driven by a
 * clock that the tests move by hand. Operations return futures; await gives their result, and
 * tokenFailureOf turns an expected failure into an Error whose code can be compared. Access tokens
 * are tied to a session in the identity service, so ending the session there also ends tokens that
 * have not expired. The last test works without the fixture, on a store with an older table
 * layout.
 */
#include "platform/auth/access_tokens.h"
#include "platform/auth/internal/sqlite_db.h"
#include "platform/core/clock.h"
#include "platform/core/futures.h"
#include "support/test_support.h"

#include <QCborMap>
#include <QCborValue>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

using namespace lorvane;
using namespace lorvane::auth;
using lorvane::test::await;

namespace {

// Waits for the future and hands back the Error it throws. If the operation succeeds, the test is
// marked as failed but goes on with a default Error, so the caller's own comparison still runs.
// Exceptions of other types pass through.
template <typename T>
Error tokenFailureOf(QFuture<T> future)
{
    try {
        await(future);
    } catch (const Error &e) {
        return e;
    }
    ADD_FAILURE() << "the operation succeeded but was expected to fail";
    return {};
}

const QString kEmail = QStringLiteral("esi@school.edu.gh");
const QString kPassword = QStringLiteral("secret-1");

// Each test gets its own folder, database, account and signing key. Members are destroyed in
// reverse order of declaration, and the order below relies on that.
class AccessTokensTest : public ::testing::Test {
protected:
    AccessTokensTest()
        : clock(std::make_shared<ManualClock>(QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC))),
          scopedClock(clock)
    {
        IdentityOptions o;
        o.databaseFile = dir.filePath(QStringLiteral("identity.sqlite"));
        // The lowest hashing cost libsodium accepts. The tests check passwords many times, and
        // normal limits would make each check slow by design.
        o.hashLimits = std::make_pair(static_cast<unsigned long long>(crypto_pwhash_OPSLIMIT_MIN),
                                      static_cast<size_t>(crypto_pwhash_MEMLIMIT_MIN));
        identity = IdentityService::open(o);
        uid = await(identity->createAccount(kEmail, kPassword, QStringLiteral("Esi Boateng")));
        tokens = makeTokens(key(1));
    }

    // A key of 32 equal bytes, the same length loadOrCreateKey produces. Different fill values
    // give different signers.
    static QByteArray key(char fill) { return QByteArray(32, fill); }

    // Builds a further token object over the same identity service, so that two signers can share
    // accounts and sessions. It gets a plain pointer to the service and must not outlive it.
    // Access tokens last 300 seconds.
    std::unique_ptr<AccessTokens> makeTokens(const QByteArray &signingKey)
    {
        return std::make_unique<AccessTokens>(AccessTokens::Options{identity.get(), signingKey, 300, clock});
    }

    IssuedTokens signIn() { return await(tokens->signIn(kEmail, kPassword)); }

    // Both lorvane and lorvane::auth have an errc and this file opens both namespaces, so each use
    // spells out which one it means.
    QString unauthenticatedCode() const { return QString::fromLatin1(lorvane::errc::Unauthenticated); }

    // Declared first and so removed last, after the identity service has closed its database file
    // inside it.
    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock;
    ScopedClock scopedClock;
    std::unique_ptr<IdentityService> identity;
    // Not constant: a test that deletes the account stores the new account's uid here.
    QString uid;
    // Declared after identity and so destroyed before it, because it holds a plain pointer to that
    // service.
    std::unique_ptr<AccessTokens> tokens;
};

TEST_F(AccessTokensTest, SignInIssuesTokensThatVerifyUntilTheyExpire)
{
    const IssuedTokens issued = signIn();
    EXPECT_EQ(issued.account.uid, uid);
    EXPECT_EQ(issued.account.email, kEmail);
    EXPECT_EQ(issued.account.lastSignInAt, clock->now());
    EXPECT_EQ(issued.expiresInSeconds, 300);
    EXPECT_FALSE(identity->currentUser()) << "the server's sign-ins never become the process's own user";

    const AccessClaims claims = await(tokens->verify(issued.accessToken));
    EXPECT_EQ(claims.uid, uid);
    EXPECT_FALSE(claims.sessionId.isEmpty());
    EXPECT_TRUE(identity->sessionActive(claims.sessionId, uid));
    // The session exists, but the answer is true only together with the account it belongs to.
    EXPECT_FALSE(identity->sessionActive(claims.sessionId, QStringLiteral("someone-else")));

    // Moves to 299,999 ms after sign-in, the last millisecond at which the token is accepted. One
    // more makes exactly 300,000 and it is refused, so the end of the lifetime is exclusive.
    clock->advance(300 * 1000 - 1);
    await(tokens->verify(issued.accessToken));
    clock->advance(1);
    const Error expired = tokenFailureOf(tokens->verify(issued.accessToken));
    EXPECT_EQ(expired.code(), unauthenticatedCode());
    // Other refusals share this code, so the message is checked to show that expiry was the
    // reason.
    EXPECT_TRUE(expired.message().contains(QStringLiteral("expired"))) << expired.message().toStdString();

    // The refresh token outlives the access token and buys a fresh one.
    const IssuedTokens renewed = await(tokens->refresh(issued.refreshToken));
    // Renewal carries on the same session instead of opening a new one, so revoking that session
    // also reaches renewed tokens.
    EXPECT_EQ(await(tokens->verify(renewed.accessToken)).sessionId, claims.sessionId);
}

TEST_F(AccessTokensTest, ForgedOrMangledTokensAreRefused)
{
    const QString good = signIn().accessToken;
    // A token is a payload and a signature joined by a dot. The payload is a CBOR map in URL-safe
    // base64, which lets the test rewrite single claims below.
    const qsizetype dot = good.indexOf(QLatin1Char('.'));
    const QString payload = good.left(dot);
    const QString signature = good.mid(dot + 1);

    // The same claims for another account, under the original signature.
    QCborMap claims = QCborValue::fromCbor(QByteArray::fromBase64(payload.toLatin1(), QByteArray::Base64UrlEncoding)).toMap();
    // Inserting under a key that exists replaces its value, so the forged map differs from the
    // real one in the uid alone.
    claims.insert(QStringLiteral("uid"), QStringLiteral("operator-uid"));
    const QString otherClaims = QString::fromLatin1(
        QCborValue(claims).toCbor().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // The expiry pushed a year out.
    QCborMap later = QCborValue::fromCbor(QByteArray::fromBase64(payload.toLatin1(), QByteArray::Base64UrlEncoding)).toMap();
    // The expiry counts microseconds: 365 days of 86,400 seconds make 31,536,000,000,000. That is
    // far beyond 32 bits, hence the LL.
    later.insert(QStringLiteral("exp"), later.value(QStringLiteral("exp")).toInteger() + 365LL * 86400 * 1'000'000);
    const QString laterClaims = QString::fromLatin1(
        QCborValue(later).toCbor().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));

    QString flipped = signature;
    // Turns an A into a B and anything else into an A, so the character always changes. One near
    // the start is used because the last character of unpadded base64 can carry unused bits, where
    // a change might decode to the same bytes.
    flipped[3] = flipped[3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');

    // A genuine sign-in on the same accounts, so the signing key is what sets this token apart.
    const QString fromOtherKey = await(makeTokens(key(2))->signIn(kEmail, kPassword)).accessToken;

    const QList<std::pair<const char *, QString>> cases = {
        {"another account's claims", otherClaims + QLatin1Char('.') + signature},
        {"a later expiry", laterClaims + QLatin1Char('.') + signature},
        {"a changed signature", payload + QLatin1Char('.') + flipped},
        {"a shortened signature", payload + QLatin1Char('.') + signature.chopped(2)},
        {"no signature", payload + QLatin1Char('.')},
        {"signed with another key", fromOtherKey},
        {"a second dot", good + QStringLiteral(".x")},
        {"empty", QString()},
        {"not base64", QStringLiteral("??.??")},
        {"very long", QString(100000, QLatin1Char('A')) + QLatin1Char('.') + signature},
        {"not Latin-1", QStringLiteral("é.é")},
    };
    for (const auto &[name, token] : cases) {
        const Error e = tokenFailureOf(tokens->verify(token));
        // Every kind of bad token gives the same code, the malformed ones included; none may
        // surface as a different error.
        EXPECT_EQ(e.code(), unauthenticatedCode()) << name;
    }
    // The real token still verifies, so the refused attempts did not end its session.
    await(tokens->verify(good));
}

TEST_F(AccessTokensTest, RevokedSessionsAndClosedAccountsAreRefused)
{
    const QString otherUid = await(identity->createAccount(QStringLiteral("kwame@school.edu.gh"), kPassword, {}));
    struct Case {
        const char *name;
        std::function<void(const AccessClaims &)> revoke;
    };
    // The lambdas capture by reference and read uid when they run, so after an account is
    // recreated they act on the new one.
    const QList<Case> cases = {
        {"session signed out", [&](const AccessClaims &c) { await(tokens->revokeSession(c.sessionId)); }},
        {"every session revoked", [&](const AccessClaims &) { await(tokens->revokeAll(uid)); }},
        {"account disabled", [&](const AccessClaims &) { await(identity->setDisabled(uid, true)); }},
        {"account deleted", [&](const AccessClaims &) { await(identity->deleteAccount(uid)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case, so that nothing revoked earlier can be the cause of the
        // refusals below.
        const IssuedTokens mine = signIn();
        // The second account is a control: its token has to survive each kind of revocation.
        const IssuedTokens other = await(tokens->issue(otherUid));
        c.revoke(await(tokens->verify(mine.accessToken)));

        EXPECT_EQ(tokenFailureOf(tokens->verify(mine.accessToken)).code(), unauthenticatedCode());
        EXPECT_EQ(tokenFailureOf(tokens->refresh(mine.refreshToken)).code(), unauthenticatedCode());
        await(tokens->verify(other.accessToken));

        // Put the account back for the next case.
        if (identity->accountByUid(uid)) {
            // Undoes the disabled case; after the two session cases the account was never disabled
            // and this changes nothing.
            await(identity->setDisabled(uid, false));
        } else {
            // The address is free again after deletion, and the new account's uid replaces the old
            // one. With this the table may be reordered, although deletion now comes last.
            uid = await(identity->createAccount(kEmail, kPassword, {}));
        }
    }
}

TEST_F(AccessTokensTest, ARefreshTokenWorksOnceAndItsReplayEndsTheSession)
{
    const IssuedTokens first = signIn();
    const QString sessionId = await(tokens->verify(first.accessToken)).sessionId;
    const IssuedTokens second = await(tokens->refresh(first.refreshToken));
    EXPECT_NE(second.refreshToken, first.refreshToken);
    EXPECT_EQ(second.account.uid, uid);
    // Three generations of one session now exist, with the third as the current one. The replay
    // below uses the first, two steps old.
    const IssuedTokens third = await(tokens->refresh(second.refreshToken));

    // The spent token comes back: whoever holds either copy is signed out.
    EXPECT_EQ(tokenFailureOf(tokens->refresh(first.refreshToken)).code(), unauthenticatedCode());
    EXPECT_FALSE(identity->sessionActive(sessionId));
    // The newest refresh token was never used, yet it is refused: the replay ended the whole
    // session and not just the copy that came back.
    EXPECT_EQ(tokenFailureOf(tokens->refresh(third.refreshToken)).code(), unauthenticatedCode());
    EXPECT_EQ(tokenFailureOf(tokens->verify(third.accessToken)).code(), unauthenticatedCode());

    // Covers no text, no dot, a well-formed but unknown token, and the first part of a real token
    // followed by characters that are not base64.
    for (const QString &junk : {QString(), QStringLiteral("no-dot"), QStringLiteral("abc.def"),
                                first.refreshToken.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".%%%")}) {
        EXPECT_EQ(tokenFailureOf(tokens->refresh(junk)).code(), unauthenticatedCode()) << junk.toStdString();
    }
    // A fresh sign-in is unaffected by the ended session.
    await(tokens->refresh(signIn().refreshToken));
}

TEST_F(AccessTokensTest, CredentialChecksFollowTheSignInRules)
{
    // The password given for this account is right, yet sign-in answers with the same code as for
    // an unknown address, so the reply does not reveal that the account is waiting.
    const QString pendingUid = await(identity->createPendingAccount(QStringLiteral("new@school.edu.gh"), kPassword, {}));
    ASSERT_FALSE(pendingUid.isEmpty());
    const QString disabledUid = await(identity->createAccount(QStringLiteral("gone@school.edu.gh"), kPassword, {}));
    await(identity->setDisabled(disabledUid, true));

    const QList<std::tuple<QString, QString, const char *>> cases = {
        {kEmail, QStringLiteral("wrong-1"), auth::errc::InvalidCredential},
        {QStringLiteral("nobody@school.edu.gh"), kPassword, auth::errc::InvalidCredential},
        {QStringLiteral("new@school.edu.gh"), kPassword, auth::errc::InvalidCredential},
        {QStringLiteral("gone@school.edu.gh"), kPassword, auth::errc::UserDisabled},
        {QStringLiteral("not an address"), kPassword, auth::errc::InvalidEmail},
    };
    for (const auto &[email, password, code] : cases)
        EXPECT_EQ(tokenFailureOf(tokens->signIn(email, password)).code(), QLatin1String(code)) << email.toStdString();
    // Issuing asks for no password but still looks at the account: a disabled one is refused as
    // disabled, a pending one as not found.
    EXPECT_EQ(tokenFailureOf(tokens->issue(disabledUid)).code(), QLatin1String(auth::errc::UserDisabled));
    EXPECT_EQ(tokenFailureOf(tokens->issue(pendingUid)).code(), QLatin1String(auth::errc::UserNotFound));

    // One wrong password went in above; four more hold this client back for a
    // while, the right password included.
    for (int i = 0; i < 4; ++i)
        tokenFailureOf(identity->verifyCredentials(kEmail, QStringLiteral("wrong-1")));
    // Wrong passwords through signIn and through verifyCredentials add up: one in the table plus
    // four here make five, after which the right password is refused as well.
    EXPECT_EQ(tokenFailureOf(identity->verifyCredentials(kEmail, kPassword)).code(), QLatin1String(auth::errc::TooManyRequests));
    // 900,001 ms, one past fifteen minutes, and the right password is accepted again.
    clock->advance(15 * 60 * 1000 + 1);
    EXPECT_EQ(await(identity->verifyCredentials(kEmail, kPassword)).uid, uid);
}

TEST_F(AccessTokensTest, PasswordChangeForARemoteSessionNeedsARecentProofAndEndsTheOthers)
{
    const IssuedTokens here = signIn();
    const IssuedTokens elsewhere = signIn();
    const QString sid = await(tokens->verify(here.accessToken)).sessionId;

    // Asked straight after sign-in, so the session is recent enough and the refusal is about the
    // five-character password.
    EXPECT_EQ(tokenFailureOf(identity->updatePasswordFor(uid, sid, QStringLiteral("12345"))).code(),
              QLatin1String(auth::errc::WeakPassword));
    EXPECT_EQ(tokenFailureOf(identity->updatePasswordFor(uid, QStringLiteral("not-a-session"), QStringLiteral("secret-2"))).code(),
              unauthenticatedCode());
    // Refreshing is no proof of the password.
    clock->advance(5 * 60 * 1000 + 1);
    // The sign-in is now 300,001 ms old, one past five minutes. The renewed access token is fresh,
    // but the age of the password proof is not reset by it.
    const IssuedTokens renewed = await(tokens->refresh(here.refreshToken));
    EXPECT_EQ(tokenFailureOf(identity->updatePasswordFor(uid, sid, QStringLiteral("secret-2"))).code(),
              QLatin1String(auth::errc::RequiresRecentLogin));

    EXPECT_EQ(tokenFailureOf(identity->reauthenticateFor(uid, sid, kEmail, QStringLiteral("wrong-1"))).code(),
              QLatin1String(auth::errc::WrongPassword));
    // An address that is not the account's own gives its own code, even with the right password.
    EXPECT_EQ(tokenFailureOf(identity->reauthenticateFor(uid, sid, QStringLiteral("kwame@school.edu.gh"), kPassword)).code(),
              QStringLiteral("user-mismatch"));
    // The capitals show that the address is matched without regard to case. This proof is what
    // allows the change on the next statement.
    await(identity->reauthenticateFor(uid, sid, kEmail.toUpper(), kPassword));
    await(identity->updatePasswordFor(uid, sid, QStringLiteral("secret-2")));

    // The session that made the change stays signed in.
    await(tokens->verify(renewed.accessToken));
    EXPECT_EQ(tokenFailureOf(tokens->verify(elsewhere.accessToken)).code(), unauthenticatedCode());
    EXPECT_EQ(tokenFailureOf(tokens->signIn(kEmail, kPassword)).code(), QLatin1String(auth::errc::InvalidCredential));
    await(tokens->signIn(kEmail, QStringLiteral("secret-2")));

    const AccountInfo updated = await(identity->updateProfileFor(uid, QStringLiteral("Esi B."), QStringLiteral("lorvane://p")));
    EXPECT_EQ(updated.displayName, QStringLiteral("Esi B."));
    EXPECT_EQ(updated.photoUrl, QStringLiteral("lorvane://p"));
    EXPECT_EQ(tokenFailureOf(identity->updateProfileFor(QStringLiteral("nobody"), {}, {})).code(),
              QLatin1String(auth::errc::UserNotFound));
}

TEST_F(AccessTokensTest, TheSigningKeyIsMadeOnceKeptPrivateAndCheckedWhenRead)
{
    // The data folder does not exist yet, so the call has to create it along with the key file.
    const QString file = dir.filePath(QStringLiteral("data/token.key"));
    const QByteArray made = AccessTokens::loadOrCreateKey(file);
    EXPECT_EQ(made.size(), 32);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    // Masks out the owner's bits and requires that the group and others have no access at all.
    EXPECT_EQ(QFile::permissions(file) & others, QFile::Permissions());
    // A second call reads the stored key back. A new one each time would make tokens signed before
    // a restart fail.
    EXPECT_EQ(AccessTokens::loadOrCreateKey(file), made);
    EXPECT_NE(AccessTokens::loadOrCreateKey(dir.filePath(QStringLiteral("other.key"))), made);

    // A token signed by one replica verifies on another that read the same file.
    const IssuedTokens issued = await(makeTokens(made)->signIn(kEmail, kPassword));
    await(makeTokens(AccessTokens::loadOrCreateKey(file))->verify(issued.accessToken));

    QFile damaged(file);
    // Truncation leaves just the five bytes written below, where 32 are needed.
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("short");
    damaged.close();
    try {
        AccessTokens::loadOrCreateKey(file);
        ADD_FAILURE() << "a damaged key was accepted";
    } catch (const Error &e) {
        // A damaged file is reported and not replaced with a new key, which would silently
        // invalidate the tokens already signed.
        EXPECT_EQ(e.code(), QLatin1String(lorvane::errc::Unavailable));
    }
    // The length is also checked on construction, so a 16-byte key is refused however it was
    // obtained.
    EXPECT_THROW(makeTokens(QByteArray(16, 'k')), Error);
}

// A server going down leaves checks of its clients' tokens in the pool; the
// identity service goes right after the tokens object, and must not be
// reached by them afterwards.
TEST_F(AccessTokensTest, WorkLeftInThePoolWhenTheTokensGoFailsInsteadOfReachingTheIdentityService)
{
    const IssuedTokens issued = signIn();

    // Every thread of the pool held, so that the work below waits in its queue.
    QThreadPool *pool = &lorvane::workPool();
    const int threads = pool->maxThreadCount();
    std::mutex m;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> holding{0};
    for (int i = 0; i < threads; ++i) {
        pool->start([&] {
            ++holding;
            std::unique_lock lock(m);
            // The condition covers spurious wake-ups, and also a thread that reaches the wait
            // after release was set.
            released.wait(lock, [&] { return release; });
        });
    }
    // The calls below are sure to queue only once each thread is held; a free one could finish the
    // work before the objects go.
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return holding.load() == threads; }));

    QFuture<AccessClaims> verified = tokens->verify(issued.accessToken);
    QFuture<IssuedTokens> refreshed = tokens->refresh(issued.refreshToken);
    QFuture<void> revoked = tokens->revokeAll(uid);
    // Same order as the fixture's destruction: the tokens object goes first, as it points into the
    // identity service. The three queued calls are still unfinished.
    tokens.reset();
    identity.reset();
    {
        std::lock_guard lock(m);
        // Changed under the lock, so a thread between testing the condition and going to sleep
        // cannot miss it.
        release = true;
    }
    released.notify_all();

    const QString unavailable = QString::fromLatin1(lorvane::errc::Unavailable);
    EXPECT_EQ(tokenFailureOf(verified).code(), unavailable);
    EXPECT_EQ(tokenFailureOf(refreshed).code(), unavailable);
    EXPECT_EQ(tokenFailureOf(revoked).code(), unavailable);
    // The held tasks use the mutex, the condition variable and the flags on this stack frame, so
    // all must have finished before the function returns.
    pool->waitForDone();
}

// Stands apart from the fixture, whose constructor would already have created a store in the
// present layout.
TEST(AccessTokensUpgrade, AStoreFromBeforeRemoteSessionsIsUpgradedWhenOpened)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("identity.sqlite"));
    {
        // The inner block closes this connection before the service opens the same file.
        internal::SqliteDb old(file);
        old.exec(R"(
            CREATE TABLE accounts (uid TEXT PRIMARY KEY, email TEXT NOT NULL, email_key TEXT NOT NULL UNIQUE,
                display_name TEXT NOT NULL DEFAULT '', phone TEXT NOT NULL DEFAULT '',
                photo_url TEXT NOT NULL DEFAULT '', disabled INTEGER NOT NULL DEFAULT 0,
                email_verified INTEGER NOT NULL DEFAULT 0, providers TEXT NOT NULL DEFAULT '',
                password_hash BLOB, created_at INTEGER NOT NULL, last_sign_in_at INTEGER);
            CREATE TABLE sessions (selector TEXT PRIMARY KEY, uid TEXT NOT NULL, secret_hash BLOB NOT NULL,
                created_at INTEGER NOT NULL);
            INSERT INTO accounts (uid, email, email_key, created_at) VALUES ('u1', 'a@b.co', 'a@b.co', 0);
        )");
    }
    IdentityOptions o;
    o.databaseFile = file;
    auto identity = IdentityService::open(o);
    // The account row has no password hash, so tokens are issued directly instead of by signing
    // in. The clock is left null here, and the lifetime is still 300 seconds.
    AccessTokens tokens({identity.get(), QByteArray(32, 'k'), 300, nullptr});
    const IssuedTokens issued = await(tokens.issue(QStringLiteral("u1")));
    const AccessClaims claims = await(tokens.verify(issued.accessToken));
    EXPECT_EQ(claims.uid, QStringLiteral("u1"));
    // Renewal reads and updates the session row, so it fails if the old sessions table was not
    // extended.
    await(tokens.refresh(issued.refreshToken));
    // A second opening finds the columns already there.
    IdentityService::open(o);
}

}  // namespace
