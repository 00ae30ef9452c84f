/*
 * Checks three small parts of the shell: the tile that flips the theme, the footer that shows the
 * version, and the row that switches between children. The theme tests follow one change through
 * the tile's texts, the shared theme provider and the stored preference. The footer tests depend
 * on the application version that the fixture sets before each test. The child tests build records
 * by hand and need no signed-in user.
 */
#include "lib/shell/shell_fixture.h"
#include "lib/widgets/shell/app_version_footer.h"
#include "lib/widgets/shell/child_switcher.h"
#include "lib/widgets/shell/theme_toggle_tile.h"
#include "lib/widgets/toggle_switch.h"

#include <QTest>

namespace lorvane::test {
namespace {

class SmallWidgetsTest : public ShellFixture {
protected:
    // Reads through a new Preferences object each time, so the tests see what was stored and not
    // the mode the provider holds in memory.
    static QString storedTheme() { return prefs::Preferences().string(ThemeNotifier::kPreferenceKey); }
};

TEST_F(SmallWidgetsTest, ThemeTileFromTheSystemModeOnADarkPlatform)
{
    // The fixture's container and the tile's own callback both read this flag, so they agree on
    // what the system mode means. It is set before the tile is built.
    platformDark_ = true;
    ThemeToggleTile tile(nullptr, [this] { return platformDark_; });
    tile.show();
    processEvents();
    ASSERT_EQ(themeProvider().mode(), ThemeMode::System);
    EXPECT_TRUE(tile.showsDark());
    EXPECT_EQ(tile.title(), QStringLiteral("Dark Mode"));
    EXPECT_EQ(tile.caption(), QStringLiteral("Tap to switch to light"));
    EXPECT_TRUE(tile.toggleSwitch()->isChecked());
    EXPECT_EQ(tile.toggleSwitch()->accessibleName(), QStringLiteral("Dark Mode"));

    // From the system mode a tap picks the opposite of what is shown, not the next mode in a list:
    // a dark platform gives Light.
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(20, tile.height() / 2));
    EXPECT_EQ(themeProvider().mode(), ThemeMode::Light);
    EXPECT_EQ(tile.title(), QStringLiteral("Light Mode"));
    EXPECT_EQ(tile.caption(), QStringLiteral("Tap to switch to dark"));
    EXPECT_FALSE(tile.toggleSwitch()->isChecked());
    // The mode changes at once, but the stored value may follow later, so it is polled.
    EXPECT_TRUE(waitUntil([] { return storedTheme() == QLatin1String("light"); }));

    // The switch itself flips it back.
    QTest::mouseClick(tile.toggleSwitch(), Qt::LeftButton);
    EXPECT_EQ(themeProvider().mode(), ThemeMode::Dark);
    EXPECT_TRUE(tile.toggleSwitch()->isChecked());
    EXPECT_TRUE(waitUntil([] { return storedTheme() == QLatin1String("dark"); }));
}

TEST_F(SmallWidgetsTest, ThemeTileOnALightPlatformGoesDark)
{
    ThemeToggleTile tile(nullptr, [] { return false; });
    EXPECT_EQ(tile.title(), QStringLiteral("Light Mode"));
    // The key goes straight to the tile, which needs to be neither shown nor focused. The mode is
    // still System and the callback says light, so the flip gives Dark.
    QTest::keyClick(&tile, Qt::Key_Space);
    EXPECT_EQ(themeProvider().mode(), ThemeMode::Dark);
    EXPECT_EQ(tile.title(), QStringLiteral("Dark Mode"));
}

TEST_F(SmallWidgetsTest, VersionFooterShowsNothingUntilTheVersionIsKnown)
{
    AppVersionFooter footer;
    footer.show();
    // The version arrives only once events run, so right after show() the footer must take up no
    // height.
    EXPECT_FALSE(footer.isShowingVersion());
    EXPECT_EQ(footer.sizeHint().height(), 0);
    EXPECT_TRUE(waitUntil([&] { return footer.isShowingVersion(); }));
    EXPECT_GT(footer.sizeHint().height(), 0);
    // The fixture's version is 1.0.0+1: the part before the plus is the version and the part after
    // it the build.
    EXPECT_EQ(footer.versionLine(), QStringLiteral("Version 1.0.0 (Build 1)"));
    EXPECT_EQ(footer.version(), QStringLiteral("1.0.0"));
    EXPECT_EQ(footer.build(), QStringLiteral("1"));

    // With no version to find, the footer must stay empty even after events have run. A new footer
    // is used, since the first one already has its text.
    QCoreApplication::setApplicationVersion(QString());
    AppVersionFooter unknown;
    unknown.show();
    processEvents();
    EXPECT_FALSE(unknown.isShowingVersion());
    EXPECT_EQ(unknown.sizeHint().height(), 0);
    EXPECT_EQ(unknown.versionLine(), QString());
}

FirestoreDoc child(const QString &id, const QString &first, const QString &last)
{
    cloud::ValueMap data;
    // A null string leaves the field out of the record, while an empty one is stored as "". The
    // cases below need both.
    if (!first.isNull())
        data.insert(QStringLiteral("firstName"), first);
    if (!last.isNull())
        data.insert(QStringLiteral("lastName"), last);
    return FirestoreDoc(id, data);
}

TEST_F(SmallWidgetsTest, ChildInitialsAndNames)
{
    struct Case {
        QString first, last, initials, name;
    };
    // Initials are upper-cased but the name is left as stored: "kofi" gives K and stays "kofi".
    // The name uses the first name alone, so a child with only "Owusu" has the initial O yet is
    // called "Student".
    const Case cases[] = {
        {"kofi", "mensah", "KM", "kofi"},
        {"Ama", "", "A", "Ama"},
        {"", "Owusu", "O", "Student"},
        {QString(), QString(), "??", "Student"},
        {"", "", "??", "Student"},
    };
    for (const Case &c : cases) {
        const FirestoreDoc doc = child(QStringLiteral("s1"), c.first, c.last);
        EXPECT_EQ(ChildSwitcher::initials(doc), c.initials) << c.first.toStdString() << "/" << c.last.toStdString();
        EXPECT_EQ(ChildSwitcher::displayName(doc), c.name);
    }
    // A first name stored as a number counts as missing.
    EXPECT_EQ(ChildSwitcher::initials(FirestoreDoc(QStringLiteral("s"), {{QStringLiteral("firstName"), qint64(4)}})),
              QStringLiteral("??"));
}

TEST_F(SmallWidgetsTest, ChildSwitcherReportsEveryTapWithTheChildsId)
{
    // Collects the ids in the order tapped, so one comparison checks both the ids and that each
    // tap reported once.
    QStringList chosen;
    ChildSwitcher switcher({child("a", "Kofi", "Mensah"), child("b", "Ama", "Owusu")}, QStringLiteral("b"),
                           [&](const QString &id) { chosen << id; });
    switcher.resize(400, 120);
    switcher.show();
    processEvents();
    const auto entries = switcher.entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->accessibleName(), QStringLiteral("Kofi"));
    QTest::mouseClick(entries[0], Qt::LeftButton);
    QTest::mouseClick(entries[1], Qt::LeftButton);  // the selected one, too
    EXPECT_EQ(chosen, (QStringList{"a", "b"}));

    // One child still gets an entry, even with no selected id and an empty callback.
    ChildSwitcher single({child("a", "Kofi", "Mensah")}, QString(), {});
    EXPECT_EQ(single.entries().size(), 1);
}

}  // namespace
}  // namespace lorvane::test
