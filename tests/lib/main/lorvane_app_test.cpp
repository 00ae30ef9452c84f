/*
 * Runs the complete app against the fixture's cloud service and checks that the router, the page
 * on screen and the signed-in account stay in step. A typical test creates an account, starts the
 * app, goes to the login page, signs in through AuthService and waits for the role's home; others
 * end the session or work the page stack, the screen registry or the theme. The router and the
 * page navigator are separate objects, so navigation is waited for on both sides. Several tests
 * start the app more than once, and state that lives outside it, such as the stored preferences
 * and the registered screens, carries over from one start to the next.
 */
#include "lib/root/lorvane_app.h"

#include "lib/root/screen_registry.h"
#include "lib/screens/admin/admin_dashboard_screen.h"
#include "lib/screens/admin/admin_layout.h"
#include "lib/screens/admin/dashboard_body.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/kpi_card.h"
#include "lib/router/app_router.h"
#include "lib/screens/auth/login_screen.h"
#include "lib/screens/auth/splash_screen.h"
#include "lib/screens/home/placeholder_home_screen.h"
#include "lib/screens/home/profile_screen.h"
#include "lib/services/auth_service.h"
#include "lib/services/cloud_fixture.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/prefs/preferences.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane::test {
namespace {

// Holds one app at a time, plus a host window when a test wants the app laid into one. Tests reach
// the app through start() and look at it through location(), pageAs() and arriveAt(), all of which
// need start() to have run.
class LorvaneAppTest : public CloudFixture {
protected:
    // The base class is set up first because the steps after it use its directory and its cloud.
    // Preferences are pointed at a file in that directory, so that a theme stored by a test does
    // not touch the user's own settings.
    void SetUp() override
    {
        CloudFixture::SetUp();
        useServerAccessRules();
        prefs::Preferences::setLocationForTests(dir_.filePath(QStringLiteral("prefs.ini")));
        setSchool(QStringLiteral("school-1"), QStringLiteral("active"));
    }
    // The app goes before the base class is torn down, and the event loop gets a turn in between,
    // so that work the app left queued runs while the fixture still stands.
    void TearDown() override
    {
        app_.reset();
        processEvents();
        CloudFixture::TearDown();
    }

    // The app alone, or laid into `host` as the program lays it into the
    // engine's window.
    LorvaneApp &start(QWidget *host = nullptr)
    {
        ProviderContainer::Options options;
        // The system look is pinned to light, so the theme test does not depend on the machine it
        // runs on.
        options.platformIsDark = [] { return false; };
        // The new app is built before the assignment destroys a previous one. Tests that start
        // again therefore reset app_ first, or two apps would briefly live side by side.
        app_ = std::make_unique<LorvaneApp>(options, host);
        QWidget *window = host ? host : app_.get();
        // A layout the host already has is reused, since a widget takes only one. Adding the app
        // makes it a child of the host.
        if (host)
            (host->layout() ? host->layout() : new QVBoxLayout(host))->addWidget(app_.get());
        window->resize(1280, 720);
        window->show();
        return *app_;
    }

    QString location() const { return app_->router().location(); }

    // Looks through the navigation frame: a page wrapped in a NavShellPage is judged by its child,
    // any other page by itself. The result is null when the page is of another type, which is why
    // callers compare it with nullptr before using it.
    template <typename Screen>
    Screen *pageAs() const
    {
        QWidget *page = app_->currentPage();
        if (auto *frame = qobject_cast<NavShellPage *>(page))
            page = frame->child();
        return qobject_cast<Screen *>(page);
    }

    // Waits until the router and the displayed page both report `where`. Checking the router alone
    // could succeed while the old page is still current, and a pageAs() right after it would then
    // look at the wrong screen.
    bool arriveAt(const QString &where)
    {
        return waitUntil([&] { return location() == where && app_->currentLocation() == where; });
    }

