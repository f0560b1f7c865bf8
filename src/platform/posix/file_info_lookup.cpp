#include "platform/file_info_lookup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "core/os_error.hpp"

namespace launcher::platform {
namespace {

FileInfo info_of(const struct stat& status) {
  return {S_ISDIR(status.st_mode), static_cast<std::uint64_t>(status.st_size)};
}

}  // namespace

FileInfoLookup::~FileInfoLookup() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<FileInfo> FileInfoLookup::info(std::string_view path) {
  auto native = native_path(path);
  if (!native) return std::unexpected(native.error());
  const std::size_t slash = native->rfind('/');
  // A path that ends in a separator (or has none) gains nothing from an open folder.
  if (slash == std::string::npos || slash + 1 == native->size()) return file_info(path);

  const std::string_view folder = std::string_view(*native).substr(0, slash == 0 ? 1 : slash);
  if (folder != folder_) {
    if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
    folder_.assign(folder);
    // Opening the folder follows links on the way, as the walk of a whole path does.
    handle_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  // A folder that cannot be opened fails each path in it with the system's own reason.
  if (handle_ < 0) return file_info(path);
  struct stat status {};
  if (::fstatat(static_cast<int>(handle_), native->c_str() + slash + 1, &status, 0) != 0) {
    return fail(last_os_error_text());
  }
  return info_of(status);
}

}  // namespace launcher::platform
