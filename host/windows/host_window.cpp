/*
 * Hosts the engine's view inside a native window and owns the controller handle behind it.
 * Creation builds the controller, registers plug-ins, embeds the view and requests the first
 * frame, which shows the window. While the controller exists it sees each message before the base
 * class does. Destruction releases it first, then lets the base class finish.
 */
#include "host/windows/host_window.h"

#include "host/windows/plugin_registration.h"

HostWindow::HostWindow(const Win32Project &project) : project_(project) {}

HostWindow::~HostWindow()
{
    ReleaseController();
}

bool HostWindow::OnWindowCreated()
{
    if (!Win32Window::OnWindowCreated())
        return false;

    const RECT frame = ClientArea();
    ReleaseController();
    // The argument storage is a member, so it outlives this call along with the project.
    const LorvaneProjectDescription description = project_.Description(argument_storage_);
    controller_ = LorvaneCreateViewController(frame.right - frame.left, frame.bottom - frame.top,
                                              &description);
    if (!controller_)
        return false;
    LorvaneEngine *engine = LorvaneControllerEngine(controller_);
    LorvaneView *view = LorvaneControllerView(controller_);
    // The controller is kept on this failure; the next ReleaseController call, at the latest in
    // the destructor, frees it.
    if (!engine || !view)
        return false;
    RegisterNativePlugins(engine);
    SetChildContent(LorvaneViewNativeWindow(view));

    // Created hidden, the window appears with the first drawn frame and never
    // shows an empty one.
    LorvaneEngineSetNextFrameCallback(
        engine, [](void *self) { static_cast<HostWindow *>(self)->ShowNormal(); }, this);
    LorvaneControllerForceRedraw(controller_);
    return true;
}

void HostWindow::OnWindowDestroyed()
{
    ReleaseController();
    Win32Window::OnWindowDestroyed();
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // A message the engine answers stops here and never reaches the font or base handling below.
    if (controller_) {
        LRESULT result = 0;
        if (LorvaneControllerHandleTopLevelMessage(controller_, window, message, wparam, lparam,
                                                   &result))
            return result;
    }
    if (message == WM_FONTCHANGE && controller_)
        LorvaneEngineReloadSystemFonts(LorvaneControllerEngine(controller_));
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

void HostWindow::ReleaseController()
{
    if (controller_) {
        LorvaneReleaseViewController(controller_);
        // Clearing the handle makes repeated calls harmless, as when the destructor follows
        // OnWindowDestroyed.
        controller_ = nullptr;
    }
}