    // Members are destroyed in reverse order, so app_ goes before host_. The other way round the
    // host would delete the app as its child and app_ would delete it a second time.
    std::unique_ptr<QWidget> host_;  // outlives the app laid into it
    std::unique_ptr<LorvaneApp> app_;
};

TEST_F(LorvaneAppTest, StartsOnTheSplashScreen)
{
    start();
    EXPECT_EQ(location(), QStringLiteral("/"));
    EXPECT_EQ(app_->currentLocation(), QStringLiteral("/"));
    EXPECT_NE(pageAs<SplashScreen>(), nullptr);
    // A default-constructed QLocale is the application-wide default, which is what widgets format
    // with unless told otherwise.
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
}

TEST_F(LorvaneAppTest, SignInLeadsToTheRolesHomeAndSignOutBackToWelcome)
{
    const struct {
        const char *role;
        const char *home;
    } cases[] = {{"janitor", "/home"}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.role);
        // Each row signs in with an address of its own (user1, user2 and so on), so a row added to
        // the table does not collide with an earlier account.
        const QString email = QStringLiteral("user%1@example.com").arg(++n);
        createUser(email, userRecord(QString::fromLatin1(c.role)));
        start();
        app_->router().go(QStringLiteral("/login"));
        ASSERT_TRUE(arriveAt(QStringLiteral("/login")));

        await(AuthService::instance().signInWithEmail(email, kPassword));
        ASSERT_TRUE(arriveAt(QString::fromLatin1(c.home)));
        auto *home = pageAs<PlaceholderHomeScreen>();
        ASSERT_NE(home, nullptr) << "portals not built yet show the placeholder";
        // Arriving only means that the page is current; its role text may be filled in later, so
        // it is waited for.
        EXPECT_TRUE(waitUntil([&] { return home->roleLabel()->text() == QStringLiteral("Role: ") + c.role; }));
        EXPECT_EQ(home->topBar()->subtitle(), QStringLiteral("Signed in as Ama"));

        QTest::mouseClick(home->signOutButton(), Qt::LeftButton);
        ASSERT_TRUE(arriveAt(QStringLiteral("/welcome")));
        EXPECT_FALSE(signedIn());
        app_.reset();
        processEvents();
    }
}

TEST_F(LorvaneAppTest, AnAdministratorLandsInTheirPortalWithTheSchoolsFigures)
{
    // The fee is stored before the sign-in, so it is there when the dashboard first reads. Its
    // 1500.0 is the figure expected further down as 1.5k on the third card.
    await(db_->set(cloud::DocumentPath({QStringLiteral("schools"), QStringLiteral("school-1"), QStringLiteral("feeRecords"),
                                        QStringLiteral("f1")}),
                   {{QStringLiteral("amount"), 1500.0}, {QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc()}}));
    createUser(QStringLiteral("head@example.com"), userRecord(QStringLiteral("admin")));
    start();
    app_->router().go(QStringLiteral("/login"));
    ASSERT_TRUE(arriveAt(QStringLiteral("/login")));
    await(AuthService::instance().signInWithEmail(QStringLiteral("head@example.com"), kPassword));
    ASSERT_TRUE(arriveAt(QStringLiteral("/admin")));
    auto *portal = pageAs<AdminLayout>();
    ASSERT_NE(portal, nullptr);
    // The dashboard reads the school's lists and sums under the access rules.
    ASSERT_TRUE(waitUntil([&] {
        // The body can still be null while the dashboard is being built, so it is checked before
        // its loading state is asked for.
        auto *dashboard = qobject_cast<AdminDashboardScreen *>(portal->tabScreen(0));
        return dashboard->body() && !dashboard->body()->isLoading();
    }));
    auto *body = qobject_cast<AdminDashboardScreen *>(portal->tabScreen(0))->body();
    EXPECT_TRUE(waitUntil([&] {
        const auto cards = body->kpiCards();
        // The size is compared first, which keeps cards[2] from being read while the list is still
        // short.
        return cards.size() == 4 && cards[2]->value() == QStringLiteral("\u20B51.5k");
    }));
    EXPECT_TRUE(waitUntil([&] { return portal->wizard() != nullptr; })) << "the school is not set up yet";

    await(AuthService::instance().signOut());
    EXPECT_TRUE(arriveAt(QStringLiteral("/welcome")));
}

