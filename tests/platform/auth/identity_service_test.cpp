/*
 * Runs one set of account, sign-in, throttling, session, password-reset and mail-policy checks
 * against the embedded file store and against PostgreSQL. The fixture installs a clock that is
 * moved by hand and, for PostgreSQL, a fresh schema before the test body opens a service, and
 * drops the schema afterwards. Services built from options() share the fixture's store, session
 * file and mail list, so a test plays a restart or a second server by opening another one. Results
 * arrive as futures: await returns the value or throws, and failureOf turns an expected Error into
 * a value to compare.
 */
#include "platform/auth/identity_service.h"
#include "platform/core/clock.h"
#include "support/test_support.h"
#include "pg_identity_support.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <sodium.h>

#include <vector>

using namespace lorvane;
using namespace lorvane::auth;
using lorvane::test::await;

namespace {

// Waits for the future and hands back the Error it throws, so that a test can compare code and
// message in one expression. If the operation succeeds, the test is marked failed and an empty
// Error is returned, and the caller carries on. Exceptions of other types pass through.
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

// The test parameter; it selects which store options() and storedBytes() work with.
enum class IdentityStore { File, Postgres };

// Every case runs on the embedded store's file and on PostgreSQL tables.
class IdentityServiceTest : public ::testing::TestWithParam<IdentityStore> {
protected:
    // Installs the clock before any service exists, so no timestamp comes from the real time. It
    // stands still until a test advances it, which lets expiry limits be tested to the
    // millisecond.
    IdentityServiceTest()
    {
        clock = std::make_shared<ManualClock>(QDateTime(QDate(2025, 3, 10), QTime(9, 0), Qt::UTC));
        scopedClock = std::make_unique<ScopedClock>(clock);
    }

    void SetUp() override
    {
        // The file store needs no preparation, and schema stays empty for it; that emptiness is
        // what TearDown goes by.
        if (!onPostgres())
            return;
        // A skip in SetUp keeps the test body from running, while TearDown still runs and finds no
        // schema to drop.
        if (identity_pg::identityTestPostgres().isEmpty())
            GTEST_SKIP() << "No PostgreSQL server given: set LORVANE_TEST_POSTGRES to a connection string.";
        schema = identity_pg::freshIdentitySchema();
    }

    // Services are locals of the test body and are gone by now, so none of them still uses the
    // tables being dropped.
    void TearDown() override
    {
        if (!schema.isEmpty())
            identity_pg::dropIdentitySchema(schema);
    }

    bool onPostgres() const { return GetParam() == IdentityStore::Postgres; }

