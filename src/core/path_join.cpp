#include "core/path_join.hpp"

#include <vector>

namespace launcher {
namespace {

constexpr std::string_view kExtendedPrefix = "\\\\?\\";

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_drive_alone(std::string_view folder) {
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return folder.size() == 2 && is_letter(folder[0]) && folder[1] == ':';
}

// Names split at `separators`; empty and single-dot names are dropped, ".." takes the last name
// off.
void append_names(std::vector<std::string_view>& names, std::string_view text,
                  std::string_view separators) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view name = text.substr(start, end - start);
    if (name == "..") {
      if (names.size() > 1) names.pop_back();  // never the drive or share that comes first
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    start = end + 1;
  }
}

// An extended-length path takes no slashes and no relative names, so the text is rebuilt; its own
// part separates at backslashes only, as the system reads it.
std::string join_extended(std::string_view folder, std::string_view relative) {
  std::vector<std::string_view> names;
  append_names(names, folder.substr(kExtendedPrefix.size()), "\\");
  append_names(names, relative, "/\\");
  std::string joined(kExtendedPrefix);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) joined += '\\';
    joined += names[i];
  }
  return joined;
}

}  // namespace

std::string join_path(std::string_view folder, std::string_view relative) {
  if (folder.starts_with(kExtendedPrefix)) return join_extended(folder, relative);
  std::string joined(folder);
  if (!folder.empty() && !is_separator(folder.back()) && !is_drive_alone(folder)) joined += '\\';
  joined += relative;
  return joined;
}

}  // namespace launcher