// A page's sheet hangs on the window, which in the program is the engine's,
// not the app: a sign-out takes it down there too.
TEST_F(LorvaneAppTest, ASignOutTakesDownTheSheetLeftOverTheProgramsWindow)
{
    createUser(QStringLiteral("ama@example.com"), userRecord(QStringLiteral("janitor")));
    // The host is a member and not a local: a failed ASSERT returns from the test at once, and a
    // local host would then delete the app while app_ still points to it.
    host_ = std::make_unique<QWidget>();
    start(host_.get());
    app_->router().go(QStringLiteral("/login"));
    ASSERT_TRUE(arriveAt(QStringLiteral("/login")));
    await(AuthService::instance().signInWithEmail(QStringLiteral("ama@example.com"), kPassword));
    ASSERT_TRUE(arriveAt(QStringLiteral("/home")));
    // QPointer turns null when the sheet is deleted, so the last check proves that the sheet is
    // gone and not merely hidden, without touching a dangling pointer.
    QPointer<BottomSheet> sheet = BottomSheet::open(app_->currentPage(), new QLabel(QStringLiteral("Ama's sheet")));
    processEvents();
    ASSERT_TRUE(sheet && sheet->isVisible());

    await(AuthService::instance().signOut());
    ASSERT_TRUE(arriveAt(QStringLiteral("/welcome")));
    EXPECT_TRUE(waitUntil([&] { return sheet.isNull(); }));
}

