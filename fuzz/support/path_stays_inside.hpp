#pragma once
// A second, independent statement of what a manifest path may be: joined to any folder, on
// Windows or POSIX, it names something below that folder. The reader must never accept a path
// that fails it.

#include <string_view>

namespace fuzz {

inline bool is_separator(char c) { return c == '/' || c == '\\'; }

inline bool stays_inside(std::string_view path) {
  if (path.empty() || is_separator(path.front())) return false;  // root, share, verbatim prefix
  const char first = path.front();
  const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  if (path.size() >= 2 && letter && path[1] == ':') return false;  // drive, drive-relative
  // Walk the names as a join would: ".." must never appear, even when it would not climb above
  // the folder ("a/../b"), since a later join may resolve links.
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      if (path.substr(start, i - start) == "..") return false;
      start = i + 1;
    }
  }
  return true;
}

}  // namespace fuzz
