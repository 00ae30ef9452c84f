/*
 * Tests two navigation frames: a portal shell that chooses a bottom bar, an icon rail or a
 * labelled sidebar from its own width, and the frame of pushed pages, whose sidebar goes by the
 * window's width. ShellHost holds a shell at a given width and records the taps it reports, while
 * the pushed pages mostly run on the navigator of a TestWindow. Events are processed after a
 * resize or click, because layouts and page changes settle only then. Tests that need a role or
 * profile sign in first and wait for what arrives later.
 */
#include "lib/shell/shell_fixture.h"
#include "lib/theme/app_colors.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/responsive_portal_shell.h"
#include "lib/widgets/shell/role_bottom_nav.h"
#include "lib/widgets/shell/shell_icons.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane::test {
namespace {

using Mode = ResponsivePortalShell::Mode;

// The position in this list is the index that taps and setCurrentIndex use: 0 Home, 1 Students, 2
// Finance.
QList<BottomNavTab> threeTabs()
{
    return {{ShellIcons::home(), ShellIcons::home(), QStringLiteral("Home")},
            {ShellIcons::groups(), ShellIcons::groups(), QStringLiteral("Students")},
            {ShellIcons::payments(), ShellIcons::payments(), QStringLiteral("Finance")}};
}

// The shell inside a host whose width the test sets.
struct ShellHost {
    QWidget host;
    // Owned by host through its layout, so it must not be deleted here.
    ResponsivePortalShell *shell;
    // The indices reported by the shell, in order. Its callback captures this object's address, so
    // a ShellHost has to stay where it was built; its QWidget member already rules out copying.
    QList<int> taps;

    explicit ShellHost(int width, int current = 0)
    {
        auto *layout = new QHBoxLayout(&host);
        // Without margins the shell is exactly as wide as the host, which lets the tests hit a
        // boundary such as 899 against 900 to the pixel.
        layout->setContentsMargins(0, 0, 0, 0);
        shell = new ResponsivePortalShell(new QLabel(QStringLiteral("body")), threeTabs(), current,
                                          [this](int index) { taps << index; });
        layout->addWidget(shell);
        host.resize(width, 700);
        host.show();
        processEvents();
    }
    // Null while the bottom bar is shown. It is looked up afresh on each call because a change of
    // layout replaces the sidebar, which would leave a stored pointer dangling.
    QWidget *sidebar() const { return shell->findChild<QWidget *>(QStringLiteral("portalSidebar")); }
    // Searches the application's top-level widgets, as a dialog is a window of its own. Only a
    // visible one counts, so a dialog that is closed but not yet deleted gives null like none at
    // all.
    QDialog *signOutDialog() const
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("signOutDialog") && w->isVisible())
                return static_cast<QDialog *>(w);
        }
        return nullptr;
    }
    // The dialog has to open without blocking, since the callers go on to press its buttons after
    // this returns. The ASSERT leaves only this helper, not the test that called it.
    void clickSignOut()
    {
        auto *button = shell->findChild<QToolButton *>(QStringLiteral("sidebarSignOut"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->accessibleName(), QStringLiteral("Sign Out"));
        button->click();
        processEvents();
    }
};

class PortalShellTest : public ShellFixture {};

TEST_F(PortalShellTest, TheLayoutFollowsTheWidthAtEachBoundary)
{
    struct Case {
        int width;
        Mode mode;
        int sidebarWidth;
    };
    // Each pair sits on both sides of a boundary: 899 is the last width with a bottom bar and 900
    // the first rail, 1199 the last rail and 1200 the first labelled sidebar.
    const Case cases[] = {{599, Mode::BottomBar, 0},  {899, Mode::BottomBar, 0}, {900, Mode::Rail, 84},
                          {1199, Mode::Rail, 84},     {1200, Mode::Labelled, 220}, {1600, Mode::Labelled, 220}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        ShellHost host(c.width);
        EXPECT_EQ(host.shell->mode(), c.mode);
        EXPECT_EQ(host.shell->bottomNav()->isVisible(), c.mode == Mode::BottomBar);
        if (c.mode == Mode::BottomBar) {
            EXPECT_EQ(host.sidebar(), nullptr);
        } else {
            ASSERT_NE(host.sidebar(), nullptr);
            EXPECT_EQ(host.sidebar()->width(), c.sidebarWidth);
            // The body gets all that the sidebar leaves, with no dividing line: 900 - 84 = 816, or
            // 1200 - 220 = 980.
            EXPECT_EQ(host.shell->body()->width(), c.width - c.sidebarWidth);
            EXPECT_EQ(host.sidebar()->findChild<QLabel *>(QStringLiteral("brandName")) != nullptr,
                      c.mode == Mode::Labelled);
        }
    }
}