TEST_F(LorvaneAppTest, RefusedAccountsStayOnTheLoginPageWithAReason)
{
    const struct {
        const char *what;
        bool active;
        const char *schoolStatus;
        const char *code;
    } cases[] = {
        {"disabled account", false, "active", "access-refused"},
        {"suspended school", true, "suspended", "access-refused"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row has its own school, so suspending school-x2 leaves school-x1 and the fixture's
        // school-1 as they were.
        const QString school = QStringLiteral("school-x%1").arg(++n);
        setSchool(school, QString::fromLatin1(c.schoolStatus));
        cloud::ValueMap record = userRecord(QStringLiteral("teacher"), school);
        record.insert(QStringLiteral("active"), c.active);
        const QString email = QStringLiteral("refused%1@example.com").arg(n);
        createUser(email, record);
        start();
        app_->router().go(QStringLiteral("/login"));
        try {
            // A refusal arrives as an Error thrown out of await(); getting past this call means
            // that the account was let in, which is recorded as a failure.
            await(AuthService::instance().signInWithEmail(email, kPassword));
            ADD_FAILURE() << "the sign-in was let through";
        } catch (const Error &error) {
            // The access rules let a shut-out account read nothing, so the refusal
            // is reported without telling the two causes apart.
            EXPECT_EQ(error.code(), QString::fromLatin1(c.code));
            EXPECT_FALSE(error.message().isEmpty());
        }
        // Gives a late navigation the chance to happen before the location is checked, since
        // staying on the login page cannot be waited for.
        processEvents();
        EXPECT_FALSE(signedIn());
        EXPECT_EQ(location(), QStringLiteral("/login"));
        app_.reset();
        processEvents();
    }
}

TEST_F(LorvaneAppTest, ASessionIsEndedAsSoonAsTheAccountOrItsSchoolIsShutOut)
{
    const struct {
        const char *what;
        bool suspendSchool;  // else the account is disabled
    } cases[] = {{"account disabled", false}, {"school suspended", true}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Set again in each round, so that a row which suspends the school cannot spoil the
        // sign-in of one after it.
        setSchool(QStringLiteral("school-1"), QStringLiteral("active"));
        const QString email = QStringLiteral("session%1@example.com").arg(++n);
        const QString uid = createUser(email, userRecord(QStringLiteral("teacher")));
        start();
        app_->router().go(QStringLiteral("/login"));
        await(AuthService::instance().signInWithEmail(email, kPassword));
        ASSERT_TRUE(arriveAt(QStringLiteral("/teacher")));

        // Just one record changes per row, the school's status or the user's active flag, so each
        // is shown to end the session by itself.
        if (c.suspendSchool)
            setSchool(QStringLiteral("school-1"), QStringLiteral("suspended"));
        else
            await(db_->update(cloud::DocumentPath({QStringLiteral("users"), uid}), {{QStringLiteral("active"), false}}));
        EXPECT_TRUE(waitUntil([&] { return !signedIn(); }));
        // The identity service announces the change through the event loop.
        EXPECT_TRUE(waitUntil([&] {
            processEvents();
            return location() == QStringLiteral("/welcome") && app_->currentLocation() == QStringLiteral("/welcome");
        }));
        // The login-session record stays open here: the access rules refuse the
        // shut-out account's own closing write, and AuthService drops that
        // bookkeeping failure silently.
        app_.reset();
        processEvents();
    }
}

TEST_F(LorvaneAppTest, ThePagesFollowTheRoutersStackAndABackArrowPopsIt)
{
    createUser(QStringLiteral("ama@example.com"), userRecord(QStringLiteral("teacher")));
    start();
    app_->router().go(QStringLiteral("/login"));
    await(AuthService::instance().signInWithEmail(QStringLiteral("ama@example.com"), kPassword));
    ASSERT_TRUE(arriveAt(QStringLiteral("/teacher")));
    // Kept to compare by address later: after the pop the same widget must be current, not a new
    // one built for the same route.
    QWidget *portal = app_->currentPage();

    app_->router().push(QStringLiteral("/profile"));
    ASSERT_TRUE(arriveAt(QStringLiteral("/profile")));
    // push() lays the route over the current one, so the portal stays underneath and the navigator
    // holds two pages.
    EXPECT_EQ(app_->router().stack(), (QStringList{"/teacher", "/profile"}));
    auto *profile = pageAs<ProfileScreen>();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(app_->navigator()->count(), 2);

    ASSERT_NE(profile->topBar()->backButton(), nullptr);
    QTest::mouseClick(profile->topBar()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(arriveAt(QStringLiteral("/teacher")));
    EXPECT_EQ(app_->router().stack(), QStringList{"/teacher"});
    EXPECT_EQ(app_->currentPage(), portal) << "the page below keeps its state";
    EXPECT_EQ(app_->navigator()->count(), 1);

    // The router's own pop closes the page as well.
    app_->router().push(QStringLiteral("/profile"));
    ASSERT_TRUE(arriveAt(QStringLiteral("/profile")));
    app_->router().pop();
    ASSERT_TRUE(arriveAt(QStringLiteral("/teacher")));
    EXPECT_EQ(app_->currentPage(), portal);
}

TEST_F(LorvaneAppTest, AScreenIsLookedUpByItsRouteAndAnUnknownOneShowsThePlaceholder)
{
    start();
    // Registered after the app has started, which works only because the screen is looked up when
    // its route is opened.
    ScreenRegistry::registerScreen(QStringLiteral("WelcomeScreen"), [] {
        auto *page = new QLabel(QStringLiteral("Welcome page"));
        page->setObjectName(QStringLiteral("welcome"));
        return page;
    });
    app_->router().go(QStringLiteral("/welcome"));
    ASSERT_TRUE(arriveAt(QStringLiteral("/welcome")));
    ASSERT_NE(app_->currentPage(), nullptr);
    EXPECT_EQ(app_->currentPage()->objectName(), QStringLiteral("welcome"));
    app_->router().go(QStringLiteral("/login"));
    ASSERT_TRUE(arriveAt(QStringLiteral("/login")));
    EXPECT_NE(pageAs<LoginScreen>(), nullptr);

    ScreenRegistry::unregisterScreen(QStringLiteral("LoginScreen"));
    // Leaving the login route and coming back makes the app look the screen up again; the page
    // already open was built before the name was removed.
    app_->router().go(QStringLiteral("/welcome"));
    ASSERT_TRUE(arriveAt(QStringLiteral("/welcome")));
    app_->router().go(QStringLiteral("/login"));
    ASSERT_TRUE(arriveAt(QStringLiteral("/login")));
    EXPECT_NE(pageAs<PlaceholderHomeScreen>(), nullptr);
    // The registry is reached through static calls and is not part of the app, so the removed
    // login screen would otherwise be missing for later tests in this process.
    registerBuiltInScreens();
}

TEST_F(LorvaneAppTest, TheThemeFollowsTheStoreAndItsStoredChoice)
{
    start();
    EXPECT_FALSE(app_->isDark());
    const QColor lightWindow = QApplication::palette().color(QPalette::Window);
    themeProvider().toggle();
    EXPECT_TRUE(app_->isDark());
    EXPECT_NE(QApplication::palette().color(QPalette::Window), lightWindow);
    // Lightness runs from 0 to 255, so a value below 128 is in the darker half.
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128);

    // The next start begins in the system's (light) look and turns dark once
    // the stored choice has been read.
    app_.reset();
    processEvents();
    start();
    EXPECT_TRUE(waitUntil([&] { return app_->isDark(); }));
    themeProvider().toggle();
    EXPECT_FALSE(app_->isDark());
    // A separate Preferences object reads the value back, so this checks what was stored and not
    // what the provider holds.
    EXPECT_EQ(prefs::Preferences().string(QStringLiteral("lv_theme")), QStringLiteral("light"));
}

}  // namespace
}  // namespace lorvane::test
