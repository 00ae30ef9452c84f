/*
 * Drives the top bar and its avatar menu as a user would, by mouse, by keyboard and through the
 * accessibility interface, and checks what changes elsewhere. Most tests put a bar in a window
 * with a page navigator and read the result from the navigator's pages, the router's location or
 * the sign-in state. Where a role matters, the user is signed in before the bar is built. Menu
 * choices and sign-out finish in later event-loop turns, so their results are often waited for
 * instead of read at once.
 */
#include "lib/router/app_router.h"
#include "lib/shell/shell_fixture.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/shell/avatar_menu.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/top_bar.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

namespace lorvane::test {
namespace {

class TopBarTest : public ShellFixture {
protected:
    // Chooses an entry of the avatar menu as the user would: open it, pick the row.
    static void choose(AvatarMenu *avatar, const QString &entry)
    {
        QTest::mouseClick(avatar, Qt::LeftButton);
        processEvents();
        QMenu *menu = avatar->openMenu();
        // Stops this helper only. The calling test goes on, and its own checks then fail as well.
        ASSERT_NE(menu, nullptr);
        QStringList texts;
        QWidget *row = nullptr;
        for (QAction *action : menu->actions()) {
            // Separators are actions too, but have no text or row, so they stay out of the list
            // compared below.
            if (action->isSeparator())
                continue;
            texts << action->text();
            // The cast relies on each entry that is not a separator being a widget action. The row
            // widget is kept because that is what the user clicks, not the action.
            if (action->text() == entry)
                row = static_cast<QWidgetAction *>(action)->defaultWidget();
        }
        // Each use of this helper thus also checks the full set of entries and their order,
        // whichever one is chosen.
        EXPECT_EQ(texts, (QStringList{"Profile", "Settings", "Sign Out"}));
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton);
        processEvents();
        // The menu may close a little after the click. Waiting here means the caller carries on
        // with no pop-up open.
        EXPECT_TRUE(waitUntil([&] { return avatar->openMenu() == nullptr; }));
    }
};

TEST_F(TopBarTest, HeightsWithAndWithoutSubtitleAndTabs)
{
    TopBar plain(QStringLiteral("Staff & HR"), {});
    // The three expected heights build on each other: 88 for a title alone, 20 more with a
    // subtitle, and then the tab bar's own height on top.
    EXPECT_EQ(plain.preferredHeight(), 88);

    TopBar::Options withSubtitle;
    withSubtitle.subtitle = QStringLiteral("Manage staff records");
    TopBar subtitled(QStringLiteral("Staff & HR"), withSubtitle);
    EXPECT_EQ(subtitled.preferredHeight(), 108);

    TopBar::Options withTabs = withSubtitle;
    auto *tabs = new QTabBar;
    tabs->addTab(QStringLiteral("Staff"));
    tabs->addTab(QStringLiteral("Leave"));
    withTabs.tabBar = tabs;
    TopBar tabbed(QStringLiteral("Staff & HR"), withTabs);
    // The tab bar's height depends on the style and font, so it is asked for and not written as a
    // number.
    EXPECT_EQ(tabbed.preferredHeight(), 108 + tabs->sizeHint().height());
    tabbed.resize(800, tabbed.preferredHeight());
    tabbed.show();
    processEvents();
    // Once shown, the bar must keep the height it asked for; a layout that needed more room would
    // have forced it taller.
    EXPECT_EQ(tabbed.height(), tabbed.preferredHeight());
}

TEST_F(TopBarTest, TheBackArrowClosesThePageAndTheBellRunsOnlyItsAction)
{
    auto *portal = new QLabel(QStringLiteral("portal"));
    TestWindow window(portal, 800);
    int rings = 0;
    TopBar::Options options;
    options.showBack = true;
    options.onBell = [&] { ++rings; };
    auto *bar = new TopBar(QStringLiteral("Notifications"), options);
    // The bar itself is the pushed page, so closing the page that holds the arrow leaves the
    // portal label on top.
    window.navigator->push(bar);
    processEvents();
    EXPECT_EQ(bar->bellButton()->accessibleName(), QStringLiteral("Notifications"));
    EXPECT_EQ(bar->backButton()->accessibleName(), QStringLiteral("Back"));
    QTest::mouseClick(bar->bellButton(), Qt::LeftButton);
    // Checked before the back arrow is pressed, to show that the bell ran its action once.
    EXPECT_EQ(rings, 1);
    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(window.navigator->currentWidget(), portal);

    // Without an action the bell is shown and does nothing; without the flag no arrow.
    TopBar quiet(QStringLiteral("Home"), {});
    EXPECT_EQ(quiet.backButton(), nullptr);
    QTest::mouseClick(quiet.bellButton(), Qt::LeftButton);
    // Still 1 from the first bar, so the press on the quiet bar's bell reached no action.
    EXPECT_EQ(rings, 1);
}

TEST_F(TopBarTest, OnePressClosesOnlyThePageThatHoldsTheArrow)
{
    auto *portal = new QLabel(QStringLiteral("portal"));
    TestWindow window(portal, 800);
    auto *first = new QLabel(QStringLiteral("first page"));
    window.navigator->push(first);
    // A screen that also closes itself from the same arrow, as pushed screens do.
    auto *second = new QWidget;
    TopBar::Options options;
    options.showBack = true;
    // The bar is a child of the second page, so its arrow has to find the page it sits in, which
    // is not the bar itself.
    auto *bar = new TopBar(QStringLiteral("Details"), options, second);
    // The arrow now has two handlers that both try to close the same page: the bar's own and this
    // one.
    QObject::connect(bar->backButton(), &QToolButton::clicked, second, [second] { PageNavigator::closePageOf(second); });
    window.navigator->push(second);
    processEvents();

    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    processEvents();
    // Three pages were open: the portal, the first and the second. One press must leave two; if
    // each handler closed whatever was on top, only the portal would remain.
    EXPECT_EQ(window.navigator->count(), 2);
    EXPECT_EQ(window.navigator->currentWidget(), first);

    // A page below the top one, or a widget outside the stack, closes nothing.
    auto *third = new QLabel(QStringLiteral("third page"));
    window.navigator->push(third);
    // The first page is in the stack but covered by the third, so the call must refuse and report
    // false.
    EXPECT_FALSE(PageNavigator::closePageOf(first));
    QLabel outside(QStringLiteral("outside"));
    EXPECT_FALSE(PageNavigator::closePageOf(&outside));
    // Counted after both refused calls: the portal, the first and the third page are all still
    // there.
    EXPECT_EQ(window.navigator->count(), 3);
    EXPECT_TRUE(PageNavigator::closePageOf(third));
    EXPECT_EQ(window.navigator->currentWidget(), first);
}

TEST_F(TopBarTest, SettingsOpensTheRolesScreenInsideTheNavShell)
{
    installAccessibleControls();
    // Registers a builder for the role, run when the screen is wanted. The object name lets the
    // test recognise the screen it built. The registry is shared, and the fixture clears it after
    // each test.
    shell::SettingsScreens::registerScreen(QStringLiteral("teacher"), [] {
        auto *screen = new QLabel(QStringLiteral("Teacher settings"));
        screen->setObjectName(QStringLiteral("TeacherSettingsScreen"));
        return screen;
    });
    // This role has a screen registered and still must not open one, whereas the accountant below
    // has none registered. The two refusals therefore cover different paths.
    shell::SettingsScreens::registerScreen(QStringLiteral("central_admin"), [] { return new QLabel; });
    struct Case {
        const char *role;
        bool opens;
    };
    for (const Case c : {Case{"teacher", true}, Case{"central_admin", false}, Case{"accountant", false}}) {
        SCOPED_TRACE(c.role);
        signInAs(QString::fromLatin1(c.role), QStringLiteral("school-1"));
        auto *bar = new TopBar(QStringLiteral("Home"), {});
        TestWindow window(bar, 1000);
        choose(bar->avatarMenu(), QStringLiteral("Settings"));
        if (!c.opens) {
            // Only the bar itself, which is the window's first page.
            EXPECT_EQ(window.navigator->count(), 1);
        } else {
            // Asserted, because the checks below read the page that was pushed.
            ASSERT_EQ(window.navigator->count(), 2);
            auto *page = qobject_cast<NavShellPage *>(window.navigator->currentWidget());
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->child()->objectName(), QStringLiteral("TeacherSettingsScreen"));
            // The title a screen reader says as the focus enters the page.
            QAccessibleInterface *named = QAccessible::queryAccessibleInterface(page);
            EXPECT_EQ(named->role(), QAccessible::Grouping);
            EXPECT_EQ(named->text(QAccessible::Name), QStringLiteral("Settings"));
        }
        // Ends this role's session before the next pass signs in another, so that no pass starts
        // with the previous user.
        await(AuthService::instance().signOut());
    }
}