TEST_F(PortalShellTest, ResizingAcrossTheBoundariesSwitchesTheLayoutBothWays)
{
    // One shell goes up through both boundaries and back. It has to switch at the same widths in
    // each direction, so 1199 is a rail again straight after 1200.
    ShellHost host(899);
    const int widths[] = {900, 1200, 1199, 899};
    const Mode modes[] = {Mode::Rail, Mode::Labelled, Mode::Rail, Mode::BottomBar};
    for (int i = 0; i < 4; ++i) {
        host.host.resize(widths[i], 700);
        processEvents();
        EXPECT_EQ(host.shell->mode(), modes[i]) << widths[i];
    }
}

TEST_F(PortalShellTest, AShellInANarrowerParentFollowsTheParentNotTheWindow)
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *aside = new QWidget;
    aside->setFixedWidth(300);
    auto *shell = new ResponsivePortalShell(new QWidget, threeTabs(), 0, {});
    layout->addWidget(aside);
    layout->addWidget(shell);
    window.resize(1000, 600);
    window.show();
    processEvents();
    // 1000 less the fixed 300 leaves 700, which is below 900 and so gives the bottom bar, although
    // the window's own width would give a rail. The zero spacing keeps the sum exact.
    EXPECT_EQ(shell->width(), 700);
    EXPECT_EQ(shell->mode(), Mode::BottomBar);
}

// The keyboard meets the portal's navigation before the page: the sidebar's
// stops come first in Tab order, then the page's (also controls the page made
// after the sidebar), and so again once a change of width rebuilt the sidebar.
TEST_F(PortalShellTest, TheSidebarComesBeforeThePageInTabOrder)
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    for (const char *name : {"first", "second"}) {
        auto *field = new QLineEdit(page);
        field->setObjectName(QString::fromLatin1(name));
        column->addWidget(field);
    }
    auto *shell = new ResponsivePortalShell(page, threeTabs(), 0, {});
    layout->addWidget(shell);
    window.resize(1300, 700);
    window.show();
    window.activateWindow();
    // Key presses move the focus only in an active window, so the test stops here if the window
    // does not become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *later = new QLineEdit(page);
    later->setObjectName(QStringLiteral("later"));
    column->addWidget(later);
    // A widget added to a parent that is already visible stays hidden until shown, and a hidden
    // field is no Tab stop.
    later->show();

    // 1300 gives the labelled sidebar and 1000 the rail, so the second round runs on a rebuilt
    // sidebar. That is why the sidebar is looked up again inside the loop.
    for (int width : {1300, 1000}) {
        SCOPED_TRACE(width);
        window.resize(width, 700);
        processEvents();
        QWidget *sidebar = shell->findChild<QWidget *>(QStringLiteral("portalSidebar"));
        ASSERT_NE(sidebar, nullptr);
        page->findChild<QLineEdit *>(QStringLiteral("first"))->setFocus(Qt::OtherFocusReason);
        // Back from the page's first control: the sidebar's last stop.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_TRUE(sidebar->isAncestorOf(QApplication::focusWidget()));
        // One round forward from the sidebar's first stop.
        ASSERT_TRUE(focusFirstControl(sidebar));
        QWidget *start = QApplication::focusWidget();
        QStringList order;
        // The bound ends the walk if the focus never comes back to its start; normally the break
        // below does.
        for (int i = 0; i < 30; ++i) {
            QWidget *w = QApplication::focusWidget();
            // Every stop inside the sidebar gets the same name, as their number is not the point
            // here; the page's fields are told apart by object name.
            order << (sidebar->isAncestorOf(w) ? QStringLiteral("sidebar") : w->objectName());
            QTest::keyClick(w, Qt::Key_Tab);
            if (QApplication::focusWidget() == start)
                break;
        }
        // Keeps the first of each name, so sidebar, sidebar, first, second, later becomes sidebar,
        // first, second, later. The order in which each part is first reached remains.
        order.removeDuplicates();
        EXPECT_EQ(order, (QStringList{QStringLiteral("sidebar"), QStringLiteral("first"), QStringLiteral("second"),
                                      QStringLiteral("later")}));
    }
}

