/*
 * Creates and drives a top-level window whose messages reach a C++ object. Open registers the
 * shared window class when needed, scales the logical placement and passes the object through
 * CreateWindowExW; WindowProc stores it in the window's user data at WM_NCCREATE, and later
 * messages go to HandleMessage. Destruction can start at either end, in Close or with WM_DESTROY,
 * and each leads to the other; window_handle_ is the state that ends this recursion.
 */
#include "host/windows/win32_window.h"

#include <dwmapi.h>

#include "host/common/host_rules.h"
#include "host/windows/engine_api.h"
#include "host/windows/resource.h"

#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
// Defined here for Windows SDK headers that do not yet have the name.
#define DWMWA_USE_IMMERSIVE_DARK_MODE 20
#endif

namespace {

constexpr wchar_t kWindowClassName[] = L"HOST_RUNNER_WIN32_WINDOW";
constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kAppsUseLightTheme[] = L"AppsUseLightTheme";

// Main thread only: the window count and the class registration.
lorvane::host::WindowClassRecord g_window_class;

void RegisterWindowClass()
{
    WNDCLASSW window_class{};
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = Win32Window::WindowProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
    window_class.lpszClassName = kWindowClassName;
    RegisterClassW(&window_class);
}

// Windows 10 1607 and later scale the title bar and borders of per-monitor
// aware windows only when asked; older systems lack the call.
void EnableFullDpiSupportIfAvailable(HWND window)
{
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScaling = BOOL WINAPI (*)(HWND);
    // Looked up at run time, because a direct import would keep the program from loading on
    // systems without the call.
    auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
        reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    FreeLibrary(user32);
}

}  // namespace

Win32Window::Win32Window()
{
    g_window_class.windowConstructed();
}

// Derived parts are already gone when this runs, so the calls to OnWindowDestroyed and
// HandleMessage that Close causes reach the versions of this class. A derived class that needs its
// own clean-up must do it in its own destructor.
Win32Window::~Win32Window()
{
    g_window_class.windowDestroyed();
    Close();
}

bool Win32Window::Open(const std::wstring &title, POINT origin, SIZE size)
{
    Close();
    if (g_window_class.registerIfNeeded())
        RegisterWindowClass();

    // The monitor is chosen by the unscaled origin, since the DPI needed for scaling is known only
    // once a monitor is picked.
    const HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
    const lorvane::host::Placement scaled = lorvane::host::scaleToDpi(
        {static_cast<int>(origin.x), static_cast<int>(origin.y), static_cast<int>(size.cx),
         static_cast<int>(size.cy)},
        LorvaneGetDpiForMonitor(monitor));

    // The last argument carries this object to WM_NCCREATE, which is sent before CreateWindowExW
    // returns, so window_handle_ is already set when OnWindowCreated runs. Without WS_VISIBLE the
    // window stays hidden until ShowNormal.
    HWND window = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  scaled.x, scaled.y, scaled.width, scaled.height, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    ApplySystemTheme(window);
    return OnWindowCreated();
}

void Win32Window::Close()
{
    // Runs even when no window exists, and a second time when DestroyWindow below sends
    // WM_DESTROY, whose handler calls Close again. Overrides must therefore tolerate repeated
    // calls.
    OnWindowDestroyed();
    if (window_handle_) {
        DestroyWindow(window_handle_);
        window_handle_ = nullptr;
    }
    if (g_window_class.unregisterIfUnused())
        UnregisterClassW(kWindowClassName, nullptr);
}

// Passes on ShowWindow's result, which tells whether the window was visible before: a first
// successful show returns false.
bool Win32Window::ShowNormal()
{
    return ShowWindow(window_handle_, SW_SHOWNORMAL);
}

void Win32Window::SetChildContent(HWND content)
{
    child_content_ = content;
    SetParent(content, window_handle_);
    const RECT frame = ClientArea();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               TRUE);
    SetFocus(child_content_);
}

RECT Win32Window::ClientArea() const
{
    RECT frame{};
    GetClientRect(window_handle_, &frame);
    return frame;
}

void Win32Window::ApplySystemTheme(HWND window)
{
    // The value is handed on only if the read succeeded, so a missing setting is not mistaken for
    // the initial 0.
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme,
                                        RRF_RT_REG_DWORD, nullptr, &value, &size);
    const lorvane::host::TitleBarTheme theme = lorvane::host::titleBarTheme(
        status == ERROR_SUCCESS ? std::optional<std::uint32_t>(value) : std::nullopt);
    if (theme == lorvane::host::TitleBarTheme::Unchanged)
        return;
    const BOOL dark = theme == lorvane::host::TitleBarTheme::Dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark));
}

LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        // Both links are set before the default handling, because the messages that follow during
        // creation already go to HandleMessage, which relies on window_handle_.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableFullDpiSupportIfAvailable(window);
        self->window_handle_ = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // Messages sent before WM_NCCREATE have no window object yet.
    if (auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // Cleared before Close so that it does not call DestroyWindow on a window already being
        // destroyed. This path also serves a window closed by the user.
        window_handle_ = nullptr;
        Close();
        if (quit_on_close_)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // Windows supplies a rectangle already fitted to the new DPI, so no scaling is done here.
        // The resulting size change brings the child along through WM_SIZE.
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        // Sizes also arrive during creation, before SetChildContent has supplied a child.
        if (child_content_) {
            const RECT frame = ClientArea();
            MoveWindow(child_content_, frame.left, frame.top, frame.right - frame.left,
                       frame.bottom - frame.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        // Keyboard input belongs to the content, so focus moves on to the child when activation
        // changes.
        if (child_content_)
            SetFocus(child_content_);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplySystemTheme(window_handle_);
        return 0;
    }
    return DefWindowProcW(window_handle_, message, wparam, lparam);
}
