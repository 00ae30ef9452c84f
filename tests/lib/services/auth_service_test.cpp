/*
 * Runs the sign-in service against a real embedded store and identity service, and checks what
 * each sign-in and sign-out leaves in the `loginSessions` records. Accounts and schools are
 * written straight to the store, the service then signs in or out, and the tests read the store
 * back to see a record opened, closed or absent. The record is written beside the sign-in and may
 * land after it has completed, so tests wait or drain events before they look. Further cases cover
 * refusals, restarts, phone codes, photo updates and the services' lifetime.
 */
#include "lib/services/auth_service.h"
#include "lib/services/notification_service.h"
#include "lib/services/cloud_fixture.h"
#include "platform/core/clock.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

namespace lorvane::test {
namespace {

using cloud::DocumentPath;
using cloud::Value;
using cloud::ValueMap;

class AuthServiceTest : public CloudFixture {
protected:
    // Fetched anew on each call because the instance ends with the cloud app; a reference kept
    // across a restart would dangle.
    AuthService &auth() { return AuthService::instance(); }

    // The failure code of a future that must fail.
    template <typename T>
    QString failureCode(QFuture<T> future)
    {
        // Only `Error` is turned into a code. Another kind of exception leaves this helper and
        // fails the test by itself.
        try {
            await(future);
        } catch (const Error &error) {
            return error.code();
        }
        // ADD_FAILURE marks the test failed but does not leave the function, so a value must still
        // be returned.
        ADD_FAILURE() << "the call did not fail";
        return {};
    }

    // Counts the commits that touch a login-session record.
    int sessionWritesFromNow()
    {
        auto count = std::make_shared<int>(0);
        // The callback owns a share of the count. Members are destroyed in reverse order,
        // `counters_` before `observers_`, so without that share a late commit could write to a
        // freed int.
        observers_.push_back(store_->addCommitObserver([count](const cloud::CommitInfo &info) {
            // Counts changed records, not commits: one batch that touches two session records adds
            // 2.
            for (const auto &change : info.changes) {
                if (change.path.parent().collectionId() == QLatin1String("loginSessions"))
                    ++*count;
            }
        }));
        counters_.push_back(count);
        // The result is an index into `counters_`. Counters are only ever appended, so it stays
        // valid for the whole test.
        return int(counters_.size()) - 1;
    }
    int sessionWrites(int counter) const { return *counters_.at(counter); }

