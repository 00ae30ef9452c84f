#pragma once

#include <string>
#include <vector>

#include "host/windows/engine_api.h"

// Where the application lives: a data folder next to the program, and the
// arguments its entry receives.
class Win32Project
{
public:
    explicit Win32Project(const std::wstring &dataFolder);

    void set_arguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
    const std::vector<std::string> &arguments() const { return arguments_; }

    // Valid while this object lives and is not changed.
    LorvaneProjectDescription Description(std::vector<const char *> &argumentStorage) const;

private:
    std::wstring assets_folder_;
    std::wstring icu_data_file_;
    std::wstring application_library_;
    std::vector<std::string> arguments_;
};