TEST_F(TopBarTest, ProfileOpensTheProfileRoute)
{
    signInAs(QStringLiteral("teacher"));
    AppRouter &router = appRouterProvider();
    // Gives the router a known starting place, so the checks below can tell an added page from a
    // replaced one.
    router.go(QStringLiteral("/teacher"));
    auto *bar = new TopBar(QStringLiteral("Home"), {});
    TestWindow window(bar, 800);
    choose(bar->avatarMenu(), QStringLiteral("Profile"));
    EXPECT_EQ(router.location(), QStringLiteral("/profile"));
    // Two entries mean the profile was put on top of /teacher, which is still there to go back to.
    EXPECT_EQ(router.stack().size(), 2);
}

// A screen reader (or a driver through the accessibility interface) finds the
// menu's entries by name and can choose one.
TEST_F(TopBarTest, TheMenusEntriesAreInTheAccessibilityTree)
{
    signInAs(QStringLiteral("teacher"));
    AppRouter &router = appRouterProvider();
    router.go(QStringLiteral("/teacher"));
    auto *bar = new TopBar(QStringLiteral("Home"), {});
    TestWindow window(bar, 800);
    QAccessibleInterface *avatar = QAccessible::queryAccessibleInterface(bar->avatarMenu());
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->text(QAccessible::Name), QStringLiteral("Account menu"));
    ASSERT_NE(avatar->actionInterface(), nullptr);
    // Presses the avatar through its accessible action, with no mouse event, as a screen reader
    // would.
    avatar->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The action may open the menu in a later event-loop turn, so the menu is waited for before it
    // is read.
    ASSERT_TRUE(waitUntil([&] { return bar->avatarMenu()->openMenu() != nullptr; }));
    QMenu *menu = bar->avatarMenu()->openMenu();
    ASSERT_NE(menu, nullptr);
    // The open menu is a pop-up window, which the desktop's bridge lists under
    // no window: it is reached as the avatar's child.
    ASSERT_EQ(avatar->childCount(), 1);
    EXPECT_EQ(avatar->child(0)->object(), menu);
    // A reader announces the open menu from this state, so it must agree with the child found
    // above.
    EXPECT_TRUE(avatar->state().expanded);

    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(tree, nullptr);
    QStringList entries;
    QAccessibleInterface *profile = nullptr;
    for (int i = 0; i < tree->childCount(); ++i) {
        QAccessibleInterface *entry = tree->child(i);
        // The tree also holds the separators, so nameless children are passed over along with
        // missing ones and those of another role.
        if (!entry || entry->role() != QAccessible::MenuItem || entry->text(QAccessible::Name).isEmpty())
            continue;
        entries << entry->text(QAccessible::Name);
        if (entry->text(QAccessible::Name) == QLatin1String("Profile"))
            profile = entry;
    }
    EXPECT_EQ(entries, (QStringList{"Profile", "Settings", "Sign Out"}));
    ASSERT_NE(profile, nullptr);
    ASSERT_NE(profile->actionInterface(), nullptr);
    profile->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    processEvents();
    EXPECT_TRUE(waitUntil([&] { return router.location() == QStringLiteral("/profile"); }));
    // Chosen through the reader, the menu closes as it does for a click.
    EXPECT_TRUE(waitUntil([&] { return bar->avatarMenu()->openMenu() == nullptr; }));
    // The same interface is asked again: a closed menu must no longer be listed under the avatar.
    EXPECT_EQ(avatar->childCount(), 0);
}

