// A stand-in for the toolkit engine library, for running the Windows host
// under Wine: it creates a child window as the view, "draws" a first frame on
// the next turn of the message loop, and writes what the host did to the
// file named by LORVANE_STUB_REPORT, one fact per line.
//   LORVANE_STUB_ENGINE=refuse   the controller comes without an engine
//   LORVANE_STUB_CLOSE=1         after the first frame: exercise the window
//                                (ExerciseWindow), then close it
//   LORVANE_STUB_SWITCH_THEME_TO=N  meanwhile set AppsUseLightTheme to N
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/windows/engine_api.h"

struct LorvaneEngine {
    // A callback serves for one frame: ViewProc clears it before calling it.
    LorvaneFrameCallback callback = nullptr;
    void *userData = nullptr;
};
struct LorvaneView {
    HWND window = nullptr;
};
struct LorvanePluginRegistrar {
    std::string name;
};
struct LorvaneViewController {
    // Both pointers stay null when the engine is refused, and the accessors below then hand that
    // null to the host.
    LorvaneEngine *engine = nullptr;
    LorvaneView *view = nullptr;
};

namespace {

// Messages from WM_APP upwards are left to applications, so this one cannot clash with a system
// message.
constexpr UINT kFrameDrawn = WM_APP + 1;
// A window procedure receives only a window handle, so ViewProc finds the engine through this
// pointer. It is set once a controller has its engine and cleared on release, which means a
// non-null value implies a non-null engine.
LorvaneViewController *g_controller = nullptr;

// An unset variable matches nothing, not even an empty value.
bool EnvironmentIs(const char *name, const char *value)
{
    const char *set = std::getenv(name);
    return set && std::string(set) == value;
}

// The file is opened, appended to and closed for each line, so that earlier facts survive a crash
// and lines from another writer of the same file fall in the order of events. Without the variable
// nothing is written.
void Report(const char *format, ...)
{
    const char *path = std::getenv("LORVANE_STUB_REPORT");
    if (!path)
        return;
    FILE *file = std::fopen(path, "ab");
    if (!file)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fputc('\n', file);
    std::fclose(file);
}

std::string Hex(const char *text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Bytes are read as unsigned because a negative char, shifted right, would give a negative
    // index into the digits. The UTF-8 bytes of "é" come out as "c3a9", so spaces and line breaks
    // in an argument cannot split its report line. An empty argument becomes "-" to stay visible.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        out += digits[*p >> 4];
        out += digits[*p & 15];
    }
    return out.empty() ? "-" : out;
}

void ReportPlacement(const char *when, HWND view)
{
    HWND root = GetAncestor(view, GA_ROOT);
    RECT window{}, client{}, content{};
    GetWindowRect(root, &window);
    GetClientRect(root, &client);
    GetWindowRect(view, &content);
    // GetWindowRect answers in screen coordinates and GetClientRect in client coordinates, so the
    // view's rectangle is moved into the root's client area before the two are compared. A RECT is
    // laid out as two points, hence the count of 2.
    MapWindowPoints(nullptr, root, reinterpret_cast<POINT *>(&content), 2);
    Report("%s window %ld %ld %ld %ld", when, window.left, window.top, window.right - window.left,
           window.bottom - window.top);
    Report("%s view-fills-client %d", when,
           content.left == client.left && content.top == client.top &&
               content.right == client.right && content.bottom == client.bottom);
}

