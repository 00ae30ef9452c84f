#pragma once

// Rules of the desktop host that do not depend on a windowing system, shared
// by the Linux and the Windows host so that both start, scale, theme and end
// the same way. Standard C++ only: the Windows host is cross-built without Qt.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::host {

// Exit codes of the program. The code carried by the quit message is ignored.
inline constexpr int kExitAfterClose = 0;
inline constexpr int kExitOpenFailed = 1;

// The folder, next to the program, that holds the application and its assets.
inline constexpr char kDataFolder[] = "data";

// The main window as the host asks for it, in logical pixels.
inline constexpr char kWindowTitle[] = "Lorvane v1.0.0+1";

struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const Placement &, const Placement &) = default;
};

inline constexpr Placement kMainWindowPlacement{10, 10, 1280, 720};

// 96 DPI is 100%.
double dpiScale(unsigned dpi);

// Scales every value by dpiScale(dpi), each truncated toward zero.
Placement scaleToDpi(const Placement &logical, unsigned dpi);

// Strict UTF-16 to UTF-8: invalid input (an unpaired surrogate) gives "", never
// a replacement character, so a broken argument cannot pass as a real one.
std::string utf16ToUtf8(std::u16string_view text);

// Every argument after the program path, each through `convert`; one that
// fails to convert arrives as "" so the others keep their positions.
template <typename Argument, typename Convert>
std::vector<std::string> argumentsAfterProgramPath(const std::vector<Argument> &argv,
                                                   Convert convert)
{
    std::vector<std::string> result;
    for (std::size_t i = 1; i < argv.size(); ++i)
        result.push_back(convert(argv[i]));
    return result;
}

// The title bar follows the system's app theme: dark when AppsUseLightTheme
// is 0, light for any other value, left alone when the value cannot be read.
enum class TitleBarTheme { Unchanged, Dark, Light };
TitleBarTheme titleBarTheme(std::optional<std::uint32_t> appsUseLightTheme);

// Registration names of the native plug-ins in the order they are registered
// on every start, whether or not the application uses them.
inline constexpr std::array<std::string_view, 9> kNativePluginOrder = {
    "cloud_database", "connectivity", "file_selector", "auth",        "cloud_core",
    "storage",        "printing",     "sharing",       "url_launcher",
};

// The window class is registered once and kept while any window object
// exists: a closed window that has not been destroyed yet can open again.
class WindowClassRecord
{
public:
    void windowConstructed() { ++m_windows; }
    void windowDestroyed() { --m_windows; }
    int windows() const { return m_windows; }

    // True once: the caller registers the class now.
    bool registerIfNeeded();
    // True when the class was registered and no window object is left: the
    // caller unregisters it now, and a later open registers it again.
    bool unregisterIfUnused();

private:
    int m_windows = 0;
    bool m_registered = false;
};

}  // namespace lorvane::host
