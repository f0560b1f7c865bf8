/*
 * Sorts a command by its prefix: names without it are the application's own, and the rest are
 * allowed only when list, origin and window label all agree.
 */
#include "framework/permissions.hpp"

#include <algorithm>

namespace framework {

CommandAccess check_command(const PermissionList& permissions, std::string_view command,
                            std::string_view window_label, bool from_local_origin) {
  if (!command.starts_with(kPluginPrefix)) return CommandAccess::own_command;
  // Binary search relies on the list being sorted; an unsorted one could miss a granted name.
  const bool listed = std::binary_search(permissions.allowed_commands.begin(),
                                         permissions.allowed_commands.end(), command);
  const bool granted = listed && from_local_origin && window_label == permissions.window_label;
  return granted ? CommandAccess::allowed : CommandAccess::refused;
}

std::string acl_refusal(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace framework
