/*
 * Exercises the per-user stores that a ProviderContainer holds, against a cloud database the tests
 * also write to directly. A sign-in leads to a profile, the profile leads to the tab and finance
 * privileges, and the access guard ends the session when the account or its school loses access.
 * Tests change a record or the sign-in state and then wait on the event loop until a store shows
 * the result, since updates arrive asynchronously. Replacing the container gives a test fresh
 * stores, much as a restart of the program would.
 */
#include "lib/providers/provider_container.h"
#include "lib/services/auth_service.h"
#include "lib/services/cloud_fixture.h"
#include "platform/prefs/preferences.h"
#include "records/school_records.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace lorvane::test {
namespace {

using cloud::DocumentPath;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

// Builds schools/<schoolId>/userPrivileges/<uid>. The default school has to match the one in the
// user's record, or the stores would look for the privileges elsewhere.
DocumentPath privilegesPath(const QString &uid, const QString &schoolId = QStringLiteral("school-1"))
{
    return DocumentPath({QStringLiteral("schools"), schoolId, QStringLiteral("userPrivileges"), uid});
}

class StoresTest : public CloudFixture {
protected:
    void SetUp() override
    {
        CloudFixture::SetUp();
        // The theme store must never touch the real user's preferences.
        prefs::Preferences::setLocationForTests(dir_.filePath(QStringLiteral("prefs.ini")));
        // Built last, so that its stores find the base fixture ready and the preferences already
        // redirected.
        container_ = std::make_unique<ProviderContainer>();
    }
    void TearDown() override
    {
        // The container goes first, while the preferences location and the cloud fixture its
        // stores rely on are still in place.
        container_.reset();
        prefs::Preferences::setLocationForTests(QString());
        CloudFixture::TearDown();
    }

    // Returns once the sign-in is answered, which can be before the profile and privileges arrive,
    // so callers wait for those separately.
    void signIn(const QString &email)
    {
        await(AuthService::instance().signInWithEmail(email, kPassword));
    }

    // Waits until the profile store has settled on a value (or none).
    bool profileSettled()
    {
        return waitUntil([] { return !userProfileProvider().state().isLoading(); });
    }

