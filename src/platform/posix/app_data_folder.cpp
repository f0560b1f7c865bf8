/*
 * Finds the user's data folder from the environment on each call, without checking that it exists.
 */
#include "platform/app_data_folder.hpp"

#include <cstdlib>
#include <string_view>

namespace launcher::platform {
namespace {

// An unset variable (null) and an empty one both count as not absolute.
bool is_absolute(const char* path) { return path != nullptr && path[0] == '/'; }

}  // namespace

Result<std::string> local_app_data_folder() {
  // The XDG rule: $XDG_DATA_HOME when it is absolute, else $HOME/.local/share.
  if (const char* data_home = std::getenv("XDG_DATA_HOME"); is_absolute(data_home)) {
    return std::string(data_home);
  }
  if (const char* home = std::getenv("HOME"); is_absolute(home)) {
    std::string folder(home);
    // "/home/a" and "/home/a/" both give "/home/a/.local/share".
    if (!folder.ends_with('/')) folder += '/';
    return folder + ".local/share";
  }
  return fail("Failed to get app data directory");
}

}  // namespace launcher::platform
