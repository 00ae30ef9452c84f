#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "host/common/host_rules.h"
#include "host/windows/engine_api.h"
#include "host/windows/host_window.h"
#include "host/windows/project.h"

namespace {

// Gives the process a console of its own and points stdout and stderr at it.
void OpenDebugConsole()
{
    if (!AllocConsole())
        return;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    LorvaneResyncOutputStreams();
}

// Invalid UTF-16 (an unpaired surrogate) is an error here, never a
// replacement character; every failure gives "".
std::string WideToUtf8(const wchar_t *text)
{
    if (!text)
        return {};
    const int withTerminator =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (withTerminator == 0 || withTerminator - 1 == 0)
        return {};
    std::string result(withTerminator - 1, '\0');
    const int converted = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text,
                                              static_cast<int>(wcslen(text)), result.data(),
                                              withTerminator - 1, nullptr, nullptr);
    return converted == 0 ? std::string() : result;
}

std::vector<std::string> ReadCommandLineArguments()
{
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv)
        return {};
    const std::vector<const wchar_t *> all(argv, argv + count);
    std::vector<std::string> arguments =
        lorvane::host::argumentsAfterProgramPath(all, [](const wchar_t *a) { return WideToUtf8(a); });
    LocalFree(argv);
    return arguments;
}

// For the host's own ASCII texts, where widening byte by byte is exact.
std::wstring Widen(const char *ascii)
{
    return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
}

}  // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    // Started from a console: use it. Under a debugger without one: open one.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        OpenDebugConsole();

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    Win32Project project(Widen(lorvane::host::kDataFolder));
    project.set_arguments(ReadCommandLineArguments());

    const lorvane::host::Placement placement = lorvane::host::kMainWindowPlacement;
    auto *window = new HostWindow(project);
    if (!window->Open(Widen(lorvane::host::kWindowTitle), {placement.x, placement.y},
                      {placement.width, placement.height})) {
        delete window;
        return lorvane::host::kExitOpenFailed;
    }
    window->SetQuitOnClose(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    delete window;
    return lorvane::host::kExitAfterClose;
}
