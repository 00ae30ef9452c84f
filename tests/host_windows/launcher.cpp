// Starts a program with the given arguments and returns its exit code. The
// argument "{lone-surrogate}" is replaced by a lone UTF-16 surrogate, which no
// Unix command line can hand to a Windows program.
#include <windows.h>

#include <string>

namespace {

std::wstring Quote(const std::wstring &argument)
{
    std::wstring out = L"\"";
    for (wchar_t c : argument) {
        if (c == L'"')
            out += L'\\';
        out += c;
    }
    return out + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 2)
        return 100;
    std::wstring commandLine = Quote(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const std::wstring argument = argv[i];
        commandLine += L' ';
        commandLine += argument == L"{lone-surrogate}" ? Quote(std::wstring(1, wchar_t(0xD800)))
                                                       : Quote(argument);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return 101;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 102;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
