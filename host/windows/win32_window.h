#pragma once

#include <windows.h>

#include <string>

// One top-level window: scaled to its monitor's DPI, its title bar following
// the system's app theme, one child window filling its client area, and the
// quit message posted when it is destroyed if asked to.
class Win32Window
{
public:
    Win32Window();
    virtual ~Win32Window();

    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the window hidden; origin and size are in logical pixels. True
    // when the window exists and OnWindowCreated succeeded. A second Open
    // replaces the earlier window.
    bool Open(const std::wstring &title, POINT origin, SIZE size);

    // Destroys the window, if any, and unregisters the class once no window
    // object is left.
    void Close();

    bool ShowNormal();
    void SetChildContent(HWND content);
    void SetQuitOnClose(bool quitOnClose) { quit_on_close_ = quitOnClose; }
    RECT ClientArea() const;

    // Dark title bar when the user chose dark apps; unchanged when the
    // setting cannot be read.
    static void ApplySystemTheme(HWND window);

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnWindowCreated() { return true; }
    virtual void OnWindowDestroyed() {}

    HWND window_handle() const { return window_handle_; }

private:
    bool quit_on_close_ = false;
    HWND window_handle_ = nullptr;
    HWND child_content_ = nullptr;
};