    std::vector<cloud::ListenerRegistration> observers_;
    std::vector<std::shared_ptr<int>> counters_;
};

TEST_F(AuthServiceTest, SignInAndOutKeepOneLoginSessionRecord)
{
    // Starting at 900 ms separates two ways of measuring. From 10:00:00.900 to 10:01:00.100 is
    // 59.2 seconds, which truncates to 59, while subtracting the displayed times without their
    // milliseconds would give 60.
    auto manual = std::make_shared<ManualClock>(QDateTime(QDate(2025, 3, 4), QTime(10, 0, 0, 900), Qt::LocalTime));
    ScopedClock scopedClock(manual);
    const QString uid = createUser(QStringLiteral("ama@example.com"), userRecord(QStringLiteral("teacher")));

    const AccountInfo user = await(auth().signInWithEmail(QStringLiteral("ama@example.com"), kPassword));
    EXPECT_EQ(user.uid, uid);
    ASSERT_TRUE(waitUntil([&] { return loginSessions().size() == 1; }));
    processEvents();  // the record's id is remembered once the add has completed

    // This snapshot keeps the record as it was at sign-in; its path is used to read the same
    // record again after the sign-out.
    const cloud::DocumentSnapshot opened = loginSessions().first();
    EXPECT_EQ(opened.path.parent(),
              cloud::CollectionPath({QStringLiteral("schools"), QStringLiteral("school-1"), QStringLiteral("loginSessions")}));
    EXPECT_EQ(opened.data.value(QStringLiteral("userId")), Value(uid));
    EXPECT_EQ(opened.data.value(QStringLiteral("displayName")), Value("Ama Mensah"));
    EXPECT_EQ(opened.data.value(QStringLiteral("role")), Value("teacher"));
    EXPECT_EQ(opened.data.value(QStringLiteral("schoolId")), Value("school-1"));
    EXPECT_EQ(opened.data.value(QStringLiteral("deviceType")), Value("desktop"));
    EXPECT_EQ(opened.data.value(QStringLiteral("active")), Value(true));
    EXPECT_TRUE(opened.data.value(QStringLiteral("loginAt")).isTimestamp());
    // An open session has no `logoutAt` field at all, rather than an empty one.
    EXPECT_FALSE(opened.data.contains(QStringLiteral("logoutAt")));

    // 59.2 seconds later: whole seconds, truncated.
    manual->set(QDateTime(QDate(2025, 3, 4), QTime(10, 1, 0, 100), Qt::LocalTime));
    await(auth().signOut());
    EXPECT_FALSE(signedIn());

    const cloud::DocumentSnapshot closed = document(opened.path);
    EXPECT_EQ(closed.data.value(QStringLiteral("active")), Value(false));
    EXPECT_EQ(closed.data.value(QStringLiteral("durationSeconds")), Value(qint64(59)));
    EXPECT_TRUE(closed.data.value(QStringLiteral("logoutAt")).isTimestamp());

    // Nothing is remembered any more: a second sign-out writes nothing.
    const int writes = sessionWritesFromNow();
    await(auth().signOut());
    // Counting starts after the first sign-out, whose closing write must not be included. It also
    // catches a rewrite of the same values, which comparing the records would miss.
    EXPECT_EQ(sessionWrites(writes), 0);
    EXPECT_EQ(loginSessions().size(), 1);
}

TEST_F(AuthServiceTest, SignOutRightAfterSignInClosesTheRecordStillBeingWritten)
{
    createUser(QStringLiteral("ama@example.com"), userRecord(QStringLiteral("accountant")));

    // Ties the continuation to this thread, so the sign-out is called from the thread that runs
    // the test.
    QObject context;
    QFuture<void> signOut;
    // The sign-out starts as soon as the sign-in resolves, with no wait for the session record.
    // The service therefore has to close a record whose id it may not have yet.
    auto signIn = auth().signInWithEmail(QStringLiteral("ama@example.com"), kPassword).then(&context, [&](const AccountInfo &) {
        signOut = auth().signOut();
    });
    // The order matters: `signOut` is assigned inside the continuation, so before `signIn` has
    // finished it is only a default-constructed future.
    await(signIn);
    await(signOut);

    const auto sessions = loginSessions();
    // Stops the test here on a wrong count, because `first()` on an empty list is not allowed.
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions.first().data.value(QStringLiteral("active")), Value(false));
    EXPECT_TRUE(sessions.first().data.value(QStringLiteral("logoutAt")).isTimestamp());
}

TEST_F(AuthServiceTest, ASignOutAfterARestartClosesTheSessionTheSignInOpened)
{
    auto manual = std::make_shared<ManualClock>(QDateTime(QDate(2025, 3, 4), QTime(8, 0), Qt::LocalTime));
    ScopedClock scopedClock(manual);
    auto kept = std::make_shared<QString>();
    // The memory is a pair of functions, one that reads the remembered text and one that replaces
    // it. The string belongs to the test, so it outlives the service that wrote it.
    AuthService::setSessionMemory({[kept] { return *kept; }, [kept](const QString &text) { *kept = text; }});
    // The memory is set through a static function and would otherwise reach into later tests. The
    // guard also runs when an ASSERT leaves the test early.
    const auto forget = qScopeGuard([] { AuthService::setSessionMemory({}); });
    const QString uid = createUser(QStringLiteral("ama@example.com"), userRecord(QStringLiteral("admin")));
    createUser(QStringLiteral("kofi@example.com"), userRecord(QStringLiteral("teacher")));

    await(auth().signInWithEmail(QStringLiteral("ama@example.com"), kPassword));
    // The restart must not come before the session is remembered, or the fresh service would have
    // nothing to find the record by.
    ASSERT_TRUE(waitUntil([&] { return !kept->isEmpty(); }));
    const DocumentPath opened = loginSessions().first().path;

    // The program closes without a sign-out and starts again: the identity's
    // session is restored and a fresh service knows nothing of the record.
    const auto restart = [this] {
        // Only the application's services end here. The store and the identity service are held by
        // the fixture, so the records and the signed-in account carry over.
        CloudApp::shutdown();
        CloudApp::initialize({db_, identity_});
    };
    restart();
    ASSERT_TRUE(signedIn());
    manual->set(QDateTime(QDate(2025, 3, 4), QTime(9, 30), Qt::LocalTime));
    await(auth().signOut());
    const cloud::DocumentSnapshot closed = document(opened);
    EXPECT_EQ(closed.data.value(QStringLiteral("active")), Value(false));
    // From 8:00 to 9:30 is 90 minutes, and 90 * 60 = 5400 seconds. The start has to come from what
    // was kept, since the service that opened the session is gone.
    EXPECT_EQ(closed.data.value(QStringLiteral("durationSeconds")), Value(qint64(5400)));
    EXPECT_TRUE(closed.data.value(QStringLiteral("logoutAt")).isTimestamp());
    // Closing the session also clears the memory, so a later sign-out cannot close the same record
    // again.
    EXPECT_TRUE(kept->isEmpty());

    // A remembered session belongs to its own account: another one signing out
    // after a restart leaves it alone.
    await(auth().signInWithEmail(QStringLiteral("ama@example.com"), kPassword));
    ASSERT_TRUE(waitUntil([&] { return !kept->isEmpty(); }));
    restart();
    // Signs out at the identity service directly, going round AuthService, so Ama's session stays
    // both open and remembered while Kofi signs in.
    identity_->signOut();
    await(identity_->signInWithEmailAndPassword(QStringLiteral("kofi@example.com"), kPassword));
    await(auth().signOut());
    for (const cloud::DocumentSnapshot &session : loginSessions()) {
        // The first record was closed earlier in this test. Kofi's sign-in also went round
        // AuthService, so the record left to check is Ama's second one, which must still be
        // active.
        if (session.path != opened)
            EXPECT_EQ(session.data.value(QStringLiteral("active")), Value(true)) << uid.toStdString();
    }
}

TEST_F(AuthServiceTest, AccountsWithoutASchoolOrUsersRecordGetNoSessionRecord)
{
    // Three ways to have no usable school: the field is left out by `userRecord` for an empty id,
    // it holds a number, or there is no users record to read it from. None of them stops the
    // sign-in.
    const struct {
        const char *name;
        std::optional<ValueMap> record;
    } cases[] = {
        {"no school", userRecord(QStringLiteral("super_admin"), QString())},
        {"school id not text", ValueMap{{QStringLiteral("role"), QStringLiteral("teacher")}, {QStringLiteral("schoolId"), 7}}},
        {"no users record", std::nullopt},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString email = QStringLiteral("user%1@example.com").arg(++n);
        createUser(email, c.record);
        await(auth().signInWithEmail(email, kPassword));
        EXPECT_TRUE(signedIn());
        await(auth().signOut());
        EXPECT_FALSE(signedIn());
        // Checked after the sign-out, so a record written at either step would show. The store is
        // shared by the rows, so one left by an earlier row would show too.
        EXPECT_TRUE(loginSessions().isEmpty());
    }
}

TEST_F(AuthServiceTest, WrongPasswordFailsWithTheIdentityErrorAndWritesNothing)
{
    createUser(QStringLiteral("ama@example.com"), userRecord(QStringLiteral("teacher")));
    EXPECT_EQ(failureCode(auth().signInWithEmail(QStringLiteral("ama@example.com"), QStringLiteral("wrong"))),
              QLatin1String(auth::errc::InvalidCredential));
    EXPECT_FALSE(signedIn());
    // Gives a session write started by mistake the chance to land before the store is read.
    processEvents();
    EXPECT_TRUE(loginSessions().isEmpty());
}

// Two separate checks are covered: the account's own `active` flag, which binds every role tried
// here, and the school's status, which does not hold back a `super_admin`.
TEST_F(AuthServiceTest, DisabledAccountsAndSuspendedSchoolsAreRefusedAtSignIn)
{
    const struct {
        const char *name;
        ValueMap record;
        QString schoolStatus;  // "" = no school record
        QString refusal;       // "" = admitted
    } cases[] = {
        {"enabled teacher", userRecord(QStringLiteral("teacher")), QStringLiteral("active"), {}},
        {"no school record", userRecord(QStringLiteral("teacher")), {}, {}},
        {"active stored as text", [] {
             auto r = userRecord(QStringLiteral("teacher"));
             // Only a boolean false disables an account. The text "false" is not one, so this
             // teacher is admitted.
             r.insert(QStringLiteral("active"), QStringLiteral("false"));
             return r;
         }(), QStringLiteral("active"), {}},
        {"disabled account", [] {
             auto r = userRecord(QStringLiteral("teacher"));
             r.insert(QStringLiteral("active"), false);
             return r;
         }(), QStringLiteral("active"), QString::fromLatin1(accessc::AccountDisabled)},
        {"disabled operator", [] {
             auto r = userRecord(QStringLiteral("super_admin"), QString());
             // The operator's exemption covers the school's status only; a disabled operator is
             // refused like any other account.
             r.insert(QStringLiteral("active"), false);
             return r;
         }(), {}, QString::fromLatin1(accessc::AccountDisabled)},
        {"suspended school", userRecord(QStringLiteral("parent")), QStringLiteral("suspended"),
         QString::fromLatin1(accessc::SchoolSuspended)},
        {"operator of a suspended school", userRecord(QStringLiteral("super_admin")), QStringLiteral("suspended"), {}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a school of its own, so a status stored for one row cannot decide another.
        const QString schoolId = QStringLiteral("school-%1").arg(++n);
        ValueMap record = c.record;
        // Replaces the id only where the record has one, so the operator without a school stays
        // without.
        if (record.contains(QStringLiteral("schoolId")))
            record.insert(QStringLiteral("schoolId"), schoolId);
        // With no status the school document is never written, and the account's `schoolId` points
        // at nothing. That alone must not refuse the sign-in.
        if (!c.schoolStatus.isEmpty())
            setSchool(schoolId, c.schoolStatus);
        const QString email = QStringLiteral("user%1@example.com").arg(n);
        createUser(email, record);

        auto signIn = auth().signInWithEmail(email, kPassword);
        if (c.refusal.isEmpty()) {
            EXPECT_NO_THROW(await(signIn));
            EXPECT_TRUE(signedIn());
            // The next row has to start signed out, and the check after the loop expects every
            // admitted session to be closed.
            await(auth().signOut());
        } else {
            try {
                await(signIn);
                ADD_FAILURE() << "admitted";
            } catch (const Error &error) {
                EXPECT_EQ(error.code(), c.refusal);
                EXPECT_FALSE(error.message().isEmpty());
            }
            // The password was right, so the identity service had accepted the account. A refusal
            // must end that sign-in too and not just report an error.
            EXPECT_FALSE(signedIn());
        }
    }
    processEvents();
    // Refused sign-ins leave no session behind; the admitted ones were closed.
    for (const auto &session : loginSessions())
        EXPECT_EQ(session.data.value(QStringLiteral("active")), Value(false));
}

TEST_F(AuthServiceTest, UnderTheServersRulesShutOutAccountsAreRefusedWithAClearMessage)
{
    // Called before the service is first used, so the service works through the client judged by
    // the rules. The helpers that follow still write with full rights through `db_`.
    useServerAccessRules();
    setSchool(QStringLiteral("school-1"), QStringLiteral("active"));
    setSchool(QStringLiteral("school-2"), QStringLiteral("suspended"));
    auto disabled = userRecord(QStringLiteral("teacher"));
    disabled.insert(QStringLiteral("active"), false);
    createUser(QStringLiteral("off@example.com"), disabled);
    createUser(QStringLiteral("suspended@example.com"), userRecord(QStringLiteral("admin"), QStringLiteral("school-2")));
    createUser(QStringLiteral("operator@example.com"), userRecord(QStringLiteral("super_admin"), QStringLiteral("school-2")));
    createUser(QStringLiteral("fine@example.com"), userRecord(QStringLiteral("student")));

    for (const QString &email : {QStringLiteral("off@example.com"), QStringLiteral("suspended@example.com")}) {
        SCOPED_TRACE(email.toStdString());
        try {
            await(auth().signInWithEmail(email, kPassword));
            ADD_FAILURE() << "admitted";
        } catch (const Error &error) {
            // Both accounts get the same code here, unlike the test above, where a disabled
            // account and a suspended school have a code each.
            EXPECT_EQ(error.code(), QLatin1String(accessc::AccessRefused));
            EXPECT_TRUE(error.message().contains(QStringLiteral("disabled")));
        }
        EXPECT_FALSE(signedIn());
    }
    // The operator belongs to the suspended school-2 and the student to the active school-1, so
    // the rules must let both through for different reasons.
    for (const QString &email : {QStringLiteral("operator@example.com"), QStringLiteral("fine@example.com")}) {
        SCOPED_TRACE(email.toStdString());
        EXPECT_NO_THROW(await(auth().signInWithEmail(email, kPassword)));
        EXPECT_TRUE(signedIn());
        await(auth().signOut());
    }
}

TEST_F(AuthServiceTest, AnUnreadableUsersRecordKeepsTheAccountOut)
{
    createUser(QStringLiteral("ama@example.com"), userRecord(QStringLiteral("teacher")));
    // Set after the account is made, so the single failure falls on a read made by the sign-in.
    store_->faults().failNextReads(1, Error(errc::Unavailable, QStringLiteral("Offline.")));
    EXPECT_EQ(failureCode(auth().signInWithEmail(QStringLiteral("ama@example.com"), kPassword)),
              QLatin1String(errc::Unavailable));
    // When the record cannot be read, the account's standing is unknown. The sign-in is then
    // undone instead of being let through.
    EXPECT_FALSE(signedIn());
}

TEST_F(AuthServiceTest, AFailedSessionWriteLeavesSignInAndSignOutWorking)
{
    createUser(QStringLiteral("ama@example.com"), userRecord(QStringLiteral("teacher")));
    store_->faults().failWritesTo(QStringLiteral("loginSessions"), 1);
    await(auth().signInWithEmail(QStringLiteral("ama@example.com"), kPassword));
    EXPECT_TRUE(signedIn());
    // Lets the failed write settle before the counter below is installed.
    processEvents();

    const int writes = sessionWritesFromNow();
    await(auth().signOut());
    EXPECT_FALSE(signedIn());
    // The record was never stored, so the sign-out has nothing to close and must not try to.
    EXPECT_EQ(sessionWrites(writes), 0);
    EXPECT_TRUE(loginSessions().isEmpty());
}

TEST_F(AuthServiceTest, PhoneCodesAreRefusedOnTheDesktop)
{
    std::optional<Error> failed;
    bool codeSent = false;
    // The future itself completes normally and the refusal arrives through the error callback.
    // Both success callbacks set the same flag, so either one being called is noticed.
    await(auth().sendPhoneOtp(
        QStringLiteral("+233241234567"), [&](const QString &) { codeSent = true; },
        [&](const AccountInfo &) { codeSent = true; }, [&](const Error &error) { failed = error; }));
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->code(), QLatin1String(auth::errc::OperationNotSupported));
    EXPECT_FALSE(codeSent);

    // Here the refusal comes through the future, not through a callback as above.
    EXPECT_EQ(failureCode(auth().verifyOtpCode(QStringLiteral("id"), QStringLiteral("123456"))),
              QLatin1String(auth::errc::OperationNotSupported));
    EXPECT_FALSE(signedIn());
}

TEST_F(AuthServiceTest, UpdatePhotoUrlWritesTheSignedInUsersRecordOnly)
{
    const QString uid = createUser(QStringLiteral("ama@example.com"), userRecord(QStringLiteral("student")));
    const DocumentPath userPath({QStringLiteral("users"), uid});

    await(auth().updatePhotoUrl(QStringLiteral("https://example.com/a.png")));  // signed out: nothing
    // Awaiting a failed call would have thrown, so updating while signed out is a quiet no-op and
    // not an error.
    EXPECT_FALSE(document(userPath).data.contains(QStringLiteral("photoUrl")));

    await(auth().signInWithEmail(QStringLiteral("ama@example.com"), kPassword));
    await(auth().updatePhotoUrl(QStringLiteral("https://example.com/a.png")));
    const auto data = document(userPath).data;
    EXPECT_EQ(data.value(QStringLiteral("photoUrl")), Value("https://example.com/a.png"));
    EXPECT_TRUE(data.value(QStringLiteral("updatedAt")).isTimestamp());
}

TEST_F(AuthServiceTest, UpdatePhotoUrlFailureReachesTheCaller)
{
    createUser(QStringLiteral("ama@example.com"), std::nullopt);  // no users record to update
    await(auth().signInWithEmail(QStringLiteral("ama@example.com"), kPassword));
    // The call updates an existing record and does not create one, so the missing record surfaces
    // as NotFound.
    EXPECT_EQ(failureCode(auth().updatePhotoUrl(QStringLiteral("https://example.com/a.png"))),
              QLatin1String(errc::NotFound));
}

TEST_F(AuthServiceTest, UnregisteringThePushTokenNeverFailsAndWritesNothingOnTheDesktop)
{
    const QString uid = createUser(QStringLiteral("ama@example.com"), userRecord(QStringLiteral("student")));
    auto before = document(DocumentPath({QStringLiteral("users"), uid}));
    EXPECT_NO_THROW(await(NotificationService::instance().unregisterToken(uid)));
    // The update time would move even if a write stored the same values again, so this rules out a
    // write and not just a change.
    EXPECT_EQ(document(DocumentPath({QStringLiteral("users"), uid})).updateTime, before.updateTime);
}

TEST_F(AuthServiceTest, TheServicesEndWithTheirCloudApp)
{
    // A QPointer turns null when its object is deleted, which makes the end of the service visible
    // without touching freed memory.
    QPointer<AuthService> first = &AuthService::instance();
    EXPECT_EQ(first, &AuthService::instance());
    CloudApp::shutdown();
    EXPECT_TRUE(first.isNull());
    // With no cloud app installed the accessor throws instead of making a service that has no
    // database.
    EXPECT_THROW(AuthService::instance(), Error);
    // Installs the app again, so that TearDown shuts down a running one as it does after the other
    // tests.
    CloudApp::initialize({db_, identity_});
}

}  // namespace
}  // namespace lorvane::test