// The arrows walk the menu's entries, the entries screen readers meet as its
// menu items; no widget inside an entry takes the focus (a reader would meet
// an object its menu does not list, and drop it).
TEST_F(TopBarTest, TheKeyboardWalksTheMenuItemsAndNothingInsideThem)
{
    signInAs(QStringLiteral("parent"));
    auto *bar = new TopBar(QStringLiteral("Home"), {});
    TestWindow window(bar, 800);
    // The key press below stands for a user who has reached the avatar by keyboard, so the avatar
    // holds the focus first.
    bar->avatarMenu()->setFocus();
    QTest::keyClick(bar->avatarMenu(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return bar->avatarMenu()->openMenu() != nullptr; }));
    QMenu *menu = bar->avatarMenu()->openMenu();
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(menu);
    QStringList reached;
    // The first entry is already active when the keyboard opens the menu, so step 0 presses
    // nothing, and two Down presses reach the third entry.
    for (int step = 0; step < 3; ++step) {
        if (step > 0)
            QTest::keyClick(menu, Qt::Key_Down);
        QAction *active = menu->activeAction();
        ASSERT_NE(active, nullptr) << step;
        // The accessible children of a menu stand in the same order as its actions, so the
        // action's index, counted with separators, finds the matching item.
        QAccessibleInterface *item = tree->child(int(menu->actions().indexOf(active)));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::MenuItem);
        // The lookup must work in both directions: the menu has to list the very item it handed
        // out.
        EXPECT_GE(tree->indexOfChild(item), 0);
        reached << item->text(QAccessible::Name);
        QWidget *focus = QApplication::focusWidget();
        // No focus at all, the menu itself or a widget outside it are all fine; only a widget
        // within an entry fails.
        EXPECT_FALSE(focus && focus != menu && menu->isAncestorOf(focus))
            << "the focus is inside the entry " << focus->objectName().toStdString();
    }
    EXPECT_EQ(reached, (QStringList{"Profile", "Settings", "Sign Out"}));
    // The walk ended on Sign Out, so Return chooses it; being signed out proves that the active
    // entry is the one that runs.
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !signedIn(); }));
}