TEST_F(PortalShellTest, EveryTapIsReportedAlsoOfTheCurrentTabAndTheShellKeepsNoIndex)
{
    // One width for each layout: 600 the bottom bar, 1000 the rail, 1300 the labelled sidebar.
    for (const int width : {600, 1000, 1300}) {
        SCOPED_TRACE(width);
        ShellHost host(width, 1);
        QList<QAbstractButton *> entries;
        if (host.shell->mode() == Mode::BottomBar) {
            entries = host.shell->bottomNav()->entries();
        } else {
            // The sign-out button is a button in the sidebar too, but no tab, and would upset the
            // count and the positions used below.
            for (auto *b : host.sidebar()->findChildren<QAbstractButton *>())
                if (b->objectName() != QLatin1String("sidebarSignOut"))
                    entries << b;
        }
        ASSERT_EQ(entries.size(), 3);
        EXPECT_EQ(entries[2]->accessibleName(), QStringLiteral("Finance"));
        QTest::mouseClick(entries[1], Qt::LeftButton);
        QTest::mouseClick(entries[1], Qt::LeftButton);
        QTest::mouseClick(entries[2], Qt::LeftButton);
        // Tab 1 was current from the start, yet both clicks on it are reported, so a portal can
        // react to a second tap on the tab it already shows.
        EXPECT_EQ(host.taps, (QList<int>{1, 1, 2}));
        // The portal decides: until it answers, the shell still shows tab 1.
        EXPECT_EQ(host.shell->currentIndex(), 1);
        host.shell->setCurrentIndex(2);
        EXPECT_EQ(host.shell->currentIndex(), 2);
    }
}

