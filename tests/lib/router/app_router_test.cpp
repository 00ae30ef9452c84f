/*
 * Runs the router on top of the cloud fixture, signs accounts in and out, and checks where the
 * router ends up. Sign-in state, the user's record and the school's status all influence the
 * location, and their changes arrive some time after the call that made them. The tests therefore
 * wait with reaches() after such changes, but read the location directly after go, push and pop,
 * which settle at once.
 */
#include "lib/providers/provider_container.h"
#include "lib/router/app_router.h"
#include "lib/services/auth_service.h"
#include "lib/services/cloud_fixture.h"

#include <gtest/gtest.h>

namespace lorvane::test {
namespace {

using cloud::DocumentPath;

class AppRouterTest : public CloudFixture {
protected:
    void SetUp() override
    {
        CloudFixture::SetUp();
        container_ = std::make_unique<ProviderContainer>();
    }
    void TearDown() override
    {
        // Dropped before the base fixture is torn down, the reverse of SetUp(), so that no
        // provider is left when the fixture goes away.
        container_.reset();
        CloudFixture::TearDown();
    }

    // Asks appRouterProvider() again on each poll, so it follows the current container instead of
    // a reference held by the test. The result is false when the location has not arrived by the
    // time waitUntil() gives up.
    bool reaches(const QString &location)
    {
        return waitUntil([&] { return appRouterProvider().location() == location; });
    }

    std::unique_ptr<ProviderContainer> container_;
};

TEST_F(AppRouterTest, SignInMovesToTheRolesHomeAndSignOutBackToWelcome)
{
    const QString uid = createUser(QStringLiteral("ama@example.com"), userRecord(QStringLiteral("teacher")));
    AppRouter &router = appRouterProvider();
    EXPECT_EQ(router.location(), QStringLiteral("/"));
    // Signed out, a guarded route is turned into the welcome page within the call itself.
    router.go(QStringLiteral("/teacher"));
    EXPECT_EQ(router.location(), QStringLiteral("/welcome"));
    router.push(QStringLiteral("/login"));
    EXPECT_EQ(router.stack(), (QStringList{QStringLiteral("/welcome"), QStringLiteral("/login")}));

    QStringList visited;
    // Connected after the first moves, so the list holds only what the sign-in causes.
    QObject::connect(&router, &AppRouter::locationChanged, &router, [&](const QString &l) { visited.append(l); });
    await(AuthService::instance().signInWithEmail(QStringLiteral("ama@example.com"), kPassword));
    ASSERT_TRUE(reaches(QStringLiteral("/teacher")));
    EXPECT_EQ(visited, QStringList{QStringLiteral("/teacher")});  // straight from the login page
    // The home replaces both pages of the old stack, so going back cannot lead to the login page
    // again.
    EXPECT_EQ(router.stack(), QStringList{QStringLiteral("/teacher")});

    // Another portal's prefix sends the teacher home; shared pages stay above it.
    router.go(QStringLiteral("/admin"));
    EXPECT_EQ(router.location(), QStringLiteral("/teacher"));
    router.push(QStringLiteral("/profile"));
    EXPECT_EQ(router.stack(), (QStringList{QStringLiteral("/teacher"), QStringLiteral("/profile")}));
    router.pop();
    EXPECT_EQ(router.location(), QStringLiteral("/teacher"));

    // A role changed in the database moves the user at once.
    await(db_->update(DocumentPath({QStringLiteral("users"), uid}), {{QStringLiteral("role"), QStringLiteral("accountant")}}));
    ASSERT_TRUE(reaches(QStringLiteral("/accountant")));

    await(AuthService::instance().signOut());
    EXPECT_TRUE(reaches(QStringLiteral("/welcome")));
}

TEST_F(AppRouterTest, WithoutAUsersRecordTheAccountStaysOnTheLoginPage)
{
    createUser(QStringLiteral("ama@example.com"), std::nullopt);
    AppRouter &router = appRouterProvider();
    router.go(QStringLiteral("/login"));
    await(AuthService::instance().signInWithEmail(QStringLiteral("ama@example.com"), kPassword));
    processEvents();
    // An unchanged location proves something only after the profile lookup has finished, here
    // without finding a record. Checking earlier would pass even if the router moved later.
    EXPECT_TRUE(waitUntil([] { return userProfileProvider().state().hasValue(); }));
    EXPECT_EQ(router.location(), QStringLiteral("/login"));
}

TEST_F(AppRouterTest, ARefusedSignInStaysOnTheLoginPage)
{
    // Two grounds for refusal: the user's own record is inactive, or the school it belongs to is
    // suspended.
    auto disabled = userRecord(QStringLiteral("teacher"));
    disabled.insert(QStringLiteral("active"), false);
    createUser(QStringLiteral("off@example.com"), disabled);
    setSchool(QStringLiteral("school-2"), QStringLiteral("suspended"));
    createUser(QStringLiteral("suspended@example.com"), userRecord(QStringLiteral("parent"), QStringLiteral("school-2")));

    AppRouter &router = appRouterProvider();
    router.go(QStringLiteral("/login"));
    QStringList visited;
    QObject::connect(&router, &AppRouter::locationChanged, &router, [&](const QString &l) { visited.append(l); });
    for (const QString &email : {QStringLiteral("off@example.com"), QStringLiteral("suspended@example.com")}) {
        SCOPED_TRACE(email.toStdString());
        EXPECT_THROW(await(AuthService::instance().signInWithEmail(email, kPassword)), Error);
        // The exception alone does not show that the session has ended, so the test waits for the
        // signed-out state and then lets pending events run before it looks at the location.
        EXPECT_TRUE(waitUntil([] { return !authStateProvider().isSignedIn(); }));
        processEvents();
        EXPECT_EQ(router.location(), QStringLiteral("/login"));
    }
    // The location checks could miss a short detour; the empty list shows that the router did not
    // leave the login page in between.
    EXPECT_TRUE(visited.isEmpty()) << visited.join(QLatin1Char(' ')).toStdString();
}

TEST_F(AppRouterTest, ASuspendedSchoolSendsItsSignedInMembersToWelcome)
{
    setSchool(QStringLiteral("school-1"), QStringLiteral("active"));
    createUser(QStringLiteral("ama@example.com"), userRecord(QStringLiteral("student")));
    AppRouter &router = appRouterProvider();
    router.go(QStringLiteral("/login"));
    await(AuthService::instance().signInWithEmail(QStringLiteral("ama@example.com"), kPassword));
    ASSERT_TRUE(reaches(QStringLiteral("/student")));

    // Only the school's document changes, while the user's record still says student. That must be
    // enough to move the router and to end the session.
    await(db_->update(DocumentPath({QStringLiteral("schools"), QStringLiteral("school-1")}),
                      {{QStringLiteral("status"), QStringLiteral("suspended")}}));
    EXPECT_TRUE(reaches(QStringLiteral("/welcome")));
    EXPECT_FALSE(signedIn());
}

TEST_F(AppRouterTest, TheRouterLivesWithItsContainer)
{
    // Used for comparison only while this container exists; the pointer must not be used once the
    // container has been replaced.
    AppRouter *first = &appRouterProvider();
    EXPECT_EQ(first, &appRouterProvider());
    // The new container is built before the assignment destroys the old one, so both exist for a
    // moment. The old one's destructor must not unset the new one as the current container.
    container_ = std::make_unique<ProviderContainer>();
    EXPECT_EQ(appRouterProvider().location(), QStringLiteral("/"));
}

}  // namespace
}  // namespace lorvane::test
