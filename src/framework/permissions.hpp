#pragma once
// Which plug-in commands a page may call. Only names that start with "plugin:" are checked; the
// application's own commands are its dispatcher's business.

#include <span>
#include <string>
#include <string_view>

namespace framework {

struct PermissionList {
  std::string window_label;  // the one window these grants are for
  std::span<const std::string_view>
      allowed_commands;  // full names, sorted, e.g. "plugin:window|close"
};

enum class CommandAccess { own_command, allowed, refused };

inline constexpr std::string_view kPluginPrefix = "plugin:";

// `from_local_origin` is true only for the page served from the embedded assets.
CommandAccess check_command(const PermissionList& permissions, std::string_view command,
                            std::string_view window_label, bool from_local_origin);

std::string acl_refusal(std::string_view command);

}  // namespace framework
