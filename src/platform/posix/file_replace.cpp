/*
 * Writes the content to a temporary sibling, syncs and closes it, and only then renames it over
 * the target, so an error before the rename leaves the old file as it was.
 */
#include "platform/file_replace.hpp"

#include <cstdio>

#include "core/os_error.hpp"
#include "platform/posix/file_io.hpp"

namespace launcher::platform {

Status replace_file(const std::string& path, std::string_view content, FileAccess access) {
  auto temporary = posix::temporary_sibling(path);
  if (!temporary) return std::unexpected(temporary.error());
  // The umask can only take rights away from these modes.
  auto file = posix::create_exclusive(*temporary, access == FileAccess::OwnerOnly ? 0600 : 0666);
  if (!file) return std::unexpected(file.error());

  Status written = posix::write_all_and_sync(*file, content);
  if (written && !file->close()) written = fail(last_os_error_text());
  if (written && std::rename(temporary->c_str(), path.c_str()) != 0) {
    written = fail(last_os_error_text());
  }
  // The first error is kept and later steps are skipped; the temporary file goes.
  if (!written) {
    std::remove(temporary->c_str());
    return written;
  }
  posix::sync_folder_of(path);
  return {};
}

}  // namespace launcher::platform