    // What the store holds, as bytes to search for secrets kept in clear.
    QByteArray storedBytes() const
    {
        QByteArray all;
        // Whole rows are cast to text, so a password kept in clear is found whichever column holds
        // it. The line break after each row keeps a match from spanning two rows.
        if (onPostgres()) {
            for (const QByteArray &row : identity_pg::identitySchemaColumn(
                     schema, "SELECT t::text FROM accounts t UNION ALL SELECT t::text FROM sessions t "
                             "UNION ALL SELECT t::text FROM reset_tokens t"))
                all += row + '\n';
            // Fetched again by itself so that each hash also stands alone, not just inside the
            // text form of a row.
            for (const QByteArray &hash : identity_pg::identitySchemaColumn(schema, "SELECT password_hash FROM accounts"))
                all += hash + '\n';
            return all;
        }
        // The open store's recent writes are in its log.
        for (const QString &file : {options().databaseFile, options().databaseFile + QStringLiteral("-wal")}) {
            // A file that cannot be opened is passed over, because SQLite removes the log when the
            // last connection closes. The result may thus be empty, and a test that looks for the
            // absence of something should first show that known data is present.
            QFile f(file);
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }

    // Builds the same paths on each call, so all services of a test that use it meet in one store
    // and one session file. Tests that need another setup change the returned copy before opening.
    IdentityOptions options() const
    {
        IdentityOptions o;
        // The data and config folders do not exist in a new temporary directory and the fixture
        // does not make them; opening the service has to.
        o.databaseFile = dir.filePath(QStringLiteral("data/identity.sqlite"));
        if (onPostgres()) {
            o.postgres = identity_pg::identityTestPostgres();
            o.postgresSchema = schema;
        }
        o.sessionFile = dir.filePath(QStringLiteral("config/session"));
        // options() is const, yet the sink has to record mail. The cast is allowed because the
        // fixture object itself is not const. The sink keeps a pointer to the fixture, so no
        // service may outlive it.
        o.mailSink = [this](const OutgoingMail &mail) { const_cast<IdentityServiceTest *>(this)->mails.push_back(mail); };
        o.accountPageUrl = kPage;
        o.hashLimits = std::make_pair(static_cast<unsigned long long>(crypto_pwhash_OPSLIMIT_MIN),
                                      static_cast<size_t>(crypto_pwhash_MEMLIMIT_MIN));
        return o;
    }

    std::unique_ptr<IdentityService> openService() const { return IdentityService::open(options()); }

    // Waits for the account and returns its uid; if the creation is refused, the Error leaves
    // through await and fails the test.
    QString create(IdentityService &ids, const QString &email, const QString &password = QStringLiteral("secret-1"))
    {
        return await(ids.createAccount(email, password, QStringLiteral("Ama Mensah")));
    }

    // The code in the link of the last mail.
    QString lastResetCode() const
    {
        // Expects the link indented on a line of its own. The multiline option lets ^ and $ match
        // at each line of the mail instead of just at its two ends.
        static const QRegularExpression link(QStringLiteral(R"(^\s+(https://\S+)$)"),
                                             QRegularExpression::MultilineOption);
        if (mails.empty())
            return {};
        const QUrl url(link.match(mails.back().text).captured(1));
        // A link to any other page yields an empty code, so a test that checks for a non-empty
        // code checks the page as well.
        if (url.adjusted(QUrl::RemoveQuery) != kPage)
            return {};
        return QUrlQuery(url).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    }

    // Carries a port and a path, so a link that lost either of them would no longer compare equal.
    inline static const QUrl kPage{QStringLiteral("https://school.example:8443/account/password")};

    QTemporaryDir dir;
    // Name of this test's own PostgreSQL schema; empty on the file store and when the test is
    // skipped.
    QString schema;
    std::shared_ptr<ManualClock> clock;
    // Declared after clock, so it is destroyed first and the clock is still there when the
    // override ends.
    std::unique_ptr<ScopedClock> scopedClock;
    // Each message handed to the sink, oldest first; nothing is sent anywhere.
    std::vector<OutgoingMail> mails;
};

TEST_P(IdentityServiceTest, CreatedAccountSignsInWithoutChangingTheCurrentUser)
{
    auto ids = openService();
    // Set up before the account is created, so a notice wrongly raised by the creation would be
    // counted.
    QSignalSpy changes(ids.get(), &IdentityService::authStateChanged);

    const QString uid = create(*ids, QStringLiteral("Ama.Mensah@School.edu.gh"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{28}$")).match(uid).hasMatch()) << uid.toStdString();
    EXPECT_FALSE(ids->currentUser());
    // Delivers whatever is still queued, without which the count of zero below could simply be too
    // early.
    test::processEvents();
    EXPECT_EQ(changes.size(), 0);

    const AccountInfo info = await(ids->signInWithEmailAndPassword(QStringLiteral("ama.mensah@school.edu.gh"),
                                                                   QStringLiteral("secret-1")));
    EXPECT_EQ(info.uid, uid);
    EXPECT_EQ(info.email, QStringLiteral("Ama.Mensah@School.edu.gh"));  // kept as entered
    EXPECT_EQ(info.displayName, QStringLiteral("Ama Mensah"));
    EXPECT_EQ(info.providers, QStringList{QStringLiteral("password")});
    // Exact equality works because the manual clock has not moved since the account was created.
    EXPECT_EQ(info.createdAt, clock->now());
    EXPECT_EQ(info.lastSignInAt, clock->now());
    ASSERT_TRUE(ids->currentUser());
    EXPECT_EQ(ids->currentUser()->uid, uid);
    // The notice may arrive after the sign-in's own result, so the test waits for it.
    EXPECT_TRUE(test::waitUntil([&] { return changes.size() == 1; }));

    ids->signOut();
    EXPECT_FALSE(ids->currentUser());
    EXPECT_TRUE(test::waitUntil([&] { return changes.size() == 2; }));
    ids->signOut();  // nothing to end: no second change
    test::processEvents();
    EXPECT_EQ(changes.size(), 2);
}

TEST_P(IdentityServiceTest, CreateAccountRefusesBadInput)
{
    auto ids = openService();
    // Gives the first case something to collide with; it repeats this address in capitals and has
    // to be refused as a duplicate.
    create(*ids, QStringLiteral("kofi@school.edu.gh"));
    struct Case {
        const char *email;
        const char *password;
        const char *code;
        const char *message;  // nullptr = any
    };
    // The password cases stop at five characters, one below the shortest accepted length. An
    // address with a leading space is refused, not trimmed.
    const Case cases[] = {
        {"KOFI@school.edu.gh", "secret-2", "email-already-in-use", "EMAIL_EXISTS"},
        {"not-an-address", "secret-2", "invalid-email", nullptr},
        {"kofi@", "secret-2", "invalid-email", nullptr},
        {" kofi2@school.edu.gh", "secret-2", "invalid-email", nullptr},
        {"", "secret-2", "invalid-email", nullptr},
        {"esi@school.edu.gh", "12345", "weak-password", nullptr},
        {"esi@school.edu.gh", "", "weak-password", nullptr},
    };
    // The refused attempts may leave nothing behind: the last line of the test creates an account
    // at an address that was refused twice here for its password.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.email);
        const Error e = failureOf(ids->createAccount(QString::fromUtf8(c.email), QString::fromUtf8(c.password), {}));
        EXPECT_EQ(e.code(), QString::fromUtf8(c.code));
        if (c.message) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
    // Exactly six characters is enough.
    EXPECT_FALSE(create(*ids, QStringLiteral("esi@school.edu.gh"), QStringLiteral("123456")).isEmpty());
}

TEST_P(IdentityServiceTest, SignInFailuresCarryTheirCodes)
{
    auto ids = openService();
    const QString uid = create(*ids, QStringLiteral("yaw@school.edu.gh"));
    // Signing in to this account later uses its correct password, so the refusal comes from the
    // unfinished registration.
    await(ids->createPendingAccount(QStringLiteral("pending@school.edu.gh"), QStringLiteral("secret-1"), {}));

    // A wrong password, an unknown address and an account whose registration
    // has not finished all get the same answer.
    const char *const strangers[][2] = {
        {"yaw@school.edu.gh", "secret-2"},
        {"nobody@school.edu.gh", "x"},
        {"pending@school.edu.gh", "secret-1"},
    };
    // The message is compared along with the code, since a difference in wording would also tell
    // the three situations apart.
    for (const auto &[email, password] : strangers) {
        SCOPED_TRACE(email);
        const Error e = failureOf(ids->signInWithEmailAndPassword(QString::fromUtf8(email), QString::fromUtf8(password)));
        EXPECT_EQ(e.code(), QStringLiteral("invalid-credential"));
        EXPECT_EQ(e.message(), QStringLiteral("The e-mail address or password is incorrect."));
    }
    // A malformed address gets its own code, which reveals nothing about who has an account.
    EXPECT_EQ(failureOf(ids->signInWithEmailAndPassword(QStringLiteral("yaw"), QStringLiteral("x"))).code(),
              QStringLiteral("invalid-email"));

    await(ids->setDisabled(uid, true));
    EXPECT_TRUE(ids->accountByUid(uid)->disabled);
    // The order of the checks matters: the password is judged first and the disabled state is told
    // only to someone who knew it. The right password gives "user-disabled", a wrong one
    // "invalid-credential". The two wrong passwords used for this address stay well below the five
    // that start the throttle.
    EXPECT_EQ(failureOf(ids->signInWithEmailAndPassword(QStringLiteral("yaw@school.edu.gh"), QStringLiteral("secret-1")))
                  .code(),
              QStringLiteral("user-disabled"));
    // A disabled account does not tell a stranger that it exists but is disabled.
    EXPECT_EQ(failureOf(ids->signInWithEmailAndPassword(QStringLiteral("yaw@school.edu.gh"), QStringLiteral("guess-1")))
                  .code(),
              QStringLiteral("invalid-credential"));
    EXPECT_FALSE(ids->currentUser());

    // Enabling the account again brings it back with its old password.
    await(ids->setDisabled(uid, false));
    EXPECT_EQ(await(ids->signInWithEmailAndPassword(QStringLiteral("yaw@school.edu.gh"), QStringLiteral("secret-1"))).uid,
              uid);
    EXPECT_EQ(failureOf(ids->setDisabled(QStringLiteral("no-such-uid"), true)).code(), QStringLiteral("user-not-found"));
}

// Covers an account made for someone else: it holds its address at once, but signing in needs a
// password chosen through a code.
TEST_P(IdentityServiceTest, AnAccountWithoutAPasswordOpensOnlyWithAResetCode)
{
    auto ids = openService();
    const QString uid =
        await(ids->createAccountWithoutPassword(QStringLiteral("Efua@School.edu.gh"), QStringLiteral("Efua Owusu")));
    EXPECT_EQ(ids->accountByUid(uid)->email, QStringLiteral("Efua@School.edu.gh"));
    // No password at all, an empty one included, opens it.
    for (const char *guess : {"", "secret-1", "Efua@School.edu.gh"}) {
        SCOPED_TRACE(guess);
        EXPECT_EQ(failureOf(ids->signInWithEmailAndPassword(QStringLiteral("efua@school.edu.gh"), QString::fromUtf8(guess)))
                      .code(),
                  QStringLiteral("invalid-credential"));
    }
    // An account without a password still occupies its address, and letter case does not get round
    // that.
    EXPECT_EQ(failureOf(ids->createAccountWithoutPassword(QStringLiteral("EFUA@school.edu.gh"), {})).code(),
              QStringLiteral("email-already-in-use"));
    EXPECT_EQ(failureOf(ids->createAccountWithoutPassword(QStringLiteral("efua"), {})).code(),
              QStringLiteral("invalid-email"));

    // Confirming the code sets the first password, so the reset path has to work where there was
    // no earlier hash to replace.
    await(ids->confirmPasswordReset(ids->issuePasswordResetToken(uid, kNewAccountCodeLifetimeMs),
                                    QStringLiteral("chosen-1")));
    EXPECT_EQ(await(ids->signInWithEmailAndPassword(QStringLiteral("efua@school.edu.gh"), QStringLiteral("chosen-1"))).uid,
              uid);
}

// The throttle counts wrong guesses for each pair of address and client. Five are answered as
// usual, the sixth attempt has to wait, and each wrong guess made after a wait doubles the next
// one.
TEST_P(IdentityServiceTest, WrongPasswordsSlowTheGuessingClientWithGrowingDelays)
{
    auto ids = openService();
    create(*ids, QStringLiteral("efua@school.edu.gh"));
    create(*ids, QStringLiteral("other@school.edu.gh"));
    const QString stranger = QStringLiteral("192.0.2.7");
    // Reduces an attempt to one word, "ok" or the error code, so that a sequence of attempts can
    // be compared line by line.
    const auto attempt = [&](const char *email, const char *password, const QString &client) {
        try {
            await(ids->verifyCredentials(QString::fromUtf8(email), QString::fromUtf8(password), client));
            return QStringLiteral("ok");
        } catch (const Error &e) {
            return e.code();
        }
    };

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(attempt("efua@school.edu.gh", "wrong-guess", stranger), QStringLiteral("invalid-credential"));
    // The stranger now waits, even with the right password and whatever the
    // letter case of the address, so the wait tells nothing about a guess.
    EXPECT_EQ(attempt("EFUA@school.edu.gh", "secret-1", stranger), QStringLiteral("too-many-requests"));
    // The owner at another computer is not kept out, nor are other accounts.
    EXPECT_EQ(attempt("efua@school.edu.gh", "secret-1", QStringLiteral("10.0.0.5")), QStringLiteral("ok"));
    // Same client, different account: the client as such is not blocked.
    EXPECT_EQ(attempt("other@school.edu.gh", "secret-1", stranger), QStringLiteral("ok"));

    // Each further wrong guess doubles the wait: 30 s, then 60 s, then 120 s.
    for (const qint64 waitMs : {30'000, 60'000, 120'000}) {
        SCOPED_TRACE(waitMs);
        // For the 30 s wait this stops at 29 s, where the attempt is still held off. One more
        // second reaches exactly 30 s and the guess is judged again. The attempt made at 29 s must
        // not lengthen the wait, or the one at 30 s would be held off too.
        clock->advance(waitMs - 1000);
        EXPECT_EQ(attempt("efua@school.edu.gh", "wrong-guess", stranger), QStringLiteral("too-many-requests"));
        clock->advance(1000);
        EXPECT_EQ(attempt("efua@school.edu.gh", "wrong-guess", stranger), QStringLiteral("invalid-credential"));
    }
    // Once the wait is over the right password works, and the count starts again.
    clock->advance(240'000);
    // The third wrong guess in the loop doubled the wait to 240 s, and the clock has just moved by
    // exactly that.
    EXPECT_EQ(attempt("efua@school.edu.gh", "secret-1", stranger), QStringLiteral("ok"));
    // Four wrong guesses are one short of the limit. They are all answered only because the
    // success before them cleared the count; with the eight earlier failures still counted, the
    // first of these would already have to wait.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(attempt("efua@school.edu.gh", "wrong-guess", stranger), QStringLiteral("invalid-credential"));
    EXPECT_EQ(attempt("efua@school.edu.gh", "secret-1", stranger), QStringLiteral("ok"));

    // Guessing at an address without an account is throttled the same way, so
    // the throttle tells no more than the answers do.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(attempt("ghost@school.edu.gh", "wrong-guess", stranger), QStringLiteral("invalid-credential"));
    // The sixth guess is held off although there is no account, so the count cannot be kept on
    // accounts alone.
    EXPECT_EQ(attempt("ghost@school.edu.gh", "wrong-guess", stranger), QStringLiteral("too-many-requests"));

    // The program's own sign-in (one computer, one client) follows the same rules.
    for (int i = 0; i < 5; ++i) {
        // This call names no client, and its failures are counted apart from those of the stranger
        // used above.
        EXPECT_EQ(failureOf(ids->signInWithEmailAndPassword(QStringLiteral("other@school.edu.gh"),
                                                            QStringLiteral("wrong-guess")))
                      .code(),
                  QStringLiteral("invalid-credential"));
    }
    // The password is right this time, which shows that the wait comes before any judgement of it.
    const Error held =
        failureOf(ids->signInWithEmailAndPassword(QStringLiteral("other@school.edu.gh"), QStringLiteral("secret-1")));
    EXPECT_EQ(held.code(), QStringLiteral("too-many-requests"));
    EXPECT_EQ(held.message(), QStringLiteral("Too many failed sign-in attempts. Please try again later."));
    // Exactly the first wait after five failures; the attempt at the boundary is let through.
    clock->advance(30'000);
    EXPECT_EQ(await(ids->signInWithEmailAndPassword(QStringLiteral("other@school.edu.gh"), QStringLiteral("secret-1")))
                  .email,
              QStringLiteral("other@school.edu.gh"));
}

TEST_P(IdentityServiceTest, RacingWrongPasswordsNeverGetPastTheLimit)
{
    // Two services on one store stand for two server replicas sharing it.
    auto first = openService();
    auto second = openService();
    create(*first, QStringLiteral("kwame@school.edu.gh"));
    const QString client = QStringLiteral("198.51.100.4");

    // The futures are collected without waiting, so that checks on both services can overlap.
    // Awaiting each one in the loop would test nothing but a plain sequence.
    QList<QFuture<AccountInfo>> attempts;
    for (int i = 0; i < 40; ++i) {
        // Even numbers go to the first service and odd ones to the second, 20 attempts each.
        IdentityService &replica = i % 2 ? *second : *first;
        attempts.append(replica.verifyCredentials(QStringLiteral("kwame@school.edu.gh"),
                                                  QStringLiteral("guess-%1").arg(i), client));
    }
    int checked = 0;
    int throttled = 0;
    for (QFuture<AccountInfo> &attempt : attempts) {
        const QString code = failureOf(attempt).code();
        // Adds 1 when the code matches and 0 otherwise; an attempt with any other code would leave
        // the two sums short of 40.
        checked += code == QLatin1String("invalid-credential");
        throttled += code == QLatin1String("too-many-requests");
    }
    // Five judged and 35 held off, however the attempts interleave. If a service read the count,
    // checked the password and only then stored the failure, several attempts could see the same
    // low count and more than five would get through.
    EXPECT_EQ(checked, 5);
    EXPECT_EQ(throttled, 35);
    // The count is the store's, not one replica's.
    EXPECT_EQ(failureOf(first->verifyCredentials(QStringLiteral("kwame@school.edu.gh"), QStringLiteral("secret-1"),
                                                 client))
                  .code(),
              QStringLiteral("too-many-requests"));
    // The right password from another client still works, so the race has not locked the account
    // itself.
    EXPECT_EQ(await(second->verifyCredentials(QStringLiteral("kwame@school.edu.gh"), QStringLiteral("secret-1"),
                                              QStringLiteral("198.51.100.5")))
                  .email,
              QStringLiteral("kwame@school.edu.gh"));
}

// A pending account reserves its address while a registration is unfinished. It then goes one of
// two ways: activated, it becomes an ordinary account; removed, it gives the address back.
TEST_P(IdentityServiceTest, APendingAccountHoldsItsAddressUntilActivatedOrRemoved)
{
    auto ids = openService();
    const QString uid = await(ids->createPendingAccount(QStringLiteral("head@school.edu.gh"), QStringLiteral("secret-1"),
                                                        QStringLiteral("Akosua Darko")));
    ASSERT_TRUE(ids->accountByEmail(QStringLiteral("HEAD@school.edu.gh")));
    EXPECT_TRUE(ids->accountByEmail(QStringLiteral("head@school.edu.gh"))->pending);
    // The reservation counts against ordinary creation too, not just against other pending
    // accounts.
    EXPECT_EQ(failureOf(ids->createAccount(QStringLiteral("head@school.edu.gh"), QStringLiteral("secret-2"), {})).code(),
              QStringLiteral("email-already-in-use"));
    // No reset mail goes to it (the answer is the one every address gets).
    await(ids->sendPasswordResetEmail(QStringLiteral("head@school.edu.gh")));
    EXPECT_TRUE(mails.empty());
    // Asserted, not merely expected: constFirst() on an empty list is undefined behaviour.
    ASSERT_EQ(ids->pendingAccounts().size(), 1);
    EXPECT_EQ(ids->pendingAccounts().constFirst().uid, uid);

    // Activated, it signs in and can no longer be removed as pending.
    await(ids->activateAccount(uid));
    EXPECT_TRUE(ids->pendingAccounts().isEmpty());
    // Answers false instead of failing when the account is no longer pending, and leaves it alone,
    // as the sign-in after it shows. A late clean-up therefore cannot delete an account that has
    // been activated meanwhile.
    EXPECT_FALSE(await(ids->removePendingAccount(uid)));
    EXPECT_EQ(await(ids->signInWithEmailAndPassword(QStringLiteral("head@school.edu.gh"), QStringLiteral("secret-1"))).uid,
              uid);

    // A pending account removed frees its address.
    const QString other = await(ids->createPendingAccount(QStringLiteral("bursar@school.edu.gh"), QStringLiteral("secret-1"), {}));
    EXPECT_TRUE(await(ids->removePendingAccount(other)));
    EXPECT_FALSE(ids->accountByEmail(QStringLiteral("bursar@school.edu.gh")));
    // Once removed, the uid is gone for good; a late activation gets an error and does not revive
    // the account.
    EXPECT_EQ(failureOf(ids->activateAccount(other)).code(), QStringLiteral("user-not-found"));
    EXPECT_FALSE(create(*ids, QStringLiteral("bursar@school.edu.gh")).isEmpty());
}

TEST_P(IdentityServiceTest, TheStoreAndTheSessionAreKeptToTheUserAndRepairedAtOpen)
{
    if (onPostgres())
        GTEST_SKIP() << "The shared store is no file of the data folder.";
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The owner's rights plus reading for group and others, the loosened state that the second
    // opening has to tighten again.
    const QFileDevice::Permissions shared = ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QString db = options().databaseFile;
    {
        // The checks stay inside this block because the -wal and -shm files exist while the
        // database is open and normally vanish when the last connection closes.
        auto ids = openService();
        create(*ids, QStringLiteral("kojo@school.edu.gh"));
        await(ids->signInWithEmailAndPassword(QStringLiteral("kojo@school.edu.gh"), QStringLiteral("secret-1")));
        for (const QString &file : {db, db + "-wal", db + "-shm", options().sessionFile}) {
            SCOPED_TRACE(file.toStdString());
            ASSERT_TRUE(QFile::exists(file));
            EXPECT_EQ(QFile::permissions(file) & ~QFileDevice::Permissions(0x0F00), ownerOnly);
            // Files left readable by an older version are repaired at the next open.
            QFile::setPermissions(file, shared);
        }
    }
    auto ids = openService();
    // The loosened session file is repaired and still used, not thrown away.
    ASSERT_TRUE(ids->currentUser());
    for (const QString &file : {db, db + "-wal", db + "-shm", options().sessionFile}) {
        SCOPED_TRACE(file.toStdString());
        // The two side files need not exist again right after opening, so they are checked only
        // when present.
        if (QFile::exists(file)) {
            EXPECT_EQ(QFile::permissions(file) & ~QFileDevice::Permissions(0x0F00), ownerOnly);
        }
    }
}

// Each block closes its service at the brace, so the next opening starts from what is on disk, as
// after a restart of the program.
TEST_P(IdentityServiceTest, SessionSurvivesRestartButNotSignOutOrDisabling)
{
    QString uid;
    {
        auto ids = openService();
        uid = create(*ids, QStringLiteral("kwame@school.edu.gh"), QStringLiteral("p4ssword-kwame"));
        await(ids->signInWithEmailAndPassword(QStringLiteral("kwame@school.edu.gh"), QStringLiteral("p4ssword-kwame")));
    }
    const QString sessionFile = options().sessionFile;
    ASSERT_TRUE(QFile::exists(sessionFile));
    // Neither group nor others may have any right; whoever can read this file could take over the
    // session.
    EXPECT_EQ(QFile::permissions(sessionFile) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                                 | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // Neither the session file nor the store holds the password in clear.
    {
        QFile f(sessionFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("p4ssword-kwame"));
        const QByteArray stored = storedBytes();
        // Has to come before the check for absence, which would also hold if the store could not
        // be read and came back empty.
        EXPECT_TRUE(stored.contains("kwame@school.edu.gh")) << "the store was read";
        EXPECT_FALSE(stored.contains("p4ssword-kwame"));
    }
    {
        auto ids = openService();
        ASSERT_TRUE(ids->currentUser());
        EXPECT_EQ(ids->currentUser()->uid, uid);
        ids->signOut();
    }
    // Signing out deletes the saved session and does not merely forget it in memory.
    EXPECT_FALSE(QFile::exists(sessionFile));
    EXPECT_FALSE(openService()->currentUser());

    // A forged or stale session file is ignored and removed.
    {
        auto ids = openService();
        await(ids->signInWithEmailAndPassword(QStringLiteral("kwame@school.edu.gh"), QStringLiteral("p4ssword-kwame")));
    }
    QFile f(sessionFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray token = f.readAll();
    f.close();
    QByteArray forged = token;
    // Changes one character and keeps the length. An 'A' becomes 'B' and anything else becomes
    // 'A', so the result differs from the real token whatever stood there.
    forged[forged.size() - 2] = forged[forged.size() - 2] == 'A' ? 'B' : 'A';
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(forged);
    f.close();
    // Opening a service is enough to judge the file: the forged token signs nobody in, and the
    // file is gone afterwards.
    EXPECT_FALSE(openService()->currentUser());
    EXPECT_FALSE(QFile::exists(sessionFile));

    // Disabling the account revokes its saved sessions.
    {
        auto ids = openService();
        await(ids->signInWithEmailAndPassword(QStringLiteral("kwame@school.edu.gh"), QStringLiteral("p4ssword-kwame")));
    }
    {
        // Restores the session saved in the block before, so the account disabled next is this
        // service's own current user.
        auto admin = openService();
        ASSERT_TRUE(admin->currentUser());
        QSignalSpy changes(admin.get(), &IdentityService::authStateChanged);
        await(admin->setDisabled(uid, true));
        // The running service drops its user as soon as the account is disabled, without waiting
        // for a restart, and announces it once.
        EXPECT_FALSE(admin->currentUser());
        EXPECT_TRUE(test::waitUntil([&] { return changes.size() == 1; }));
        // Enabled again before the last check. Otherwise the missing user there could be explained
        // by the account still being disabled, and not by its sessions having been revoked.
        await(admin->setDisabled(uid, false));
    }
    EXPECT_FALSE(openService()->currentUser());
}

// The cost settings are part of the stored hash, so a password hashed under older limits can still
// be checked. The test raises the limits, signs in and looks for a new hash made with the higher
// cost.
TEST_P(IdentityServiceTest, PasswordsAreStoredAsArgon2idAndUpgradedAtSignIn)
{
    const QString password = QStringLiteral("upgrade-me");
    {
        auto ids = openService();
        create(*ids, QStringLiteral("abena@school.edu.gh"), password);
    }
    // Cuts out the text from the first "$argon2id$" up to the next zero byte. The zero byte added
    // at the end guarantees that there is one to find. Returns an empty array when there is no
    // such hash.
    const auto storedHash = [&] {
        const QByteArray all = storedBytes() + '\0';
        const qsizetype at = all.indexOf("$argon2id$");
        return at < 0 ? QByteArray() : all.mid(at, all.indexOf('\0', at) - at);
    };
    // Read after the service is closed, when the store's log has been folded into the file.
    const QByteArray before = storedHash();
    ASSERT_FALSE(before.isEmpty()) << "the hash names its algorithm";
    // The m value counts KiB: libsodium's minimum of 8192 bytes shows as m=8.
    EXPECT_TRUE(before.contains("m=8,")) << before.toStdString();  // the cheap test limits

    IdentityOptions stronger = options();
    // One more pass than the minimum of 1 and twice the memory, so the new hash has to read
    // m=16,t=2.
    stronger.hashLimits = std::make_pair(static_cast<unsigned long long>(crypto_pwhash_OPSLIMIT_MIN + 1),
                                         static_cast<size_t>(crypto_pwhash_MEMLIMIT_MIN * 2));
    {
        auto ids = IdentityService::open(stronger);
        // A hash cannot be strengthened by itself; sign-in is a moment when the plain password is
        // at hand to be hashed again.
        await(ids->signInWithEmailAndPassword(QStringLiteral("abena@school.edu.gh"), password));
    }
    const QByteArray after = storedHash();
    EXPECT_TRUE(after.contains("m=16,t=2")) << after.toStdString();
    // A second sign-in under the new limits shows that the replacement hash really belongs to the
    // same password.
    auto ids = IdentityService::open(stronger);
    EXPECT_EQ(await(ids->signInWithEmailAndPassword(QStringLiteral("abena@school.edu.gh"), password)).email,
              QStringLiteral("abena@school.edu.gh"));
}

TEST_P(IdentityServiceTest, ResetCodeWorksOnceAndForAnHour)
{
    auto ids = openService();
    const QString uid = create(*ids, QStringLiteral("akosua@school.edu.gh"));

    // Asked for with different capitals, while the mail goes to the address as the account holds
    // it.
    await(ids->sendPasswordResetEmail(QStringLiteral("Akosua@School.edu.gh")));
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, QStringLiteral("akosua@school.edu.gh"));
    const QString code = lastResetCode();
    ASSERT_FALSE(code.isEmpty()) << mails[0].text.toStdString();
    // Only a hash of the code is kept.
    {
        const QByteArray stored = storedBytes();
        EXPECT_TRUE(stored.contains("akosua@school.edu.gh")) << "the store was read";
        // A code has two parts joined by a dot. The part after the dot is the one that must not
        // appear in the store; the part before it is not searched for.
        EXPECT_FALSE(stored.contains(code.section(QLatin1Char('.'), 1).toLatin1()));
    }

    // The new password is checked before the code is spent, so someone who picks a weak one can
    // try again with the same link.
    EXPECT_EQ(failureOf(ids->confirmPasswordReset(code, QStringLiteral("short"))).code(), QStringLiteral("weak-password"));
    await(ids->confirmPasswordReset(code, QStringLiteral("brand-new-1")));  // the weak attempt did not use it up
    EXPECT_EQ(failureOf(ids->confirmPasswordReset(code, QStringLiteral("brand-new-2"))).code(),
              QStringLiteral("invalid-action-code"));
    EXPECT_EQ(failureOf(ids->signInWithEmailAndPassword(QStringLiteral("akosua@school.edu.gh"), QStringLiteral("secret-1")))
                  .code(),
              QStringLiteral("invalid-credential"));
    EXPECT_EQ(await(ids->signInWithEmailAndPassword(QStringLiteral("akosua@school.edu.gh"), QStringLiteral("brand-new-1")))
                  .uid,
              uid);
    // Using a code sent by mail shows that the person reads that mailbox, so the address now
    // counts as verified.
    EXPECT_TRUE(ids->currentUser()->emailVerified);

    // A code older than an hour is refused; a newer code replaces an older one.
    const QString old = ids->issuePasswordResetToken(uid);
    // Issued at the same clock time as the one before, so that one is refused for having been
    // replaced and not for its age. It gets the "invalid" code, while a code past its hour gets
    // "expired".
    const QString expiring = ids->issuePasswordResetToken(uid);
    EXPECT_EQ(failureOf(ids->confirmPasswordReset(old, QStringLiteral("brand-new-3"))).code(),
              QStringLiteral("invalid-action-code"));
    // One hour and one millisecond, just past the limit.
    clock->advance(60 * 60 * 1000 + 1);
    EXPECT_EQ(failureOf(ids->confirmPasswordReset(expiring, QStringLiteral("brand-new-3"))).code(),
              QStringLiteral("expired-action-code"));
    // Empty text, no dot, parts that match nothing and two empty parts all end in the same error.
    for (const char *garbage : {"", "nonsense", "abc.def", "."}) {
        EXPECT_EQ(failureOf(ids->confirmPasswordReset(QString::fromUtf8(garbage), QStringLiteral("brand-new-3"))).code(),
                  QStringLiteral("invalid-action-code"))
            << garbage;
    }
    // Issuing a code returns it directly and not through a future, so the error is thrown by the
    // call itself and failureOf does not apply.
    EXPECT_THROW(ids->issuePasswordResetToken(QStringLiteral("no-such-uid")), Error);

    // A new account's code lasts a week, and tells the page whose account it is.
    const QString welcome = ids->issuePasswordResetToken(uid, kNewAccountCodeLifetimeMs);
    EXPECT_EQ(ids->accountPageLink(welcome),
              QUrl(kPage.toString() + QStringLiteral("?code=") + welcome));
    // A second before the seven days are up the code still works; the 1001 ms added next put the
    // clock one millisecond past the end.
    clock->advance(7LL * 24 * 60 * 60 * 1000 - 1000);
    EXPECT_EQ(ids->accountForCode(welcome), QStringLiteral("akosua@school.edu.gh"));
    clock->advance(1001);
    EXPECT_THROW(ids->accountForCode(welcome), Error);
    for (const char *garbage : {"", "nonsense", "abc.def", "."})
        EXPECT_THROW(ids->accountForCode(QString::fromUtf8(garbage)), Error) << garbage;
}

TEST_P(IdentityServiceTest, AResetMailIsSentWhileQtsGlobalPoolIsBusy)
{
    auto ids = openService();
    create(*ids, QStringLiteral("kojo@school.edu.gh"));
    // Stays in force until the end of the test. The mail therefore has to go out without a free
    // thread of the global pool, and the 30-second limit on the wait turns a hang into a failure.
    const test::GlobalPoolHeld held;
    await(ids->sendPasswordResetEmail(QStringLiteral("kojo@school.edu.gh")), std::chrono::seconds(30));
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, QStringLiteral("kojo@school.edu.gh"));
}

TEST_P(IdentityServiceTest, ResetMailAnswersAlikeForAddressesWithAndWithoutAccounts)
{
    auto ids = openService();
    const QString uid = create(*ids, QStringLiteral("kojo@school.edu.gh"));
    const QString disabled = create(*ids, QStringLiteral("gone@school.edu.gh"));
    await(ids->setDisabled(disabled, true));
    for (const char *address : {"ghost@school.edu.gh", "gone@school.edu.gh"}) {
        // An unknown and a disabled account get the same answer as a real delivery. That nothing
        // was sent shows only in the list of mails, which the caller cannot see.
        EXPECT_EQ(await(ids->sendPasswordResetEmail(QString::fromUtf8(address))), MailDelivery::Sending) << address;
    }
    EXPECT_TRUE(mails.empty());
    // A malformed address may be refused openly, since that depends on its form alone.
    EXPECT_EQ(failureOf(ids->sendPasswordResetEmail(QStringLiteral("kojo"))).code(), QStringLiteral("invalid-email"));

    // Without a mail service the caller is told the mail only waits in the queue.
    IdentityOptions queued = options();
    // The changed answer applies whether or not the address has an account, so it gives nothing
    // away either. The message for the real account still reaches the sink, hence one mail in the
    // end.
    queued.mailQueuedOnly = true;
    auto waiting = IdentityService::open(queued);
    EXPECT_EQ(await(waiting->sendPasswordResetEmail(QStringLiteral("kojo@school.edu.gh"))), MailDelivery::QueuedOnly);
    EXPECT_EQ(await(waiting->sendPasswordResetEmail(QStringLiteral("ghost@school.edu.gh"))), MailDelivery::QueuedOnly);
    EXPECT_EQ(mails.size(), 1u);

    IdentityOptions noMail = options();
    // With no sink at all the request fails at once instead of promising a mail that cannot be
    // sent.
    noMail.mailSink = nullptr;
    EXPECT_EQ(failureOf(IdentityService::open(noMail)->sendPasswordResetEmail(QStringLiteral("kojo@school.edu.gh"))).code(),
              QStringLiteral("unavailable"));

    // A sink that cannot queue the message fails the call.
    IdentityOptions broken = options();
    // What the sink throws reaches the caller through the future with its message intact.
    broken.mailSink = [](const OutgoingMail &) { throw Error(QStringLiteral("unavailable"), QStringLiteral("outbox full")); };
    EXPECT_EQ(failureOf(IdentityService::open(broken)->sendPasswordResetEmail(QStringLiteral("kojo@school.edu.gh")))
                  .message(),
              QStringLiteral("outbox full"));
    Q_UNUSED(uid);
}

TEST_P(IdentityServiceTest, TheResetPolicyDecidesWhoMayAskForWhom)
{
    IdentityOptions judged = options();
    QList<std::pair<QString, QString>> asked;
    // Stands in for the rule of the surrounding program: "student" is refused, "admin" may send,
    // and anyone else gets an answer without a mail. Each question is noted in asked, which is
    // declared before the service and so outlives it.
    judged.resetMailPolicy = [&asked](const QString &caller, const QString &target) {
        asked.append({caller, target});
        if (caller == QLatin1String("student"))
            return QtFuture::makeReadyFuture(ResetMailDecision::Refuse);
        return QtFuture::makeReadyFuture(caller == QLatin1String("admin") ? ResetMailDecision::Send
                                                                          : ResetMailDecision::AnswerOnly);
    };
    auto ids = IdentityService::open(judged);
    const QString uid = create(*ids, QStringLiteral("esi@school.edu.gh"));
    const QString esi = QStringLiteral("esi@school.edu.gh");

    EXPECT_EQ(failureOf(ids->sendPasswordResetEmailFor(QStringLiteral("student"), esi)).code(),
              QStringLiteral("permission-denied"));
    // This policy would give an empty caller AnswerOnly, so the refusal comes from the service
    // itself.
    EXPECT_EQ(failureOf(ids->sendPasswordResetEmailFor(QString(), esi)).code(), QStringLiteral("permission-denied"))
        << "nobody signed in";
    // The caller sees the same result as for a mail that really goes out, so the answer does not
    // show that the policy held it back.
    EXPECT_EQ(await(ids->sendPasswordResetEmailFor(QStringLiteral("other-school"), esi)), MailDelivery::Sending);
    EXPECT_TRUE(mails.empty()) << "answered, not sent";
    EXPECT_EQ(await(ids->sendPasswordResetEmailFor(QStringLiteral("admin"), esi)), MailDelivery::Sending);
    EXPECT_EQ(mails.size(), 1u);
    EXPECT_FALSE(lastResetCode().isEmpty()) << mails.back().text.toStdString();
    // The policy sees the account, or nothing for an address without one.
    await(ids->sendPasswordResetEmailFor(QStringLiteral("admin"), QStringLiteral("ghost@school.edu.gh")));
    // An address without an account reaches the policy with an empty target, so the policy is
    // consulted in that case too.
    EXPECT_EQ(asked.last(), std::make_pair(QStringLiteral("admin"), QString()));
    EXPECT_EQ(asked[0].second, uid);
    // Even a decision to send produces no mail when there is no account to send it to.
    EXPECT_EQ(mails.size(), 1u);
}

// Changing a password needs a sign-in or a reauthentication at most five minutes old. The test
// walks up to that limit, goes over it, and then renews the proof in a restored session.
TEST_P(IdentityServiceTest, PasswordChangeNeedsARecentSignIn)
{
    EXPECT_EQ(failureOf(openService()->updatePassword(QStringLiteral("whatever-1"))).code(), QStringLiteral("no-user"));
    // The temporary service lives until the end of the whole expression, so it is still open while
    // failureOf waits for the result.
    EXPECT_EQ(failureOf(openService()->reauthenticate(QStringLiteral("a@b.co"), QStringLiteral("x"))).code(),
              QStringLiteral("no-user"));
    {
        auto ids = openService();
        create(*ids, QStringLiteral("adwoa@school.edu.gh"));
        await(ids->signInWithEmailAndPassword(QStringLiteral("adwoa@school.edu.gh"), QStringLiteral("secret-1")));
        clock->advance(5 * 60 * 1000);
        await(ids->updatePassword(QStringLiteral("secret-2")));  // exactly five minutes is still recent
        // A single millisecond over the limit is refused, which also shows that the password
        // change just made did not start a new five minutes.
        clock->advance(1);
        EXPECT_EQ(failureOf(ids->updatePassword(QStringLiteral("secret-3"))).code(),
                  QStringLiteral("requires-recent-login"));
    }
    // A restored session has not proved the password yet.
    auto ids = openService();
    // The session saved at sign-in outlives the password change made in it.
    ASSERT_TRUE(ids->currentUser());
    EXPECT_EQ(failureOf(ids->updatePassword(QStringLiteral("secret-3"))).code(), QStringLiteral("requires-recent-login"));
    // The first password was replaced in the block above, so it counts as wrong here.
    EXPECT_EQ(failureOf(ids->reauthenticate(QStringLiteral("adwoa@school.edu.gh"), QStringLiteral("secret-1"))).code(),
              QStringLiteral("wrong-password"));
    // The password is the current one but the address belongs to someone else; reauthentication
    // confirms the present user and cannot switch to another.
    EXPECT_EQ(failureOf(ids->reauthenticate(QStringLiteral("someone@school.edu.gh"), QStringLiteral("secret-2"))).code(),
              QStringLiteral("user-mismatch"));
    await(ids->reauthenticate(QStringLiteral("ADWOA@school.edu.gh"), QStringLiteral("secret-2")));
    // The weak password is refused without using up the fresh proof, and the next line changes the
    // password without another reauthentication.
    EXPECT_EQ(failureOf(ids->updatePassword(QStringLiteral("12345"))).code(), QStringLiteral("weak-password"));
    await(ids->updatePassword(QStringLiteral("secret-3")));
    ids->signOut();
    // A refused sign-in would throw here and fail the test, so no further check is needed.
    await(ids->signInWithEmailAndPassword(QStringLiteral("adwoa@school.edu.gh"), QStringLiteral("secret-3")));
}

TEST_P(IdentityServiceTest, ProfileUpdateAndDeletion)
{
    auto ids = openService();
    EXPECT_EQ(failureOf(ids->updateProfile(QStringLiteral("X"), {})).code(), QStringLiteral("no-user"));
    const QString uid = create(*ids, QStringLiteral("nana@school.edu.gh"));
    create(*ids, QStringLiteral("other@school.edu.gh"));
    await(ids->signInWithEmailAndPassword(QStringLiteral("nana@school.edu.gh"), QStringLiteral("secret-1")));
    await(ids->updateProfile(QStringLiteral("Nana Yeboah"), QStringLiteral("lorvane-storage://users/a.png")));
    EXPECT_EQ(ids->currentUser()->displayName, QStringLiteral("Nana Yeboah"));
    // Read back from the store through another spelling of the address, so the change is shown to
    // have been saved and not just kept in the current user.
    EXPECT_EQ(ids->accountByEmail(QStringLiteral("NANA@school.edu.gh"))->photoUrl,
              QStringLiteral("lorvane-storage://users/a.png"));

    // The sign-in's notice has to be delivered before the spy exists, or it would be counted with
    // the one from the deletion.
    test::processEvents();  // the sign-in's own notice
    QSignalSpy changes(ids.get(), &IdentityService::authStateChanged);
    // The account deleted is the one signed in, so its session ends with it and one change is
    // announced.
    await(ids->deleteAccount(uid));
    EXPECT_FALSE(ids->currentUser());
    EXPECT_FALSE(ids->accountByUid(uid));
    EXPECT_TRUE(test::waitUntil([&] { return changes.size() == 1; }));
    EXPECT_EQ(failureOf(ids->deleteAccount(uid)).code(), QStringLiteral("user-not-found"));
    // The address is free again.
    EXPECT_NE(create(*ids, QStringLiteral("nana@school.edu.gh")), uid);
    // The neighbour's account is untouched by the deletion.
    EXPECT_TRUE(ids->accountByEmail(QStringLiteral("other@school.edu.gh")));
}

// Methods that are not set up answer with an Error through the future, so callers handle them like
// any other failed sign-in. options() leaves the Google settings empty, which is the state tested
// here.
TEST_P(IdentityServiceTest, UnavailableSignInMethodsFailClearly)
{
    auto ids = openService();
    const Error phone = failureOf(ids->verifyPhoneNumber(QStringLiteral("+233201234567")));
    EXPECT_EQ(phone.code(), QStringLiteral("operation-not-supported-in-this-environment"));
    const Error google = failureOf(ids->signInWithGoogle());
    EXPECT_EQ(google.message(), QStringLiteral("Google sign-in is not configured."));
}

// Runs each test once per store. The last argument names the variants, so a run can be narrowed
// with a filter ending in /File or /Postgres instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Stores, IdentityServiceTest,
                         ::testing::Values(IdentityStore::File, IdentityStore::Postgres),
                         [](const ::testing::TestParamInfo<IdentityStore> &info) {
                             return info.param == IdentityStore::File ? "File" : "Postgres";
                         });

}  // namespace
