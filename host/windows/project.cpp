/*
 * Turns a data folder into the three file paths the engine is started with and lends them out as
 * raw pointers. The constructor fixes the paths once; Description only points into strings held
 * here and into the caller's vector, so that vector must also stay alive and unchanged while the
 * result is used.
 */
#include "host/windows/project.h"

namespace {

// A relative data folder is taken from the program's own folder, so that the
// program starts the same from any working directory.
std::wstring ResolveFromProgramFolder(const std::wstring &folder)
{
    // `D:\data` and `\\server\data` are kept as given, while `data` goes on to be joined. The size
    // test comes first so that folder[1] exists.
    if (folder.size() > 1 && (folder[1] == L':' || folder[0] == L'\\'))
        return folder;
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return folder;
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        // A result that fills the buffer means the path was cut off, so the buffer doubles, from
        // 260 to 520 characters at first, and the call is repeated.
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return path.substr(0, slash == std::wstring::npos ? 0 : slash + 1) + folder;
}

}  // namespace

Win32Project::Win32Project(const std::wstring &dataFolder)
{
    const std::wstring data = ResolveFromProgramFolder(dataFolder);
    assets_folder_ = data + L"\\assets";
    icu_data_file_ = data + L"\\icudtl.dat";
    application_library_ = data + L"\\app.so";
}

LorvaneProjectDescription Win32Project::Description(std::vector<const char *> &argumentStorage) const
{
    argumentStorage.clear();
    for (const std::string &argument : arguments_)
        argumentStorage.push_back(argument.c_str());
    return {assets_folder_.c_str(), icu_data_file_.c_str(), application_library_.c_str(), nullptr,
            static_cast<int>(argumentStorage.size()), argumentStorage.data()};
}
