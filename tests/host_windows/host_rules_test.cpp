/*
 * Checks the host's rules with plain values, so that no window, registry or running engine is
 * needed. Where a rule only maps input to output, a table or a few direct calls compare the two;
 * the window-class test instead drives one record through a sequence in which each step depends on
 * the state left by the one before. The UTF-16 conversion is tested alone and then passed into the
 * argument test, so a change to it can show in both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/common/host_rules.h"
#include "platform/engine/cloud_plugin_api.h"
#include "platform/plugins/connectivity/connectivity_plugin.h"
#include "platform/plugins/file_selector/file_selector_plugin.h"
#include "platform/plugins/printing/printing_plugin.h"
#include "platform/plugins/sharing/sharing_plugin.h"
#include "platform/plugins/url_launcher/url_launcher_plugin.h"

namespace {

using lorvane::host::Placement;

// Position and size are both scaled by dpi / 96. In the last check 120 / 96 = 1.25 turns -10 into
// -12.5 and -3 into -3.75, kept as -12 and -3; rounding down would give -13 and -4.
TEST(HostRules, MainWindowScalesWithTheMonitorDpiTruncatingTowardZero)
{
    // At 120 the origin 10 becomes 12.5 and is kept as 12. At 110 the width 1280 becomes 1466.67
    // and is kept as 1466, where rounding to nearest would give 1467.
    const struct {
        unsigned dpi;
        Placement expected;
    } cases[] = {
        {96, {10, 10, 1280, 720}},
        {120, {12, 12, 1600, 900}},
        {144, {15, 15, 1920, 1080}},
        {192, {20, 20, 2560, 1440}},
        // 168 / 96 = 1.75: 17.5 and 1260 -> 17 and 1260; 110 / 96 truncates 11.45 to 11.
        {168, {17, 17, 2240, 1260}},
        {110, {11, 11, 1466, 825}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(lorvane::host::scaleToDpi(lorvane::host::kMainWindowPlacement, c.dpi), c.expected);
    }
    // Negative origins (a monitor left of the primary) truncate toward zero too.
    EXPECT_EQ(lorvane::host::scaleToDpi({-10, -3, 1, 3}, 120), (Placement{-12, -3, 1, 3}));
}

TEST(HostRules, Utf16ConvertsStrictlyAndGivesEmptyForUnpairedSurrogates)
{
    // One unpaired surrogate empties the whole result, even with good text around it: "a", a lone
    // low surrogate and "b" give "", not "ab". The last row holds both halves of a pair, but the
    // letter between them leaves each one unpaired.
    const struct {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"", ""},
        {u"--term=2", "--term=2"},
        {u"Akwaaba \u00e9\u20ac", "Akwaaba \xc3\xa9\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {std::u16string(1, char16_t(0xD800)), ""},
        {u"a" + std::u16string(1, char16_t(0xDC00)) + u"b", ""},
        {u"x" + std::u16string(1, char16_t(0xD83D)), ""},  // high surrogate at the end
        {std::u16string{char16_t(0xD83D), u'a', char16_t(0xDE00)}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lorvane::host::utf16ToUtf8(c.in), c.out);
}

TEST(HostRules, ArgumentsSkipTheProgramPathAndKeepPositionsOfBrokenOnes)
{
    const auto convert = [](const std::u16string &a) { return lorvane::host::utf16ToUtf8(a); };
    // With no arguments at all there is not even a program path to skip, so the skip must not step
    // past the end.
    EXPECT_TRUE(lorvane::host::argumentsAfterProgramPath(std::vector<std::u16string>{}, convert)
                    .empty());
    EXPECT_TRUE(
        lorvane::host::argumentsAfterProgramPath(std::vector<std::u16string>{u"lorvane.exe"}, convert)
            .empty());
    const std::vector<std::u16string> argv = {u"C:\\lorvane.exe", u"caf\u00e9",
                                              std::u16string(1, char16_t(0xDFFF)), u"last"};
    // The broken argument stays as an empty string instead of being dropped, which keeps "last" at
    // index 2.
    EXPECT_EQ(lorvane::host::argumentsAfterProgramPath(argv, convert),
              (std::vector<std::string>{"caf\xc3\xa9", "", "last"}));
}

TEST(HostRules, TitleBarFollowsAppsUseLightTheme)
{
    using lorvane::host::TitleBarTheme;
    // A missing value is kept apart from zero: it leaves the title bar alone, while zero means
    // dark. The value 2 must count as light just as 1 does.
    EXPECT_EQ(lorvane::host::titleBarTheme(std::nullopt), TitleBarTheme::Unchanged);
    EXPECT_EQ(lorvane::host::titleBarTheme(0u), TitleBarTheme::Dark);
    EXPECT_EQ(lorvane::host::titleBarTheme(1u), TitleBarTheme::Light);
    EXPECT_EQ(lorvane::host::titleBarTheme(2u), TitleBarTheme::Light);
}

TEST(HostRules, PluginOrderNamesThePluginsTheLinuxHostRegisters)
{
    const std::string_view linuxNames[] = {
        lorvane::engine::CloudDatabasePlugin::registrationName,
        lorvane::connectivity::ConnectivityPlugin::registrationName,
        lorvane::file_selector::FileSelectorPlugin::registrationName,
        lorvane::engine::AuthPlugin::registrationName,
        lorvane::engine::CloudCorePlugin::registrationName,
        lorvane::engine::StoragePlugin::registrationName,
        lorvane::printing::PrintingPlugin::registrationName,
        lorvane::sharing::SharingPlugin::registrationName,
        lorvane::url_launcher::UrlLauncherPlugin::registrationName,
    };
    // This must stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(std::size(linuxNames), lorvane::host::kNativePluginOrder.size());
    for (std::size_t i = 0; i < std::size(linuxNames); ++i)
        EXPECT_EQ(linuxNames[i], lorvane::host::kNativePluginOrder[i]) << i;
}

TEST(HostRules, WindowClassStaysRegisteredWhileAWindowObjectExists)
{
    // The record counts window objects and remembers whether the class is registered; each true
    // result marks a change of that second state.
    lorvane::host::WindowClassRecord record;
    record.windowConstructed();
    EXPECT_TRUE(record.registerIfNeeded());
    EXPECT_FALSE(record.registerIfNeeded());  // a second open reuses it
    // The window is closed but its object lives on: the class stays.
    EXPECT_FALSE(record.unregisterIfUnused());

    record.windowDestroyed();
    EXPECT_EQ(record.windows(), 0);
    EXPECT_TRUE(record.unregisterIfUnused());
    EXPECT_FALSE(record.unregisterIfUnused());  // only once
    // A later window registers it again.
    record.windowConstructed();
    EXPECT_TRUE(record.registerIfNeeded());
}

}  // namespace