    std::unique_ptr<ProviderContainer> container_;
};

TEST_F(StoresTest, TheProfileFollowsTheSignedInUsersRecordLive)
{
    const QString uid = createUser(QStringLiteral("ama@example.com"), userRecord(QStringLiteral("teacher")));
    UserProfileStore &profile = userProfileProvider();
    // Being signed out is a settled state: a value that holds no profile, not loading and not an
    // error.
    EXPECT_TRUE(profile.state().hasValue());
    EXPECT_FALSE(profile.profile().has_value());

    signIn(QStringLiteral("ama@example.com"));
    ASSERT_TRUE(waitUntil([&] { return profile.profile().has_value(); }));
    EXPECT_EQ(profile.profile()->uid, uid);
    EXPECT_EQ(profile.profile()->role, QStringLiteral("teacher"));

    const DocumentPath userPath({QStringLiteral("users"), uid});
    await(db_->update(userPath, {{QStringLiteral("role"), QStringLiteral("accountant")}}));
    // The profile is tested before its role because the condition is polled, and an absent profile
    // must not be dereferenced.
    EXPECT_TRUE(waitUntil([&] { return profile.profile() && profile.profile()->role == QLatin1String("accountant"); }));

    // A deleted record is no profile, although the account stays signed in.
    await(db_->remove(userPath));
    // Asking for hasValue as well means that a loading or failed state cannot pass for a deleted
    // record.
    EXPECT_TRUE(waitUntil([&] { return profile.state().hasValue() && !profile.profile(); }));
    EXPECT_TRUE(authStateProvider().isSignedIn());
}

TEST_F(StoresTest, SigningOutEmptiesTheProfileAndBothPrivilegeListsAtOnce)
{
    const QString uid = createUser(QStringLiteral("ama@example.com"), userRecord(QStringLiteral("accountant")));
    await(db_->set(privilegesPath(uid), {{QStringLiteral("allowedTabs"), ValueList{"home"}},
                                         {QStringLiteral("accountantPrivileges"), ValueList{"view_reports"}}}));
    auto &tabs = userPrivilegesProvider();
    auto &finance = accountantPrivilegesProvider();
    signIn(QStringLiteral("ama@example.com"));
    // Both lists must be filled first; otherwise finding them empty after the sign-out would prove
    // nothing.
    ASSERT_TRUE(waitUntil([&] {
        return tabs.state() == AsyncValue<QStringList>::data({QStringLiteral("home")})
               && finance.state() == AsyncValue<QStringList>::data({QStringLiteral("view_reports")});
    }));

    await(AuthService::instance().signOut());
    // The identity service announces the sign-out through the event loop; the
    // privileges are empty in the same turn as the profile.
    ASSERT_TRUE(waitUntil([] { return !userProfileProvider().profile().has_value(); }));
    EXPECT_EQ(tabs.state(), AsyncValue<QStringList>::data({}));
    EXPECT_EQ(finance.state(), AsyncValue<QStringList>::data({}));
}

TEST_F(StoresTest, TabPrivilegesAreReadOnceAndFailClosed)
{
    // An empty list and a failure are kept apart because permittedTabs treats them in opposite
    // ways: an empty list restricts nothing, while a failure leaves only home. A malformed field
    // therefore has to end as a failure, whereas a missing record or field gives an empty list.
    const struct {
        const char *name;
        std::optional<ValueMap> record;  // none: no privileges record
        bool refuseRead;
        std::optional<QStringList> expected;  // none: the store reports a failure
    } cases[] = {
        {"no record", std::nullopt, false, QStringList{}},
        {"record without allowedTabs", ValueMap{{QStringLiteral("role"), QStringLiteral("teacher")}}, false, QStringList{}},
        {"allowedTabs null", ValueMap{{QStringLiteral("allowedTabs"), nullptr}}, false, QStringList{}},
        {"two tabs", ValueMap{{QStringLiteral("allowedTabs"), ValueList{"home", "grades"}}}, false,
         QStringList{QStringLiteral("home"), QStringLiteral("grades")}},
        {"stray entries skipped", ValueMap{{QStringLiteral("allowedTabs"), ValueList{"home", 5, ValueMap{}, "grades"}}},
         false, QStringList{QStringLiteral("home"), QStringLiteral("grades")}},
        {"allowedTabs not a list", ValueMap{{QStringLiteral("allowedTabs"), QStringLiteral("home")}}, false, std::nullopt},
        {"read refused", ValueMap{{QStringLiteral("allowedTabs"), ValueList{"home"}}}, true, std::nullopt},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one container and one database, so each gets its own account, from
        // teacher1 to teacher7.
        const QString email = QStringLiteral("teacher%1@example.com").arg(++n);
        const QString uid = createUser(email, userRecord(QStringLiteral("teacher")));
        // Without a record nothing is written, so the store meets a document that does not exist,
        // not an empty one.
        if (c.record)
            await(db_->set(privilegesPath(uid), *c.record));
        auto &tabs = userPrivilegesProvider();
        signIn(email);
        // The reads the sign-in started (the tabs, the school's status) are answered
        // before a refusal of the privileges record is armed, so that only the read
        // again takes it.
        ASSERT_TRUE(waitUntil([&] {
            return container_->accessGuard().admittedProfile().has_value() && !tabs.state().isLoading();
        }));
        // In the refused case the first read has already delivered home. Only the repeated read
        // fails, and the store must then show the error instead of holding on to the earlier list.
        if (c.refuseRead)
            store_->faults().failReadsOf(QStringLiteral("userPrivileges"), 1,
                                         Error(errc::PermissionDenied, QStringLiteral("Refused.")));
        // A later profile snapshot makes the store read again.
        await(db_->update(DocumentPath({QStringLiteral("users"), uid}), {{QStringLiteral("photoUrl"), QStringLiteral("p")}}));
        // The photo address itself is irrelevant to the tabs; seeing it shows that the later
        // profile snapshot has reached the stores.
        ASSERT_TRUE(waitUntil([&] { return userProfileProvider().profile()->photoUrl.has_value(); }));
        // The read again keeps the old tabs on screen until it is answered.
        if (c.refuseRead)
            EXPECT_TRUE(waitUntil([&] { return tabs.state().hasError(); }));
        else
            EXPECT_TRUE(waitUntil([&] { return !tabs.state().isLoading(); }));
        if (c.expected) {
            ASSERT_TRUE(tabs.state().hasValue()) << tabs.state().error().toString().toStdString();
            EXPECT_EQ(tabs.state().value(), *c.expected);
        } else {
            EXPECT_TRUE(tabs.state().hasError());
        }
        // Cleared before the next case, so that a refusal left over from this one cannot hit the
        // next account's first read.
        store_->faults().clear();
        await(AuthService::instance().signOut());
    }
}

TEST_F(StoresTest, TabPrivilegesChangeOnlyWhenTheProfileYieldsAgain)
{
    const QString uid = createUser(QStringLiteral("ama@example.com"), userRecord(QStringLiteral("teacher")));
    await(db_->set(privilegesPath(uid), {{QStringLiteral("allowedTabs"), ValueList{"home"}}}));
    auto &tabs = userPrivilegesProvider();
    signIn(QStringLiteral("ama@example.com"));
    // Waiting for a list that is not empty matters, since the empty list of the signed-out state
    // is a value too.
    ASSERT_TRUE(waitUntil([&] { return tabs.state().hasValue() && !tabs.state().value().isEmpty(); }));

    // Changing only the privileges record must have no effect, because the tab store does not
    // listen to it. The events are processed first, to give a wrong update the chance to show up.
    await(db_->set(privilegesPath(uid), {{QStringLiteral("allowedTabs"), ValueList{"home", "grades"}}}));
    processEvents();
    EXPECT_EQ(tabs.state().value(), QStringList{QStringLiteral("home")});

    // While the record is read again the old tabs stay (no loading state for the same person).
    int loadingSeen = 0;
    // Adds one for each change signalled while the store is loading, so even a brief loading state
    // between two waits is caught.
    QObject::connect(&tabs, &UserPrivilegesStore::changed, &tabs, [&] { loadingSeen += tabs.state().isLoading(); });
    // The display name has nothing to do with privileges; any new profile snapshot is enough to
    // make the store read the record again and find both tabs.
    await(db_->update(DocumentPath({QStringLiteral("users"), uid}), {{QStringLiteral("displayName"), QStringLiteral("Ama M.")}}));
    EXPECT_TRUE(waitUntil([&] { return tabs.state().hasValue() && tabs.state().value().size() == 2; }));
    EXPECT_EQ(loadingSeen, 0);
}

TEST_F(StoresTest, FinancePrivilegesFollowTheRecordLiveExceptForAdministrators)
{
    // Parsing is stricter here than for tabs: one entry that is not text turns the whole list into
    // a failure, where the tab store would skip it. Administrators and operators get an empty list
    // even though their record names a privilege.
    const struct {
        const char *name;
        QString role;
        QString schoolId;
        Value stored;  // null: no field
        std::optional<QStringList> expected;
    } cases[] = {
        {"accountant", QStringLiteral("accountant"), QStringLiteral("school-1"), ValueList{"view_reports", "manage_billing"},
         QStringList{QStringLiteral("view_reports"), QStringLiteral("manage_billing")}},
        {"no field", QStringLiteral("accountant"), QStringLiteral("school-1"), nullptr, QStringList{}},
        {"admin", QStringLiteral("admin"), QStringLiteral("school-1"), ValueList{"view_reports"}, QStringList{}},
        {"operator", QStringLiteral("super_admin"), QStringLiteral("school-1"), ValueList{"view_reports"}, QStringList{}},
        {"no school", QStringLiteral("accountant"), QString(), ValueList{"view_reports"}, QStringList{}},
        {"non-text entry", QStringLiteral("accountant"), QStringLiteral("school-1"), ValueList{"view_reports", 3}, std::nullopt},
        {"not a list", QStringLiteral("accountant"), QStringLiteral("school-1"), QStringLiteral("view_reports"), std::nullopt},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString email = QStringLiteral("user%1@example.com").arg(++n);
        const QString uid = createUser(email, userRecord(c.role, c.schoolId));
        ValueMap record{{QStringLiteral("role"), c.role}};
        // A null entry in the table leaves the field out of the record altogether; it does not
        // store a null.
        if (!c.stored.isNull())
            record.insert(QStringLiteral("accountantPrivileges"), c.stored);
        // The record is written under school-1 in every case, also for the user without a school,
        // so that case shows that the store goes by the profile and does not find the record
        // another way.
        await(db_->set(privilegesPath(uid), record));
        auto &finance = accountantPrivilegesProvider();
        signIn(email);
        // The profile is awaited first because after the previous case's sign-out the list is
        // already a settled empty value, which would satisfy the next wait too early.
        ASSERT_TRUE(waitUntil([&] { return userProfileProvider().profile().has_value(); }));
        ASSERT_TRUE(waitUntil([&] { return !finance.state().isLoading(); }));
        if (c.expected) {
            ASSERT_TRUE(finance.state().hasValue());
            EXPECT_EQ(finance.state().value(), *c.expected);
        } else {
            EXPECT_TRUE(finance.state().hasError());
        }
        await(AuthService::instance().signOut());
    }

    // Live: a change of the record reaches a signed-in accountant at once.
    const QString uid = createUser(QStringLiteral("live@example.com"), userRecord(QStringLiteral("accountant")));
    signIn(QStringLiteral("live@example.com"));
    auto &finance = accountantPrivilegesProvider();
    // This user has no privileges record yet, so the list settles as empty before the live change
    // is made.
    ASSERT_TRUE(waitUntil([&] { return finance.state() == AsyncValue<QStringList>::data({}); }));
    // The merge creates the record and touches nothing in the profile. The finance list must
    // follow it anyway, unlike the tab list, which waits for a new profile snapshot.
    await(db_->merge(privilegesPath(uid), {{QStringLiteral("accountantPrivileges"), ValueList{"receive_payments"}}}));
    EXPECT_TRUE(waitUntil([&] {
        return finance.state() == AsyncValue<QStringList>::data({QStringLiteral("receive_payments")});
    }));
}

// Needs no fixture, since permittedTabs works only from the privileges state and the portal's own
// list of tabs.
TEST(PermittedTabsTest, PortalsShowHomeOnlyWhenThePrivilegesCannotBeRead)
{
    const QStringList portal{QStringLiteral("home"), QStringLiteral("classes"), QStringLiteral("attendance"),
                             QStringLiteral("grades")};
    using Tabs = AsyncValue<QStringList>;
    // No expected list means that nothing can be decided while loading, which differs from
    // permitting no tabs.
    const struct {
        const char *name;
        Tabs privileges;
        std::optional<QStringList> expected;
    } cases[] = {
        {"loading", Tabs::loading(), std::nullopt},
        {"failure", Tabs::failure(Error(errc::PermissionDenied, QStringLiteral("no"))), QStringList{QStringLiteral("home")}},
        {"no restriction", Tabs::data({}), portal},
        {"listed, in portal order", Tabs::data({QStringLiteral("grades"), QStringLiteral("home")}),
         QStringList{QStringLiteral("home"), QStringLiteral("grades")}},
        {"only unknown keys", Tabs::data({QStringLiteral("finance")}), QStringList{QStringLiteral("home")}},
    };
    // The result keeps the portal's order: grades and home in the record come out as home and
    // grades. With only finance, which this portal lacks, nothing would match, so home is given as
    // the fallback.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(permittedTabs(c.privileges, portal), c.expected);
    }
}

