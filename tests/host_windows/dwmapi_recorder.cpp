// Loaded in place of the system's dwmapi.dll (WINEDLLOVERRIDES=dwmapi=n,b)
// so that the tests see which title-bar attribute the host set.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

extern "C" HRESULT WINAPI DwmSetWindowAttribute(HWND, DWORD attribute, LPCVOID value, DWORD size)
{
    const char *path = std::getenv("LORVANE_STUB_REPORT");
    if (path) {
        if (FILE *file = std::fopen(path, "ab")) {
            const int flag = size == sizeof(BOOL) ? *static_cast<const BOOL *>(value) : -1;
            std::fprintf(file, "window-attribute %lu %lu %d\n", attribute, size, flag);
            std::fclose(file);
        }
    }
    return S_OK;
}
