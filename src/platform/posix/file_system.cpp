/*
 * Turns paths with backslashes or a leading ~/ into POSIX form and runs file system calls on them.
 * Each operation converts its own arguments through native_path, so callers may pass either form,
 * and a failed call comes back as a Status carrying the system's error text.
 */
#include "platform/file_system.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/os_error.hpp"

namespace launcher::platform {

std::string native_path(const std::string& path) {
  std::string native = path;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  // With HOME set to /home/u, ~/a becomes /home/u/a, because substr(1) keeps the slash. An unset
  // or empty HOME leaves the tilde as it is.
  if (native.starts_with("~/")) {
    if (const char* home = std::getenv("HOME"); home && *home) {
      native = std::string(home) + native.substr(1);
    }
  }
  return native;
}

bool path_exists(const std::string& path) {
  struct stat info {};
  return ::stat(native_path(path).c_str(), &info) == 0;
}

Status create_directories(const std::string& path) {
  const std::string native = native_path(path);
  for (std::size_t end = 1; end <= native.size(); ++end) {
    if (end != native.size() && native[end] != '/') continue;
    const std::string prefix = native.substr(0, end);
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return fail(last_os_error_text());
  }
  // mkdir reports EEXIST for a plain file too, so only this check proves that the path ends in a
  // folder.
  struct stat info {};
  if (::stat(native.c_str(), &info) != 0) return fail(last_os_error_text());
  if (!S_ISDIR(info.st_mode)) return fail(os_error_text(ENOTDIR));
  return {};
}

Status remove_file(const std::string& path) {
  if (::unlink(native_path(path).c_str()) != 0) return fail(last_os_error_text());
  return {};
}

Status replace_file(const std::string& from, const std::string& to) {
  if (std::rename(native_path(from).c_str(), native_path(to).c_str()) != 0) {
    return fail(last_os_error_text());
  }
  return {};
}

}  // namespace launcher::platform
