/*
 * Checks the settings store against real files: values read back by a new instance, how stored
 * text is read as a boolean, where the file lies and, on Unix, the permissions of file and folder.
 * The fixture points Preferences at a temporary folder through a static setting, so every
 * Preferences a fixture test makes without arguments opens the same file. The tests outside the
 * fixture use an environment variable or a bare folder instead.
 */
#include "platform/prefs/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

using namespace lorvane::prefs;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    // The member dir is already constructed when this body runs, so the path is valid before a
    // test makes its first Preferences.
    PreferencesTest() { Preferences::setLocationForTests(file()); }
    // The empty path takes the override off again. Without this, PreferencesLocationTest could be
    // sent to a folder that has been removed.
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
    // The fallback is the opposite of the stored value, so a stored false that was mistaken for a
    // missing key would show up as true.
    EXPECT_FALSE(Preferences().boolean(QLatin1String(AcceptedLegalKey), true));
    prefs.remove(QLatin1String(ThemeKey));
    EXPECT_FALSE(Preferences().contains(QLatin1String(ThemeKey)));
}

TEST_F(PreferencesTest, OnlyAStoredBooleanCountsAsOne)
{
    QFile ini(file());
    Preferences seed;  // makes the folder through QSettings on first write
    seed.setString(QStringLiteral("seed"), QStringLiteral("x"));
    // QFile does not create missing folders, so this relies on the seed having been written
    // already. Appending keeps the seed and puts in raw text that setBool would not be asked to
    // write.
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
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing; isNull below tells them apart, so the environment is put back exactly.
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

#ifdef Q_OS_UNIX
// The mode bits of a file or folder, as `ls -l` shows them.
mode_t modeOf(const QString &path)
{
    // The braces zero the struct, so after a failed stat the function returns 0 and not leftover
    // memory.
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
    return info.st_mode & 0777;
}

// With the usual umask, files would come out 0644 and folders 0755.
class UsualUmask {
public:
    // umask returns the mask it replaces, which the destructor puts back. Under 022 a file asked
    // for as 0666 comes out as 0644.
    UsualUmask() : previous_(::umask(022)) {}
    ~UsualUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

TEST_F(PreferencesTest, TheFileAndTheFolderItMakesAreTheUsersAlone)
{
    UsualUmask umask;
    Preferences prefs;
    prefs.setString(QLatin1String(ThemeKey), QStringLiteral("dark"));
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(file()).absolutePath()), 0700u);
    // Later saves replace the file; it stays private, and so does one that
    // an earlier version left open.
    prefs.setBool(QLatin1String(AcceptedLegalKey), true);
    EXPECT_EQ(modeOf(file()), 0600u);
    ASSERT_TRUE(QFile::setPermissions(file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    prefs.remove(QLatin1String(ThemeKey));
    EXPECT_EQ(modeOf(file()), 0600u);
    // The value saved earlier is still there, so making the file private again did not cost the
    // other keys.
    EXPECT_TRUE(Preferences().boolean(QLatin1String(AcceptedLegalKey)));
}

TEST(PrivateFolderTest, AFolderLeftOpenIsMadePrivateWithItsFiles)
{
    UsualUmask umask;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/storage")));
    for (const char *name : {"preferences.ini", "session", ".lock"}) {
        QFile made(QDir(folder).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    // Confirms that the folder starts open; otherwise the checks after keepFolderPrivate could
    // pass without it changing anything.
    ASSERT_EQ(modeOf(folder), 0755u);
    ASSERT_EQ(modeOf(folder + QStringLiteral("/preferences.ini")), 0644u);

    keepFolderPrivate(folder);
    EXPECT_EQ(modeOf(folder), 0700u);
    // On Unix a QDir listing leaves out names with a leading dot unless asked for them, so ".lock"
    // checks that hidden files are covered too.
    for (const char *name : {"preferences.ini", "session", ".lock"})
        EXPECT_EQ(modeOf(QDir(folder).filePath(QString::fromLatin1(name))), 0600u) << name;

    // A folder not there yet is made private.
    const QString fresh = dir.filePath(QStringLiteral("fresh/data"));
    keepFolderPrivate(fresh);
    EXPECT_EQ(modeOf(fresh), 0700u);
}
#endif

}  // namespace