// What a running window meets: resizes, maximising, a move to a monitor with
// another DPI, font and theme changes.
void ExerciseWindow(HWND root, HWND view)
{
    // SWP_NOMOVE makes the zero position meaningless; only the size changes. The size messages are
    // handled before SetWindowPos returns, so the report sees the host's new layout.
    SetWindowPos(root, nullptr, 0, 0, 900, 500, SWP_NOMOVE | SWP_NOZORDER);
    ReportPlacement("resized", view);
    ShowWindow(root, SW_MAXIMIZE);
    ReportPlacement("maximised", view);
    ShowWindow(root, SW_RESTORE);
    ReportPlacement("restored", view);

    // The suggested rectangle is 1000 by 600 at (40, 30), and 144 stands for a scale of 150 %. The
    // message is sent, not posted, because its parameter points to this local variable.
    RECT suggested{40, 30, 1040, 630};
    SendMessageW(root, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    ReportPlacement("dpi-changed", view);

    SendMessageW(root, WM_FONTCHANGE, 0, 0);

    // The user switches between light and dark apps while the program runs.
    if (const char *value = std::getenv("LORVANE_STUB_SWITCH_THEME_TO")) {
        // Text that is not a number becomes 0.
        const DWORD light = static_cast<DWORD>(std::atoi(value));
        // The registry value is written before the message is sent, so a host that reads it while
        // handling the message finds the new setting.
        RegSetKeyValueW(HKEY_CURRENT_USER,
                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                        L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light));
        Report("theme switched");
        SendMessageW(root, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    }
}

LRESULT CALLBACK ViewProc(HWND view, UINT message, WPARAM wparam, LPARAM lparam)
{
    // A frame message that arrives after release, or when no callback is waiting, falls through to
    // the default procedure.
    if (message == kFrameDrawn && g_controller && g_controller->engine->callback) {
        HWND root = GetAncestor(view, GA_ROOT);
        Report("first-frame visible-before %d", IsWindowVisible(root) ? 1 : 0);
        const LorvaneFrameCallback callback = g_controller->engine->callback;
        // Clearing the field before the call makes a second frame message harmless and lets the
        // callback register a new one without losing it. The visibility lines on either side show
        // whether the callback is what reveals the window.
        g_controller->engine->callback = nullptr;
        callback(g_controller->engine->userData);
        Report("first-frame visible-after %d", IsWindowVisible(root) ? 1 : 0);
        Report("focus-on-view %d", GetFocus() == view ? 1 : 0);
        ReportPlacement("first-frame", view);
        if (EnvironmentIs("LORVANE_STUB_CLOSE", "1")) {
            ExerciseWindow(root, view);
            // Posting lets this procedure return first; a sent WM_CLOSE could destroy the view
            // while its own message is still being handled.
            PostMessageW(root, WM_CLOSE, 0, 0);
        }
        return 0;
    }
    return DefWindowProcW(view, message, wparam, lparam);
}

HWND CreateViewWindow(int width, int height)
{
    // A class name can be registered only once per process, so later views reuse the first
    // registration.
    static bool registered = false;
    if (!registered) {
        WNDCLASSW view_class{};
        view_class.lpfnWndProc = ViewProc;
        view_class.hInstance = GetModuleHandleW(nullptr);
        view_class.lpszClassName = L"LorvaneStubView";
        RegisterClassW(&view_class);
        registered = true;
    }
    // A message-only child until the host re-parents it into its window.
    return CreateWindowExW(0, L"LorvaneStubView", L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                           HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
}

std::string Narrow(const wchar_t *text)
{
    // The length -1 makes the count include the terminator: "abc" gives 4 and a string of 3
    // characters. A failed conversion gives 0 and so an empty string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// The program's resources, as Windows sees them from inside the process.
void ReportProgram()
{
    HMODULE program = GetModuleHandleW(nullptr);
    Report("icon-101 %d", LoadIconW(program, MAKEINTRESOURCEW(101)) ? 1 : 0);
    Report("dpi-awareness %d",
           static_cast<int>(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext())));

    wchar_t path[MAX_PATH];
    GetModuleFileNameW(program, path, MAX_PATH);
    const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    // Without version information the size is 0, and the report ends after the icon and DPI lines.
    std::string block(size, '\0');
    if (!size || !GetFileVersionInfoW(path, 0, size, block.data()))
        return;
    for (const wchar_t *name : {L"FileVersion", L"ProductVersion", L"ProductName", L"InternalName",
                                L"FileDescription", L"OriginalFilename", L"CompanyName"}) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
        wchar_t *value = nullptr;
        UINT length = 0;
        // The value found points into the block, so the block has to outlive the loop. A name
        // absent from this language table gets no line.
        if (VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void **>(&value), &length))
            Report("version %s %s", Narrow(name).c_str(), Narrow(value).c_str());
    }
}

}  // namespace

