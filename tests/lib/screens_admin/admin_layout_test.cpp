// The administrator's portal: its tabs, when it offers the set-up, and its
// narrow and wide frames.
#include "admin_fixture.h"

#include "lib/screens/admin/admin_dashboard_screen.h"
#include "lib/screens/admin/academics/grades_tab.h"
#include "lib/screens/admin/academics/subjects_tab.h"
#include "lib/screens/admin/academics/timetable_tab.h"
#include "lib/screens/admin/admin_academics_screen.h"
#include "lib/screens/admin/admin_layout.h"
#include "lib/screens/admin/students/admin_students_screen.h"
#include "lib/screens/admin/finance/admin_finance_screen.h"
#include "lib/screens/admin/setup_wizard.h"
#include "lib/screens/admin/staff/admin_staff_screen.h"
#include "lib/widgets/shell/responsive_portal_shell.h"
#include "lib/widgets/shell/role_bottom_nav.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/shell/avatar_menu.h"
#include "readable_text.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <algorithm>

#include <QStackedWidget>

namespace lorvane::test {
namespace {

using Mode = ResponsivePortalShell::Mode;

// Runs the real portal against the fixture's store. A test signs in first, then calls open and
// settle, because whether the wizard appears is decided by the school's record, which arrives
// through a listener after the portal is built.
class AdminLayoutTest : public AdminFixture {
protected:
    // The caller owns the portal, so leaving the scope destroys it and a later call starts with
    // fresh state. The default width of 1280 gives the labelled sidebar; the wizard test below
    // lists the widths for the other frames.
    std::unique_ptr<AdminLayout> open(int width = 1280)
    {
        auto portal = std::make_unique<AdminLayout>();
        portal->resize(width, 720);
        portal->show();
        // Layout and show events have to run before a test reads geometry or visibility.
        processEvents();
        return portal;
    }
    // Lets the school's record arrive (or not) before looking at the wizard.
    void settle(const AdminLayout &portal, bool expectWizard)
    {
        // A timeout here records a failure but does not end the test, so a test that goes on to
        // use the wizard at length asserts the pointer itself. In the other branch the wait's
        // result is dropped: it ends early if a wizard does turn up, and the caller's own check
        // then reports it.
        if (expectWizard)
            EXPECT_TRUE(waitUntil([&] { return portal.wizard() != nullptr; }));
        // A record that never shows the wizard gives nothing to wait for: give
        // the listener's first snapshot the time to arrive, then look.
        else
            waitUntil([&] { return portal.wizard() != nullptr; }, std::chrono::milliseconds(300));
    }
};

// Builds the portal once and compares widget pointers before and after switching, which tells a
// kept screen from one that was rebuilt with the same type.
TEST_F(AdminLayoutTest, FiveTabsAreBuiltAtOnceAndKeptWhileSwitching)
{
    signInAs(QStringLiteral("admin"));
    auto portal = open();
    QStringList labels;
    for (const BottomNavTab &tab : AdminLayout::tabs())
        labels << tab.label;
    EXPECT_EQ(labels, (QStringList{"Home", "Students", "Academics", "Finance", "Admin"}));
    EXPECT_EQ(portal->currentIndex(), 0);
    ASSERT_NE(qobject_cast<AdminDashboardScreen *>(portal->tabScreen(0)), nullptr);
    ASSERT_NE(qobject_cast<AdminStudentsScreen *>(portal->tabScreen(1)), nullptr);
    ASSERT_NE(qobject_cast<AdminAcademicsScreen *>(portal->tabScreen(2)), nullptr);
    ASSERT_NE(qobject_cast<AdminFinanceScreen *>(portal->tabScreen(3)), nullptr);
    // These pointers are the reference for the identity check at the end of the test.
    QList<QWidget *> screens;
    for (int i = 0; i < 5; ++i)
        screens << portal->tabScreen(i);
    auto *staff = qobject_cast<AdminStaffScreen *>(portal->tabScreen(4));
    ASSERT_NE(staff, nullptr);
    // The last tab is itself a screen with tabs, and it has to start on its staff page.
    EXPECT_EQ(staff->tabBar()->currentIndex(), AdminStaffScreen::Staff);

    // The index is set on the portal and read back from the shell, so this also shows that the two
    // stay in step. The tab that was left is hidden, not destroyed.
    portal->setCurrentIndex(3);
    EXPECT_EQ(portal->shell()->currentIndex(), 3);
    EXPECT_TRUE(portal->tabScreen(3)->isVisible());
    EXPECT_FALSE(portal->tabScreen(0)->isVisible());
    portal->setCurrentIndex(0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(portal->tabScreen(i), screens[i]) << "the same screen, kept alive";
}

// Every tab's bar shows the signed-in administrator's initial, not the
// dashboard's alone, and follows a change of name.
TEST_F(AdminLayoutTest, EveryTabShowsTheAccountsInitial)
{
    const QString uid = signInAs(QStringLiteral("admin"), QStringLiteral("school-1"),
                                 {{QStringLiteral("displayName"), QStringLiteral("Kwame Asante")}});
    auto portal = open();
    // Gathers the letter from the top bars found under the five tabs and folds equal ones
    // together. A list of exactly one letter therefore means that the bars agree; one bar lagging
    // behind would give two letters and keep the wait going.
    const auto initials = [&] {
        QStringList letters;
        for (int i = 0; i < 5; ++i)
            for (TopBar *bar : portal->tabScreen(i)->findChildren<TopBar *>())
                letters << bar->avatarMenu()->avatarText();
        letters.removeDuplicates();
        return letters;
    };
    EXPECT_TRUE(waitUntil([&] { return initials() == QStringList{"K"}; })) << initials().join(u',').toStdString();
    // The portal stays open during this write, so the new letter can reach the bars only through
    // the listener on the user's document, not through a rebuild.
    await(db_->update(cloud::DocumentPath({QStringLiteral("users"), uid}),
                      {{QStringLiteral("displayName"), QStringLiteral("Efua Asante")}}));
    EXPECT_TRUE(waitUntil([&] { return initials() == QStringList{"E"}; })) << initials().join(u',').toStdString();
}

// Opens a new portal for each stored value, so that the wizard's presence depends on the record
// alone and not on what an earlier pass did.
TEST_F(AdminLayoutTest, TheSetUpIsOfferedOnlyUntilTheRecordStoresTrue)
{
    // Only the boolean true ends the set-up. The text "true" and the number 1 are there to catch a
    // loose conversion to bool, which would hide the wizard for both. An empty optional leaves the
    // field out of the record, which is a different case from storing false.
    const struct {
        const char *what;
        std::optional<cloud::Value> setupComplete;
        bool shown;
    } cases[] = {
        {"missing", std::nullopt, true},
        {"false", cloud::Value(false), true},
        {"the text true", cloud::Value(QStringLiteral("true")), true},
        {"the number 1", cloud::Value(qint64(1)), true},
        {"true", cloud::Value(true), false},
    };
    signInAs(QStringLiteral("admin"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cloud::ValueMap school{{QStringLiteral("name"), QStringLiteral("Accra Basic")}};
        if (c.setupComplete)
            school.insert(QStringLiteral("setupComplete"), *c.setupComplete);
        await(db_->set(schoolPath(), school));
        auto portal = open();
        // The expected result also picks the kind of wait: up to the usual limit for a wizard that
        // must come, 300 ms for one that must not.
        settle(*portal, c.shown);
        EXPECT_EQ(portal->wizard() != nullptr, c.shown);
    }
}

// Covers two ways of having nothing to set up: a school id with no document behind it, and an
// account with no school id. Neither may be mistaken for a record whose flag is missing, which
// does bring up the wizard.
TEST_F(AdminLayoutTest, NoSchoolOrNoRecordMeansNoSetUp)
{
    {
        signInAs(QStringLiteral("admin"), QStringLiteral("school-without-record"));
        auto portal = open();
        settle(*portal, false);
        EXPECT_EQ(portal->wizard(), nullptr);
    }
    // The first account has to be signed out before the second signs in, and the inner scope has
    // already destroyed the portal that was listening for it.
    await(AuthService::instance().signOut());
    signInAs(QStringLiteral("super_admin"), QString());
    auto portal = open();
    settle(*portal, false);
    EXPECT_EQ(portal->wizard(), nullptr);
    auto *dashboard = qobject_cast<AdminDashboardScreen *>(portal->tabScreen(0));
    // Without a school the dashboard has no body at all, so callers have to check body() for null
    // before using it.
    EXPECT_EQ(dashboard->body(), nullptr) << "only the progress indicator";
}

// Here the wizard is closed by the data and not by the user.
TEST_F(AdminLayoutTest, TheRecordCompletingElsewhereTakesTheWizardAway)
{
    signInAs(QStringLiteral("admin"));
    auto portal = open();
    settle(*portal, true);
    await(db_->update(schoolPath(), {{QStringLiteral("setupComplete"), true}}));
    EXPECT_TRUE(waitUntil([&] { return portal->wizard() == nullptr; }));
    // The dismissed flag records the user's choice to skip, so a wizard that goes away because the
    // record was completed leaves it false.
    EXPECT_FALSE(portal->wizardDismissed());
}

// Skipping is remembered by the open portal and is not written to the store. That is why it
// outlasts tab switches and record changes, yet not the portal itself.
TEST_F(AdminLayoutTest, ASkippedSetUpStaysAwayUntilThePortalOpensAgain)
{
    signInAs(QStringLiteral("admin"));
    {
        auto portal = open();
        settle(*portal, true);
        click(portal->wizard()->closeButton());
        EXPECT_EQ(portal->wizard(), nullptr);
        EXPECT_TRUE(portal->wizardDismissed());
        // Goes to Students, then Admin, and back to Home, where the wizard would be seen again if
        // switching tabs re-evaluated the offer.
        for (int tab : {1, 4, 0})
            portal->setCurrentIndex(tab);
        // A change of the record does not bring it back either.
        await(db_->update(schoolPath(), {{QStringLiteral("motto"), QStringLiteral("Onward")}}));
        processEvents();
        EXPECT_EQ(portal->wizard(), nullptr);
        // The skipped set-up has left no flag behind, so the next portal still finds the record
        // incomplete.
        EXPECT_FALSE(schoolData().contains(QStringLiteral("setupComplete")));
    }
    // The first portal went out of scope above, and its dismissed flag with it. The new one offers
    // the set-up from its first step.
    auto again = open();
    settle(*again, true);
    EXPECT_EQ(again->wizard()->step(), SetupWizard::Welcome);
}

// Measures the wizard against the shell's body in each kind of frame. Covering the body exactly is
// what leaves the sidebar or the bottom bar free to click.
TEST_F(AdminLayoutTest, TheWizardCoversTheContentAndLeavesTheNavigationUsable)
{
    signInAs(QStringLiteral("admin"));
    // The widths 899 and 900 sit on either side of the change from bottom bar to rail, so an
    // off-by-one in the breakpoint fails one of them.
    const struct {
        int width;
        Mode mode;
    } cases[] = {{800, Mode::BottomBar}, {899, Mode::BottomBar}, {900, Mode::Rail}, {1280, Mode::Labelled}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        auto portal = open(c.width);
        settle(*portal, true);
        EXPECT_EQ(portal->shell()->mode(), c.mode);
        EXPECT_EQ(portal->shell()->bottomNav()->isVisible(), c.mode == Mode::BottomBar);
        SetupWizard *wizard = portal->wizard();
        ASSERT_NE(wizard, nullptr);
        QWidget *body = portal->shell()->body();
        EXPECT_EQ(wizard->parentWidget(), body);
        // The wizard is a child of the body, so its geometry is in the body's own coordinates and
        // has to equal rect(), which starts at 0,0.
        EXPECT_EQ(wizard->geometry(), body->rect());
        // What the sidebar takes is taken from the body, so a wizard that fills the body does not
        // reach under the sidebar.
        EXPECT_EQ(body->width(), c.width - portal->shell()->sidebarWidth());
        auto *card = wizard->findChild<QWidget *>(QStringLiteral("setupWizardCard"));
        // The card is capped at 480 pixels, and it also has to fit inside the wizard at the
        // narrowest width tried, 800.
        EXPECT_LE(card->width(), 480);
        EXPECT_TRUE(wizard->rect().contains(card->geometry()));
        // Switching tabs leaves the wizard where it is.
        portal->setCurrentIndex(2);
        processEvents();
        // Comparing the pointer shows that the wizard was kept over the new tab, not closed and
        // made again.
        EXPECT_EQ(portal->wizard(), wizard);
        EXPECT_TRUE(wizard->isVisible());
    }
}

// Walks the wizard's steps and then the tabs in four combinations, two themes by two widths. The
// fixture's TearDown puts the light theme back, so the dark one does not carry over into the next
// test.
TEST_F(AdminLayoutTest, EverythingReadsInBothThemes)
{
    signInAs(QStringLiteral("admin"));
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        for (const int width : {1280, 800}) {
            const QString where = QStringLiteral("%1, %2 wide").arg(dark ? "dark" : "light").arg(width);
            auto portal = open(width);
            settle(*portal, true);
            SetupWizard *wizard = portal->wizard();
            expectReadableText(wizard, where + QStringLiteral(", welcome"));
            // The buttons are found by accessible name and must be visible, so each click depends
            // on the step before it having been reached.
            click(button(wizard, QStringLiteral("Get Started")));
            expectReadableText(wizard, where + QStringLiteral(", profile"));
            click(button(wizard, QStringLiteral("Continue")));
            expectReadableText(wizard, where + QStringLiteral(", workflow"));
            // The wizard lies over the tabs' content, so it is closed before the screens beneath
            // are checked.
            click(wizard->closeButton());
            // Starts at 1 because the dashboard at index 0 has its own theme test, with seeded
            // figures, in dashboard_test.cpp.
            for (int tab = 1; tab < 5; ++tab) {
                portal->setCurrentIndex(tab);
                processEvents();
                expectReadableText(portal->tabScreen(tab), where + QStringLiteral(", tab %1").arg(tab));
            }
        }
    }
}

}  // namespace
}  // namespace lorvane::test

namespace lorvane::test {
namespace {

// Unlike the portal's five tabs, which live as long as the portal, the pages of this console are
// made when chosen and released when left.
TEST_F(AdminLayoutTest, TheAcademicsConsoleMakesOnlyTheChosenTabsPage)
{
    signInAs(QStringLiteral("admin"));
    auto portal = open();
    auto *academics = qobject_cast<AdminAcademicsScreen *>(portal->tabScreen(2));
    ASSERT_NE(academics, nullptr);
    QStringList labels;
    for (int i = 0; i < academics->tabBar()->count(); ++i)
        labels << academics->tabBar()->tabText(i);
    EXPECT_EQ(labels, (QStringList{"Grades", "Substitutes", "Attendance", "Subjects", "Report Cards", "Analytics",
                                   "Timetable"}));

    academics->tabBar()->setCurrentIndex(3);
    // A QPointer turns null when its widget is destroyed, so the page's release can be observed
    // without touching freed memory.
    QPointer<QWidget> subjects = academics->currentPage();
    EXPECT_NE(qobject_cast<SubjectsTab *>(subjects.data()), nullptr);
    academics->tabBar()->setCurrentIndex(6);
    EXPECT_NE(qobject_cast<TimetableTab *>(academics->currentPage()), nullptr);
    EXPECT_TRUE(waitUntil([&] {
        // Qt holds back deletions requested with deleteLater until control returns to a suitable
        // event loop, which a test polling by hand may not reach. Sending the DeferredDelete
        // events explicitly lets the release happen inside the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return subjects.isNull();
    })) << "a page left behind is released";
    academics->tabBar()->setCurrentIndex(0);
    EXPECT_NE(qobject_cast<GradesTab *>(academics->currentPage()), nullptr);
}

}  // namespace
}  // namespace lorvane::test