TEST_F(PortalShellTest, InitialsOfDisplayNames)
{
    // A name without words gives "U". Otherwise the first letters of at most two words count, in
    // upper case: "  kofi  ama   mensah " gives KA and leaves out the third word. Tabs separate
    // words as spaces do, and accented letters are raised as well.
    const std::pair<const char *, const char *> cases[] = {
        {"", "U"},          {"    ", "U"},           {"ama", "A"},
        {"  kofi  ama   mensah ", "KA"}, {"Ama\tMensah", "AM"}, {"éfua owusu", "ÉO"},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(ResponsivePortalShell::initials(QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;
}

TEST_F(PortalShellTest, TheUserBlockShowsTheProfileAndLeavesOutMissingLines)
{
    {
        ShellHost host(1300);
        EXPECT_EQ(host.shell->findChild<QWidget *>(QStringLiteral("userAvatar"))->accessibleName(), QStringLiteral("U"));
        // Without a profile the labels are not built at all, rather than left empty.
        EXPECT_EQ(host.shell->findChild<ElidedLabel *>(QStringLiteral("userName")), nullptr);
        EXPECT_EQ(host.shell->findChild<ElidedLabel *>(QStringLiteral("userEmail")), nullptr);
    }
    // Built before signing in, so the user block has to pick up the profile while the shell is
    // already on screen.
    ShellHost host(1300);
    signInAs(QStringLiteral("admin"));
    // The profile arrives later, and its label exists only from then on, so the search is repeated
    // until it finds one.
    ASSERT_TRUE(waitUntil([&] { return host.shell->findChild<ElidedLabel *>(QStringLiteral("userName")) != nullptr; }));
    EXPECT_EQ(host.shell->findChild<ElidedLabel *>(QStringLiteral("userName"))->text(), QStringLiteral("Ama Mensah"));
    EXPECT_EQ(host.shell->findChild<ElidedLabel *>(QStringLiteral("userEmail"))->text(),
              QStringLiteral("ama@example.com"));
    EXPECT_EQ(host.shell->findChild<QWidget *>(QStringLiteral("userAvatar"))->accessibleName(), QStringLiteral("AM"));
}

TEST_F(PortalShellTest, TheVersionLabelShowsVersionAndBuildOnceKnown)
{
    ShellHost host(1000);
    auto *label = host.sidebar()->findChild<QLabel *>(QStringLiteral("versionLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(waitUntil([&] { return label->isVisible(); }));
    // The version comes first, then the build number after a plus sign.
    EXPECT_EQ(label->text(), QStringLiteral("v1.0.0+1"));

    // Cleared before the second shell is built: without a version its label still exists but stays
    // hidden.
    QCoreApplication::setApplicationVersion(QString());
    ShellHost without(1000);
    auto *empty = without.sidebar()->findChild<QLabel *>(QStringLiteral("versionLabel"));
    processEvents();
    EXPECT_FALSE(empty->isVisible());
}

TEST_F(PortalShellTest, SignOutAsksFirstAndOnlyYesSignsOutClosingTheSession)
{
    signInAs(QStringLiteral("teacher"));
    // Waits for the login session to be recorded first. Otherwise the count of 0 at the end could
    // be true before any session had been opened.
    ASSERT_TRUE(waitUntil([&] { return openSessions() == 1; }));
    ShellHost host(1000);

    // Cancel, Escape: still signed in.
    host.clickSignOut();
    ASSERT_NE(host.signOutDialog(), nullptr);
    EXPECT_EQ(host.signOutDialog()->windowTitle(), QStringLiteral("Sign Out"));
    for (auto *b : host.signOutDialog()->findChildren<QPushButton *>())
        if (b->text() == QLatin1String("Cancel"))
            b->click();
    processEvents();
    // Opening the dialog again also shows that cancelling leaves the button working.
    host.clickSignOut();
    QTest::keyClick(host.signOutDialog(), Qt::Key_Escape);
    processEvents();
    EXPECT_EQ(host.signOutDialog(), nullptr);
    EXPECT_TRUE(signedIn());

    host.clickSignOut();
    auto *confirm = host.signOutDialog()->findChild<QPushButton *>(QStringLiteral("confirmSignOut"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), QStringLiteral("Sign Out"));
    confirm->click();
    // Signing out finishes some time after the click, so this and the session count are waited
    // for.
    EXPECT_TRUE(waitUntil([&] { return !signedIn(); }));
    // Through the authentication service: the login session is closed too.
    EXPECT_TRUE(waitUntil([&] { return openSessions() == 0; }));
}

// ---- The frame of pushed pages ----------------------------------------------

class NavShellPageTest : public ShellFixture {};

// The same widths switch the layout as in the portal shell, but below 900 a pushed page has no
// navigation of its own and its child takes the full width.
TEST_F(NavShellPageTest, TheSidebarFollowsTheWindowWidth)
{
    struct Case {
        int width;
        bool shown;
        int sidebarWidth;
    };
    const Case cases[] = {{899, false, 0}, {900, true, 84}, {1199, true, 84}, {1200, true, 220}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        auto *page = new NavShellPage(new QLabel(QStringLiteral("settings")));
        TestWindow window(new QLabel(QStringLiteral("portal")), c.width);
        window.navigator->push(page);
        processEvents();
        EXPECT_EQ(page->sidebarShown(), c.shown);
        EXPECT_EQ(page->sidebarWidth(), c.sidebarWidth);
        // One more pixel goes beside the sidebar when it is shown: 1200 - 220 - 1 = 979 and 900 -
        // 84 - 1 = 815, but the full 899 without one.
        EXPECT_EQ(page->child()->width(), c.width - c.sidebarWidth - (c.shown ? 1 : 0));
        // The sidebar may be absent only where it is not expected; if it is there, its real width
        // has to match what the page reports.
        if (auto *sidebar = page->findChild<QWidget *>(QStringLiteral("pushedSidebar")))
            EXPECT_EQ(sidebar->width(), c.sidebarWidth);
        else
            EXPECT_FALSE(c.shown);
    }
}

TEST_F(NavShellPageTest, TheSidebarUsesTheWindowsWidthNotThePages)
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *aside = new QWidget;
    aside->setFixedWidth(400);
    auto *page = new NavShellPage(new QWidget);
    layout->addWidget(aside);
    layout->addWidget(page);
    window.resize(1000, 600);
    window.show();
    processEvents();
    // The page gets at most 600 of the 1000, too little for a sidebar by the portal shell's rule.
    // It shows one because the window reaches 900, and loses it when the window shrinks to 850.
    EXPECT_TRUE(page->sidebarShown());
    window.resize(850, 600);
    processEvents();
    EXPECT_FALSE(page->sidebarShown());
}

TEST_F(NavShellPageTest, DestinationsAndColourByRole)
{
    // No role at all gets the same colour as a role the frame does not know, such as "janitor"
    // below, which also has no destinations.
    EXPECT_EQ(NavShellPage::sidebarColorForRole(QString()), AppColors::deepBlue());
    struct Case {
        const char *role;
        QStringList labels;
        QColor color;
    };
    const Case cases[] = {
        {"admin", {"Home", "Students", "Academics", "Finance", "Admin"}, AppColors::navy()},
        {"teacher", {"Home", "My Classes", "Attendance", "Grades"}, AppColors::deepBlue()},
        {"accountant", {"Home", "Finance", "Statements"}, AppColors::deepBlue()},
        {"student", {"Home", "Attendance", "Grades", "Schedule"}, AppColors::deepBlue()},
        {"parent", {"Home", "Attendance", "Grades", "Schedule"}, AppColors::deepBlue()},
        {"central_admin", {"Overview", "Transfers"}, AppColors::navy()},
        {"super_admin", {"Overview", "Schools", "Users", "Diagnostics", "Audit Log"}, AppColors::navy()},
        {"janitor", {}, AppColors::deepBlue()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.role);
        QStringList labels;
        for (const auto &d : NavShellPage::destinationsForRole(QString::fromLatin1(c.role)))
            labels << d.label;
        // Compares the order as well, since the sidebar lists its entries in this order.
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(NavShellPage::sidebarColorForRole(QString::fromLatin1(c.role)), c.color);
    }
}

// Nobody is signed in here, so there is no role to take destinations from; Back must still be
// offered, or the page could not be left from its sidebar.
TEST_F(NavShellPageTest, WithoutAProfileOnlyBackOnDeepBlue)
{
    auto *page = new NavShellPage(new QWidget);
    TestWindow window(page, 1300);
    EXPECT_EQ(page->entryLabels(), QStringList{QStringLiteral("Back")});
    EXPECT_EQ(page->sidebarColor(), AppColors::deepBlue());
}

TEST_F(NavShellPageTest, BackAndEveryDestinationCloseThePushedPageOnly)
{
    signInAs(QStringLiteral("admin"));
    auto *portal = new QLabel(QStringLiteral("portal"));
    TestWindow window(portal, 1300);
    for (const QString &entry : {QStringLiteral("Back"), QStringLiteral("Students"), QStringLiteral("Admin")}) {
        SCOPED_TRACE(entry.toStdString());
        // QPointer turns null once the page is deleted, which is how the end of each round can
        // tell that a closed page is really gone. A plain pointer would dangle.
        QPointer<NavShellPage> page = new NavShellPage(new QLabel(QStringLiteral("settings")));
        window.navigator->push(page);
        processEvents();
        // Back comes before the destinations of the role, here the admin's five.
        EXPECT_EQ(page->entryLabels(),
                  (QStringList{"Back", "Home", "Students", "Academics", "Finance", "Admin"}));
        EXPECT_EQ(page->sidebarColor(), AppColors::navy());
        QAbstractButton *button = nullptr;
        for (auto *b : page->findChildren<QAbstractButton *>())
            if (b->accessibleName() == entry)
                button = b;
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        processEvents();
        // A destination closes the pushed page just as Back does. One page is left, and it is the
        // same portal widget as before, not a new one.
        EXPECT_EQ(window.navigator->count(), 1);
        EXPECT_EQ(window.navigator->currentWidget(), portal);
        EXPECT_TRUE(waitUntil([&] {
            // Qt holds back objects marked with deleteLater until control returns to the event
            // loop they were marked in, so processing events here may not be enough. Sending the
            // deferred deletions by hand lets the page go.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return page.isNull();
        }));
    }
}

// Closing the navigator's only page would leave the window empty, so each button is pressed here
// and the page has to stay current.
TEST_F(NavShellPageTest, OnTheFirstPageTheEntriesDoNothing)
{
    auto *page = new NavShellPage(new QWidget);
    TestWindow window(page, 1000);
    for (auto *b : page->findChildren<QAbstractButton *>())
        QTest::mouseClick(b, Qt::LeftButton);
    processEvents();
    EXPECT_EQ(window.navigator->count(), 1);
    EXPECT_EQ(window.navigator->currentWidget(), page);
}

}  // namespace
}  // namespace lorvane::test