LorvaneViewController *LorvaneCreateViewController(int width, int height,
                                                   const LorvaneProjectDescription *project)
{
    // These facts are written before the refusal check, so a run without an engine still records
    // what the host passed in.
    ReportProgram();
    Report("controller %d %d", width, height);
    Report("library %s", Narrow(project->applicationLibrary).c_str());
    Report("entry %s", project->entryPoint ? project->entryPoint : "default");
    Report("arguments %d", project->argumentCount);
    for (int i = 0; i < project->argumentCount; ++i)
        Report("argument %s", Hex(project->arguments[i]).c_str());
    auto *controller = new LorvaneViewController;
    // The controller itself is not null here; the host can notice the refusal only through its
    // missing engine.
    if (EnvironmentIs("LORVANE_STUB_ENGINE", "refuse")) {
        Report("engine refused");
        return controller;
    }
    controller->engine = new LorvaneEngine;
    controller->view = new LorvaneView{CreateViewWindow(width, height)};
    g_controller = controller;
    return controller;
}

void LorvaneReleaseViewController(LorvaneViewController *controller)
{
    // The window goes first, while the controller that ViewProc may consult still exists. After a
    // refusal there is no view, and deleting the null pointers does nothing.
    if (controller->view && controller->view->window)
        DestroyWindow(controller->view->window);
    delete controller->view;
    delete controller->engine;
    if (g_controller == controller)
        g_controller = nullptr;
    delete controller;
    Report("released");
}

LorvaneEngine *LorvaneControllerEngine(LorvaneViewController *controller)
{
    return controller->engine;
}

LorvaneView *LorvaneControllerView(LorvaneViewController *controller)
{
    return controller->view;
}

HWND LorvaneViewNativeWindow(LorvaneView *view)
{
    return view->window;
}

// The message is only queued, so a callback set after this call, but before the message loop runs
// again, is still used. Without a view the request is ignored.
void LorvaneControllerForceRedraw(LorvaneViewController *controller)
{
    if (controller->view)
        PostMessageW(controller->view->window, kFrameDrawn, 0, 0);
}

bool LorvaneControllerHandleTopLevelMessage(LorvaneViewController *, HWND, UINT message, WPARAM,
                                            LPARAM, LRESULT *)
{
    if (message == WM_DESTROY)
        Report("engine saw destroy");
    // False tells the host that the message was not consumed, and the result parameter is left
    // untouched.
    return false;
}

LorvanePluginRegistrar *LorvaneEngineRegistrarForPlugin(LorvaneEngine *, const char *name)
{
    Report("plugin %s", name);
    // One per name for the life of the process; the plug-ins keep it.
    return new LorvanePluginRegistrar{name};
}

void LorvaneEngineSetNextFrameCallback(LorvaneEngine *engine, LorvaneFrameCallback callback,
                                       void *userData)
{
    // One slot is kept, so a new callback replaces one that has not yet run.
    engine->callback = callback;
    engine->userData = userData;
}

void LorvaneEngineReloadSystemFonts(LorvaneEngine *)
{
    Report("fonts reloaded");
}

// The monitor is ignored: the answer is the DPI of the whole screen, or 96 if the device reports
// nothing usable.
UINT LorvaneGetDpiForMonitor(HMONITOR)
{
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    Report("dpi %d", dpi);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

void LorvaneResyncOutputStreams()
{
    Report("streams resynchronised");
}
