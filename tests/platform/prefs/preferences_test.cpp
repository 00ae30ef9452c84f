#include "platform/prefs/preferences.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lorvane::prefs;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    PreferencesTest() { Preferences::setLocationForTests(file()); }
    ~PreferencesTest() override { Preferences::setLocationForTests({}); }
    QString file() const { return dir.filePath(QStringLiteral("config/preferences.ini")); }

    QTemporaryDir dir;
};

TEST_F(PreferencesTest, ValuesSurviveANewInstance)
{
    {
        Preferences prefs;
        EXPECT_EQ(prefs.fileName(), file());
        EXPECT_EQ(prefs.string(QLatin1String(ThemeKey), QStringLiteral("system")), QStringLiteral("system"));
        EXPECT_FALSE(prefs.boolean(QLatin1String(AcceptedLegalKey)));
        prefs.setString(QLatin1String(ThemeKey), QStringLiteral("dark"));
        prefs.setBool(QLatin1String(AcceptedLegalKey), true);
    }
    ASSERT_TRUE(QFile::exists(file()));  // saved at once, in the test location
    Preferences prefs;
    EXPECT_EQ(prefs.string(QLatin1String(ThemeKey)), QStringLiteral("dark"));
    EXPECT_TRUE(prefs.boolean(QLatin1String(AcceptedLegalKey)));
    EXPECT_TRUE(prefs.contains(QLatin1String(AcceptedLegalKey)));  // the dot in the key is kept as is

    prefs.setBool(QLatin1String(AcceptedLegalKey), false);
    EXPECT_FALSE(Preferences().boolean(QLatin1String(AcceptedLegalKey), true));
    prefs.remove(QLatin1String(ThemeKey));
    EXPECT_FALSE(Preferences().contains(QLatin1String(ThemeKey)));
}

TEST_F(PreferencesTest, OnlyAStoredBooleanCountsAsOne)
{
    QFile ini(file());
    Preferences seed;  // makes the folder through QSettings on first write
    seed.setString(QStringLiteral("seed"), QStringLiteral("x"));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("yes=yes\none=1\nword=true\n");
    ini.close();

    Preferences prefs;
    EXPECT_FALSE(prefs.boolean(QStringLiteral("yes")));
    EXPECT_TRUE(prefs.boolean(QStringLiteral("one"), true));  // not a boolean: the fallback
    EXPECT_FALSE(prefs.boolean(QStringLiteral("one"), false));
    EXPECT_TRUE(prefs.boolean(QStringLiteral("word")));
    EXPECT_EQ(prefs.string(QStringLiteral("missing"), QStringLiteral("fallback")), QStringLiteral("fallback"));
}

TEST(PreferencesLocationTest, PreferencesLiveInTheDataFolder)
{
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("LORVANE_DATA_DIR");
    qputenv("LORVANE_DATA_DIR", dir.filePath(QStringLiteral("school-data")).toUtf8());
    EXPECT_EQ(dataDirectory(), dir.filePath(QStringLiteral("school-data")));
    EXPECT_EQ(Preferences::defaultFile(), dir.filePath(QStringLiteral("school-data/preferences.ini")));
    // A fresh data folder starts with nothing accepted.
    EXPECT_FALSE(Preferences().boolean(QLatin1String(AcceptedLegalKey)));
    if (saved.isNull())
        qunsetenv("LORVANE_DATA_DIR");
    else
        qputenv("LORVANE_DATA_DIR", saved);
}

}  // namespace
