/*
 * Drives a ThemeNotifier with preferences held in a map and a callback that says whether the
 * platform is dark. The notifier starts at System and takes up the stored value only once events
 * are processed, so what a test does before or after processEvents() decides which case it covers.
 * Toggles are then checked on both sides: the mode in memory and the lv_theme entry in the map.
 */
#include "lib/providers/theme_provider.h"
#include "platform/core/error.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QMap>

namespace lorvane::test {
namespace {

// The local preferences as a map, with a switch to make writing fail.
struct MemoryPreferences {
    QMap<QString, QString> values;
    bool failWrites = false;
    bool failReads = false;

    // The callbacks capture this, so the struct must outlive the notifier; the tests declare prefs
    // before theme for that reason. The switches are read when a callback runs, not when access()
    // is called.
    ThemePreferences access()
    {
        return ThemePreferences{
            [this](const QString &key) -> std::optional<QString> {
                if (failReads)
                    throw Error(errc::Unavailable, QStringLiteral("unreadable"));
                return values.contains(key) ? std::optional<QString>(values.value(key)) : std::nullopt;
            },
            [this](const QString &key, const QString &value) {
                // Throwing before the insert leaves the map as it was, so a test can see that a
                // failed write stored nothing.
                if (failWrites)
                    throw Error(errc::Unavailable, QStringLiteral("read-only"));
                values.insert(key, value);
            },
        };
    }
};

TEST(ThemeNotifierTest, TheStoredChoiceArrivesAfterTheFirstFrame)
{
    const struct {
        const char *name;
        std::optional<QString> stored;
        ThemeMode expected;
    } cases[] = {
        {"dark", QStringLiteral("dark"), ThemeMode::Dark},
        {"light", QStringLiteral("light"), ThemeMode::Light},
        {"capitals", QStringLiteral("DARK"), ThemeMode::System},
        {"nothing stored", std::nullopt, ThemeMode::System},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPreferences prefs;
        if (c.stored)
            prefs.values.insert(QStringLiteral("lv_theme"), *c.stored);
        ThemeNotifier theme(prefs.access(), [] { return false; });
        // Checked before any event runs: the constructor alone must not show the stored choice.
        EXPECT_EQ(theme.mode(), ThemeMode::System);
        processEvents();
        EXPECT_EQ(theme.mode(), c.expected);
    }
}

TEST(ThemeNotifierTest, ToggleTakesTheOppositeOfWhatIsOnScreenAndStoresIt)
{
    for (const bool platformDark : {false, true}) {
        SCOPED_TRACE(platformDark ? "dark platform" : "light platform");
        MemoryPreferences prefs;
        ThemeNotifier theme(prefs.access(), [platformDark] { return platformDark; });
        processEvents();

        QList<ThemeMode> announced;
        QObject::connect(&theme, &ThemeNotifier::modeChanged, &theme, [&](ThemeMode mode) { announced.append(mode); });
        theme.toggle();
        // From System the toggle starts at the platform's look, so a light platform goes to Dark.
        // The second toggle starts from that explicit mode and goes to Light, not back to System.
        const ThemeMode first = platformDark ? ThemeMode::Light : ThemeMode::Dark;
        EXPECT_EQ(theme.mode(), first);
        EXPECT_EQ(prefs.values.value(QStringLiteral("lv_theme")), platformDark ? "light" : "dark");

        theme.toggle();
        EXPECT_EQ(theme.mode(), platformDark ? ThemeMode::Dark : ThemeMode::Light);
        EXPECT_EQ(prefs.values.value(QStringLiteral("lv_theme")), platformDark ? "dark" : "light");
        // The connection is made after the first read, so two means one signal for each toggle.
        EXPECT_EQ(announced.size(), 2);
    }
}

TEST(ThemeNotifierTest, AToggleBeforeTheReadWins)
{
    MemoryPreferences prefs;
    prefs.values.insert(QStringLiteral("lv_theme"), QStringLiteral("light"));
    ThemeNotifier theme(prefs.access(), [] { return false; });
    theme.toggle();  // system on a light platform: dark
    processEvents();
    EXPECT_EQ(theme.mode(), ThemeMode::Dark);
    // The late read of "light" must change neither the mode nor the entry the toggle wrote.
    EXPECT_EQ(prefs.values.value(QStringLiteral("lv_theme")), QStringLiteral("dark"));
}

TEST(ThemeNotifierTest, PreferenceFailuresLeaveTheModeUsable)
{
    MemoryPreferences prefs;
    prefs.values.insert(QStringLiteral("lv_theme"), QStringLiteral("dark"));
    prefs.failReads = true;
    prefs.failWrites = true;
    ThemeNotifier theme(prefs.access(), [] { return false; });
    processEvents();
    EXPECT_EQ(theme.mode(), ThemeMode::System);
    theme.toggle();
    EXPECT_EQ(theme.mode(), ThemeMode::Dark);  // for this run only
    // The map still holds the earlier value because the write threw, and that error must not leave
    // toggle().
    EXPECT_EQ(prefs.values.value(QStringLiteral("lv_theme")), QStringLiteral("dark"));
}

}  // namespace
}  // namespace lorvane::test
