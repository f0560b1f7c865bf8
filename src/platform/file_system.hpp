#pragma once
// Stop-gap file operations for the download manager until the file manager's layer is merged.

#include <string>

#include "core/result.hpp"

namespace launcher::platform {

// The launcher's path text as the system takes it: backslashes are separators, "~/" is home.
std::string native_path(const std::string& path);

bool path_exists(const std::string& path);
Status create_directories(const std::string& path);
Status remove_file(const std::string& path);
// Moves `from` over `to`, replacing an existing file in one step.
Status replace_file(const std::string& from, const std::string& to);

}  // namespace launcher::platform
