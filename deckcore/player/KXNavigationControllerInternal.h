// What the navigation controller's files (KXNavigationController*.cpp) share; not for other code.
#pragma once

#include "deckcore/util/system/KXExecutableResourceProvider.h"

#include <filesystem>
#include <string>
#include <unistd.h>

namespace kxnavigation {

// A text of the "Alerts" table.
inline std::string alertsText(const char* key) { return KXAlertsText(key); }

// A readable file that is not a folder.
inline bool isReadableFile(const std::string& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error) && !std::filesystem::is_directory(path, error)
        && ::access(path.c_str(), R_OK) == 0;
}

} // namespace kxnavigation
