// The portal frames and the notifications page in both themes at each width:
// every text must be readable against what is behind it. With
// LORVANE_LOOKS_DIR set, each is also saved as a PNG for a person to look at.
#include "lib/screens/shared/notifications_screen.h"
#include "lib/shell/shell_fixture.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/shell/app_version_footer.h"
#include "lib/widgets/shell/avatar_menu.h"
#include "lib/widgets/shell/child_switcher.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/responsive_portal_shell.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/theme_toggle_tile.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/core/clock.h"
#include "readable_text.h"

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

namespace lorvane::test {
namespace {

// Reads the variable afresh on each call. Unset and empty both give an empty string, which SetUp
// and save take to mean that the text is checked and no picture is written.
QString looksDir() { return qEnvironmentVariable("LORVANE_LOOKS_DIR"); }

class ShellLooks : public ShellFixture {
protected:
    // The fixture comes first, since the tests need its store and signed-in user; the picture
    // directory is extra and made only on request.
    void SetUp() override
    {
        ShellFixture::SetUp();
        // Saving a picture does not create its directory, so the whole path is made here, parents
        // included. An existing directory is fine, so repeated runs reuse it.
        if (!looksDir().isEmpty())
            QDir().mkpath(looksDir());
    }
    void TearDown() override
    {
        // The theme belongs to the one application object, which outlives the test. Each test's
        // last loop pass is dark, so without this step the tests that run next in the same process
        // would start dark.
        AppTheme::light().apply(*qApp);
        ShellFixture::TearDown();
    }
    static void applyTheme(bool dark) { (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp); }
    // Settles the widget, checks its text, then grabs it if a directory was given. The name labels
    // both the check and the PNG, so it must differ for each theme and width or a later picture
    // would replace an earlier one.
    static void save(QWidget &w, const QString &name)
    {
        processEvents();
        // A failed assertion returns from this helper only: the text check and the picture of this
        // widget are skipped, while the caller goes on to its next width.
        ASSERT_TRUE(waitForAnimations());  // the pills stop moving
        expectReadableText(&w, name);
        if (!looksDir().isEmpty())
            w.grab().save(QDir(looksDir()).filePath(name + QStringLiteral(".png")));
    }
    // A portal page: a top bar over some content.
    static QWidget *portalPage()
    {
        // Made without a parent, as the caller hands it on. The layout makes the bar and the label
        // children of the page, so they are deleted with it.
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        TopBar::Options options;
        options.subtitle = QStringLiteral("Welcome back, Ama");
        options.avatarText = QStringLiteral("AM");
        options.onBell = [] {};
        layout->addWidget(new TopBar(QStringLiteral("Dashboard"), options));
        auto *content = new QLabel(QStringLiteral("Tab content"));
        content->setAlignment(Qt::AlignCenter);
        // The stretch of 1 gives the label all the height the bar leaves, which keeps the bar at
        // the top.
        layout->addWidget(content, 1);
        return page;
    }
};

TEST_F(ShellLooks, PortalShellAtEachWidth)
{
    signInAs(QStringLiteral("admin"));
    const QList<BottomNavTab> tabs = {{ShellIcons::home(), ShellIcons::home(), QStringLiteral("Home")},
                                      {ShellIcons::groups(), ShellIcons::groups(), QStringLiteral("Students")},
                                      {ShellIcons::school(), ShellIcons::school(), QStringLiteral("Academics")},
                                      {ShellIcons::payments(), ShellIcons::payments(), QStringLiteral("Finance")},
                                      {ShellIcons::adminPanel(), ShellIcons::adminPanel(), QStringLiteral("Admin")}};
    for (const bool dark : {false, true}) {
        // Applied before the shell is built, so its widgets are created under the theme they are
        // checked in.
        applyTheme(dark);
        // Three widths in two themes give six pictures, from portal_420_light to portal_1300_dark.
        for (const int width : {420, 1000, 1300}) {
            // A local, so each pass ends by destroying its shell, and the next width starts from a
            // newly built one instead of a resized one.
            ResponsivePortalShell shell(portalPage(), tabs, 1, {});
            shell.resize(width, 720);
            shell.show();
            save(shell, QStringLiteral("portal_%1_%2").arg(width).arg(dark ? "dark" : "light"));
        }
    }
}

TEST_F(ShellLooks, PushedSettingsPageAndTheMenu)
{
    signInAs(QStringLiteral("teacher"));
    for (const bool dark : {false, true}) {
        applyTheme(dark);
        for (const int width : {600, 1000, 1300}) {
            auto *settings = new QWidget;
            // A plain child widget paints no background of its own. Filling it with the palette's
            // window colour puts the theme's colour behind the text being judged.
            settings->setAutoFillBackground(true);
            auto *layout = new QVBoxLayout(settings);
            layout->setContentsMargins(0, 0, 0, 0);
            TopBar::Options options;
            options.subtitle = QStringLiteral("Manage your account and app preferences");
            options.showBack = true;
            auto *tabs = new QTabBar;
            tabs->addTab(QStringLiteral("Account"));
            tabs->addTab(QStringLiteral("Preferences"));
            options.tabBar = tabs;
            layout->addWidget(new TopBar(QStringLiteral("Settings"), options));
            auto *card = new QFrame;
            card->setProperty("lvCard", true);
            auto *cardLayout = new QVBoxLayout(card);
            cardLayout->addWidget(new ThemeToggleTile);
            auto *holder = new QVBoxLayout;
            holder->setContentsMargins(16, 16, 16, 0);
            holder->addWidget(card);
            layout->addLayout(holder);
            // Takes up the spare height, so the footer sits at the bottom edge and the card stays
            // under the bar.
            layout->addStretch(1);
            layout->addWidget(new AppVersionFooter);
            TestWindow window(new QLabel(QStringLiteral("portal")), width, 640);
            window.navigator->push(new NavShellPage(settings));
            save(window.window, QStringLiteral("pushed_%1_%2").arg(width).arg(dark ? "dark" : "light"));
        }
    }
    // The menu is a pop-up window of its own and would not appear in a grab of the bar, so it is
    // opened by a click and passed to save itself. One size is enough here, as only the theme
    // changes.
    for (const bool dark : {false, true}) {
        applyTheme(dark);
        TopBar bar(QStringLiteral("Home"), {});
        bar.resize(400, bar.preferredHeight());
        bar.show();
        QTest::mouseClick(bar.avatarMenu(), Qt::LeftButton);
        processEvents();
        // The lines below dereference the menu, so the test stops here if the click opened none.
        ASSERT_NE(bar.avatarMenu()->openMenu(), nullptr);
        save(*bar.avatarMenu()->openMenu(), QStringLiteral("avatar_menu_%1").arg(dark ? "dark" : "light"));
        // An open pop-up takes the application's mouse and keyboard input, so it is closed before
        // the bar that opened it goes out of scope.
        bar.avatarMenu()->openMenu()->close();
    }
}

TEST_F(ShellLooks, NotificationsAndChildSwitcher)
{
    QImage image(640, 360, QImage::Format_RGB32);
    image.fill(QColor(0x3B82F6));
    // Only the address is built here; the picture is written on the next line, before any
    // announcement refers to it. A file address lets the page load it from disk without a network.
    const QString file = QUrl::fromLocalFile(dir_.filePath(QStringLiteral("p.png"))).toString();
    image.save(dir_.filePath(QStringLiteral("p.png")));
    signInAs(QStringLiteral("parent"));
    // Writes one announcement for the school the parent is signed in to and waits for it, so all
    // three are stored before a screen opens. The map is taken by value, so the stamp goes into a
    // copy.
    const auto add = [&](cloud::ValueMap data, int minutesAgo) {
        // Counts back from the test clock: 90 minutes gives 5400 seconds earlier, and 60 * 26
        // minutes gives 26 hours earlier.
        data.insert(QStringLiteral("createdAt"),
                    cloud::Value(cloud::Timestamp::fromDateTime(clock().now().addSecs(-60 * minutesAgo))));
        await(db_->add(cloud::CollectionPath({QStringLiteral("schools"), QStringLiteral("school-1"),
                                              QStringLiteral("announcements")}),
                       data));
    };
    // The three records differ in what a card must lay out: a pinned one with an author, one with
    // two pictures, and one with a long body. They are added out of time order, at 90 minutes, 26
    // hours and 5 minutes old.
    add({{"title", "PTA meeting on Saturday"},
         {"body", "All parents are invited to the PTA meeting this Saturday at 10 am in the assembly hall."},
         {"category", "meeting"}, {"pinned", true}, {"createdBy", "Mrs Owusu"}},
        90);
    add({{"title", "Sports day"}, {"body", "Our inter-house sports day takes place next Friday."},
         {"category", "sports"}, {"imageUrls", cloud::ValueList{file, file}}},
        60 * 26);
    add({{"title", "School fees reminder"},
         {"body", "Second term fees are due by the end of the month. Please pay at the accounts office or by "
                  "mobile money. Parents who have arranged instalments should keep to the agreed dates. Thank you "
                  "for your support. Receipts are issued for every payment."},
         {"category", "fees"}},
        5);
    for (const bool dark : {false, true}) {
        applyTheme(dark);
        for (const int width : {420, 1000}) {
            TestWindow window(new QLabel(QStringLiteral("portal")), width, 760);
            NotificationsScreen::push(window.navigator->widget(0));
            // The search covers descendants only, so it relies on the screen sitting inside the
            // page that was pushed, not being that page.
            auto *screen = window.navigator->currentWidget()->findChild<NotificationsScreen *>();
            // The announcements arrive after the push. Without the wait the cards might not exist
            // yet, and the loading state would be judged instead of the list.
            ASSERT_TRUE(waitUntil([&] { return screen->state() == NotificationsScreen::State::List; }));
            // Only the wide pass clicks the card with pictures, found by its title as accessible
            // name. The narrow pass therefore shows the list as it opens, and the wide one shows
            // it after the click.
            if (width == 1000) {
                const auto cards = screen->findChildren<QFrame *>(QStringLiteral("announcementCard"));
                for (QFrame *card : cards)
                    if (card->accessibleName() == QLatin1String("Sports day"))
                        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(30, 30));
            }
            save(window.window, QStringLiteral("notifications_%1_%2").arg(width).arg(dark ? "dark" : "light"));
        }
        QWidget page;
        page.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(16, 16, 16, 16);
        auto doc = [](const char *id, const char *first, const char *last) {
            return FirestoreDoc(QString::fromLatin1(id), {{"firstName", first}, {"lastName", last}});
        };
        // The second child is the selected one, and the third has two empty names, so the fallback
        // texts are checked for contrast as well.
        layout->addWidget(new ChildSwitcher({doc("a", "Kofi", "Mensah"), doc("b", "Ama", "Mensah"), doc("c", "", "")},
                                            QStringLiteral("b"), {}));
        page.resize(420, 140);
        page.show();
        save(page, QStringLiteral("child_switcher_%1").arg(dark ? "dark" : "light"));
    }
}

}  // namespace
}  // namespace lorvane::test