TEST_F(TopBarTest, SignOutFromTheMenuSignsOutAtOnceAndClosesTheSession)
{
    signInAs(QStringLiteral("parent"));
    // The session record may appear only after sign-in returns. Without this wait, the count of 0
    // expected at the end could be met before a session was ever opened.
    ASSERT_TRUE(waitUntil([&] { return openSessions() == 1; }));
    auto *bar = new TopBar(QStringLiteral("Home"), {});
    TestWindow window(bar, 800);
    choose(bar->avatarMenu(), QStringLiteral("Sign Out"));
    EXPECT_TRUE(waitUntil([&] { return !signedIn(); }));
    // The record is closed separately from the sign-in state, so it gets a wait of its own.
    EXPECT_TRUE(waitUntil([&] { return openSessions() == 0; }));
}

TEST_F(TopBarTest, TheAvatarShowsThePhotoOnlyWhenThereIsOne)
{
    // A photo served from a file.
    QImage photo(40, 40, QImage::Format_ARGB32);
    photo.fill(Qt::darkGreen);
    const QString file = dir_.filePath(QStringLiteral("photo.png"));
    // If the file could not be written, the last wait would fail for a reason that has nothing to
    // do with the avatar.
    ASSERT_TRUE(photo.save(file));

    // The field is present but empty, which must count as having no photo.
    const QString uid =
        signInAs(QStringLiteral("teacher"), QStringLiteral("school-1"), {{QStringLiteral("photoUrl"), QString()}});
    // Built while the record has no photo and kept until the end, so the same widget has to follow
    // the later change.
    AvatarMenu empty(QStringLiteral("AM"));
    processEvents();
    EXPECT_FALSE(empty.showsPhoto());

    // Changes only the photo field of the signed-in user's record. The file address is read from
    // disk, so no server is needed.
    await(db_->update(cloud::DocumentPath({QStringLiteral("users"), uid}),
                      {{QStringLiteral("photoUrl"), QUrl::fromLocalFile(file).toString()}}));
    // Both the changed record and the picture have to arrive first, so the result is polled.
    EXPECT_TRUE(waitUntil([&] { return empty.showsPhoto(); }));
}

}  // namespace
}  // namespace lorvane::test
