#pragma once

#include <vector>

#include "host/windows/engine_api.h"
#include "host/windows/project.h"
#include "host/windows/win32_window.h"

// The main window: embeds the engine's view, stays hidden until the engine
// has drawn its first frame, and stops the engine when it is destroyed.
class HostWindow : public Win32Window
{
public:
    explicit HostWindow(const Win32Project &project);
    ~HostWindow() override;

protected:
    bool OnWindowCreated() override;
    void OnWindowDestroyed() override;
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void ReleaseController();

    Win32Project project_;
    std::vector<const char *> argument_storage_;
    LorvaneViewController *controller_ = nullptr;
};