TEST_F(StoresTest, TheAccessGuardSignsOutAccountsThatLoseAccess)
{
    // Suspending the school shuts out a parent but not an operator, whose access does not depend
    // on the school's status.
    const struct {
        const char *name;
        QString role;
        bool disableAccount;  // else the school is suspended
        bool signedOut;
    } cases[] = {
        {"account disabled", QStringLiteral("teacher"), true, true},
        {"school suspended", QStringLiteral("parent"), false, true},
        {"operator's school suspended", QStringLiteral("super_admin"), false, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own school, because a suspension stays in the database and would shut
        // out the users of later cases.
        const QString schoolId = QStringLiteral("school-%1").arg(++n);
        setSchool(schoolId, QStringLiteral("active"));
        const QString email = QStringLiteral("user%1@example.com").arg(n);
        const QString uid = createUser(email, userRecord(c.role, schoolId));
        std::optional<Error> reason;
        QObject::connect(&container_->accessGuard(), &AccountAccessGuard::accessRefused, container_.get(),
                         [&](const Error &error) { reason = error; });
        signIn(email);
        ASSERT_TRUE(waitUntil([&] { return userProfileProvider().profile().has_value(); }));
        // Lets the guard handle the first snapshots, so the check below shows that an active
        // account in an active school is left alone.
        processEvents();
        ASSERT_TRUE(signedIn());

        if (c.disableAccount)
            await(db_->update(DocumentPath({QStringLiteral("users"), uid}), {{QStringLiteral("active"), false}}));
        else
            await(db_->update(DocumentPath({QStringLiteral("schools"), schoolId}),
                              {{QStringLiteral("status"), QStringLiteral("suspended")}}));

        if (c.signedOut) {
            EXPECT_TRUE(waitUntil([&] { return !signedIn(); }));
            ASSERT_TRUE(reason.has_value());
            EXPECT_EQ(reason->code(), c.disableAccount ? QLatin1String(accessc::AccountDisabled) : QLatin1String(accessc::SchoolSuspended));
            // Signed out through AuthService: the session record is closed.
            ASSERT_TRUE(waitUntil([&] {
                // The list must not be empty, because all_of is true for an empty range and would
                // pass with no session recorded.
                const auto sessions = loginSessions();
                return !sessions.isEmpty() && std::all_of(sessions.begin(), sessions.end(), [](const auto &s) {
                    return s.data.value(QStringLiteral("active")) == Value(false);
                });
            }));
        } else {
            processEvents();
            // Here the wait is meant to run out: the operator must still be signed in after 300
            // milliseconds.
            EXPECT_FALSE(waitUntil([&] { return !signedIn(); }, std::chrono::milliseconds(300)));
            EXPECT_FALSE(reason.has_value());
            await(AuthService::instance().signOut());
        }
        // The handler writes to this case's local reason, so it is disconnected before that
        // variable goes out of scope; the container itself lives on into the next case.
        QObject::disconnect(&container_->accessGuard(), nullptr, container_.get(), nullptr);
    }
}

TEST_F(StoresTest, UnderTheServersRulesLosingAccessSignsOut)
{
    // The rules let a shut-out account read nothing, not even its own records.
    container_.reset();
    useServerAccessRules();
    const struct {
        const char *name;
        QString role;
        bool disableAccount;  // else the school is suspended
        bool signedOut;
    } cases[] = {
        {"account disabled", QStringLiteral("teacher"), true, true},
        {"school suspended", QStringLiteral("accountant"), false, true},
        {"operator's school suspended", QStringLiteral("super_admin"), false, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Unlike the previous test, every case starts with a new container, made when the server's
        // rules are already in force.
        container_ = std::make_unique<ProviderContainer>();
        const QString schoolId = QStringLiteral("school-%1").arg(++n);
        setSchool(schoolId, QStringLiteral("active"));
        const QString email = QStringLiteral("user%1@example.com").arg(n);
        const QString uid = createUser(email, userRecord(c.role, schoolId));
        std::optional<Error> reason;
        QObject::connect(&container_->accessGuard(), &AccountAccessGuard::accessRefused, container_.get(),
                         [&](const Error &error) { reason = error; });
        signIn(email);
        ASSERT_TRUE(waitUntil([&] { return userProfileProvider().profile().has_value(); }));

        if (c.disableAccount)
            await(db_->update(DocumentPath({QStringLiteral("users"), uid}), {{QStringLiteral("active"), false}}));
        else
            await(db_->update(DocumentPath({QStringLiteral("schools"), schoolId}),
                              {{QStringLiteral("status"), QStringLiteral("suspended")}}));
        if (c.signedOut) {
            EXPECT_TRUE(waitUntil([&] { return !signedIn(); }));
            ASSERT_TRUE(reason.has_value());
            // Only the presence of a message is required here; the error code is not pinned down
            // as it is in the previous test.
            EXPECT_FALSE(reason->message().isEmpty());
        } else {
            EXPECT_FALSE(waitUntil([&] { return !signedIn(); }, std::chrono::milliseconds(300)));
            EXPECT_FALSE(reason.has_value());
            await(AuthService::instance().signOut());
        }
        // Destroys the guard together with its connection while reason still exists, and leaves no
        // stores listening when the next case sets up its school and user.
        container_.reset();
    }
}

TEST_F(StoresTest, ARestoredSessionOfADisabledAccountIsSignedOut)
{
    const QString uid = createUser(QStringLiteral("ama@example.com"), userRecord(QStringLiteral("teacher")));
    // Signed in before the program started: the account was disabled meanwhile.
    container_.reset();
    // Signs in through the identity service directly, with no container alive, so the session
    // exists before any guard can see it.
    await(identity_->signInWithEmailAndPassword(QStringLiteral("ama@example.com"), kPassword));
    await(db_->update(DocumentPath({QStringLiteral("users"), uid}), {{QStringLiteral("active"), false}}));

    container_ = std::make_unique<ProviderContainer>();
    // Called only so that the new container has its profile store; the result is not needed.
    userProfileProvider();
    // No record changes after the container is made, so the first snapshot alone must be enough
    // for the guard to act.
    EXPECT_TRUE(waitUntil([&] { return !signedIn(); }));
}

TEST_F(StoresTest, TheThemeChoiceIsKeptInTheLocalPreferences)
{
    // Fixes the platform's mode to light, so the outcome of the toggle does not depend on the
    // machine running the test.
    const auto lightPlatform = [] {
        ProviderContainer::Options options;
        options.platformIsDark = [] { return false; };
        return options;
    };
    // The assignment builds the new container before it destroys the old one, so both exist for a
    // moment and the provider functions must end up with the new one.
    container_ = std::make_unique<ProviderContainer>(lightPlatform());
    // From the system mode on a light platform, the toggle moves to the opposite, which is dark.
    themeProvider().toggle();
    EXPECT_EQ(themeProvider().mode(), ThemeMode::Dark);
    // Read through a separate Preferences object and without waiting, so the choice must be stored
    // by the time toggle returns.
    EXPECT_EQ(prefs::Preferences().string(QStringLiteral("lv_theme")), QStringLiteral("dark"));

    // The next run starts at the system's mode and then takes the stored choice.
    container_ = std::make_unique<ProviderContainer>(lightPlatform());
    EXPECT_EQ(themeProvider().mode(), ThemeMode::System);
    EXPECT_TRUE(waitUntil([] { return themeProvider().mode() == ThemeMode::Dark; }));
}

TEST_F(StoresTest, TheSelectedChildIsKeptUntilChanged)
{
    SelectedChildStore &child = selectedChildIdProvider();
    int changes = 0;
    QObject::connect(&child, &SelectedChildStore::changed, &child, [&] { ++changes; });
    EXPECT_FALSE(child.value().has_value());
    child.set(QStringLiteral("student-7"));
    // Setting the same child again must not signal a change, which is why two calls count as one.
    child.set(QStringLiteral("student-7"));
    EXPECT_EQ(child.value(), QStringLiteral("student-7"));
    EXPECT_EQ(changes, 1);
}

TEST_F(StoresTest, TheServicesGoWithTheStoreTheyWereMadeWith)
{
    namespace f = records::field;
    const QString school = QStringLiteral("school-1");
    // Counts the subject documents of the school in the given database, to tell which of the two
    // stores received a write.
    const auto subjectsIn = [&](cloud::Database &database) {
        return await(database.get(cloud::Query::collection(records::schoolCollection(school, records::collection::subjects))))
            .documents.size();
    };
    // A QPointer turns null when its object is destroyed, so these show whether the services were
    // really deleted and not merely replaced.
    const QList<QPointer<QObject>> taken{&container_->finance(), &container_->groups(), &container_->people(),
                                         &container_->academics(), &container_->schoolSettings(),
                                         &container_->students()};

    const auto other = cloud::EmbeddedStore::open({dir_.filePath(QStringLiteral("other.db")), {}, nullptr});
    const std::shared_ptr<cloud::Database> otherDb = other->server();
    // The school's name exists only in the second store, so reading it later proves that the
    // students service uses that store.
    await(otherDb->set(records::schoolDoc(school), {{f::name, QStringLiteral("Accra Basic")}}));
    // Only the database changes; the identity service is the same, so the services must go because
    // of the new store and not because of a sign-out.
    CloudApp::initialize({otherDb, identity_});

    // Those taken before went with the first store; what is asked for now
    // reads and writes the store of now.
    for (const QPointer<QObject> &service : taken)
        EXPECT_TRUE(service.isNull());
    await(container_->academics().addSubject(school, {{f::name, QStringLiteral("Twi")}}));
    await(container_->schoolSettings().updateSchool(school, {{f::motto, QStringLiteral("Learn")}}));
    // The new subject must be in the second store and absent from the first, so a service still
    // writing to the old one would fail both checks.
    EXPECT_EQ(subjectsIn(*otherDb), 1);
    EXPECT_EQ(subjectsIn(*db_), 0);
    EXPECT_EQ(await(otherDb->get(records::schoolDoc(school))).data.value(f::motto).toString(), QStringLiteral("Learn"));
    EXPECT_EQ(await(container_->students().schoolData(school)).value(f::name).toString(),
              QStringLiteral("Accra Basic"));

    // Shutting the cloud app down lets the services go before their store.
    const QPointer<QObject> academics = &container_->academics();
    CloudApp::shutdown();
    EXPECT_TRUE(academics.isNull());
    // Puts the fixture's own database back, so that the container and the base fixture are torn
    // down with the cloud app initialized.
    CloudApp::initialize({db_, identity_});
}

}  // namespace
}  // namespace lorvane::test
